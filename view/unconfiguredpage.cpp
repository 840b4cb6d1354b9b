/*
 * Joins the paths with line breaks at the {{files}} mark, each escaped first; returns a null
 * string when the page resource cannot be opened.
 */
#include "unconfiguredpage.h"

#include <QDir>
#include <QFile>

QString UnconfiguredPage::html(const QStringList &files)
{
    QFile file(QStringLiteral(":/pages/unconfigured.html"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QStringList shown;
    for (const QString &path : files)
        shown.append(QDir::toNativeSeparators(path).toHtmlEscaped());
    return QString::fromUtf8(file.readAll())
            .replace(QLatin1String("{{files}}"), shown.join(QLatin1Char('\n')));
}
