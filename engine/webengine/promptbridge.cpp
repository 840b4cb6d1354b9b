#include "promptbridge.h"

#include "bridge/bridgecall.h"
#include "bridge/bridgescript.h"
#include "common/scriptliteral.h"

#include <QRandomGenerator>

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

// The global the bridge script's transport lives under while it is being set up: removed as
// soon as the object holds it.
const char transportName[] = "__ostrelleBridgeTransport";
// A call longer than this goes in parts, each marked as one, the last as the end, never
// splitting a surrogate pair: one prompt carries some megabytes at most.
const int chunkLength = 1 << 20;
const QChar partMark(0x0002);
const QChar lastPartMark(0x0003);
// The call text of the question a document asks before the bridge is defined in it.
const char placementQuestion[] = "?";

} // namespace

QString PromptBridge::marker()
{
    static const QString value = makeMarker();
    return value;
}

QString PromptBridge::script(const QString &name, const QMetaObject *meta)
{
    const QString transport = QString::fromLatin1(transportName);
    // The prompt is taken before page script runs; the transport prepends the marker and the
    // object's name, so the call text is passed through untouched. A cookie the page has just
    // written reaches the shell's jar only once the engine's store has told of it, which it
    // does between two calls: getcookie makes an empty one first.
    const QString head
            = QStringLiteral("(function (global) {"
                             " var ask = global.prompt, prefix = %1;"
                             " Object.defineProperty(global, %2, { configurable: true,"
                             "   value: function (text) {"
                             "     if (text.lastIndexOf('{\"member\":\"getcookie', 0) === 0)"
                             "       ask(prefix);"
                             "     var at = 0, size = %4;"
                             "     while (text.length - at > size) {"
                             "       var end = at + size, c = text.charCodeAt(end - 1);"
                             "       if (c >= 0xD800 && c <= 0xDBFF) --end;"
                             "       ask(prefix, '\\u0002' + text.slice(at, end));"
                             "       at = end;"
                             "     }"
                             "     return ask(prefix, at ? '\\u0003' + text.slice(at) : text);"
                             "   } });"
                             "})(this);\n")
                      .arg(ScriptLiteral::quote(marker() + name + QLatin1Char('\n')),
                           ScriptLiteral::quote(transport), QString::number(chunkLength));
    const QString tail = QStringLiteral("delete this[%1];\n").arg(ScriptLiteral::quote(transport));
    // A failure of one bridge must not leave the transport behind.
    return QStringLiteral("try {\n") + head + BridgeScript::source(meta, name, transport)
            + QStringLiteral("} finally {\n") + tail + QStringLiteral("}\n");
}

QString PromptBridge::loader()
{
    // The document asks for its bridges before any of its own script runs, and runs what it
    // is given in its global scope. The answer judges the origin the engine reports for this
    // very document.
    return QStringLiteral("(function (global) {"
                          " var source = global.prompt(%1);"
                          " if (typeof source === 'string' && source !== '')"
                          "   (0, global.eval)(source);"
                          "})(this);\n")
            .arg(ScriptLiteral::quote(marker() + QLatin1Char('\n')
                                      + QLatin1String(placementQuestion)));
}

void PromptBridge::expose(const QString &name, QObject *object, const TrustRule &trusted)
{
    m_exposed.insert(name, {object, trusted, script(name, object->metaObject())});
}

bool PromptBridge::answer(const QUrl &origin, const QString &text, const QString &value,
                          QString *result) const
{
    const QString &prefix = marker();
    if (!text.startsWith(prefix))
        return false;
    const int end = text.indexOf(QLatin1Char('\n'), prefix.size());
    if (end < 0)
        return false;
    const QString name = text.mid(prefix.size(), end - prefix.size());
    // Only the loader knows the marker: its question is answered, never shown as a box.
    if (name.isEmpty() && text.midRef(end + 1) == QLatin1String(placementQuestion)) {
        result->clear();
        for (const Exposed &exposed : m_exposed) {
            if (exposed.object && exposed.trusted && exposed.trusted(origin))
                *result += exposed.source;
        }
        return true;
    }
    const auto found = m_exposed.constFind(name);
    if (found == m_exposed.constEnd() || !found->object || !found->trusted
        || !found->trusted(origin))
        return false;
    // The call is the prompt's default value, which the engine passes whole where it cuts the
    // message; the empty call only lets the engine deliver what it holds back during a call.
    if (value.isEmpty()) {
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
    *result = QString::fromUtf8(BridgeCall(found->object).answer(call.toUtf8()));
    return true;
}
