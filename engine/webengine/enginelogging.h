#ifndef ENGINELOGGING_H
#define ENGINELOGGING_H

#include <QLoggingCategory>

// The engine's own lines keep the application's category, "ostrelle.app", where operators'
// rules already switch them.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
// What the main window's page says on its console, uncaught script errors included. Debug
// lines, off by default: QT_LOGGING_RULES="ostrelle.page.console.debug=true" shows them.
Q_DECLARE_LOGGING_CATEGORY(lcPageConsole)

#endif // ENGINELOGGING_H
