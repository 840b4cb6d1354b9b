// @ts-check
// Uses of the bridge that docs/zel.d.ts must reject, each under @ts-expect-error: the compiler
// fails on a directive whose line compiles, so a declaration that went slack shows here. The
// forms the reference allows come first and must compile as they are.

zel.newview('sub.html');
zel.newview('sub.html', 600);
zel.newview('sub.html', 600, 300, 0, 0);
zel.newview2('sub.html', 400, 300, -1);
zel.tp_show('Ostrelle', 'text');
zel.tp_show('Ostrelle', 'text', "show('clicked')");
zel.deletecookie('http://127.0.0.1/');
zel.deletecookie('', 'name');
var stored = zel.setcookie('http://127.0.0.1/', 'a=b') === true;
var signatureLength = zel.mi('text').length;
var cookieValue = zel.getcookie('http://127.0.0.1/', 'a').toUpperCase();
zel.js(140737488355328, "show('x')");

// @ts-expect-error no such method (names are case-sensitive)
zel.newView('sub.html');
// @ts-expect-error internal slot of the shell, not reachable from script
zel.QuitApp();
// @ts-expect-error internal slot of the shell, not reachable from script
zel.managerSslErrors();
// @ts-expect-error internal slot of the shell, not reachable from script
zel.loadResult(true);
// @ts-expect-error tp_show needs a title and a message
zel.tp_show('only a title');
// @ts-expect-error deletecookie needs at least the URL
zel.deletecookie();
// @ts-expect-error newview takes at most five arguments
zel.newview('sub.html', 1, 2, 3, 4, 5);
// @ts-expect-error the size is a number
zel.newview('sub.html', '600');
// @ts-expect-error the handle is a number
zel.js('140737488355328', "show('x')");
// @ts-expect-error switchlocal takes a boolean
zel.switchlocal('ftp', 'yes');
// @ts-expect-error script cannot hand over a network reply
zel.handleNetworkData(null);
/** @type {boolean} */
// @ts-expect-error getcookie answers a string
var notABoolean = zel.getcookie('http://127.0.0.1/', 'a');
/** @type {string} */
// @ts-expect-error output answers nothing
var nothing = zel.output('x');
/** @type {string} */
// @ts-expect-error setcookie answers a boolean
var notAString = zel.setcookie('http://127.0.0.1/', 'a=b');

// @ts-expect-error finishRequest is given one URL
/** @type {ZelPageFunctions['finishRequest']} */ function finishRequest(url, extra) {}
