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
// for the prompt, checked on every call against the rule the object was exposed with. Neither
// the marker nor a call's text ever passes through a function page script can replace.
class PromptBridge
{
public:
    using TrustRule = std::function<bool(const QUrl &)>;
    // A cookie text the trusted document wrote to document.cookie, told at once: the engine's
    // cookie store would tell of it only after the page's next call has returned.
    using CookieWritten = std::function<void(const QString &text)>;
    void setCookieWritten(const CookieWritten &written) { m_cookieWritten = written; }

    // The fixed prefix and the process's token: what every bridge prompt starts with.
    static QString marker();
    // The script that defines window.`name` as the bridge to an object of class `meta`, its
    // calls sent as prompts. It runs at any time in a document the loader started: it uses the
    // engine's own prompt, JSON and the rest as the loader took them before page script ran.
    static QString script(const QString &name, const QMetaObject *meta);
    // The script every document of the main frame starts with: it takes the engine's own
    // functions for the bridges, asks for the bridges that are exposed for a document of its
    // origin and runs them. It stays registered for good, since the engine may hand a page's
    // scripts to a renderer made before the program hears of the navigation: whether a
    // document gets anything is decided when it asks.
    static QString loader();

    // A new document is on its way to the main frame. What is exposed for it goes to it alone;
    // the document on screen keeps its own until the new one has replaced it (it asks for its
    // bridges as it starts, or documentReplaced() says so): a navigation that never brings a
    // document (a download, a slow or failed load, one replaced by another) changes nothing.
    void beginDocument();
    // The document last begun is the one on screen; nothing when it has already asked.
    void documentReplaced();
    // Calls of window.`name` from an origin `trusted` accepts reach `object` from now on: in
    // the document begun last (`forComing`), or in the one on screen.
    void expose(const QString &name, QObject *object, const TrustRule &trusted, bool forComing);

    // A prompt `text` from a frame of `origin`: true with the answer in `result` when it is a
    // call of an exposed object from an origin its rule trusts, or the question of a starting
    // document; false for everything else. A prompt that carries the marker is never an
    // ordinary prompt, answered or not.
    bool answer(const QUrl &origin, const QString &text, const QString &value, QString *result);

private:
    struct Exposed
    {
        QPointer<QObject> object;
        TrustRule trusted;
        QString source;
    };
    using ExposedSet = QHash<QString, Exposed>;
    // The document on screen's, and the one begun and not yet in place.
    ExposedSet m_exposed;
    ExposedSet m_coming;
    bool m_documentComing = false;
    CookieWritten m_cookieWritten;
    // The parts of a long call that have come so far, by object name.
    mutable QHash<QString, QString> m_parts;
};

#endif // PROMPTBRIDGE_H
