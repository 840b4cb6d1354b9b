#include "scriptrelay.h"

#include "common/displaytext.h"
#include "common/product.h"
#include "engine/shelldialogs.h"

#include <QMessageBox>
#include <QScriptEngine>

ScriptRelay::ScriptRelay(QObject *app, QObject *parent) : QObject(parent)
{
    m_scriptEngine = new QScriptEngine(this);
    m_scriptEngine->globalObject().setProperty(
            QStringLiteral("app"), m_scriptEngine->newQObject(app, QScriptEngine::QtOwnership));
    // The engine listens to destroyed() to forget its wrapper, and page script can emit that
    // signal on the bridge (zel.destroyed()), which corrupts the engine. The engine goes before
    // the bridge object, so it need not hear of the real destruction either.
    disconnect(app, &QObject::destroyed, m_scriptEngine, nullptr);
}

ScriptRelay::~ScriptRelay() = default;

void ScriptRelay::relay(quint64 handle, const QString &text)
{
    try {
        const QString callPrefix = QStringLiteral("app.js(");
        const QString rewritten = QString(text).replace(
                callPrefix, callPrefix + QString::number(handle) + QLatin1Char(','));
        const QScriptValue result = m_scriptEngine->evaluate(rewritten, QString(), 1);
        // Inside app.eval the error would stay pending and abort the outer script as well.
        m_scriptEngine->clearExceptions();
        if (result.isError()) {
            const QString message
                    = QStringLiteral("%1:%2: %3")
                              .arg(QString(),
                                   QString::number(
                                           result.property(QStringLiteral("lineNumber")).toInt32()),
                                   result.toString());
            ShellDialogs::message(nullptr, QMessageBox::Critical, Product::title(),
                                  DisplayText::cut(message));
        }
    } catch (...) {
        // Called from page script through the bridge: an exception (memory for a huge text,
        // say) must not unwind into the engine or the event loop; this one relay is dropped.
    }
}
