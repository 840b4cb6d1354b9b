#ifndef COOKIEFILE_H
#define COOKIEFILE_H

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QStringList>

class QSettings;

// The durable, private file the jar keeps its cookies in: owner-only folders and file, a new
// file written beside the old one, checked and put in its place in one step, so a save that
// fails or is killed leaves the file of the last good save.
class CookieFile
{
public:
    // What one file holds. The cookie list is written as the registered "QList<QNetworkCookie>".
    struct Contents
    {
        QList<QNetworkCookie> cookies;
        QStringList blocked;
        QStringList allowed;
        QStringList allowedForSession;
    };

    explicit CookieFile(const QString &path);

    QString path() const { return m_path; }
    // Answers why the file could not be written, or an empty text.
    QString write(const Contents &contents) const;

    // Removes what a killed save left beside the file at `path` (each holds every cookie).
    static void removeStaleTemporaries(const QString &path);
    // Writes what the settings object holds and says why that failed, or an empty text.
    static QString flush(QSettings &settings);
    // Takes over an empty settings lock that a killed process left behind.
    static void clearAbandonedLock(const QString &settingsFile);

private:
    QString m_path;
};

#endif // COOKIEFILE_H
