#ifndef BRIDGECALL_H
#define BRIDGECALL_H

#include <QByteArray>
#include <QPointer>
#include <QStringList>

class QObject;

// Carries out one call of page script on the bridge object: the call text names a member and
// gives the arguments as BridgeScript encodes them, the answer text holds the result or the
// error message that page script throws. The form of an overloaded method, the conversions and
// the error messages are QtWebKit's. Any input gives an answer; nothing throws.
//
//   call:   {"member": "newview", "arguments": [{"t": "string", "s": "sub", "n": "NaN"}, ...]}
//   answer: {"result": VALUE} | {} (nothing returned) | {"error": "too few arguments in ..."}
//
// A member with a "(" is one form by signature; a property is read with no argument and
// written with one.
class BridgeCall
{
public:
    explicit BridgeCall(QObject *target);

    QByteArray answer(const QByteArray &call) const;
    // `answer` with scripts that the page runs, in order, before the call returns (script
    // the call queued for the calling page): {"result": …, "run": ["…", …]}.
    static QString withScripts(const QByteArray &answer, const QStringList &scripts);

private:
    QPointer<QObject> m_target;
};

#endif // BRIDGECALL_H
