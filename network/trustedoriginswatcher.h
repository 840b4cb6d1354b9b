#ifndef TRUSTEDORIGINSWATCHER_H
#define TRUSTEDORIGINSWATCHER_H

#include "config/zelconfig.h"
#include "network/trustedorigins.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

class QUrl;

// The trusted origins of a zel_config, read once and read again when the program's file
// changes: the bridge asks on every call, and an operator's edit still takes effect without a
// restart. Editors replace the file, so its folder is watched too. A file that reads empty,
// unreadable or missing (a rewrite in place is empty for a moment) keeps the rule read last.
class TrustedOriginsWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TrustedOriginsWatcher(const ZelConfig &config, QObject *parent = nullptr);

    bool contains(const QUrl &url) const;

    // How long the file must stay unchanged before it is read: a writer's burst is read once,
    // whole.
    static const int settleMs = 100;

signals:
    // The file was read again and gave a rule that differs from the one before.
    void changed();

private:
    void watch();
    void readAgain();

    ZelConfig m_config;
    TrustedOrigins m_origins;
    // What the rule in force was read from.
    QByteArray m_content;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};

#endif // TRUSTEDORIGINSWATCHER_H
