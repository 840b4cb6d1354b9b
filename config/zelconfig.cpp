#include "zelconfig.h"

#include "common/product.h"
#include "config/configlogging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace {

// The settings layer reads an unquoted value with commas as a list (a start URL such as
// "…?m=keep,set" among them); joining the parts gives back the text as written.
QString textValue(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

QString readSalt(const QSettings &settings, const QString &key, int length)
{
    QString value = settings.value(QLatin1String("secrets/") + key).toString();
    if (!SecretsParser::isValidSalt(value, length)) {
        qCWarning(lcConfig, "zel_config: [secrets] %s is missing or is not %d ASCII characters",
                  qPrintable(key), length);
        return QString();
    }
    return value;
}

// Only a regular file is read: a FIFO or a device would block the start for good. Anything else
// reads as a missing file, with one warning for each such path.
QString regularOrMissing(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return path;
    static QStringList warned;
    if (!warned.contains(path)) {
        warned.append(path);
        qCWarning(lcConfig, "zel_config: %s is not a regular file; it is treated as missing",
                  qPrintable(path));
    }
    return QString();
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
    QSettings settings(regularOrMissing(m_workingDirFile), QSettings::IniFormat);
    settings.setIniCodec("GB2312");
    const QString title = textValue(settings, QStringLiteral("zel/title"));
    return title.isEmpty() ? Product::title() : title;
}

QString ZelConfig::index() const
{
    QSettings settings(regularOrMissing(m_programDirFile), QSettings::IniFormat);
    return textValue(settings, QStringLiteral("zel/index"));
}

QUrl ZelConfig::startUrl() const
{
    const QString text = index();
    return QUrl(text.isEmpty() ? defaultStartUrl() : text, QUrl::TolerantMode);
}

QStringList ZelConfig::trustedHosts() const
{
    QSettings settings(regularOrMissing(m_programDirFile), QSettings::IniFormat);
    // An unquoted comma list already arrives split; a quoted one arrives as one string.
    const QStringList raw = settings.value(QStringLiteral("bridge/trustedHosts")).toStringList();
    QStringList hosts;
    for (const QString &entry : raw) {
        for (const QString &part : entry.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString host = part.trimmed().toLower();
            if (!host.isEmpty())
                hosts.append(host);
        }
    }
    return hosts;
}

bool ZelConfig::inspector() const
{
    QSettings settings(m_programDirFile, QSettings::IniFormat);
    const QString value = textValue(settings, QStringLiteral("debug/inspector")).trimmed();
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || value == QLatin1String("1");
}

ZelConfig::Secrets ZelConfig::secrets() const
{
    QSettings settings(regularOrMissing(m_programDirFile), QSettings::IniFormat);
    Secrets secrets;
    const QString key
            = settings.value(QLatin1String("secrets/") + SecretsParser::scriptKeyName()).toString();
    if (SecretsParser::parseScriptKey(key, &secrets.scriptKey)) {
        secrets.hasScriptKey = true;
    } else {
        qCWarning(lcConfig,
                  "zel_config: [secrets] scriptKey is missing or is not an unsigned "
                  "64-bit decimal number");
    }
    secrets.innerSalt
            = readSalt(settings, SecretsParser::innerSaltName(), SecretsParser::innerSaltLength);
    secrets.outerSalt
            = readSalt(settings, SecretsParser::outerSaltName(), SecretsParser::outerSaltLength);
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

QString ZelConfig::programFile(const QString &besideProgram, const QString &systemWide)
{
    // Anything named zel_config beside the program wins, even one that cannot be read: the
    // operator put it there. A system-wide file that is no regular file is not chosen.
    if (QFileInfo::exists(besideProgram) || systemWide.isEmpty() || !QFileInfo::exists(systemWide)
        || regularOrMissing(systemWide).isEmpty())
        return besideProgram;
    return systemWide;
}
