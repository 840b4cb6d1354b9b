#ifndef KEYREPORTER_H
#define KEYREPORTER_H

#include <QObject>
#include <QWebEnginePage>

// Tells of each key that the page's own handlers left alone (no preventDefault) and that may
// be one of the shell's: F5, F12, and any key with Ctrl or Meta. QtWebEngine 5.15 hands a key
// the page did not take only to the view's parent widget, and the shell's windows have none,
// so a script in a world of its own (every frame, from each document's start) watches the
// page's keydown events once they are dispatched and tells through console messages that
// begin with a random marker; the page's class gives each console message to
// takeConsoleMessage() first.
class KeyReporter : public QObject
{
    Q_OBJECT
public:
    // The page's reporter, made on the first call.
    static KeyReporter *of(QWebEnginePage *page);
    static KeyReporter *find(const QWebEnginePage *page);

    // True for one of this reporter's messages, which the page then keeps from the log.
    bool takeConsoleMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level,
                            const QString &message);

signals:
    void keyLeft(int key, Qt::KeyboardModifiers modifiers);

private:
    explicit KeyReporter(QWebEnginePage *page);

    QString m_marker;
};

#endif // KEYREPORTER_H
