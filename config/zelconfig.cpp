#include "zelconfig.h"

#include "common/product.h"
#include "config/configlogging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextCodec>

namespace {

// The value of `key` in `[group]` as the settings layer would decode it (quotes, escapes,
// blanks at both ends), but with unquoted commas kept where they stand: the settings layer
// splits there and drops the blanks around each comma. Null when the line is not found.
QString unsplitValue(const QString &fileName, const QByteArray &group, const QByteArray &key,
                     QTextCodec *codec)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = file.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QByteArray raw;
    bool found = false;
    bool inGroup = false;
    for (const QByteArray &line : data.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inGroup = trimmed == '[' + group + ']';
            continue;
        }
        const int equals = trimmed.indexOf('=');
        // The last one counts, as for the settings layer.
        if (inGroup && equals > 0 && trimmed.left(equals).trimmed() == key) {
            raw = trimmed.mid(equals + 1);
            found = true;
        }
    }
    if (!found)
        return QString();

    static const char escapes[][2]
            = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
               {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString text;
    int chopLimit = 0; // blanks up to here came from quotes or escapes and stay
    bool quoted = false;
    bool segmentQuoted = false;
    int i = 0;
    const auto skipBlanks = [&] {
        while (i < raw.size() && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    while (i < raw.size()) {
        const char ch = raw.at(i);
        // An unquoted semicolon starts a comment, as for the settings layer.
        if (ch == ';' && !quoted)
            break;
        if (ch == '\\') {
            if (++i >= raw.size())
                break;
            const char code = raw.at(i++);
            const char *known = nullptr;
            for (const char *e : escapes) {
                if (e[0] == code) {
                    known = e;
                    break;
                }
            }
            if (known) {
                text += QLatin1Char(known[1]);
            } else if (code == 'x' || (code >= '0' && code <= '7')) {
                const int base = code == 'x' ? 16 : 8;
                uint value = code == 'x' ? 0 : uint(code - '0');
                int digits = code == 'x' ? 0 : 1;
                bool ok = true;
                while (i < raw.size() && ok) {
                    const int digit = QByteArray(1, raw.at(i)).toInt(&ok, base);
                    if (ok) {
                        value = value * uint(base) + uint(digit);
                        ++digits;
                        ++i;
                    }
                }
                // "\x" without a digit is dropped, as any unknown escape.
                if (digits > 0)
                    text += QChar(ushort(value));
            }
            chopLimit = text.size();
        } else if (ch == '"') {
            ++i;
            quoted = !quoted;
            segmentQuoted = true;
            if (!quoted)
                skipBlanks();
            chopLimit = text.size();
        } else {
            int j = i + 1;
            while (j < raw.size() && raw.at(j) != '\\' && raw.at(j) != '"'
                   && (quoted || raw.at(j) != ';'))
                ++j;
            const QByteArray part = raw.mid(i, j - i);
            text += codec ? codec->toUnicode(part) : QString::fromLatin1(part);
            // What follows a comma outside quotes is a new item for the settings layer, whose
            // end blanks it chops unless that item is quoted.
            if (!quoted && part.contains(','))
                segmentQuoted = false;
            i = j;
        }
    }
    if (!segmentQuoted) {
        while (text.size() > chopLimit
               && (text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char('\t'))))
            text.chop(1);
    }
    return text;
}

// The settings layer reads an unquoted value with commas as a list (a title such as
// "Ops, Console" or a start URL such as "…?m=keep,set"); the text comes back as written.
QString textValue(const QSettings &settings, const QString &group, const QString &key,
                  const char *codecName = nullptr)
{
    const QVariant value = settings.value(group + QLatin1Char('/') + key);
    if (value.type() != QVariant::StringList)
        return value.toString();
    const QString written = unsplitValue(settings.fileName(), group.toUtf8(), key.toUtf8(),
                                         codecName ? QTextCodec::codecForName(codecName) : nullptr);
    return written.isNull() ? value.toStringList().join(QLatin1Char(',')) : written;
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
    m_startPageFiles
            = QStringList {QCoreApplication::applicationDirPath() + QStringLiteral("/zel_config")};
    if (!systemFile().isEmpty())
        m_startPageFiles.append(systemFile());
}

ZelConfig::ZelConfig(const QString &workingDirFile, const QString &programDirFile)
    : m_workingDirFile(workingDirFile),
      m_programDirFile(programDirFile),
      m_startPageFiles {QFileInfo(programDirFile).absoluteFilePath()}
{
}

QString ZelConfig::titleFile() const
{
    // The program's file is the installed program's one file; a working directory's own
    // file still comes first, as it always did.
    if (QFileInfo::exists(m_workingDirFile))
        return regularOrMissing(m_workingDirFile);
    return regularOrMissing(m_programDirFile);
}

QString ZelConfig::title() const
{
    const QString fileName = titleFile();
    QByteArray content;
    QFile file(fileName);
    if (!fileName.isEmpty() && file.open(QIODevice::ReadOnly))
        content = file.readAll();
    const QByteArray codec = titleCodec(content);
    QSettings settings(fileName, QSettings::IniFormat);
    settings.setIniCodec(codec.constData());
    const QString title = textValue(settings, QStringLiteral("zel"), QStringLiteral("title"),
                                    codec.constData());
    return title.isEmpty() ? Product::title() : title;
}

QByteArray ZelConfig::titleCodec(const QByteArray &fileContent)
{
    QByteArray utf8 = QByteArrayLiteral("UTF-8");
    QByteArray gb2312 = QByteArrayLiteral("GB2312");
    if (fileContent.startsWith("\xEF\xBB\xBF"))
        return utf8;
    QTextCodec *codec = QTextCodec::codecForName(utf8);
    QTextCodec::ConverterState state;
    codec->toUnicode(fileContent.constData(), fileContent.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return gb2312;
    // Valid UTF-8; is it GB2312 all the same? Outside ASCII, GB2312 is pairs of a byte
    // 0xA1-0xF7 and one 0xA1-0xFE.
    int i = 0;
    while (i < fileContent.size()) {
        const uchar lead = uchar(fileContent.at(i));
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= fileContent.size())
            return utf8;
        const uchar trail = uchar(fileContent.at(i + 1));
        if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
            return utf8;
        i += 2;
    }
    return gb2312;
}

QString ZelConfig::index() const
{
    QSettings settings(regularOrMissing(m_programDirFile), QSettings::IniFormat);
    return textValue(settings, QStringLiteral("zel"), QStringLiteral("index"));
}

QUrl ZelConfig::startUrl() const
{
    const QString text = index();
    return QUrl(text.isEmpty() ? defaultStartUrl() : text, QUrl::TolerantMode);
}

bool ZelConfig::hasStartPage() const
{
    return !index().isEmpty() || !defaultHostIsPlaceholder();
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
    QSettings settings(regularOrMissing(m_programDirFile), QSettings::IniFormat);
    const QString value
            = textValue(settings, QStringLiteral("debug"), QStringLiteral("inspector")).trimmed();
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

QByteArray ZelConfig::programFileContent() const
{
    const QString path = regularOrMissing(m_programDirFile);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString ZelConfig::defaultStartUrl()
{
    return QStringLiteral("http://" OSTRELLE_SERVICE_HOST "/Index/run?v=1.0");
}

bool ZelConfig::defaultHostIsPlaceholder()
{
    const QString host = QUrl(defaultStartUrl()).host();
    return host.isEmpty() || host == QLatin1String("example")
            || host.endsWith(QLatin1String(".example"));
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
