#ifndef BRIDGESCRIPT_H
#define BRIDGESCRIPT_H

#include <QString>

struct QMetaObject;

// Writes the page-side half of a generated bridge: JavaScript that defines the bridge object
// on the global object with a method for each member page script reaches (BridgeMembers: each
// plain name, each signature) and a getter and setter for each property. Every member sends
// one call text (see BridgeCall) through the transport, a global function that takes the text
// and returns the answer text synchronously, and turns the answer into the value returned or
// the Error thrown. The transport and the engine's own JSON and Error are taken when the
// script runs, so page script that replaces them later changes nothing.
class BridgeScript
{
public:
    static QString source(const QMetaObject *meta, const QString &objectName,
                          const QString &transport);
    // The same for script that runs after page script may have replaced the globals: `kit` is
    // an expression, in scope where the text runs, for an object that holds the global object
    // (`global`), the transport (`send`) and the functions taken when the document started
    // (`stringify`, `parse`, `Error`, `defineProperty`, `isArray`, `eval`, `setTimeout`). A
    // transport `sendApart` in its place takes the call's JSON, with its line break when texts
    // follow, and the texts apart, as the page's own strings, and returns the answer text.
    static QString sourceWithKit(const QMetaObject *meta, const QString &objectName,
                                 const QString &kit);

private:
    static QString generate(const QMetaObject *meta, const QString &leadingArguments,
                            const QString &kit = QString());
};

#endif // BRIDGESCRIPT_H
