/*
 * Turns one encoded call from page script into a method call, property read or property write on a
 * QObject, and gives back a compact JSON answer. The public answer() forms differ only in where
 * the string arguments' texts lie; they all end in the private one, which parses the JSON, decodes
 * the arguments in order and looks the member up. Methods go through callMethod, which converts
 * the arguments for each overload, scores the fit and invokes one form; properties go through
 * useProperty. Failures come back as an "error" entry, so callers always have an answer to hand
 * on.
 */
#include "bridgecall.h"

#include "bridgemembers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// One value of page script as BridgeScript encodes it: its type, and the text and number the
// page's own conversions made of it, so that an object's toString and valueOf count as there.
struct ScriptValue
{
    // The page's name for the type. A missing one leaves this empty, which isNothing() counts like
    // null or undefined.
    QString type;
    QString text;
    // Stays NaN when the call gives no number or a text other than the two infinities; convert()
    // relies on that to tell that there is no usable number.
    double number = std::numeric_limits<double>::quiet_NaN();
    // The value itself, for a parameter that takes any value or a list; a text is its own.
    QJsonValue value;
    // Set when the text came through Texts. The call then carries no separate value, and variant()
    // has to build it from the text.
    bool valueIsText = false;

    QVariant variant() const { return valueIsText ? QVariant(text) : value.toVariant(); }

    bool isNothing() const
    {
        return type != QLatin1String("string") && type != QLatin1String("number")
                && type != QLatin1String("boolean") && type != QLatin1String("object")
                && type != QLatin1String("function");
    }
};

// The texts of string arguments follow the call's JSON after a line break, each once and
// as it is, in argument order; an argument gives its length ("x") in place of its text.
class Texts
{
public:
    // Only a reference to the call is kept, so the string must outlive this object.
    Texts(const QString &call, int start) : m_call(call), m_next(start) { }

    // False when the call holds fewer characters than `length` asks.
    bool take(const QJsonValue &length, QString *text)
    {
        // Anything but a number becomes -1 and fails the range check. With 20 characters and the
        // next text at 12, a length of 8 passes and 9 does not. The check comes before the cast to
        // int, so the cast sees only values that fit.
        const double wanted = length.toDouble(-1);
        if (!(wanted >= 0 && wanted <= m_call.size() - m_next) || wanted != std::floor(wanted))
            return false;
        // All of the texts in one: the caller's string, shared.
        *text = m_next == 0 && wanted == m_call.size() ? m_call : m_call.mid(m_next, int(wanted));
        // Moves past this text: the lengths are the only separators, so arguments must be read in
        // the order the page wrote them, each once.
        m_next += int(wanted);
        return true;
    }

private:
    const QString &m_call;
    int m_next;
};

// Fills a fresh ScriptValue from one entry of the argument list. It fails only when a text's
// length does not fit what is left of the call; other missing entries keep empty or NaN defaults.
bool readValue(const QJsonValue &encoded, Texts *texts, ScriptValue *value)
{
    const QJsonObject object = encoded.toObject();
    value->type = object.value(QLatin1String("t")).toString();
    const QJsonValue length = object.value(QLatin1String("x"));
    if (length.isUndefined()) {
        value->text = object.value(QLatin1String("s")).toString();
        value->value = object.value(QLatin1String("v"));
    } else {
        if (!texts->take(length, &value->text))
            return false;
        value->valueIsText = true;
    }
    // JSON has no infinities, so they arrive as texts; every other text leaves the number NaN.
    const QJsonValue number = object.value(QLatin1String("n"));
    if (number.isDouble()) {
        value->number = number.toDouble();
    } else if (number.toString() == QLatin1String("Infinity")) {
        value->number = std::numeric_limits<double>::infinity();
    } else if (number.toString() == QLatin1String("-Infinity")) {
        value->number = -std::numeric_limits<double>::infinity();
    }
    return true;
}

bool isIntegral(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Must agree with the branches of convert(): callMethod and useProperty ask here first, and a type
// without a branch there would be reported as a refused argument rather than an unknown type.
bool isKnownType(int type)
{
    switch (type) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QVariant:
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QUrl:
        return true;
    default:
        return isIntegral(type);
    }
}

// A number rounded to the nearest integer and wrapped into 64 bits, as the engine hands it to
// an integer parameter; what is not finite gives 0.
quint64 wrappedInteger(double number)
{
    // Halves round away from zero here: 2.5 gives 3 and -2.5 gives -3. A text such as "abc", whose
    // number is NaN, ends as 0.
    if (!std::isfinite(number))
        return 0;
    const double two63 = 9223372036854775808.0;
    const double two64 = 18446744073709551616.0;
    double rounded = std::round(number);
    // Within the signed range a plain cast does, and -1 becomes all one bits. Outside it the cast
    // from double is undefined, so larger numbers are first brought into 0 to 2^64: 2^64 + 4096
    // leaves 4096.
    if (rounded > -two63 && rounded < two63)
        return quint64(qint64(rounded));
    rounded = std::fmod(rounded, two64);
    if (rounded < 0)
        rounded += two64;
    if (rounded >= two64)
        rounded = 0;
    // The upper half does not fit a qint64 either, so the top bit is taken off, the rest cast and
    // the bit put back: 2^63 + 2048 becomes 2048 with bit 63 set.
    if (rounded >= two63)
        return quint64(qint64(rounded - two63)) | (quint64(1) << 63);
    return quint64(qint64(rounded));
}

// Keeps the low bits that the type has room for: 300 as UChar is 44, 40000 as Short is -25536, -1
// as UInt is 4294967295. The variant holds exactly the requested type, because invoke() hands out
// a raw pointer to it. A type that isIntegral() does not list gives an invalid variant.
QVariant integerOfType(quint64 bits, int type)
{
    switch (type) {
    case QMetaType::Int:
        return QVariant::fromValue(qint32(quint32(bits)));
    case QMetaType::UInt:
        return QVariant::fromValue(quint32(bits));
    case QMetaType::Long:
        return QVariant::fromValue(long(qint64(bits)));
    case QMetaType::ULong:
        return QVariant::fromValue(static_cast<unsigned long>(bits));
    case QMetaType::LongLong:
        return QVariant::fromValue(qint64(bits));
    case QMetaType::ULongLong:
        return QVariant::fromValue(bits);
    case QMetaType::Short:
        return QVariant::fromValue(qint16(quint16(bits)));
    case QMetaType::UShort:
        return QVariant::fromValue(quint16(bits));
    case QMetaType::Char:
        return QVariant::fromValue(char(quint8(bits)));
    case QMetaType::SChar:
        return QVariant::fromValue(static_cast<signed char>(quint8(bits)));
    case QMetaType::UChar:
        return QVariant::fromValue(quint8(bits));
    default:
        return QVariant();
    }
}

// The value for a parameter or property of `type`, and how far it is from an exact fit (0 for
// a value of the parameter's own kind); false when the engine refuses the value. A property
// (`lenient`) takes null, undefined and NaN as an empty or zero value where a parameter
// refuses them.
bool convert(const ScriptValue &value, int type, bool lenient, QVariant *out, int *distance)
{
    const bool nothing = value.isNothing();
    const QString &kind = value.type;
    *distance = 0;
    // A text parameter refuses nothing, but only a real string fits exactly. For the number 5 a
    // QString form scores 10 and an int form 0, so the int form is preferred; null scores 1 and
    // arrives as an empty text.
    if (type == QMetaType::QString || type == QMetaType::QUrl) {
        const QString text = nothing ? QString() : value.text;
        if (kind != QLatin1String("string"))
            *distance = nothing ? 1 : 10;
        *out = type == QMetaType::QUrl ? QVariant(QUrl(text)) : QVariant(text);
        return true;
    }
    if (type == QMetaType::QVariant) {
        *out = QVariant::fromValue(nothing ? QVariant() : value.variant());
        return true;
    }
    if (type == QMetaType::QStringList || type == QMetaType::QVariantList
        || type == QMetaType::QVariantMap) {
        // The distance is 1 even for a perfect list, so such a parameter never counts as an exact
        // fit. A value that cannot be converted is refused for a parameter and becomes an empty
        // container for a property.
        QVariant converted = value.variant();
        if (!converted.convert(type)) {
            if (!lenient)
                return false;
            converted = QVariant(type, nullptr);
        }
        *out = converted;
        *distance = 1;
        return true;
    }
    const bool isNumber = kind == QLatin1String("number");
    // Only a NaN of type number is caught here. The string "abc" also has the number NaN but goes
    // on: it becomes 0 for an integer and NaN for a double, at distance 10.
    if (nothing || (isNumber && std::isnan(value.number))) {
        if (!lenient)
            return false;
        *out = type == QMetaType::Bool ? QVariant(false)
                : isIntegral(type)
                ? integerOfType(0, type)
                : QVariant(type == QMetaType::Float ? QVariant(0.0f) : QVariant(0.0));
        return true;
    }
    // Follows script truthiness, not the meaning of the text: the string "false" gives true, the
    // empty string false, and an object or function true.
    if (type == QMetaType::Bool) {
        if (kind == QLatin1String("boolean"))
            *out = value.text == QLatin1String("true");
        else if (isNumber)
            *out = value.number != 0;
        else if (kind == QLatin1String("string"))
            *out = !value.text.isEmpty();
        else
            *out = true;
        if (kind != QLatin1String("boolean"))
            *distance = 10;
        return true;
    }
    // Strings, booleans and objects go by the number the page made of them, at a distance: "42"
    // reaches an int parameter as 42 with 10. A real number scores 0 for integer and floating
    // types alike, even when 2.5 has to be rounded to 3.
    if (!isNumber)
        *distance = 10;
    if (type == QMetaType::Double) {
        *out = value.number;
        return true;
    }
    if (type == QMetaType::Float) {
        *out = float(value.number);
        return true;
    }
    if (isIntegral(type)) {
        *out = integerOfType(wrappedInteger(value.number), type);
        return true;
    }
    return false;
}

// Types not named here answer null, which is why useProperty turns enums into int before they get
// this far.
QJsonValue toJson(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QJsonValue::Null;
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QUrl:
        return value.toUrl().toString();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
        return QJsonValue::fromVariant(value);
    default:
        break;
    }
    // All numbers travel as doubles, so integers are exact up to 2^53. NaN and the infinities have
    // no JSON form and become null.
    if (isIntegral(value.userType()) || value.userType() == QMetaType::Double
        || value.userType() == QMetaType::Float) {
        const double number = value.toDouble();
        return std::isfinite(number) ? QJsonValue(number) : QJsonValue(QJsonValue::Null);
    }
    return QJsonValue::Null;
}

QByteArray errorAnswer(const QString &message)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("error"), message}})
            .toJson(QJsonDocument::Compact);
}

// A method without a result answers {} and one that returns nothing usable answers
// {"result":null}, so the page side can tell the two apart.
QByteArray resultAnswer(const QVariant &result, bool hasResult)
{
    QJsonObject answer;
    if (hasResult)
        answer.insert(QStringLiteral("result"), toJson(result));
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QString signatureList(const QList<QMetaMethod> &methods)
{
    QStringList lines;
    for (const QMetaMethod &method : methods)
        lines << QStringLiteral("    ") + QString::fromLatin1(method.methodSignature());
    return lines.join(QLatin1Char('\n'));
}

// One overload with the arguments already converted to its parameters, in their order, and the sum
// of their distances.
struct Match
{
    QMetaMethod method;
    QList<QVariant> values;
    int distance = 0;
};

QByteArray invoke(QObject *target, const Match &match)
{
    const QMetaMethod &method = match.method;
    const QList<QByteArray> names = method.parameterTypes();
    // Ten is the most QMetaMethod::invoke takes; callMethod has set longer forms aside. Entries
    // left at their default mark the end of the arguments.
    QGenericArgument arguments[10];
    // The raw pointers lead into the values of match, which must therefore stay alive and
    // unchanged until the method returns.
    for (int i = 0; i < match.values.size() && i < 10; ++i)
        arguments[i] = QGenericArgument(names.at(i).constData(), match.values.at(i).constData());
    const int returnType = method.returnType();
    const bool hasResult = returnType != QMetaType::Void && returnType != QMetaType::UnknownType;
    // A default-built value of the return type gives the method storage to write its result into.
    QVariant result = hasResult ? QVariant(returnType, nullptr) : QVariant();
    const QGenericReturnArgument returned = hasResult
            ? QGenericReturnArgument(method.typeName(), result.data())
            : QGenericReturnArgument();
    // A direct connection runs the method in this thread before invoke returns; the argument and
    // result pointers are to locals, and a queued call could not give a result.
    if (!method.invoke(target, Qt::DirectConnection, returned, arguments[0], arguments[1],
                       arguments[2], arguments[3], arguments[4], arguments[5], arguments[6],
                       arguments[7], arguments[8], arguments[9]))
        return errorAnswer(QStringLiteral("cannot call %1()")
                                   .arg(QString::fromLatin1(method.methodSignature())));
    // Unwraps the inner value, since toJson would answer null for a variant whose type is QVariant
    // itself.
    if (returnType == QMetaType::QVariant)
        return resultAnswer(result.value<QVariant>(), true);
    return resultAnswer(result, hasResult);
}

// Chooses the form as the engine does: forms that need more arguments than given are out,
// then the first form whose parameters all fit exactly and that takes every argument; else
// the form with the most parameters whose arguments convert, the nearer fit on a tie.
QByteArray callMethod(QObject *target, const QString &label, const QList<QMetaMethod> &forms,
                      const QList<ScriptValue> &arguments)
{
    QList<QMetaMethod> tooFew;
    QList<QMetaMethod> unknownType;
    QList<QMetaMethod> refused;
    QList<Match> candidates;
    for (const QMetaMethod &method : forms) {
        const int count = method.parameterCount();
        if (arguments.size() < count) {
            tooFew.append(method);
            continue;
        }
        // A form with more than ten parameters is filed with the unknown types; if all its types
        // are known, the error below names the type as "?".
        bool known = count <= 10;
        for (int i = 0; known && i < count; ++i)
            known = isKnownType(method.parameterType(i));
        if (!known) {
            unknownType.append(method);
            continue;
        }
        Match match {method, {}, 0};
        bool converted = true;
        for (int i = 0; converted && i < count; ++i) {
            QVariant value;
            int distance = 0;
            converted = convert(arguments.at(i), method.parameterType(i), false, &value, &distance);
            match.values.append(value);
            match.distance += distance;
        }
        if (!converted) {
            refused.append(method);
            continue;
        }
        // The first exact fit in the order of forms ends the search. With f(int) listed before
        // f(double), 2.5 runs f(int) with 3.
        if (arguments.size() == count && match.distance == 0)
            return invoke(target, match);
        // Only the front of the list is kept as the best; the rest is in no particular order.
        // Parameter count goes before distance: for two arguments, a two-parameter form at
        // distance 20 beats a one-parameter form at 0.
        if (!candidates.isEmpty()
            && (count > candidates.first().method.parameterCount()
                || (count == candidates.first().method.parameterCount()
                    && match.distance <= candidates.first().distance)))
            candidates.prepend(match);
        else
            candidates.append(match);
    }

    // Reports the form that came closest to running: refused arguments first, then unknown types,
    // then too few arguments. Callers pass at least one form, so tooFew is not empty when the last
    // message is reached.
    if (candidates.isEmpty()) {
        if (!refused.isEmpty())
            return errorAnswer(QStringLiteral("incompatible type of argument(s) in call to %1(); "
                                              "candidates were\n%2")
                                       .arg(label, signatureList(refused)));
        if (!unknownType.isEmpty()) {
            const QMetaMethod &method = unknownType.first();
            QByteArray typeName = "?";
            for (int i = 0; i < method.parameterCount(); ++i) {
                if (!isKnownType(method.parameterType(i))) {
                    typeName = method.parameterTypes().value(i);
                    break;
                }
            }
            return errorAnswer(QStringLiteral("cannot call %1(): unknown type `%2'")
                                       .arg(label, QString::fromLatin1(typeName)));
        }
        return errorAnswer(QStringLiteral("too few arguments in call to %1(); candidates are\n%2")
                                   .arg(label, signatureList(tooFew)));
    }
    const Match &best = candidates.first();
    QList<QMetaMethod> tied {best.method};
    // Forms level in both count and distance leave no way to choose, so none runs: the string "5"
    // scores 10 for both f(int) and f(double) and gets the ambiguity error.
    for (int i = 1; i < candidates.size(); ++i) {
        if (candidates.at(i).method.parameterCount() == best.method.parameterCount()
            && candidates.at(i).distance == best.distance)
            tied.append(candidates.at(i).method);
    }
    if (tied.size() > 1)
        return errorAnswer(QStringLiteral("ambiguous call of overloaded function %1(); candidates "
                                          "were\n%2")
                                   .arg(label, signatureList(tied)));
    return invoke(target, best);
}

// No argument reads, one or more writes the first and ignores the others.
QByteArray useProperty(QObject *target, const QMetaProperty &property,
                       const QList<ScriptValue> &arguments)
{
    if (arguments.isEmpty()) {
        const QVariant value = property.read(target);
        return resultAnswer(property.isEnumType() ? QVariant(value.toInt()) : value, true);
    }
    // Writes that do not fit are dropped without a word, as the engine drops them.
    const int type = property.isEnumType() ? int(QMetaType::Int) : property.userType();
    QVariant value;
    int distance = 0;
    if (property.isWritable() && isKnownType(type)
        && convert(arguments.first(), type, true, &value, &distance))
        property.write(target, value);
    // The same empty answer follows a write and a dropped write, so the page learns of neither.
    return resultAnswer(QVariant(), false);
}

} // namespace

BridgeCall::BridgeCall(QObject *target) : m_target(target)
{
}

QByteArray BridgeCall::answer(const QByteArray &call) const
{
    // JSON escapes line breaks inside its strings, so the first raw one ends the compact JSON;
    // later ones belong to the texts.
    const int end = call.indexOf('\n');
    if (end < 0)
        return answer(call, QString(), 0);
    // The texts are decoded before they are cut, because lengths count QString characters and not
    // UTF-8 bytes: "é" is two bytes but has length 1.
    const QByteArray texts = call.mid(end + 1);
    return answer(call.left(end), QString::fromUtf8(texts.constData(), texts.size()), 0);
}

QString BridgeCall::answer(const QString &call) const
{
    const int end = call.indexOf(QLatin1Char('\n'));
    // Only the JSON head is converted to UTF-8. The texts are cut straight from the original
    // string, so long arguments are not encoded and decoded again.
    const QByteArray head = (end < 0 ? call.midRef(0) : call.leftRef(end)).toUtf8();
    return QString::fromUtf8(answer(head, call, end < 0 ? call.size() : end + 1));
}

QString BridgeCall::answer(const QString &call, const QString &texts) const
{
    // With the texts in a string of their own, whatever follows a line break in the call is
    // ignored.
    const int end = call.indexOf(QLatin1Char('\n'));
    return QString::fromUtf8(
            answer((end < 0 ? call.midRef(0) : call.leftRef(end)).toUtf8(), texts, 0));
}

QByteArray BridgeCall::answer(const QByteArray &head, const QString &rest, int textsStart) const
{
    // The target may have been destroyed since construction, so it is looked up afresh for each
    // call.
    QObject *target = m_target.data();
    if (!target)
        return errorAnswer(QStringLiteral("the bridge object is gone"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(head, &parseError);
    const QJsonObject object = document.object();
    const QJsonValue member = object.value(QLatin1String("member"));
    // A missing list is allowed and means no arguments: a property read or a call without
    // parameters. A list of any other JSON type is malformed.
    const QJsonValue list = object.value(QLatin1String("arguments"));
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !member.isString()
        || !(list.isArray() || list.isUndefined()))
        return errorAnswer(QStringLiteral("malformed bridge call"));

    QList<ScriptValue> arguments;
    Texts texts(rest, textsStart);
    const QJsonArray entries = list.toArray();
    // All arguments are decoded before the member is looked up, so a malformed call fails without
    // touching the target.
    for (const auto &entry : entries) {
        arguments.append(ScriptValue());
        if (!readValue(entry, &texts, &arguments.last()))
            return errorAnswer(QStringLiteral("malformed bridge call"));
    }

    const BridgeMembers &members = BridgeMembers::of(target->metaObject());
    const QString name = member.toString();
    // A parenthesis marks a full signature, such as f(int), and picks that one form without
    // overload choice, though its arguments still have to convert.
    if (name.contains(QLatin1Char('('))) {
        const QMetaMethod method = members.bySignature(name);
        if (method.isValid())
            return callMethod(target, name, {method}, arguments);
    } else {
        // Methods come before properties: a property that shares its name with a method cannot be
        // reached here.
        const QList<QMetaMethod> forms = members.overloads(name);
        if (!forms.isEmpty())
            return callMethod(target, name, forms, arguments);
        const QMetaProperty property = members.property(name);
        if (property.isValid())
            return useProperty(target, property, arguments);
    }
    return errorAnswer(QStringLiteral("no member %1 on the bridge object").arg(name));
}

// Adds the scripts under "run" beside the answer's own "result" or "error". The entry is there
// even when the list is empty.
QString BridgeCall::withScripts(const QByteArray &answer, const QStringList &scripts)
{
    QJsonObject object = QJsonDocument::fromJson(answer).object();
    object.insert(QStringLiteral("run"), QJsonArray::fromStringList(scripts));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
