/*
 * Builds a table of short script bodies that exercise the page object zel, each paired with the
 * text its outcome should give, and the wrapper script that produces such a text. A body from
 * cases() goes through describe(), which runs it and reports either the type and value it returned
 * or the error it threw. The expected texts follow that report format character by character, so
 * the format and the table have to change together. Bodies read page and handle, which the wrapper
 * declares, and whatever title, cookie or flag they leave changed stays on zel for the next body.
 */
#include "bridgereference.h"

#include "common/scriptliteral.h"

namespace {

// Builds the report for a call with fewer arguments than the shortest form takes. A method with
// default arguments has one candidate per callable form: the single default of deletecookie gives
// two candidates, the four of newview give five. The list is joined in the order given, so the
// caller has to put it in the order the message uses.
QString tooFew(const char *name, const QStringList &candidates)
{
    // The "threw Error: " prefix is what the catch branch of describe() puts before the message.
    // The format indents the first candidate and the join separator indents the rest, so both need
    // the same four spaces. The name goes in exactly as the script spelled it: for the
    // signature-too-few row it is "newview(QString,int)", which gives "in call to
    // newview(QString,int)()" with a second pair of brackets.
    return QStringLiteral("threw Error: too few arguments in call to %1(); candidates are\n    %2")
            .arg(QLatin1String(name), candidates.join(QStringLiteral("\n    ")));
}

// Builds the report for a call that has enough arguments but whose values fit no candidate. The
// kind is the opening phrase of the message and is followed by "in call to". The ambiguous
// setWindowTitle(5) message lacks those words, so its row spells the whole text out instead of
// coming through here.
QString refused(const char *kind, const char *name, const QStringList &candidates)
{
    // This message says "candidates were" where the too-few one says "candidates are". The two
    // wordings are distinct parts of the expected text, so the helpers cannot share one format.
    // Both arg() values are filled in by a single call, which keeps a percent sign in one of them
    // from being taken as a place marker for the other.
    return QStringLiteral("threw Error: %1 in call to %2(); candidates were\n    %3")
            .arg(QLatin1String(kind), QLatin1String(name),
                 candidates.join(QStringLiteral("\n    ")));
}

} // namespace

// Returns the rows by value and builds them anew on each call, without touching a script engine. A
// row holds a name, a body and the expected report; the two js() rows that address an absent view
// add the message naming the handle that was looked up. The body is the inside of a function, so
// it needs its own return statement to report a value. A new row should restore what it changes,
// or set up what it reads, as the property and cookie rows do.
QList<BridgeReference::Case> BridgeReference::cases()
{
    // The report for a body that returns undefined: typeof gives the first word and String(v) the
    // second. Such a row shows that the call was accepted and did not throw, not what effect it
    // had. A body that lacks its return statement gives the same text, so the return matters even
    // where no value is expected.
    const QString none = QStringLiteral("undefined undefined");
    // Also the result of rows that compare two calls. zel.mi(12) === zel.mi('12') checks that the
    // number is taken as its text without writing the resulting signature into the table.
    const QString yes = QStringLiteral("boolean true");
    // Covers booleans that come back false without an error. A refused call would report a "threw"
    // text instead, so a conversion to false and a refusal stay distinguishable.
    const QString no = QStringLiteral("boolean false");
    // Null and the number 1 give this same text, because the parameter type fails before the value
    // matters. It lists no candidates, so neither helper above can build it. A call without
    // arguments is reported as too few instead, which shows that the argument count is checked
    // ahead of the type.
    const QString unknownReply = QStringLiteral(
            "threw Error: cannot call handleNetworkData(): unknown type `QNetworkReply*'");
    // Expected report for a returned string. The quotes stand for those that JSON.stringify adds
    // in describe(), so text("v2") is the word string, a space and "v2" in quotes, and text("")
    // ends in an empty pair. Nothing is escaped here: a value with a quote, backslash or line
    // break would have to be passed in its JSON form. The value is read as Latin-1.
    const auto text = [](const char *value) {
        return QStringLiteral("string \"%1\"").arg(QLatin1String(value));
    };
    // The candidates come shortest form first.
    const QStringList newviewForms
            = {QStringLiteral("newview(QString)"), QStringLiteral("newview(QString,int)"),
               QStringLiteral("newview(QString,int,int)"),
               QStringLiteral("newview(QString,int,int,int)"),
               QStringLiteral("newview(QString,int,int,int,int)")};
    // Shared by the rows that pass NaN, null and undefined. Other values convert by script truth:
    // 1, 'x', {} and [] give true, 0 and '' give false, and 'false' gives true because it is a
    // non-empty string. Null is treated by parameter type: the bool and qulonglong parameters
    // refuse it, while the QString and int parameters in this table accept it.
    const QString notBool = refused("incompatible type of argument(s)", "setWindowModified",
                                    {QStringLiteral("setWindowModified(bool)")});
    // Strings the page hands over, seen back through the title that getmsg sets.
    const auto titled = [](const char *argument) {
        // The argument is script source, not a value, so a string needs its own quotes and a comma
        // makes two arguments. titled("'first', 'second'") calls getmsg with both and expects
        // "first", since the extra one is dropped. The title is not put back afterwards, so a
        // later body that reads it should set it first.
        return QStringLiteral("zel.getmsg(%1); return zel.windowTitle")
                .arg(QLatin1String(argument));
    };
    // Booleans, seen back through the window's modified flag.
    const auto flagged = [](const char *argument) {
        // Clearing the flag first means that a true result can only come from the tested call, not
        // from an earlier body. The result is saved in m before the second clearing, otherwise
        // each row would report false. For flagged("'false'") the flag is set, m holds true, the
        // window ends unmodified and the report is "boolean true".
        return QStringLiteral("zel.setWindowModified(false); zel.setWindowModified(%1);"
                              " var m = zel.windowModified; zel.setWindowModified(false); return m")
                .arg(QLatin1String(argument));
    };
    // Numbers, seen back through the maximum width property (500 when the write is refused).
    const auto widened = [](const char *argument) {
        // The start value 500 is no row's expected result, so a write that is ignored cannot pass
        // for a conversion. The width is read into w before 16777215, the usual maximum of a Qt
        // widget, lifts the limit again. Conversions to trace: 12.5 rounds to 13, 'abc' becomes 0,
        // and 4294967297, which is 2^32 + 1, wraps in 32 bits to 1.
        return QStringLiteral("zel.maximumWidth = 500; zel.maximumWidth = %1;"
                              " var w = zel.maximumWidth; zel.maximumWidth = 16777215; return w")
                .arg(QLatin1String(argument));
    };
    // Handles: the relayed script marks the title when the handle named the main window.
    const auto relayed = [](const char *argument) {
        // The title is set to 'before' first, so a handle that names no view leaves a known text
        // and not one from an earlier body. The title is read straight after js() returns, so the
        // relayed script has to have run by then. The relayed script sits in double quotes because
        // it contains single ones. The argument is an expression such as String(handle), evaluated
        // where the wrapper's handle variable is visible.
        return QStringLiteral("zel.getmsg('before'); zel.js(%1, \"zel.getmsg('relayed')\");"
                              " return zel.windowTitle")
                .arg(QLatin1String(argument));
    };

    // Rows are grouped by method. closeSubWnd-none-open stands before the first newview row, which
    // matters when they run in order. Cookie rows use separate names, and tableNone is never set,
    // so its lookups stay empty. The js-handle-fraction row expects handle 2, which is 1.75
    // rounded, so it fits only when describe() is given handle 1. The QuitApp call catches its own
    // error and returns just the name, leaving the engine's wording out of the expected text. In
    // enumerated-names the thirteen booleans match the thirteen listed names by position.
    return {
            // eval(QString)
            {"eval-full", QStringLiteral("return zel.eval('var tableRelay = 1')"), none},
            {"eval-too-few", QStringLiteral("return zel.eval()"),
             tooFew("eval", {QStringLiteral("eval(QString)")})},
            {"eval-extra-ignored", QStringLiteral("return zel.eval('1', 'two', 3)"), none},
            // mi(QString): a signature of 32 hex digits, the argument taken as its text
            {"mi-full",
             QStringLiteral(
                     "var s = zel.mi('abc'); return typeof s + ' ' + /^[0-9a-f]{32}$/.test(s)"),
             text("string true")},
            {"mi-number-as-text", QStringLiteral("return zel.mi(12) === zel.mi('12')"), yes},
            {"mi-boolean-as-text", QStringLiteral("return zel.mi(false) === zel.mi('false')"), yes},
            {"mi-null-as-empty", QStringLiteral("return zel.mi(null) === zel.mi('')"), yes},
            {"mi-undefined-as-empty", QStringLiteral("return zel.mi(undefined) === zel.mi('')"),
             yes},
            {"mi-object-as-text", QStringLiteral("return zel.mi({}) === zel.mi('[object Object]')"),
             yes},
            {"mi-array-as-text", QStringLiteral("return zel.mi([1, 2]) === zel.mi('1,2')"), yes},
            {"mi-too-few", QStringLiteral("return zel.mi()"),
             tooFew("mi", {QStringLiteral("mi(QString)")})},
            {"mi-extra-ignored", QStringLiteral("return zel.mi('a', 'b') === zel.mi('a')"), yes},
            // loadmainPage()
            {"loadmainPage-full", QStringLiteral("return zel.loadmainPage()"), none},
            // output(QString)
            {"output-full", QStringLiteral("return zel.output('table')"), none},
            {"output-number", QStringLiteral("return zel.output(5)"), none},
            {"output-too-few", QStringLiteral("return zel.output()"),
             tooFew("output", {QStringLiteral("output(QString)")})},
            {"output-extra-ignored", QStringLiteral("return zel.output('a', 'b')"), none},
            // openurl(QString)
            {"openurl-full", QStringLiteral("return zel.openurl('http://table.invalid/')"), none},
            {"openurl-too-few", QStringLiteral("return zel.openurl()"),
             tooFew("openurl", {QStringLiteral("openurl(QString)")})},
            // setcookie(QString, QString), getcookie(QString, QString), deletecookie(QString,
            // QString = "")
            {"setcookie-full", QStringLiteral("return zel.setcookie(page, 'tableSet=1')"), yes},
            {"setcookie-too-few", QStringLiteral("return zel.setcookie(page)"),
             tooFew("setcookie", {QStringLiteral("setcookie(QString,QString)")})},
            {"getcookie-full",
             QStringLiteral(
                     "zel.setcookie(page, 'tableGet=v2'); return zel.getcookie(page, 'tableGet')"),
             text("v2")},
            {"getcookie-missing", QStringLiteral("return zel.getcookie(page, 'tableNone')"),
             text("")},
            {"getcookie-number-name",
             QStringLiteral("zel.setcookie(page, '7=seven'); return zel.getcookie(page, 7)"),
             text("seven")},
            {"getcookie-too-few", QStringLiteral("return zel.getcookie(page)"),
             tooFew("getcookie", {QStringLiteral("getcookie(QString,QString)")})},
            {"getcookie-extra-ignored",
             QStringLiteral("zel.setcookie(page, 'tableX=x'); return zel.getcookie(page, 'tableX', "
                            "'more')"),
             text("x")},
            {"deletecookie-full",
             QStringLiteral("zel.setcookie(page, 'tableDel=1'); return zel.deletecookie(page, "
                            "'tableDel')"),
             yes},
            {"deletecookie-none-left", QStringLiteral("return zel.deletecookie(page, 'tableNone')"),
             no},
            {"deletecookie-default-name",
             QStringLiteral("zel.setcookie(page, 'tableAll=1'); return [zel.deletecookie(page), "
                            "zel.getcookie(page, 'tableAll')].join('|')"),
             text("true|")},
            {"deletecookie-too-few", QStringLiteral("return zel.deletecookie()"),
             tooFew("deletecookie",
                    {QStringLiteral("deletecookie(QString)"),
                     QStringLiteral("deletecookie(QString,QString)")})},
            // setagent(QString)
            {"setagent-too-few", QStringLiteral("return zel.setagent()"),
             tooFew("setagent", {QStringLiteral("setagent(QString)")})},
            // switchlocal(QString, bool)
            {"switchlocal-full", QStringLiteral("return zel.switchlocal('zeltable', false)"), none},
            {"switchlocal-string-for-bool",
             QStringLiteral("return zel.switchlocal('zeltable', 'no')"), none},
            {"switchlocal-too-few", QStringLiteral("return zel.switchlocal('zeltable')"),
             tooFew("switchlocal", {QStringLiteral("switchlocal(QString,bool)")})},
            // showtip(QString, QString)
            {"showtip-full", QStringLiteral("return zel.showtip('t', 'm')"), none},
            {"showtip-too-few", QStringLiteral("return zel.showtip('t')"),
             tooFew("showtip", {QStringLiteral("showtip(QString,QString)")})},
            // copy(), paste()
            {"copy-full", QStringLiteral("return zel.copy()"), none},
            {"paste-extra-ignored", QStringLiteral("return zel.paste(1, 2)"), none},
            // closeSubWnd(), newview(QString, int = 487, int = 377, int = -1, int = -1)
            {"closeSubWnd-none-open", QStringLiteral("return zel.closeSubWnd()"), none},
            {"newview-url-only", QStringLiteral("return zel.newview('sub')"), none},
            {"newview-width", QStringLiteral("return zel.newview('sub', 300)"), none},
            {"newview-size", QStringLiteral("return zel.newview('sub', 300, 200)"), none},
            {"newview-size-x", QStringLiteral("return zel.newview('sub', 300, 200, 10)"), none},
            {"newview-full", QStringLiteral("return zel.newview('sub', 300, 200, 10, 20)"), none},
            {"newview-extra-ignored",
             QStringLiteral("return zel.newview('sub', 300, 200, 10, 20, 30)"), none},
            {"newview-string-for-int", QStringLiteral("return zel.newview('sub', 'abc')"), none},
            {"newview-object-for-int", QStringLiteral("return zel.newview('sub', {}, [])"), none},
            {"newview-null-for-int", QStringLiteral("return zel.newview('sub', null, undefined)"),
             none},
            {"newview-too-few", QStringLiteral("return zel.newview()"),
             tooFew("newview", newviewForms)},
            // closeSubWnd2(), newview2(...)
            {"newview2-url-only", QStringLiteral("return zel.newview2('sub')"), none},
            {"closeSubWnd2-after-newview2",
             QStringLiteral("zel.newview2('sub'); return zel.closeSubWnd2()"), none},
            // js(qulonglong, QString)
            {"js-full", QString(relayed("handle")), text("relayed")},
            {"js-handle-as-text", QString(relayed("String(handle)")), text("relayed")},
            {"js-handle-fraction", QString(relayed("handle + 0.75")), text("before"),
             QStringLiteral("js: no view with handle 2")},
            {"js-text-names-handle-0", QString(relayed("'abc'")), text("before"),
             QStringLiteral("js: no view with handle 0")},
            {"js-null-handle-refused", QStringLiteral("return zel.js(null, '')"),
             refused("incompatible type of argument(s)", "js",
                     {QStringLiteral("js(qulonglong,QString)")})},
            {"js-too-few", QStringLiteral("return zel.js(handle)"),
             tooFew("js", {QStringLiteral("js(qulonglong,QString)")})},
            // tp_set(QString), tp_show(QString, QString, QString = "")
            {"tp_set-full", QStringLiteral("return zel.tp_set('tip')"), none},
            {"tp_set-too-few", QStringLiteral("return zel.tp_set()"),
             tooFew("tp_set", {QStringLiteral("tp_set(QString)")})},
            {"tp_show-full", QStringLiteral("return zel.tp_show('t', 'm', 'void 0')"), none},
            {"tp_show-default-callback", QStringLiteral("return zel.tp_show('t', 'm')"), none},
            {"tp_show-extra-ignored", QStringLiteral("return zel.tp_show('t', 'm', '', 4)"), none},
            {"tp_show-too-few", QStringLiteral("return zel.tp_show('t')"),
             tooFew("tp_show",
                    {QStringLiteral("tp_show(QString,QString)"),
                     QStringLiteral("tp_show(QString,QString,QString)")})},
            // quit() is there, never called: it ends the process.
            {"quit-is-a-method", QStringLiteral("return typeof zel.quit"), text("function")},
            // seticon(QString)
            {"seticon-empty", QStringLiteral("return zel.seticon('')"), none},
            {"seticon-too-few", QStringLiteral("return zel.seticon()"),
             tooFew("seticon", {QStringLiteral("seticon(QString)")})},
            // handleNetworkData(QNetworkReply *)
            // A parameter type the bridge cannot convert to refuses every call of that form.
            {"handleNetworkData-null", QStringLiteral("return zel.handleNetworkData(null)"),
             unknownReply},
            {"handleNetworkData-number", QStringLiteral("return zel.handleNetworkData(1)"),
             unknownReply},
            {"handleNetworkData-too-few", QStringLiteral("return zel.handleNetworkData()"),
             tooFew("handleNetworkData", {QStringLiteral("handleNetworkData(QNetworkReply*)")})},
            // getmsg(QString): every value becomes a text
            {"getmsg-full", titled("'table title'"), text("table title")},
            {"getmsg-number", titled("12"), text("12")},
            {"getmsg-fraction", titled("1.5"), text("1.5")},
            {"getmsg-boolean", titled("true"), text("true")},
            {"getmsg-null", titled("null"), text("")},
            {"getmsg-undefined", titled("undefined"), text("")},
            {"getmsg-object", titled("{}"), text("[object Object]")},
            {"getmsg-array", titled("[1, 'b']"), text("1,b")},
            {"getmsg-object-with-toString", titled("{ toString: function () { return 'own'; } }"),
             text("own")},
            {"getmsg-too-few", QStringLiteral("return zel.getmsg()"),
             tooFew("getmsg", {QStringLiteral("getmsg(QString)")})},
            {"getmsg-extra-ignored", titled("'first', 'second'"), text("first")},
            // addJavaScriptObject(), sjs(QString), diaoyongjs()
            {"addJavaScriptObject-full", QStringLiteral("return zel.addJavaScriptObject()"), none},
            {"sjs-too-few", QStringLiteral("return zel.sjs()"),
             tooFew("sjs", {QStringLiteral("sjs(QString)")})},
            {"diaoyongjs-nothing-kept", QStringLiteral("return zel.diaoyongjs()"), none},
            // setWindowTitle(QString), the window's own
            // The window's setWindowTitle hides QWidget's; both forms are exposed. A string matches
            // exactly and the window's is taken; anything else fits both as well and is refused.
            {"setWindowTitle-string",
             QStringLiteral("zel.setWindowTitle('own'); return zel.windowTitle"), text("own")},
            {"setWindowTitle-number", QStringLiteral("return zel.setWindowTitle(5)"),
             QStringLiteral(
                     "threw Error: ambiguous call of overloaded function setWindowTitle(); "
                     "candidates were\n    setWindowTitle(QString)\n    setWindowTitle(QString)")},
            // Inherited slots: a boolean parameter
            {"bool-true", flagged("true"), yes},
            {"bool-number-one", flagged("1"), yes},
            {"bool-number-zero", flagged("0"), no},
            {"bool-nan-refused", QStringLiteral("return zel.setWindowModified(NaN)"), notBool},
            {"bool-string", flagged("'x'"), yes},
            {"bool-empty-string", flagged("''"), no},
            {"bool-string-false", flagged("'false'"), yes},
            {"bool-object", flagged("{}"), yes},
            {"bool-array-empty", flagged("[]"), yes},
            {"bool-null-refused", QStringLiteral("return zel.setWindowModified(null)"), notBool},
            {"bool-undefined-refused", QStringLiteral("return zel.setWindowModified(undefined)"),
             notBool},
            {"bool-too-few", QStringLiteral("return zel.setWindowModified()"),
             tooFew("setWindowModified", {QStringLiteral("setWindowModified(bool)")})},
            {"showNormal-full", QStringLiteral("return zel.showNormal()"), none},
            // Properties
            {"int-property-number", widened("12"), QStringLiteral("number 12")},
            {"int-property-fraction-rounds", widened("12.5"), QStringLiteral("number 13")},
            {"int-property-string", widened("'34'"), QStringLiteral("number 34")},
            {"int-property-text", widened("'abc'"), QStringLiteral("number 0")},
            {"int-property-boolean", widened("true"), QStringLiteral("number 1")},
            // A property takes null and undefined as 0, where a parameter refuses them.
            {"int-property-null", widened("null"), QStringLiteral("number 0")},
            {"int-property-undefined", widened("undefined"), QStringLiteral("number 0")},
            {"int-property-array", widened("[5]"), QStringLiteral("number 5")},
            {"int-property-wraps", widened("4294967297"), QStringLiteral("number 1")},
            {"string-property-number",
             QStringLiteral("zel.windowTitle = 7; return zel.windowTitle"), text("7")},
            {"string-property-null",
             QStringLiteral(
                     "zel.windowTitle = 'x'; zel.windowTitle = null; return zel.windowTitle"),
             text("")},
            {"double-property-string",
             QStringLiteral("zel.zoomFactor = '1.5'; var z = zel.zoomFactor; zel.zoomFactor = 1; "
                            "return z"),
             QStringLiteral("number 1.5")},
            {"url-property", QStringLiteral("return zel.url === page"), yes},
            // Values of types the bridge does not know come out as an empty text or null.
            {"rect-property", QStringLiteral("return zel.geometry"), text("")},
            {"size-property", QStringLiteral("return zel.minimumSize"),
             QStringLiteral("object null")},
            {"title-property", QStringLiteral("return typeof zel.title"), text("string")},
            {"read-only-property-write",
             QStringLiteral("zel.hasSelection = true; return zel.hasSelection"), no},
            {"invokable-method", QStringLiteral("return typeof zel.grab"), text("function")},
            {"protected-slot", QStringLiteral("return typeof zel.updateMicroFocus"),
             text("function")},
            // Signals are methods too; deleteLater is there but refused by the window.
            {"signal-is-a-method", QStringLiteral("return typeof zel.titleChanged"),
             text("function")},
            {"signal-emit", QStringLiteral("return zel.titleChanged('t')"), none},
            {"deleteLater-refused", QStringLiteral("zel.deleteLater(); return typeof zel"),
             text("object")},
            // By signature: one form alone, no overload chosen.
            {"signature-short-form", QStringLiteral("return zel['newview(QString)']('sub')"), none},
            {"signature-too-few", QStringLiteral("return zel['newview(QString,int)']('sub')"),
             tooFew("newview(QString,int)", {QStringLiteral("newview(QString,int)")})},
            {"signature-getmsg",
             QStringLiteral("zel['getmsg(QString)'](8); return zel.windowTitle"), text("8")},
            // Private slots and names that are not there.
            {"private-QuitApp", QStringLiteral("return typeof zel.QuitApp"), text("undefined")},
            {"private-QuitApp-call",
             QStringLiteral("try { zel.QuitApp(); } catch (e) { return e.name; }"),
             text("TypeError")},
            {"private-QuitApp-signature", QStringLiteral("return typeof zel['QuitApp()']"),
             text("undefined")},
            {"private-loadResult", QStringLiteral("return typeof zel.loadResult"),
             text("undefined")},
            {"private-managerSslErrors", QStringLiteral("return typeof zel.managerSslErrors"),
             text("undefined")},
            {"private-onSystemTrayIconClicked",
             QStringLiteral("return typeof zel.onSystemTrayIconClicked"), text("undefined")},
            {"private-on_trayIcon_messageClicked",
             QStringLiteral("return typeof zel.on_trayIcon_messageClicked"), text("undefined")},
            {"unknown-member", QStringLiteral("return typeof zel.nosuch"), text("undefined")},
            // for-in lists each signature and property, never a plain name or a private slot.
            {"enumerated-names",
             QStringLiteral(
                     "var k = []; for (var n in zel) k.push(n);"
                     " return ['getmsg', 'getmsg(QString)', 'newview(QString)', 'windowTitle',"
                     " 'QuitApp', 'QuitApp()', 'updateMicroFocus()', 'grab()', 'grab(QRect)',"
                     " 'destroyed()', 'destroyed(QObject*)', 'objectName', 'deleteLater()']"
                     ".map(function (n) { return k.indexOf(n) >= 0; }).join()"),
             text("false,true,true,true,false,false,true,true,true,true,true,true,true")},
    };
}

// Wraps a body in a self-calling function, so that evaluating the script yields one string and the
// script type survives the return to C++. The page text must equal what zel.url gives, since the
// url-property row compares them with ===. The handle is written as decimal digits and becomes a
// script number, exact only up to 2^53. A syntax error in the body is not reported as "threw": the
// whole script then fails to parse and the try never starts.
QString BridgeReference::describe(const QString &body, const QString &page, quint64 handle)
{
    // The body runs in its own inner function, so its return ends only that function and its
    // variables do not replace the wrapper's. The line break after the body keeps a trailing //
    // comment from swallowing the closing brace. Strings go through JSON.stringify so that an
    // empty one stays visible; other values use String(), which makes null "object null". The
    // conversion sits inside the try, so an error thrown by it is reported too. The body is
    // inserted last, so no later arg() call searches it for place markers.
    return QStringLiteral("(function () {\n"
                          "  var page = %1, handle = %2;\n"
                          "  function describe(v) {\n"
                          "    return typeof v + ' ' + (typeof v === 'string' ? JSON.stringify(v) "
                          ": String(v));\n"
                          "  }\n"
                          "  try {\n"
                          "    return describe((function () { %3\n })());\n"
                          "  } catch (e) {\n"
                          "    return 'threw ' + e.name + ': ' + e.message;\n"
                          "  }\n"
                          "})()")
            .arg(ScriptLiteral::quote(page))
            .arg(handle)
            .arg(body);
}
