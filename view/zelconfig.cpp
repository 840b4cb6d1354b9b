/*
 * Reads the program's settings from two INI files and substitutes defaults or empty values where
 * an entry is missing. The title comes from the file in the working directory; the start address,
 * trusted hosts and secrets come from the one chosen when the object is built. Only the two paths
 * are kept, so each getter opens its file anew. Bad secrets are logged by name, without their
 * values.
 */
#include "zelconfig.h"

#include "viewlogging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace {

const char defaultTitle[] = "Ostrelle";

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        // Printable ASCII only, space through tilde, so one QChar is one byte and the length check
        // in readSalt counts both.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QString readSalt(const QSettings &settings, const char *key, int length)
{
    // An unquoted comma in the INI value makes QSettings return a list, which toString() turns
    // into an empty string, so such a salt is refused.
    const QString value = settings.value(QLatin1String("secrets/") + QLatin1String(key)).toString();
    if (value.size() != length || !isAscii(value)) {
        qCWarning(lcView, "zel_config: [secrets] %s is missing or is not %d ASCII characters", key,
                  length);
        return QString();
    }
    return value;
}

} // namespace

ZelConfig::ZelConfig()
    : ZelConfig(QStringLiteral("zel_config"),
                programFile(QCoreApplication::applicationDirPath() + QStringLiteral("/zel_config"),
                            systemFile()))
{
}

ZelConfig::ZelConfig(const QString &workingDirFile, const QString &programDirFile)
    : m_workingDirFile(workingDirFile), m_programDirFile(programDirFile)
{
}

QString ZelConfig::title() const
{
    QSettings settings(m_workingDirFile, QSettings::IniFormat);
    // Must come before the first read; otherwise Qt 5 decodes the bytes as Latin-1 and a Chinese
    // title is garbled.
    settings.setIniCodec("GB2312");
    const QString title = settings.value(QStringLiteral("zel/title")).toString();
    return title.isEmpty() ? QString::fromLatin1(defaultTitle) : title;
}

QString ZelConfig::index() const
{
    QSettings settings(m_programDirFile, QSettings::IniFormat);
    return settings.value(QStringLiteral("zel/index")).toString();
}

QUrl ZelConfig::startUrl() const
{
    const QString text = index();
    return QUrl(text.isEmpty() ? defaultStartUrl() : text, QUrl::TolerantMode);
}

QStringList ZelConfig::trustedHosts() const
{
    QSettings settings(m_programDirFile, QSettings::IniFormat);
    // An unquoted comma list already arrives split; a quoted one arrives as one string.
    const QStringList raw = settings.value(QStringLiteral("bridge/trustedHosts")).toStringList();
    QStringList hosts;
    for (const QString &entry : raw) {
        for (const QString &part : entry.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString host = part.trimmed().toLower();
            // Blank parts survive SkipEmptyParts: "a.com, ,B.com" in quotes gives a.com and b.com.
            if (!host.isEmpty())
                hosts.append(host);
        }
    }
    return hosts;
}

ZelConfig::Secrets ZelConfig::secrets() const
{
    QSettings settings(m_programDirFile, QSettings::IniFormat);
    Secrets secrets;
    bool ok = false;
    const QString key = settings.value(QStringLiteral("secrets/scriptKey")).toString().trimmed();
    const quint64 value = key.toULongLong(&ok, 10);
    // toULongLong clears ok for empty, negative or overflowing text but accepts a leading plus,
    // hence the extra test. A key of 0 is valid, which is why hasScriptKey exists.
    if (ok && !key.startsWith(QLatin1Char('+'))) {
        secrets.hasScriptKey = true;
        secrets.scriptKey = value;
    } else {
        qCWarning(lcView,
                  "zel_config: [secrets] scriptKey is missing or is not an unsigned "
                  "64-bit decimal number");
    }
    secrets.innerSalt = readSalt(settings, "innerSalt", 3);
    secrets.outerSalt = readSalt(settings, "outerSalt", 12);
    return secrets;
}

QString ZelConfig::defaultStartUrl()
{
    return QStringLiteral("http://" OSTRELLE_SERVICE_HOST "/Index/run?v=1.0");
}

QString ZelConfig::systemFile()
{
#ifdef Q_OS_WIN
    return QString();
#else
    return QStringLiteral("/etc/ostrelle/zel_config");
#endif
}

// With neither file present the path beside the program is returned, and the getters then fall
// back to their defaults.
QString ZelConfig::programFile(const QString &besideProgram, const QString &systemWide)
{
    // Anything named zel_config beside the program wins, even one that cannot be read: the
    // operator put it there.
    if (QFileInfo::exists(besideProgram) || systemWide.isEmpty() || !QFileInfo::exists(systemWide))
        return besideProgram;
    return systemWide;
}
