#ifndef CONFIGLOGGING_H
#define CONFIGLOGGING_H

#include <QLoggingCategory>

// Switch with QT_LOGGING_RULES="ostrelle.config.warning=false" and the like.
Q_DECLARE_LOGGING_CATEGORY(lcConfig)

#endif // CONFIGLOGGING_H
