/*
 * Prepares what a main-window test needs: one function writes the configuration through a
 * TempHome, the other registers in advance the warnings a missing notification area causes. QtTest
 * swallows a registered message once, so the registration has to come before the window that sends
 * it, once per window.
 */
#include "testshell.h"

#include "support/temphome.h"
#include "support/testsecrets.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTest>

QString TestShell::writeConfig(const TempHome &home, const QUrl &index, const QByteArray &extra,
                               const QByteArray &secrets)
{
    return home.writeFile(QStringLiteral("zel_config"),
                          "[zel]\ntitle=Ostrelle Test\nindex=" + index.toEncoded() + "\n" + extra
                                  + (secrets.isEmpty() ? TestSecrets::configBlock() : secrets));
}

void TestShell::expectTrayWarning()
{
    if (!QTest::currentTestFunction())
        return;
    // A registered message that never arrives fails the test, so each is registered only under the
    // condition in which it is sent.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (offscreen) {
        QTest::ignoreMessage(QtWarningMsg,
                             "QObject::connect: No such signal "
                             "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    }
    // An X display without a tray host (QtWebEngine's suites) has none either.
    if (offscreen || !QSystemTrayIcon::isSystemTrayAvailable()) {
        QTest::ignoreMessage(QtWarningMsg,
                             "No notification area: closing the main window minimises it "
                             "instead of hiding it");
    }
}
