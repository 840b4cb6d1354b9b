/*
 * Defines the category object behind lcCrypt, which the header only declares.
 */
#include "cryptlogging.h"

Q_LOGGING_CATEGORY(lcCrypt, "ostrelle.crypt")
