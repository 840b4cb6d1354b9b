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
};

#endif // BRIDGESCRIPT_H
