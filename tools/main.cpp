#include "tools/crypttool.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrelle-crypt"));
    // The tool reports every failure in its own single line; the library's warnings would
    // only repeat it.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));

    QFile input;
    QFile output;
    QFile errors;
    if (!input.open(stdin, QIODevice::ReadOnly) || !output.open(stdout, QIODevice::WriteOnly)
        || !errors.open(stderr, QIODevice::WriteOnly))
        return 2;
    CryptTool tool(&input, &output, &errors);
    const int status = tool.run(QCoreApplication::arguments());
    output.flush();
    errors.flush();
    return status;
}
