/*
 * Defines the logging category that the application's own messages go through.
 */
#include "applogging.h"

Q_LOGGING_CATEGORY(lcApp, "ostrelle.app")
