#include "testshell.h"

#include "support/temphome.h"
#include "support/testsecrets.h"

#include <QGuiApplication>
#include <QTest>

QString TestShell::writeConfig(const TempHome &home, const QUrl &index, const QByteArray &extra)
{
    return home.writeFile(QStringLiteral("zel_config"),
                          "[zel]\ntitle=Ostrelle Test\nindex=" + index.toEncoded() + "\n" + extra
                                  + TestSecrets::configBlock());
}

void TestShell::expectTrayWarning()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QTest::ignoreMessage(QtWarningMsg,
                             "QObject::connect: No such signal "
                             "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
        QTest::ignoreMessage(QtWarningMsg,
                             "No notification area: closing the main window minimises it "
                             "instead of hiding it");
    }
}
