/*
 * Carries out one command per call of run(): it parses the arguments, gathers the secrets, reads
 * the whole input into memory, signs, encrypts or decrypts it, and writes the result last. Option
 * values and the command name are checked before secrets or input are read, so a mistyped command
 * touches neither. A helper that fails has already reported through fail(), so run() just returns
 * 1 on false and adds no second message. The three devices belong to the caller and must outlive
 * the object.
 */
#include "crypttool.h"

#include "crypt/requestsignature.h"
#include "crypt/textcrypt.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

const char scriptKeyEnv[] = "OSTRELLE_SCRIPT_KEY";
const char innerSaltEnv[] = "OSTRELLE_INNER_SALT";
const char outerSaltEnv[] = "OSTRELLE_OUTER_SALT";

const char description[]
        = "Encrypts scripts for the shell's zel.sjs, decrypts them, and signs texts as zel.mi "
          "does.\n"
          "\n"
          "Commands:\n"
          "  encrypt [FILE]  encrypt FILE (or standard input) into Base64 cipher text\n"
          "  decrypt [FILE]  decrypt Base64 cipher text from FILE (or standard input)\n"
          "  sign [FILE]     print the signature of the text in FILE (or standard input, or "
          "--text)\n"
          "\n"
          "Secrets are read from the [secrets] group of the --settings file (the layout of\n"
          "zel_config: scriptKey, innerSalt, outerSalt) and can be overridden by the environment\n"
          "variables OSTRELLE_SCRIPT_KEY, OSTRELLE_INNER_SALT and OSTRELLE_OUTER_SALT. They are\n"
          "never taken from the command line, which other users of the machine can read.";

// The separate flag tells a variable set to nothing from one that is not set, as both yield an
// empty string. A variable set to nothing therefore still overrides the settings file.
QString fromEnvironment(const char *name, bool *present)
{
    *present = qEnvironmentVariableIsSet(name);
    return qEnvironmentVariable(name);
}

} // namespace

CryptTool::CryptTool(QIODevice *input, QIODevice *output, QIODevice *errors)
    : m_input(input), m_output(output), m_errors(errors)
{
}

// The fixed status lets run() end with `return fail(...)`; helpers that return bool ignore it and
// return false themselves.
int CryptTool::fail(const QString &message)
{
    m_errors->write("ostrelle-crypt: " + message.toLocal8Bit() + '\n');
    return 1;
}

// Merges per field, the file first and the environment over it, so a file can supply the salts
// while a variable supplies the key. A secret found in neither place is no error here, because
// what is required depends on the command; run() checks that.
bool CryptTool::readSecrets(const QString &settingsFile, Secrets *secrets)
{
    QString keyText;
    bool keyPresent = false;
    // Follows the key text, so that a parse error names the place the bad value came from: the
    // settings key, or the variable once it overrides.
    QString keySource = SecretsParser::scriptKeyName();
    bool innerPresent = false;
    bool outerPresent = false;
    if (!settingsFile.isEmpty()) {
        // QSettings treats a file that does not exist as an empty one and reports no error.
        // Opening it first turns a wrong path into a message with the system's reason.
        QFile probe(settingsFile);
        if (!probe.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read settings file %1: %2")
                         .arg(settingsFile, probe.errorString()));
            return false;
        }
        probe.close();
        QSettings settings(settingsFile, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError) {
            fail(QStringLiteral("settings file %1 is not a valid INI file").arg(settingsFile));
            return false;
        }
        settings.beginGroup(QStringLiteral("secrets"));
        // Presence is recorded apart from the text, so an empty scriptKey entry still goes to the
        // parser below instead of counting as no key.
        keyPresent = settings.contains(SecretsParser::scriptKeyName());
        keyText = settings.value(SecretsParser::scriptKeyName()).toString();
        innerPresent = settings.contains(SecretsParser::innerSaltName());
        secrets->innerSalt = settings.value(SecretsParser::innerSaltName()).toString();
        outerPresent = settings.contains(SecretsParser::outerSaltName());
        secrets->outerSalt = settings.value(SecretsParser::outerSaltName()).toString();
    }

    bool set = false;
    QString value = fromEnvironment(scriptKeyEnv, &set);
    if (set) {
        keyPresent = true;
        keyText = value;
        keySource = QString::fromLatin1(scriptKeyEnv);
    }
    value = fromEnvironment(innerSaltEnv, &set);
    if (set) {
        innerPresent = true;
        secrets->innerSalt = value;
    }
    value = fromEnvironment(outerSaltEnv, &set);
    if (set) {
        outerPresent = true;
        secrets->outerSalt = value;
    }

    // Only the text that won is parsed: a malformed key in the file does not matter when the
    // variable replaces it. The check runs for every command, so a malformed key that wins stops
    // `sign` too.
    if (keyPresent) {
        if (!SecretsParser::parseScriptKey(keyText, &secrets->scriptKey)) {
            fail(QStringLiteral("%1 is not an unsigned 64-bit decimal number").arg(keySource));
            return false;
        }
        secrets->hasScriptKey = true;
    }
    // A salt that neither source names ends up empty, whatever the caller's struct held before.
    if (!innerPresent)
        secrets->innerSalt.clear();
    if (!outerPresent)
        secrets->outerSalt.clear();
    return true;
}

// An empty name and "-" both mean the input device given to the constructor; anything else is
// opened as a file. The bytes are passed on unconverted.
bool CryptTool::readInput(const QString &file, QByteArray *data)
{
    if (file.isEmpty() || file == QLatin1String("-")) {
        *data = m_input->readAll();
        return true;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(file, in.errorString()));
        return false;
    }
    *data = in.readAll();
    // readAll() returns whatever it got and does not signal failure. Without this check a read
    // that breaks off halfway would pass as a shorter input.
    if (in.error() != QFileDevice::NoError) {
        fail(QStringLiteral("cannot read %1: %2").arg(file, in.errorString()));
        return false;
    }
    return true;
}

bool CryptTool::writeOutput(const QString &file, const QByteArray &data)
{
    if (file.isEmpty() || file == QLatin1String("-")) {
        if (m_output->write(data) != data.size()) {
            fail(QStringLiteral("cannot write the output: %1").arg(m_output->errorString()));
            return false;
        }
        return true;
    }
    // Truncating discards the file's old content, so run() calls this only once the result is
    // complete: a command that fails earlier leaves the file as it was. The input has been read
    // and closed by then, so input and output may name the same file.
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size()) {
        fail(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
        return false;
    }
    return true;
}

int CryptTool::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help."));
    const QCommandLineOption settingsOption({QStringLiteral("s"), QStringLiteral("settings")},
                                            QStringLiteral("Settings file with a [secrets] group."),
                                            QStringLiteral("file"));
    // The default value is what value() returns when the option is absent, so it must stay one of
    // the names accepted below; otherwise every call without the option would fail.
    const QCommandLineOption compressionOption(
            {QStringLiteral("c"), QStringLiteral("compression")},
            QStringLiteral("encrypt: if-smaller (default), always or never."),
            QStringLiteral("policy"), QStringLiteral("if-smaller"));
    const QCommandLineOption integrityOption(
            {QStringLiteral("i"), QStringLiteral("integrity")},
            QStringLiteral("encrypt: crc16 (default), sha1 or none."), QStringLiteral("mode"),
            QStringLiteral("crc16"));
    const QCommandLineOption outputOption(
            {QStringLiteral("o"), QStringLiteral("output")},
            QStringLiteral("Write to this file, not standard output."), QStringLiteral("file"));
    const QCommandLineOption textOption({QStringLiteral("t"), QStringLiteral("text")},
                                        QStringLiteral("sign: the text to sign."),
                                        QStringLiteral("text"));
    parser.addOptions({helpOption, settingsOption, compressionOption, integrityOption, outputOption,
                       textOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("encrypt, decrypt or sign."));
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("Input file; standard input if absent or -."),
                                 QStringLiteral("[file]"));

    // process() would print its own message and exit the program. parse() only returns false,
    // which keeps errors on the error device and the status in the caller's hands. It skips the
    // first argument as the program name.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Comes before the command checks so that --help works with no command.
    if (parser.isSet(helpOption)) {
        m_output->write(parser.helpText().toLocal8Bit());
        return 0;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return fail(QStringLiteral("no command given; see --help"));
    if (positional.size() > 2)
        return fail(QStringLiteral("too many arguments; see --help"));
    const QString &command = positional.at(0);
    // value(1) gives an empty string when no file is named, which readInput() takes as standard
    // input; at(1) would be out of range.
    const QString inputFile = positional.value(1);

    // Names are checked for every command, although only encrypt uses the result: `decrypt -c foo`
    // is refused as well.
    TextCrypt::CompressionPolicy policy = TextCrypt::CompressIfSmaller;
    const QString policyName = parser.value(compressionOption);
    if (policyName == QLatin1String("always"))
        policy = TextCrypt::CompressAlways;
    else if (policyName == QLatin1String("never"))
        policy = TextCrypt::CompressNever;
    else if (policyName != QLatin1String("if-smaller"))
        return fail(QStringLiteral("unknown compression policy \"%1\"").arg(policyName));

    TextCrypt::IntegrityMode mode = TextCrypt::IntegrityCrc16;
    const QString modeName = parser.value(integrityOption);
    if (modeName == QLatin1String("sha1"))
        mode = TextCrypt::IntegritySha1;
    else if (modeName == QLatin1String("none"))
        mode = TextCrypt::IntegrityNone;
    else if (modeName != QLatin1String("crc16"))
        return fail(QStringLiteral("unknown integrity mode \"%1\"").arg(modeName));

    if (command != QLatin1String("encrypt") && command != QLatin1String("decrypt")
        && command != QLatin1String("sign"))
        return fail(QStringLiteral("unknown command \"%1\"; see --help").arg(command));

    Secrets secrets;
    if (!readSecrets(parser.value(settingsOption), &secrets))
        return 1;

    // Signing needs both salts but no script key, so this branch returns before the key check.
    if (command == QLatin1String("sign")) {
        if (!SecretsParser::isValidSalt(secrets.innerSalt, SecretsParser::innerSaltLength))
            return fail(QStringLiteral("innerSalt is missing or is not %1 ASCII characters")
                                .arg(SecretsParser::innerSaltLength));
        if (!SecretsParser::isValidSalt(secrets.outerSalt, SecretsParser::outerSaltLength))
            return fail(QStringLiteral("outerSalt is missing or is not %1 ASCII characters")
                                .arg(SecretsParser::outerSaltLength));
        QString text;
        // Tests whether the option was given, not whether its text is empty: `--text ""` signs the
        // empty text instead of waiting for standard input. A file argument of "-" conflicts with
        // --text like any other name.
        if (parser.isSet(textOption)) {
            if (!inputFile.isEmpty())
                return fail(QStringLiteral("give either --text or a file, not both"));
            text = parser.value(textOption);
        } else {
            QByteArray data;
            if (!readInput(inputFile, &data))
                return 1;
            // The shell hashes a text's bytes in the locale encoding; reading the file through
            // the same codec hands the digest those very bytes, NULs included (the QByteArray
            // overload stops at the first).
            text = QString::fromLocal8Bit(data.constData(), data.size());
        }
        const RequestSignature signature(secrets.innerSalt, secrets.outerSalt);
        // The line end is added after signing and is not part of the signed text.
        return writeOutput(parser.value(outputOption), signature.sign(text).toLatin1() + '\n') ? 0
                                                                                               : 1;
    }

    // Checked before the input is read, so a missing key is reported at once and not after
    // standard input has ended.
    if (!secrets.hasScriptKey)
        return fail(QStringLiteral("no key set: put scriptKey in the [secrets] group of the "
                                   "--settings file or set %1")
                            .arg(QString::fromLatin1(scriptKeyEnv)));

    QByteArray data;
    if (!readInput(inputFile, &data))
        return 1;

    TextCrypt crypt(secrets.scriptKey);
    if (command == QLatin1String("encrypt")) {
        crypt.setCompressionPolicy(policy);
        crypt.setIntegrityMode(mode);
        const QByteArray cipher = crypt.encryptToBytes(data);
        // The outcome is taken from lastError(), not from the returned bytes, so nothing is
        // written after a failure.
        if (crypt.lastError() != TextCrypt::CipherOk)
            return fail(QStringLiteral("encryption failed"));
        return writeOutput(parser.value(outputOption), cipher.toBase64() + '\n') ? 0 : 1;
    }

    // fromBase64() skips characters outside the alphabet by default, so the line end that encrypt
    // adds, or line breaks from wrapping, do no harm.
    const QByteArray plain = crypt.decryptToBytes(QByteArray::fromBase64(data));
    // There is no default case, so a compiler that checks switches over enums can point out an
    // error code added later. Each failure returns before anything is written.
    switch (crypt.lastError()) {
    case TextCrypt::CipherOk:
        break;
    case TextCrypt::CipherTooShort:
        return fail(QStringLiteral("not a cipher text: too short"));
    case TextCrypt::CipherBadVersion:
        return fail(QStringLiteral("not a cipher text: the version byte is not 0x03"));
    case TextCrypt::CipherCheckFailed:
        return fail(QStringLiteral("integrity check failed: wrong key or damaged cipher text"));
    case TextCrypt::CipherNoKey:
        return fail(QStringLiteral("no key set"));
    case TextCrypt::CipherDecompressFailed:
        return fail(QStringLiteral("the payload does not decompress"));
    }
    // No line end is added here, unlike for the other commands: it would become part of the
    // decrypted script.
    return writeOutput(parser.value(outputOption), plain) ? 0 : 1;
}
