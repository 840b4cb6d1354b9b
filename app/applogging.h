#ifndef APPLOGGING_H
#define APPLOGGING_H

#include <QLoggingCategory>

// Switch with QT_LOGGING_RULES="ostrelle.app.debug=false" and the like.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

#endif // APPLOGGING_H
