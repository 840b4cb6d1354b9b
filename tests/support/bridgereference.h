#ifndef BRIDGEREFERENCE_H
#define BRIDGEREFERENCE_H

#include <QList>
#include <QString>

// What page script gets from `zel` on QtWebKit, call by call: the reference every bridge of the
// shell must give. A case is the body of a function that page script runs (it may `return` a
// value); `expected` describes what came back, as describe() writes it. The cases use nothing
// but `zel` and the two globals `page` (the address of the page that calls) and `handle` (the
// main window's view handle), so a stand-in for the page can run them too.
class BridgeReference
{
public:
    struct Case
    {
        const char *name;
        QString body;
        QString expected;
        // A warning of the shell's that the case makes, if any.
        QString warning = QString();
    };

    static QList<Case> cases();

    // The expression that runs `body` and describes its outcome: "TYPE VALUE" (strings in JSON
    // quotes), or "threw NAME: MESSAGE" for an error.
    static QString describe(const QString &body, const QString &page, quint64 handle);
};

#endif // BRIDGEREFERENCE_H
