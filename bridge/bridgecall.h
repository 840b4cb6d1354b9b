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
//   call:   {"member": "newview", "arguments": [{"t": "string", "x": 3, "n": "NaN"}, ...]}
//           then a line break and the texts of the string arguments, one after the other
//           ("sub"), each given by its length "x"; a value that holds its text in the JSON
//           ("s", and "v" for the value itself) needs none
//   answer: {"result": VALUE} | {} (nothing returned) | {"error": "too few arguments in ..."}
//
// A member with a "(" is one form by signature; a property is read with no argument and
// written with one.
class BridgeCall
{
public:
    explicit BridgeCall(QObject *target);

    // The call as the page sent it, its texts never converted: a text of megabytes is copied
    // once, into its argument.
    QString answer(const QString &call) const;
    // The same with the texts apart from the call's JSON (up to its line break): a call's one
    // text is handed on as it is, not copied.
    QString answer(const QString &call, const QString &texts) const;
    // The same call as UTF-8.
    QByteArray answer(const QByteArray &call) const;
    // `answer` with scripts that the page runs, in order, before the call returns (script
    // the call queued for the calling page): {"result": …, "run": ["…", …]}.
    static QString withScripts(const QByteArray &answer, const QStringList &scripts);

private:
    // `head` is the call's JSON; the texts start at `textsStart` in `rest`.
    QByteArray answer(const QByteArray &head, const QString &rest, int textsStart) const;

    QPointer<QObject> m_target;
};

#endif // BRIDGECALL_H
