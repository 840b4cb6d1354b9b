/*
 * Defines the logging category that the header declares as lcView.
 */
#include "viewlogging.h"

Q_LOGGING_CATEGORY(lcView, "ostrelle.view")
