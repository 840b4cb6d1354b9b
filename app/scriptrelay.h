#ifndef SCRIPTRELAY_H
#define SCRIPTRELAY_H

#include <QObject>

class QScriptEngine;

// The stand-alone script engine in which the bridge object is the global "app". Relayed text
// has every "app.js(" turned into a call that names the view that asked, and script errors are
// shown in a box. All relayed scripts share the engine's one global scope.
class ScriptRelay : public QObject
{
    Q_OBJECT
public:
    // `app` is not owned; it must outlive the relay.
    explicit ScriptRelay(QObject *app, QObject *parent = nullptr);
    ~ScriptRelay() override;

    void relay(quint64 handle, const QString &text);
    QScriptEngine *engine() const { return m_scriptEngine; }

private:
    QScriptEngine *m_scriptEngine = nullptr;
};

#endif // SCRIPTRELAY_H
