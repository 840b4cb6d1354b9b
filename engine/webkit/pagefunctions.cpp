#include "pagefunctions.h"

#include "common/scriptliteral.h"
#include "network/urltext.h"

#include <QUrl>
#include <QVariant>
#include <QWebFrame>

void PageFunctions::finishRequest(QWebFrame *frame, const QUrl &url)
{
    try {
        frame->evaluateJavaScript(QStringLiteral("finishRequest(")
                                  + ScriptLiteral::quote(UrlText::forPage(url))
                                  + QStringLiteral(");"));
    } catch (...) {
        // Called from the network's signals: an exception (memory for a huge address, say)
        // must not unwind into the event loop, which cannot take it; this one report is lost.
    }
}

bool PageFunctions::quitappLetsQuit(QWebFrame *frame)
{
    // The engine hands NaN (and undefined, and a failed call) back as the same invalid value,
    // so the answer is judged inside the page and only a fixed word comes back.
    const QVariant answer = frame->evaluateJavaScript(
            QStringLiteral("(function () {"
                           " var answer;"
                           " try { answer = quitapp(); } catch (e) { return 'quit'; }"
                           " return answer === null || answer === undefined ? 'quit' : 'stay';"
                           "})()"));
    return answer.toString() != QLatin1String("stay");
}
