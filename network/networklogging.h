#ifndef NETWORKLOGGING_H
#define NETWORKLOGGING_H

#include <QLoggingCategory>

// The network stack's lines keep the application's category, "ostrelle.app", where operators'
// rules already switch them.
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)

#endif // NETWORKLOGGING_H
