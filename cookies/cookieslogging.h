#ifndef COOKIESLOGGING_H
#define COOKIESLOGGING_H

#include <QLoggingCategory>

// Switch with QT_LOGGING_RULES="ostrelle.cookies.debug=false" and the like.
Q_DECLARE_LOGGING_CATEGORY(lcCookies)

#endif // COOKIESLOGGING_H
