#ifndef CRYPTLOGGING_H
#define CRYPTLOGGING_H

#include <QLoggingCategory>

// Switch with QT_LOGGING_RULES="ostrelle.crypt.debug=false" and the like.
Q_DECLARE_LOGGING_CATEGORY(lcCrypt)

#endif // CRYPTLOGGING_H
