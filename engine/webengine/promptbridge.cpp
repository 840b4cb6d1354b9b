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
    // object's name, so the call text is passed through untouched.
    const QString head
            = QStringLiteral("(function (global) {"
                             " var ask = global.prompt, prefix = %1;"
                             " Object.defineProperty(global, %2, { configurable: true,"
                             "   value: function (text) { return ask(prefix + text); } });"
                             "})(this);\n")
                      .arg(ScriptLiteral::quote(marker() + name + QLatin1Char('\n')),
                           ScriptLiteral::quote(transport));
    const QString tail = QStringLiteral("delete this[%1];\n").arg(ScriptLiteral::quote(transport));
    // A failure of one bridge must not leave the transport behind.
    return QStringLiteral("try {\n") + head + BridgeScript::source(meta, name, transport)
            + QStringLiteral("} finally {\n") + tail + QStringLiteral("}\n");
}

void PromptBridge::expose(const QString &name, QObject *object, const TrustRule &trusted)
{
    m_exposed.insert(name, {object, trusted});
}

bool PromptBridge::answer(const QUrl &origin, const QString &text, QString *result) const
{
    const QString &prefix = marker();
    if (!text.startsWith(prefix))
        return false;
    const int end = text.indexOf(QLatin1Char('\n'), prefix.size());
    if (end < 0)
        return false;
    const auto found = m_exposed.constFind(text.mid(prefix.size(), end - prefix.size()));
    if (found == m_exposed.constEnd() || !found->object || !found->trusted
        || !found->trusted(origin))
        return false;
    const QByteArray call = text.midRef(end + 1).toUtf8();
    *result = QString::fromUtf8(BridgeCall(found->object).answer(call));
    return true;
}
