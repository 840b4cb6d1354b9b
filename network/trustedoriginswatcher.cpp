#include "trustedoriginswatcher.h"

#include "network/networklogging.h"

#include <QFileInfo>
#include <QUrl>

TrustedOriginsWatcher::TrustedOriginsWatcher(const ZelConfig &config, QObject *parent)
    : QObject(parent), m_config(config), m_origins(config), m_content(config.programFileContent())
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &TrustedOriginsWatcher::readAgain);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_settle.start(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    watch();
}

bool TrustedOriginsWatcher::contains(const QUrl &url) const
{
    return m_origins.contains(url);
}

void TrustedOriginsWatcher::watch()
{
    const QString file = m_config.programDirFile();
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
    // A file replaced by another (an editor's save) is no longer watched under its name.
    if (!m_watcher.files().contains(file) && info.exists())
        m_watcher.addPath(file);
}

void TrustedOriginsWatcher::readAgain()
{
    watch();
    const QByteArray content = m_config.programFileContent();
    if (content == m_content)
        return;
    if (content.isEmpty()) {
        qCInfo(lcNetwork,
               "zel_config: %s reads empty or not at all; the trusted origins read "
               "before stay in force",
               qPrintable(m_config.programDirFile()));
        return;
    }
    TrustedOrigins origins(m_config);
    // Changed again while it was read: the next change signal reads it once it rests.
    if (m_config.programFileContent() != content) {
        m_settle.start();
        return;
    }
    m_origins = origins;
    m_content = content;
    qCInfo(lcNetwork, "zel_config: %s changed; the trusted origins were read again",
           qPrintable(m_config.programDirFile()));
    emit changed();
}
