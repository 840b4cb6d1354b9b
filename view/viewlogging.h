#ifndef VIEWLOGGING_H
#define VIEWLOGGING_H

#include <QLoggingCategory>

// Switch with QT_LOGGING_RULES="ostrelle.view.debug=false" and the like.
Q_DECLARE_LOGGING_CATEGORY(lcView)

#endif // VIEWLOGGING_H
