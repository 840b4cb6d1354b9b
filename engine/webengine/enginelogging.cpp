#include "enginelogging.h"

Q_LOGGING_CATEGORY(lcEngine, "ostrelle.app")
// Only info and above are on unless a rule switches debug on.
Q_LOGGING_CATEGORY(lcPageConsole, "ostrelle.page.console", QtInfoMsg)
