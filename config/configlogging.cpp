/*
 * Defines the logging category that the configuration reader's warnings go through.
 */
#include "configlogging.h"

Q_LOGGING_CATEGORY(lcConfig, "ostrelle.config")
