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
    // object's name, so the call text is passed through untouched.
    // Before anything is defined, the document asks whether it is one the object is for:
    // the answer judges the origin the engine reports for this very document, so a document
    // that got the script by a late removal (a load the shell started itself) gets nothing.
    const QString head
            = QStringLiteral("(function (global) {"
                             " var ask = global.prompt, prefix = %1;"
                             " if (ask(prefix + %3) !== 'yes') return;"
                             " Object.defineProperty(global, %2, { configurable: true,"
                             "   value: function (text) { return ask(prefix + text); } });"
                             "})(this);\n")
                      .arg(ScriptLiteral::quote(marker() + name + QLatin1Char('\n')),
                           ScriptLiteral::quote(transport),
                           ScriptLiteral::quote(QLatin1String(placementQuestion)));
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
    const bool allowed = found != m_exposed.constEnd() && found->object && found->trusted
            && found->trusted(origin);
    const QByteArray call = text.midRef(end + 1).toUtf8();
    // Only the bridge's own script knows the marker: its question is answered, never shown.
    if (call == placementQuestion) {
        *result = allowed ? QStringLiteral("yes") : QStringLiteral("no");
        return true;
    }
    if (!allowed)
        return false;
    *result = QString::fromUtf8(BridgeCall(found->object).answer(call));
    return true;
}
