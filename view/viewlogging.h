#ifndef VIEWLOGGING_H
#define VIEWLOGGING_H

#include <QLoggingCategory>

// Switch with QT_LOGGING_RULES="ostrelle.view.debug=false" and the like.
Q_DECLARE_LOGGING_CATEGORY(lcView)
// What the main window's page says on its console, uncaught script errors included. Debug
// lines, off by default: QT_LOGGING_RULES="ostrelle.page.console.debug=true" shows them.
Q_DECLARE_LOGGING_CATEGORY(lcPageConsole)

#endif // VIEWLOGGING_H
