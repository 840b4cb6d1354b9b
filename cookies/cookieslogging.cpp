/*
 * Defines the category object behind lcCookies, which the header only declares.
 */
#include "cookieslogging.h"

Q_LOGGING_CATEGORY(lcCookies, "ostrelle.cookies")
