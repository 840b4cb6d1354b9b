#include "testshell.h"

#include <QGuiApplication>
#include <QTest>

void TestShell::expectTrayWarning()
{
    if (!QTest::currentTestFunction())
        return;
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTest::ignoreMessage(QtWarningMsg,
                             "QObject::connect: No such signal "
                             "QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
}
