#ifndef URLCATCHER_H
#define URLCATCHER_H

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop as QDesktopServices' handler of a scheme (its slot "open"), so that
// what a page hands to the desktop is recorded and never opened.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

#endif // URLCATCHER_H
