#include "promptbridge.h"

#include "bridge/bridgecall.h"
#include "bridge/bridgescript.h"
#include "common/scriptliteral.h"

#include <QRandomGenerator>

#include <utility>

namespace {

QString makeMarker()
{
    // 128 bits from the system's source: nothing a page could predict from the time or the
    // process id.
    QString token;
    for (int i = 0; i < 4; ++i)
        token += QString::number(QRandomGenerator::system()->generate(), 16)
                         .rightJustified(8, u'0');
    return QStringLiteral("\u0001ostrelle-bridge:") + token + QLatin1Char(':');
}

// The global the loader leaves in every document: a function that hands the engine's own
// functions, taken before page script ran, to a bridge script that names the marker. Page
// script sees it but can neither replace it nor use it without the marker.
const char keeperName[] = "__ostrelleBridge";
// A call longer than this goes in parts, each marked as one, the last as the end, never
// splitting a surrogate pair: one prompt carries some megabytes at most. A call with a text of
// a few megabytes still goes in one: each part is another round trip and another copy.
const int chunkLength = 1 << 23;
const QChar partMark(0x0002);
const QChar lastPartMark(0x0003);
const QChar cookieMark(0x0004);
// The engine ends a prompt's text at a NUL: a call with one starts with this mark, and each
// NUL in it is escape + escape, each escape escape + 0x0002.
const QChar escapedMark(0x0005);
const QChar escape(0x0001);
// A text argument longer than this, the call's only one, is the whole value of its prompt, the
// rest of the call in the message (or, when longer than jsonInMessageLength, sent first as a
// part): the page's own string in, and the engine's copy of it handed to the slot, with no
// joining, splitting or copying on either side. The message's line after the object's name is
// textFollows and the text's length; the call's JSON follows on the next.
const int textApartLength = 1 << 12;
const int jsonInMessageLength = 1000;
const char textFollows[] = "text";
// The call text of the question a document asks before the bridge is defined in it.
const char placementQuestion[] = "?";

QString unescaped(const QString &call)
{
    QString text;
    text.reserve(call.size());
    const QChar *at = call.constData() + 1;
    const QChar *const end = call.constData() + call.size();
    for (; at < end; ++at) {
        if (*at == escape && at + 1 < end) {
            ++at;
            text += *at == escape ? QChar(0) : escape;
        } else {
            text += *at;
        }
    }
    return text;
}

} // namespace

QString PromptBridge::marker()
{
    static const QString value = makeMarker();
    return value;
}

QString PromptBridge::script(const QString &name, const QMetaObject *meta)
{
    // The transport prepends the marker and the object's name, so the call text is passed
    // through untouched but for NULs. A cookie the page has just written reaches the shell's
    // jar only once the engine's store has told of it, which it does between two calls:
    // getcookie makes an empty one first.
    const QString head
            = QStringLiteral(
                      "(function (global) {"
                      " 'use strict';"
                      " var keep = global[%3];"
                      " if (typeof keep !== 'function') return;"
                      " keep(%4, function (kit) {"
                      " var ask = kit.ask, prefix = %1, textPrefix = %5, size = %2;"
                      " var sendText = function (text) {"
                      "     if (text.indexOf('\\u0000') >= 0)"
                      "       text = '\\u0005' + text.replace(/\\u0001/g, '\\u0001\\u0002')"
                      "         .replace(/\\u0000/g, '\\u0001\\u0001');"
                      "     var at = 0;"
                      "     while (text.length - at > size) {"
                      "       var end = at + size, c = text.charCodeAt(end - 1);"
                      "       if (c >= 0xD800 && c <= 0xDBFF) --end;"
                      "       ask(prefix, '\\u0002' + text.slice(at, end));"
                      "       at = end;"
                      "     }"
                      "     return ask(prefix, at ? '\\u0003' + text.slice(at) : text);"
                      " };"
                      " var send = function (json, texts) {"
                      "     if (json.lastIndexOf('{\"member\":\"getcookie', 0) === 0)"
                      "       ask(prefix);"
                      "     var one = texts.length === 1 ? texts[0] : null;"
                      "     if (one !== null && one.length > %6 && one.length <= size) {"
                      "       var inMessage = json.length <= %7;"
                      "       if (!inMessage)"
                      "         ask(prefix, '\\u0002' + json);"
                      "       var answer = ask(textPrefix + one.length + '\\n'"
                      "         + (inMessage ? json : ''), one);"
                      "       if (answer !== '')"
                      "         return answer;"
                      "     }"
                      "     for (var i = 0; i < texts.length; ++i)"
                      "       json += texts[i];"
                      "     return sendText(json);"
                      " };"
                      " var doc = global.document, proto = kit.getPrototypeOf(doc);"
                      " while (proto && !kit.getOwnPropertyDescriptor(proto, 'cookie'))"
                      "   proto = kit.getPrototypeOf(proto);"
                      " var cookie = proto && kit.getOwnPropertyDescriptor(proto, 'cookie');"
                      " if (cookie && cookie.set && cookie.configurable)"
                      "   kit.defineProperty(doc, 'cookie', { configurable: true,"
                      "     enumerable: cookie.enumerable,"
                      "     get: function () { return cookie.get.call(doc); },"
                      "     set: function (value) { cookie.set.call(doc, value);"
                      "       try { ask(prefix, '\\u0004' + String(value)); } catch (e) { } } });"
                      " var bridgeKit = { global: global, sendApart: send,"
                      "   stringify: kit.stringify, parse: kit.parse, Error: kit.Error,"
                      "   defineProperty: kit.defineProperty, isArray: kit.isArray,"
                      "   eval: kit.eval, setTimeout: kit.setTimeout };\n")
                      .arg(ScriptLiteral::quote(marker() + name + QLatin1Char('\n')),
                           QString::number(chunkLength),
                           ScriptLiteral::quote(QString::fromLatin1(keeperName)),
                           ScriptLiteral::quote(marker()),
                           ScriptLiteral::quote(marker() + name + QLatin1Char('\n')
                                                + QLatin1String(textFollows)),
                           QString::number(textApartLength), QString::number(jsonInMessageLength));
    return head + BridgeScript::sourceWithKit(meta, name, QStringLiteral("bridgeKit"))
            + QStringLiteral("});\n})(this);\n");
}

QString PromptBridge::loader()
{
    // Before any of the document's own script: what the bridges use is the engine's. The
    // document then asks for its bridges and runs what it is given in its global scope; the
    // answer judges the origin the engine reports for this very document.
    return QStringLiteral(
                   "(function (global) {"
                   " 'use strict';"
                   " var ask = global.prompt, run = global.eval, key = %2;"
                   " var kit = { global: global, ask: ask, eval: run,"
                   "   setTimeout: global.setTimeout, stringify: JSON.stringify,"
                   "   parse: JSON.parse, Error: Error, defineProperty: Object.defineProperty,"
                   "   getPrototypeOf: Object.getPrototypeOf,"
                   "   getOwnPropertyDescriptor: Object.getOwnPropertyDescriptor,"
                   "   isArray: Array.isArray };"
                   " Object.defineProperty(global, %3, { value: function (given, build) {"
                   "   if (given === key && typeof build === 'function') build(kit); } });"
                   " var source = ask(%1);"
                   " if (typeof source === 'string' && source !== '')"
                   "   (0, run)(source);"
                   "})(this);\n")
            .arg(ScriptLiteral::quote(marker() + QLatin1Char('\n')
                                      + QLatin1String(placementQuestion)),
                 ScriptLiteral::quote(marker()),
                 ScriptLiteral::quote(QString::fromLatin1(keeperName)));
}

void PromptBridge::beginDocument()
{
    m_coming.clear();
    m_documentComing = true;
}

void PromptBridge::documentReplaced()
{
    if (!m_documentComing)
        return;
    m_exposed = std::exchange(m_coming, {});
    m_documentComing = false;
    m_parts.clear();
}

void PromptBridge::expose(const QString &name, QObject *object, const TrustRule &trusted,
                          bool forComing)
{
    const Exposed exposed {object, trusted, script(name, object->metaObject())};
    if (forComing && m_documentComing)
        m_coming.insert(name, exposed);
    else
        m_exposed.insert(name, exposed);
}

bool PromptBridge::answer(const QUrl &origin, const QString &text, const QString &value,
                          QString *result)
{
    const QString &prefix = marker();
    if (!text.startsWith(prefix))
        return false;
    const int end = text.indexOf(QLatin1Char('\n'), prefix.size());
    if (end < 0)
        return false;
    const QString name = text.mid(prefix.size(), end - prefix.size());
    // Only the loader knows the marker: its question is answered, never shown as a box.
    // The document asking has replaced the one before.
    if (name.isEmpty() && text.midRef(end + 1) == QLatin1String(placementQuestion)) {
        documentReplaced();
        result->clear();
        for (const Exposed &exposed : qAsConst(m_exposed)) {
            if (exposed.object && exposed.trusted && exposed.trusted(origin))
                *result += exposed.source;
        }
        return true;
    }
    const auto found = m_exposed.constFind(name);
    if (found == m_exposed.constEnd() || !found->object || !found->trusted
        || !found->trusted(origin))
        return false;
    const QStringRef kind = text.midRef(end + 1);
    if (kind.startsWith(QLatin1String(textFollows))) {
        const int lengthAt = int(sizeof(textFollows)) - 1;
        const int lineEnd = kind.indexOf(QLatin1Char('\n'));
        bool ok = false;
        const int length = kind.mid(lengthAt, lineEnd < 0 ? -1 : lineEnd - lengthAt).toInt(&ok);
        const QString head
                = m_parts.take(name) + (lineEnd < 0 ? QStringRef() : kind.mid(lineEnd + 1));
        // The engine ended the text at a NUL: an empty answer has the page send the call again,
        // escaped.
        if (!ok || length != value.size()) {
            result->clear();
            return true;
        }
        *result = BridgeCall(found->object).answer(head, value);
        return true;
    }
    // The call is the prompt's default value, which the engine passes whole where it cuts the
    // message; the empty call only lets the engine deliver what it holds back during a call.
    if (value.isEmpty()) {
        result->clear();
        return true;
    }
    if (value.startsWith(cookieMark)) {
        if (m_cookieWritten)
            m_cookieWritten(value.mid(1));
        result->clear();
        return true;
    }
    if (value.startsWith(partMark)) {
        m_parts[name] += value.midRef(1);
        result->clear();
        return true;
    }
    const QString call
            = value.startsWith(lastPartMark) ? m_parts.take(name) + value.midRef(1) : value;
    *result = BridgeCall(found->object)
                      .answer(call.startsWith(escapedMark) ? unescaped(call) : call);
    return true;
}
