#ifndef TESTSHELL_H
#define TESTSHELL_H

#include <QByteArray>
#include <QString>
#include <QUrl>

class TempHome;

// What most main-window tests set up the same way.
class TestShell
{
public:
    // Writes TEMPHOME/zel_config with the title "Ostrelle Test", `index` as the start page (so
    // its host is trusted), freshly made secrets and any extra lines; returns the file's path.
    static QString writeConfig(const TempHome &home, const QUrl &index,
                               const QByteArray &extra = QByteArray());
    // The offscreen platform has no notification area; the tray icon says so once per window.
    static void expectTrayWarning();
};

#endif // TESTSHELL_H
