#include "keyreporter.h"

#include <QRandomGenerator>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const char scriptName[] = "ostrelle-keys";

// The page's own listeners have all run when the timer fires: the event tells whether one of
// them called preventDefault. A listener of the page's that stops the event still lets the
// capturing one on window, which comes first, see it.
const char reporterSource[] = R"js((function (marker) {
    'use strict';
    var info = console.info.bind(console), later = setTimeout;
    // Once per document, however often the script reaches it.
    if (window[marker])
        return;
    window[marker] = true;
    addEventListener('keydown', function (event) {
        var key = event.key;
        if (typeof key !== 'string' || event.isComposing)
            return;
        if (!(event.ctrlKey || event.metaKey) && key !== 'F5' && key !== 'F12')
            return;
        later(function () {
            if (event.defaultPrevented)
                return;
            info(marker + '\n' + (event.ctrlKey ? 'c' : '') + (event.shiftKey ? 's' : '')
                 + (event.altKey ? 'a' : '') + (event.metaKey ? 'm' : '') + ' ' + key);
        }, 0);
    }, true);
})(%1);)js";

// The Qt key of a keydown's `key`: a function key by name, a character as itself.
int qtKeyOf(const QString &key)
{
    if (key.size() > 1 && key.startsWith(QLatin1Char('F'))) {
        bool ok = false;
        const int number = key.midRef(1).toInt(&ok);
        return ok && number >= 1 && number <= 35 ? Qt::Key_F1 + number - 1 : 0;
    }
    if (key.size() != 1)
        return 0;
    const QChar c = key.at(0).toUpper();
    return c.unicode() < 0x80 ? c.unicode() : 0;
}

} // namespace

KeyReporter *KeyReporter::of(QWebEnginePage *page)
{
    if (KeyReporter *existing = find(page))
        return existing;
    return new KeyReporter(page);
}

KeyReporter *KeyReporter::find(const QWebEnginePage *page)
{
    return page ? page->findChild<KeyReporter *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

KeyReporter::KeyReporter(QWebEnginePage *page) : QObject(page)
{
    const quint64 high = QRandomGenerator::system()->generate64();
    const quint64 low = QRandomGenerator::system()->generate64();
    m_marker = QStringLiteral("ostrelle-key-%1%2")
                       .arg(high, 16, 16, QLatin1Char('0'))
                       .arg(low, 16, 16, QLatin1Char('0'));
    QWebEngineScript script;
    script.setName(QString::fromLatin1(scriptName));
    script.setSourceCode(QString::fromLatin1(reporterSource)
                                 .arg(QLatin1Char('\'') + m_marker + QLatin1Char('\'')));
    // Page script cannot reach its console or its marker from the main world.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    page->scripts().insert(script);
    // The document on screen already: it gets the script now.
    page->runJavaScript(script.sourceCode(), QWebEngineScript::ApplicationWorld);
}

bool KeyReporter::takeConsoleMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level,
                                     const QString &message)
{
    if (level != QWebEnginePage::InfoMessageLevel || !message.startsWith(m_marker)
        || message.size() < m_marker.size() + 2 || message.at(m_marker.size()) != QLatin1Char('\n'))
        return false;
    const QString line = message.mid(m_marker.size() + 1);
    const int space = line.indexOf(QLatin1Char(' '));
    if (space < 0)
        return true;
    const QString flags = line.left(space);
    const int key = qtKeyOf(line.mid(space + 1));
    if (key == 0)
        return true;
    Qt::KeyboardModifiers modifiers;
    if (flags.contains(QLatin1Char('c')))
        modifiers |= Qt::ControlModifier;
    if (flags.contains(QLatin1Char('s')))
        modifiers |= Qt::ShiftModifier;
    if (flags.contains(QLatin1Char('a')))
        modifiers |= Qt::AltModifier;
    if (flags.contains(QLatin1Char('m')))
        modifiers |= Qt::MetaModifier;
    emit keyLeft(key, modifiers);
    return true;
}
