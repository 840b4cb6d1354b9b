/*
 * Builds the HTML shown in place of a page that did not load. html() reads the template from the
 * program's resources, first keeps or drops its optional sections, then fills the placeholders
 * with escaped values. The other functions supply reason texts for it and the fixed address of the
 * error page.
 */
#include "errorpage.h"

#include <QFile>
#include <QHash>

namespace {

QString pageTemplate()
{
    QFile file(QStringLiteral(":/pages/error.html"));
    // An unreadable template gives an empty string, which passes through the later steps and makes
    // html() return an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Keeps what lies between <!--name--> and <!--/name--> (without the markers), or drops it.
void keepSection(QString &page, const QString &name, bool keep)
{
    const QString open = QStringLiteral("<!--%1-->").arg(name);
    const QString close = QStringLiteral("<!--/%1-->").arg(name);
    const int start = page.indexOf(open);
    const int end = page.indexOf(close, start);
    // A missing marker leaves the page as it is.
    if (start < 0 || end < 0)
        return;
    // The closing marker goes first, since removing the opening one would shift `end`.
    if (keep) {
        page.remove(end, close.size());
        page.remove(start, open.size());
    } else {
        // The length runs from the start of the opening marker to the end of the closing one: with
        // start 10, end 40 and the 12 characters of <!--/next-->, 42 are removed.
        page.remove(start, end + close.size() - start);
    }
}

// Every {{name}} in one pass, each value escaped: a value is never read for placeholders.
QString fill(const QString &page, const QHash<QString, QString> &values)
{
    QString out;
    out.reserve(page.size());
    int from = 0;
    while (true) {
        const int start = page.indexOf(QLatin1String("{{"), from);
        // An opening {{ without its }} ends the loop, and the rest is copied unchanged.
        const int end = start < 0 ? -1 : page.indexOf(QLatin1String("}}"), start + 2);
        if (end < 0)
            break;
        out += page.midRef(from, start - from);
        // For "a{{seconds}}b", start is 1 and end 10, so the name is the 7 characters from 3 and
        // copying resumes at 12. A name not in `values` becomes empty text.
        out += values.value(page.mid(start + 2, end - start - 2)).toHtmlEscaped();
        from = end + 2;
    }
    out += page.midRef(from);
    return out;
}

} // namespace

QString ErrorPage::failureReason()
{
    return QStringLiteral("无法连接到服务器，或服务器没有给出可用的应答。");
}

QString ErrorPage::pageProcessEndedReason()
{
    return QStringLiteral("显示此页面的进程意外结束。");
}

QString ErrorPage::noAnswerReason(int seconds)
{
    return QStringLiteral("服务器在 %1 秒内没有应答。").arg(seconds);
}

QByteArray ErrorPage::html(const QUrl &url, const QString &reason, int retrySeconds)
{
    const QString scheme = url.scheme().toLower();
    // Only addresses a link may lead to: never a script or data URL into the page.
    const bool linkable = scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || scheme == QLatin1String("ftp") || scheme == QLatin1String("file");
    QString page = pageTemplate();
    // Zero still keeps the section; a negative value drops it.
    keepSection(page, QStringLiteral("next"), retrySeconds >= 0);
    keepSection(page, QStringLiteral("retry"), linkable);
    const QHash<QString, QString> values {
            {QStringLiteral("address"), url.toDisplayString()},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("seconds"), QString::number(retrySeconds)},
            {QStringLiteral("link"), QString::fromLatin1(url.toEncoded())},
    };
    return fill(page, values).toUtf8();
}

QUrl ErrorPage::address()
{
    return QUrl(QStringLiteral("ostrelle-error:page"));
}
