#ifndef PROMPTBRIDGE_H
#define PROMPTBRIDGE_H

#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

// The browser-process half of a bridge object in a QtWebEngine page. Page script cannot call
// into the program synchronously except through a dialog, so the page-side script (BridgeScript)
// sends each call as the text of a window.prompt that starts with marker(), and the page's
// prompt handler hands it here before any box is shown. The marker holds a token drawn once per
// process, which a foreign page cannot guess; the real guard is the origin the engine reports
// for the prompt, checked on every call against the rule the object was exposed with.
class PromptBridge
{
public:
    using TrustRule = std::function<bool(const QUrl &)>;

    // The fixed prefix and the process's token: what every bridge prompt starts with.
    static QString marker();
    // The script that defines window.`name` as the bridge to an object of class `meta`, its
    // calls sent as prompts. It captures window.prompt when it runs, so it belongs at the very
    // start of a document, before page script can replace prompt.
    static QString script(const QString &name, const QMetaObject *meta);
    // The script every document of the main frame starts with: it asks for the bridges that
    // are exposed for a document of its origin and runs them. It stays registered for good,
    // since the engine may hand a page's scripts to a renderer made before the program hears
    // of the navigation: whether a document gets anything is decided when it asks.
    static QString loader();

    // Calls of window.`name` from an origin `trusted` accepts reach `object` from now on.
    void expose(const QString &name, QObject *object, const TrustRule &trusted);
    void clear()
    {
        m_exposed.clear();
        m_parts.clear();
    }
    bool isEmpty() const { return m_exposed.isEmpty(); }

    // A prompt `text` from a frame of `origin`: true with the answer in `result` when it is a
    // call of an exposed object from an origin its rule trusts; false for everything else,
    // which is an ordinary prompt.
    bool answer(const QUrl &origin, const QString &text, const QString &value,
                QString *result) const;

private:
    struct Exposed
    {
        QPointer<QObject> object;
        TrustRule trusted;
        QString source;
    };
    QHash<QString, Exposed> m_exposed;
    // The parts of a long call that have come so far, by object name.
    mutable QHash<QString, QString> m_parts;
};

#endif // PROMPTBRIDGE_H
