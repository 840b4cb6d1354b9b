/*
 * Measures what the shell's web engine can do and holds the result against two Markdown tables in
 * docs/web-platform.md. Feature snippets and installed npm libraries run in pages that a local
 * test server hands to a real main window. Each snippet reports into a page object that the test
 * polls, and the answers become table rows that are merged with the document's text and then
 * compared with it. The npm installs start in initTestCase and run beside the tests, so a library
 * row first waits for its own install. Feature results are kept and serve as the baseline for
 * polyfill rows. Further tests check the merge logic on made-up tables, and which page console
 * messages reach the log.
 */
#include "app/mainwindow.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

namespace {

// Libraries of a megabyte parse for seconds on a loaded two-core machine: a page gets this long
// to answer before its check counts as broken.
const int pageWaitMs = 120000;

// One row of the document's feature table. `code` is the body of a function that gets
// `done` and calls it with true when the engine has the feature; a body the engine cannot
// parse counts as "no", so language rows are checked by evaluating their snippet.
struct FeatureCheck
{
    // Has to point at one of the shared area constants and not at an equal literal, because
    // checksJson compares the pointers and not the text.
    const char *area;
    // Identifies the row in the document, since featureShape uses this cell as its key. Rewording
    // it makes tableDiff report the old text as a row without a check and the new text as an added
    // row.
    const char *feature;
    const char *standard;
    // Runs as a function body, so it may return early. Answers after the first one are ignored,
    // and a body that never calls done makes measureFeatures time out for the whole table.
    const char *code;
};

// The area constants double as tags that are compared by address: rows using language or builtins
// are the ones checksJson also hands to node. The text itself is what the document's Area cell
// shows.
const char language[] = "Language";
const char builtins[] = "Built-ins";
const char webApis[] = "Web APIs";
const char css[] = "CSS";
const char storage[] = "Storage";
const char workers[] = "Workers";

const FeatureCheck featureChecks[] = {
        {language, "`let` and `const`", "ES2015", "let a = 1; const b = 2; done(a + b === 3);"},
        {language, "`let` in a `for` loop: one binding per iteration", "ES2015",
         "var f = []; for (let i = 0; i < 2; i++) f.push(function () { return i; });"
         "done(f[0]() === 0 && f[1]() === 1);"},
        {language, "`for (let x …)` whose `x` is also a parameter of the enclosing function",
         "ES2015",
         "done((function (e) { var n = 0; for (let e = 1; e < 3; e++) n += e; return n + 10 * e; "
         "})(1)"
         " === 13);"},
        {language, "arrow functions", "ES2015", "var f = (a, b) => a + b; done(f(1, 2) === 3);"},
        {language, "arrow function with an expression body as an operand of `?:`", "ES2015",
         "var f = true ? () => 1 : null; done(f() === 1);"},
        {language, "classes with `extends`, `super`, getters and static methods", "ES2015",
         "class A { constructor(x) { this.x = x; } get twice() { return 2 * this.x; }"
         " static make() { return new A(2); } }"
         "class B extends A { constructor() { super(3); } }"
         "done(A.make().twice === 4 && new B().x === 3);"},
        {language, "template literals", "ES2015", "var a = 2; done(`a${a}` === 'a2');"},
        {language, "destructuring", "ES2015", "var [a, {b}] = [1, {b: 2}]; done(a + b === 3);"},
        {language, "default and rest parameters", "ES2015",
         "done((function (a, b = 2, ...c) { return a + b + c.length; })(1, undefined, 3, 4) === "
         "5);"},
        {language, "spread in calls and array literals", "ES2015",
         "done(Math.max(...[1, 3, 2]) === 3 && [...[1, 2], 3].length === 3);"},
        {language, "`for…of`", "ES2015", "var n = 0; for (var x of [1, 2]) n += x; done(n === 3);"},
        {language, "generators", "ES2015",
         "function* g() { yield 1; yield 2; } done([...g()].join() === '1,2');"},
        {language, "shorthand properties and methods, computed keys", "ES2015",
         "var k = 'x', v = 1; var o = {v, [k + 1]: 2, m() { return 3; }};"
         "done(o.v + o.x1 + o.m() === 6);"},
        {language, "regular expressions: `u` and `y` flags", "ES2015",
         "done(/\\u{1F600}/u.test('\\u{1F600}') && /a/y.sticky === true);"},
        {language, "exponent operator `**`", "ES2016", "done(2 ** 10 === 1024);"},
        {language, "`async` functions and `await`", "ES2017",
         "(async function () { return await Promise.resolve(1); })()"
         ".then(function (v) { done(v === 1); });"},
        {language, "trailing commas in parameter lists", "ES2017",
         "done((function (a, b,) { return a + b; })(1, 2,) === 3);"},
        {language, "object rest and spread", "ES2018",
         "var {a, ...r} = {a: 1, b: 2}; var o = {...r, c: 3};"
         "done(a === 1 && o.b === 2 && o.c === 3);"},
        {language, "`for await…of`", "ES2018",
         "(async function () { var n = 0; for await (var x of [Promise.resolve(1), 2]) n += x;"
         " return n; })().then(function (v) { done(v === 3); });"},
        {language, "regular expressions: named groups", "ES2018",
         "done(/(?<y>\\d+)/.exec('a12').groups.y === '12');"},
        {language, "regular expressions: lookbehind", "ES2018",
         "done(/(?<=\\$)\\d+/.exec('$42')[0] === '42');"},
        {language, "regular expressions: `s` (dotAll) flag", "ES2018",
         "done(/a.b/s.test('a\\nb'));"},
        {language, "optional `catch` binding", "ES2019", "try { throw 1; } catch { done(true); }"},
        {language, "optional chaining `?.`", "ES2020",
         "var o = {a: {b: 1}}; done(o?.a?.b === 1 && o.x?.y === undefined);"},
        {language, "nullish coalescing `??`", "ES2020",
         "done((null ?? 1) === 1 && (0 ?? 1) === 0);"},
        {language, "`BigInt` literals (`1n`)", "ES2020", "done(typeof 1n === 'bigint');"},
        {language, "numeric separators (`1_000`)", "ES2021", "done(1_000 === 1000);"},
        {language, "logical assignment `||=` `&&=` `?\?=`", "ES2021",
         "var a = null, b = 0, c = 1; a ?\?= 1; b ||= 2; c &&= 3; done(a === 1 && b === 2 && c === "
         "3);"},
        {language, "class fields", "ES2022",
         "class A { x = 1; static y = 2; } done(new A().x + A.y === 3);"},
        {language, "private fields and methods (`#x`)", "ES2022",
         "class A { #x = 1; #m() { return this.#x; } get v() { return this.#m(); } }"
         "done(new A().v === 1);"},
        {language, "class static blocks", "ES2022",
         "class A { static { A.y = 1; } } done(A.y === 1);"},

        {builtins, "`Promise`", "ES2015",
         "Promise.resolve(1).then(function (v) { done(v === 1); });"},
        {builtins, "`Map`, `Set`, `WeakMap`, `WeakSet`", "ES2015",
         "done(new Map([[1, 2]]).get(1) === 2 && new Set([1, 1]).size === 1"
         " && new WeakMap().set({}, 1) instanceof WeakMap && new WeakSet() instanceof WeakSet);"},
        {builtins, "`Symbol`, `Symbol.iterator`", "ES2015",
         "done(typeof Symbol() === 'symbol' && typeof [][Symbol.iterator] === 'function');"},
        {builtins, "`Proxy`, `Reflect`", "ES2015",
         "var p = new Proxy({}, {get: function () { return 1; }});"
         "done(p.x === 1 && Reflect.ownKeys({a: 1})[0] === 'a');"},
        {builtins, "typed arrays, `DataView`", "ES2015",
         "done(new Uint8Array([1, 2]).length === 2 && new DataView(new ArrayBuffer(2)).byteLength"
         " === 2);"},
        {builtins, "`Object.assign`", "ES2015", "done(Object.assign({}, {a: 1}).a === 1);"},
        {builtins, "`Array.from`, `Array.of`", "ES2015",
         "done(Array.from('ab').length === 2 && Array.of(7)[0] === 7);"},
        {builtins, "`Array.prototype.find`, `findIndex`, `fill`", "ES2015",
         "done([1, 2].find(function (x) { return x > 1; }) === 2"
         " && [1, 2].findIndex(function (x) { return x > 1; }) === 1 && [0, 0].fill(3)[1] === 3);"},
        {builtins, "`String.prototype.includes`, `startsWith`, `endsWith`, `repeat`", "ES2015",
         "done('abc'.includes('b') && 'abc'.startsWith('a') && 'abc'.endsWith('c')"
         " && 'a'.repeat(2) === 'aa');"},
        {builtins, "`Number.isInteger`, `Math.trunc`, `Math.sign`", "ES2015",
         "done(Number.isInteger(1) && Math.trunc(-1.5) === -1 && Math.sign(-3) === -1);"},
        {builtins, "`Array.prototype.includes`", "ES2016", "done([1, NaN].includes(NaN));"},
        {builtins, "`Object.entries`, `Object.values`", "ES2017",
         "done(Object.entries({a: 1})[0][1] === 1 && Object.values({a: 2})[0] === 2);"},
        {builtins, "`Object.getOwnPropertyDescriptors`", "ES2017",
         "done(Object.getOwnPropertyDescriptors({a: 1}).a.value === 1);"},
        {builtins, "`String.prototype.padStart`, `padEnd`", "ES2017",
         "done('1'.padStart(3, '0') === '001' && '1'.padEnd(2) === '1 ');"},
        {builtins, "`Promise.prototype.finally`", "ES2018",
         "Promise.resolve(1).finally(function () { done(true); });"},
        {builtins, "`Symbol.asyncIterator`", "ES2018",
         "done(typeof Symbol.asyncIterator === 'symbol');"},
        {builtins, "`Array.prototype.flat`, `flatMap`", "ES2019",
         "done([[1], [2, [3]]].flat().length === 3"
         " && [1].flatMap(function (x) { return [x, x]; }).length === 2);"},
        {builtins, "`Object.fromEntries`", "ES2019",
         "done(Object.fromEntries([['a', 1]]).a === 1);"},
        {builtins, "`String.prototype.trimStart`, `trimEnd`", "ES2019",
         "done(' a '.trimStart() === 'a ' && ' a '.trimEnd() === ' a');"},
        {builtins, "`String.prototype.matchAll`", "ES2020",
         "done(Array.from('a1b2'.matchAll(/\\d/g)).length === 2);"},
        {builtins, "`Promise.allSettled`", "ES2020",
         "Promise.allSettled([Promise.reject(1)]).then(function (r) {"
         " done(r[0].status === 'rejected'); });"},
        {builtins, "`BigInt`", "ES2020", "done(BigInt(2) * BigInt(3) === BigInt(6));"},
        {builtins, "`globalThis`", "ES2020", "done(typeof globalThis === 'object');"},
        {builtins, "`String.prototype.replaceAll`", "ES2021",
         "done('a.a'.replaceAll('a', 'b') === 'b.b');"},
        {builtins, "`Promise.any`", "ES2021",
         "Promise.any([Promise.reject(1), Promise.resolve(2)]).then(function (v) { done(v === 2); "
         "});"},
        {builtins, "`WeakRef`", "ES2021", "var o = {}; done(new WeakRef(o).deref() === o);"},
        {builtins, "`Array.prototype.at`", "ES2022", "done([1, 2].at(-1) === 2);"},
        {builtins, "`Object.hasOwn`", "ES2022", "done(Object.hasOwn({a: 1}, 'a'));"},
        {builtins, "`Array.prototype.findLast`", "ES2023",
         "done([1, 2, 3].findLast(function (x) { return x < 3; }) === 2);"},
        {builtins, "`Intl.Collator`, `Intl.NumberFormat`, `Intl.DateTimeFormat`", "ECMA-402",
         "done(typeof new Intl.Collator().compare === 'function'"
         " && typeof new Intl.NumberFormat().format === 'function'"
         " && typeof new Intl.DateTimeFormat().format === 'function');"},
        {builtins,
         "locale formats: `new Intl.NumberFormat('en-US').format(1234.5)` gives `1,234.5`",
         "ECMA-402", "done(new Intl.NumberFormat('en-US').format(1234.5) === '1,234.5');"},

        {webApis, "`fetch`", "Fetch",
         "fetch('/data.json').then(function (r) { return r.json(); })"
         ".then(function (v) { done(v.ok === true); }, function () { done(false); });"},
        {webApis, "`XMLHttpRequest` with `responseType = 'json'`", "XHR",
         "var x = new XMLHttpRequest(); x.open('GET', '/data.json'); x.responseType = 'json';"
         "x.onload = function () { done(x.response !== null && x.response.ok === true); };"
         "x.onerror = function () { done(false); }; x.send();"},
        {webApis, "`FormData`", "XHR",
         "var f = new FormData(); f.append('a', '1'); done(f instanceof FormData);"},
        {webApis, "`Blob`, `FileReader`", "File API",
         "var r = new FileReader(); r.onload = function () { done(r.result === 'ab'); };"
         "r.onerror = function () { done(false); }; r.readAsText(new Blob(['a', 'b']));"},
        {webApis, "`URL` constructor", "URL",
         "done(new URL('b?c=1', 'http://h/a/').href === 'http://h/a/b?c=1');"},
        {webApis, "`URLSearchParams`", "URL",
         "done(new URLSearchParams('a=1&b=2').get('b') === '2');"},
        {webApis, "`TextEncoder`, `TextDecoder`", "Encoding",
         "done(new TextDecoder().decode(new TextEncoder().encode('é')) === 'é');"},
        {webApis, "`AbortController`", "DOM",
         "var c = new AbortController(); c.abort(); done(c.signal.aborted === true);"},
        {webApis, "`CustomEvent` constructor", "DOM",
         "done(new CustomEvent('x', {detail: 1}).detail === 1);"},
        {webApis, "`addEventListener` options object (`passive`, `once`)", "DOM",
         "var read = false; var options = Object.defineProperty({}, 'passive',"
         " {get: function () { read = true; return true; }});"
         "window.addEventListener('wp-probe', function () {}, options); done(read);"},
        {webApis, "`MutationObserver`", "DOM",
         "var e = document.createElement('div');"
         "new MutationObserver(function () { done(true); }).observe(e, {childList: true});"
         "e.appendChild(document.createElement('b'));"},
        {webApis, "`Element.prototype.closest`, `matches`", "DOM",
         "var e = document.createElement('b'); document.body.appendChild(e);"
         "done(e.closest('body') === document.body && e.matches('b'));"},
        {webApis, "`append`, `prepend`, `before`, `after`, `remove` on nodes", "DOM",
         "var d = document.createElement('div'); d.append('a', document.createElement('b'));"
         "d.prepend('c'); d.lastChild.before('d'); d.lastChild.after('e'); d.firstChild.remove();"
         "done(d.textContent === 'ade');"},
        {webApis, "`classList`, `dataset`", "DOM",
         "var e = document.createElement('b'); e.classList.add('x'); e.dataset.k = 'v';"
         "done(e.className === 'x' && e.getAttribute('data-k') === 'v');"},
        {webApis, "`<template>`", "HTML", "done('content' in document.createElement('template'));"},
        {webApis, "custom elements (`customElements.define`)", "HTML",
         "class E extends HTMLElement {} customElements.define('wp-probe', E);"
         "done(document.createElement('wp-probe') instanceof E);"},
        {webApis, "shadow DOM (`attachShadow`)", "DOM",
         "var r = document.createElement('div').attachShadow({mode: 'open'});"
         "done(r.mode === 'open');"},
        {webApis, "`<script type=\"module\">`", "HTML",
         "done('noModule' in document.createElement('script'));"},
        {webApis, "`requestAnimationFrame`", "HTML",
         "done(typeof requestAnimationFrame === 'function');"},
        {webApis, "`requestIdleCallback`", "HTML",
         "done(typeof requestIdleCallback === 'function');"},
        {webApis, "`queueMicrotask`", "HTML", "queueMicrotask(function () { done(true); });"},
        {webApis, "`structuredClone`", "HTML", "done(structuredClone({a: [1]}).a[0] === 1);"},
        {webApis, "`IntersectionObserver`", "Intersection Observer",
         "done(typeof IntersectionObserver === 'function');"},
        {webApis, "`ResizeObserver`", "Resize Observer",
         "done(typeof ResizeObserver === 'function');"},
        {webApis, "`history.pushState`", "HTML",
         "history.replaceState({wp: 1}, ''); done(history.state !== null && history.state.wp === "
         "1);"},
        {webApis, "`matchMedia`", "CSSOM View",
         "done(matchMedia('(min-width: 1px)').media !== '');"},
        {webApis, "canvas 2D context", "HTML",
         "done(document.createElement('canvas').getContext('2d') !== null);"},
        {webApis, "`WebSocket`", "WebSockets", "done(typeof WebSocket === 'function');"},
        {webApis, "`EventSource`", "Server-sent events",
         "done(typeof EventSource === 'function');"},
        {webApis, "`performance.now`", "High Resolution Time",
         "done(typeof performance.now() === 'number');"},
        {webApis, "`crypto.getRandomValues`", "Web Crypto",
         "done(crypto.getRandomValues(new Uint8Array(4)).length === 4);"},
        {webApis, "`crypto.subtle`", "Web Crypto",
         "done(typeof crypto.subtle === 'object' && crypto.subtle !== null);"},
        {webApis, "pointer events (`PointerEvent`)", "Pointer Events",
         "done(typeof PointerEvent === 'function');"},
        {webApis, "`navigator.clipboard`", "Clipboard API",
         "done(typeof navigator.clipboard === 'object' && navigator.clipboard !== null);"},
        // Shown to the user, not merely defined: permission is what a page waits for.
        {webApis, "`Notification`", "Notifications",
         "if (typeof Notification !== 'function') return done(false);"
         "Notification.requestPermission(function (p) { done(p === 'granted'); });"},

        {css, "flexbox (`display: flex`, unprefixed)", "CSS Flexbox",
         "done(computed('display: flex', 'display') === 'flex');"},
        {css, "grid (`display: grid`)", "CSS Grid",
         "done(computed('display: grid', 'display') === 'grid');"},
        {css, "custom properties and `var()`", "CSS Variables",
         "done(computed('--wp: rgb(1, 2, 3); color: var(--wp)', 'color') === 'rgb(1, 2, 3)');"},
        {css, "`calc()`", "CSS Values",
         "done(computed('width: calc(10px + 5px)', 'width') === '15px');"},
        {css, "`vw`, `vh`, `rem` units", "CSS Values",
         "done(accepts('width', '10vw') && accepts('height', '10vh') && accepts('width', "
         "'2rem'));"},
        {css, "`transform`, `transition`, `animation` (unprefixed)",
         "CSS Transforms, Transitions, "
         "Animations",
         "done(accepts('transform', 'rotate(45deg)') && accepts('transition', 'opacity 1s')"
         " && accepts('animation', 'wp 1s'));"},
        {css, "`position: sticky` (unprefixed)", "CSS Positioned Layout",
         "done(computed('position: sticky', 'position') === 'sticky');"},
        {css, "`position: -webkit-sticky`", "CSS Positioned Layout",
         "done(computed('position: -webkit-sticky', 'position') === '-webkit-sticky');"},
        {css, "`object-fit`", "CSS Images", "done(accepts('object-fit', 'cover'));"},
        {css, "`filter`", "Filter Effects", "done(accepts('filter', 'blur(2px)'));"},
        {css, "`aspect-ratio`", "CSS Box Sizing", "done(accepts('aspect-ratio', '1 / 1'));"},
        {css, "`CSS.supports()`", "CSS Conditional",
         "done(CSS.supports('display', 'block') === true);"},
        {css, "`@supports` rule", "CSS Conditional",
         "var s = document.createElement('style');"
         "s.textContent = '@supports (display: block) { .wp { color: red; } }';"
         "document.head.appendChild(s); var n = s.sheet.cssRules.length; s.remove(); done(n === "
         "1);"},
        {css, "selectors `:not()` with a list, `:is()`, `:where()`", "Selectors 4",
         "done(selects(':not(a, b)') && selects(':is(body)') && selects(':where(body)'));"},
        {css, "selector `:has()`", "Selectors 4", "done(selects('body:has(div)'));"},
        {css, "selector `:focus-within`", "Selectors 4", "done(selects(':focus-within'));"},

        {storage, "`localStorage`", "Web Storage",
         "localStorage.setItem('wp', '1'); done(localStorage.getItem('wp') === '1');"},
        {storage, "`sessionStorage`", "Web Storage",
         "sessionStorage.setItem('wp', '1'); done(sessionStorage.getItem('wp') === '1');"},
        {storage, "IndexedDB", "Indexed DB",
         "var r = indexedDB.open('wp'); r.onsuccess = function () { done(true); };"
         "r.onerror = function () { done(false); };"},
        {storage, "Web SQL (`openDatabase`, removed from current browsers)", "Web SQL",
         "openDatabase('wp', '', 'wp', 65536).transaction(function (t) {"
         " t.executeSql('SELECT 1', [], function () { done(true); }); },"
         " function () { done(false); });"},
        {storage, "`document.cookie`", "HTML",
         "document.cookie = 'wp=1; path=/'; done(document.cookie.indexOf('wp=1') >= 0);"},
        {storage, "Cache API (`caches`)", "Service Workers",
         "done(typeof caches === 'object' && caches !== null);"},

        {workers, "dedicated worker from a script file", "HTML",
         "var w = new Worker('/worker.js'); w.onmessage = function (e) { done(e.data === 42); };"
         "w.onerror = function () { done(false); }; w.postMessage(21);"},
        {workers, "dedicated worker from a `Blob` URL", "HTML",
         "var b = new Blob(['onmessage = function (e) { postMessage(e.data * 2); };']);"
         "var w = new Worker(URL.createObjectURL(b));"
         "w.onmessage = function (e) { done(e.data === 42); };"
         "w.onerror = function () { done(false); }; w.postMessage(21);"},
        {workers, "`SharedWorker`", "HTML", "done(typeof SharedWorker === 'function');"},
        {workers, "service workers", "Service Workers", "done('serviceWorker' in navigator);"},
};
// Ids run from 0 to featureCount - 1. Waiting loops compare the number of answers in the page with
// this count for equality, which works because each id settles into a single key of wpResults.
const int featureCount = int(sizeof featureChecks / sizeof featureChecks[0]);

// Runs table rows given as [id, code] in the page or in node; each row reports once.
const char harness[] = R"(
var wpResults = {};
var wpErrors = [];
function runChecks(checks) {
  checks.forEach(function (check) {
    var settled = false;
    function done(value) {
      if (!settled) { settled = true; wpResults[check[0]] = value === true; }
    }
    try { (0, eval)('(function (done) {\n' + check[1] + '\n})')(done); }
    catch (e) { wpErrors.push(String(e)); done(false); }
  });
}
function computed(css, property) {
  var e = document.createElement('div');
  e.style.cssText = css;
  document.body.appendChild(e);
  var value = getComputedStyle(e).getPropertyValue(property);
  document.body.removeChild(e);
  return value;
}
function accepts(property, value) {
  var e = document.createElement('div');
  e.style.setProperty(property, value);
  return e.style.getPropertyValue(property) !== '';
}
function selects(selector) {
  try { document.querySelector(selector); return true; } catch (e) { return false; }
}
)";

// A library as a web developer loads it: its npm packages, installed at test time, and the
// files of them that the page includes. "works" means the page loads without a script error
// and the smoke code (a body like a feature check's) calls done(true). A polyfill row also
// reports which feature rows it turns from "no" into "yes".
struct LibraryCheck
{
    // Used in four places that have to agree: the install directory, the key in m_installs, the
    // page and script addresses on the test server, and the name of the test's data row. It
    // therefore has to be unique and fit for a path.
    const char *id;
    const char *library;
    const char *packages; // space-separated keys of npmReleases
    // The order is the load order, because each path becomes a script tag in turn. Element UI
    // needs Vue before it, and the row for axios after core-js 2 depends on the polyfill having
    // run first.
    const char *scripts; // space-separated paths below node_modules
    // Not run for a polyfill row, where measureLibrary runs the whole feature table instead. That
    // is why those rows carry a bare done(true).
    const char *smoke;
    // Also makes measureLibrary obtain the plain engine's feature results first, since added and
    // broken features are differences from that baseline.
    bool polyfill;
};

// The exact release each package key of the rows below stands for; the document names these
// versions. Moving to another release is a change of its line here and a regenerated document;
// a new release on the registry changes nothing.
struct NpmRelease
{
    // Has to match a word of LibraryCheck::packages character for character. The part before the
    // last @ is the name npm sees; the number after it is just a label here.
    const char *key;
    // A full three-part version with an optional pre-release suffix. initTestCase rejects anything
    // looser, such as a bare major number, before an install is started.
    const char *version;
};

// One line a package, which clang-format would pack.
// clang-format off
const NpmRelease npmReleases[] = {
        {"jquery@3", "3.8.0"},
        {"lodash@4", "4.18.1"},
        {"dayjs", "1.11.23"},
        {"vue@2", "2.7.16"},
        {"element-ui@2", "2.15.14"},
        {"react@18", "18.3.1"},
        {"react-dom@18", "18.3.1"},
        {"echarts@5", "5.6.0"},
        {"axios@1", "1.23.0"},
        {"vue@3", "3.5.48"},
        {"core-js-bundle@3", "3.51.0"},
        {"core-js@2", "2.6.12"},
        {"whatwg-fetch@3", "3.6.20"},
        {"url-search-params-polyfill@8", "8.2.5"},
};
// clang-format on

const LibraryCheck libraryChecks[] = {
        {"jquery", "jQuery 3", "jquery@3", "jquery/dist/jquery.min.js",
         "$('<p class=wp>').appendTo('#app'); done($('#app .wp').length === 1);", false},
        {"lodash", "lodash 4", "lodash@4", "lodash/lodash.min.js",
         "done(_.chunk([1, 2, 3], 2).length === 2 && _.uniq([1, 1]).length === 1);", false},
        {"dayjs", "Day.js", "dayjs", "dayjs/dayjs.min.js",
         "done(dayjs('2024-01-02').add(1, 'day').format('YYYY/MM/DD') === '2024/01/03');", false},
        {"vue2-element", "Vue 2 with Element UI 2", "vue@2 element-ui@2",
         "vue/dist/vue.min.js element-ui/lib/index.js",
         "new Vue({el: '#app', template: '<div id=\"app\"><el-button>OK</el-button></div>'});"
         "done(document.querySelector('#app .el-button') !== null);",
         false},
        {"react18", "React 18 with ReactDOM", "react@18 react-dom@18",
         "react/umd/react.production.min.js react-dom/umd/react-dom.production.min.js",
         "var root = ReactDOM.createRoot(document.getElementById('app'));"
         "ReactDOM.flushSync(function () { root.render(React.createElement('b', null, 'hi')); });"
         "done(document.querySelector('#app b').textContent === 'hi');",
         false},
        {"echarts5", "ECharts 5", "echarts@5", "echarts/dist/echarts.min.js",
         "var e = document.getElementById('app'); e.style.width = '200px'; e.style.height = "
         "'100px';"
         "var chart = echarts.init(e);"
         "chart.setOption({xAxis: {data: ['a', 'b']}, yAxis: {}, series: [{type: 'bar', data: [1, "
         "2]}]});"
         "done(chart.getOption().series[0].data.length === 2 && e.querySelector('canvas') !== "
         "null);",
         false},
        {"axios1", "axios 1", "axios@1", "axios/dist/axios.min.js",
         "axios.get('/data.json').then(function (r) { done(r.data.ok === true); },"
         " function () { done(false); });",
         false},
        {"vue3", "Vue 3", "vue@3", "vue/dist/vue.global.prod.js",
         "Vue.createApp({template: '<b>{{ 1 + 1 }}</b>'}).mount('#app');"
         "done(document.querySelector('#app b').textContent === '2');",
         false},
        {"core-js3", "core-js 3 (polyfill bundle)", "core-js-bundle@3",
         "core-js-bundle/minified.js", "done(true);", true},
        {"core-js2", "core-js 2 (polyfill bundle)", "core-js@2", "core-js/client/shim.min.js",
         "done(true);", true},
        {"whatwg-fetch", "whatwg-fetch 3 (`fetch` polyfill)", "whatwg-fetch@3",
         "whatwg-fetch/dist/fetch.umd.js", "done(true);", true},
        {"url-search-params", "url-search-params-polyfill 8", "url-search-params-polyfill@8",
         "url-search-params-polyfill/index.js", "done(true);", true},
        {"axios1-core-js2", "axios 1 after core-js 2", "core-js@2 axios@1",
         "core-js/client/shim.min.js axios/dist/axios.min.js",
         "axios.get('/data.json').then(function (r) { done(r.data.ok === true); },"
         " function () { done(false); });",
         false},
};

// Bounds the row indexes that key m_libraries and m_installProblems and that libraries_data hands
// out.
const int libraryCount = int(sizeof libraryChecks / sizeof libraryChecks[0]);

// The markers are HTML comments, so they do not show in the rendered document. Searches take the
// first occurrence in the text, so a marker quoted earlier in the document's prose would be taken
// for the real one.
const char featuresBegin[] = "<!-- web-platform:features -->";
const char featuresEnd[] = "<!-- /web-platform:features -->";
const char librariesBegin[] = "<!-- web-platform:libraries -->";
const char librariesEnd[] = "<!-- /web-platform:libraries -->";

// Makes text fit for one table cell: a line break would end the row and a bare pipe would end the
// cell. The two lines "a|b" and "c" become the single cell "a\|b c".
QString markdownCell(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('|'), QLatin1String("\\|"));
}

// Does no escaping, so a cell that may hold a pipe or a line break has to pass through
// markdownCell first. The cells "a" and "b" give "| a | b |".
QString tableRow(const QStringList &cells)
{
    return QLatin1String("| ") + cells.join(QLatin1String(" | ")) + QLatin1String(" |");
}

// Splits a row at its unescaped pipes and undoes tableRow. The escape stays in the cell, so a cell
// read from the document equals what markdownCell produces: "| a \| b | c |" gives "a \| b" and
// "c".
QStringList tableCells(const QString &row)
{
    QStringList cells;
    QString cell;
    // Dropping the leading pipe keeps an empty first cell from appearing and shifting the others
    // by one.
    const QString inner = row.trimmed().mid(1);
    for (int i = 0; i < inner.size(); ++i) {
        // The escaped pair has to be tested before the bare pipe. Otherwise the pipe of "\|" would
        // end the cell, and the logical assignment row, whose name contains pipes, would split
        // into too many cells.
        if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size()
            && inner.at(i + 1) == QLatin1Char('|')) {
            cell += QLatin1String("\\|");
            // Steps over the pipe that has just been copied with its backslash; the loop's own
            // increment passes the backslash.
            ++i;
        } else if (inner.at(i) == QLatin1Char('|')) {
            // A cell is stored when its closing pipe is met, so text behind the last pipe is not
            // part of the result. Rows are expected to end with a pipe, as those from tableRow do.
            cells << cell.trimmed();
            cell.clear();
        } else {
            cell += inner.at(i);
        }
    }
    return cells;
}

// The text between a marker pair, or a null string when the pair is missing.
QString section(const QString &text, const char *begin, const char *end)
{
    const int from = text.indexOf(QLatin1String(begin));
    const int to = text.indexOf(QLatin1String(end));
    // One comparison covers two cases. A missing end marker gives -1, which is below any valid
    // start, and an end marker placed before the begin marker is refused the same way.
    if (from < 0 || to < from)
        return QString();
    const int start = from + int(qstrlen(begin));
    return text.mid(start, to - start).trimmed();
}

// Swaps the text between the markers and keeps the markers themselves. Both have to be present,
// because the search results are used unchecked; documentMatchesEngine confirms this with section
// before it calls here.
QString replaceSection(QString text, const char *begin, const char *end, const QString &body)
{
    const int from = text.indexOf(QLatin1String(begin)) + int(qstrlen(begin));
    const int to = text.indexOf(QLatin1String(end));
    // The added line breaks put the table on lines of its own between the markers, which section
    // strips again when the text is read back.
    return text.replace(from, to - from, QLatin1Char('\n') + body + QLatin1Char('\n'));
}

// Table rows without the header and separator lines.
QStringList bodyRows(const QString &table)
{
    QStringList rows;
    const QStringList lines = table.split(QLatin1Char('\n'));
    // Header and separator are skipped by position, not by content. A table without a separator
    // line would lose its first data row here.
    for (int i = 2; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().startsWith(QLatin1Char('|')))
            rows << lines.at(i).trimmed();
    }
    return rows;
}

// The engines the document has a column for; this build measures one of them.
const QStringList engines {QStringLiteral("QtWebKit"), QStringLiteral("QtWebEngine")};
// Has to equal an entry of engines, because this engine's columns are found by comparing titles
// and by looking up headers built from them.
const QString thisEngine = QStringLiteral(OSTRELLE_ENGINE_TITLE);

// The shape of one of the document's tables: cells that name the row, then, for each kind of
// measured cell, one column per engine side by side. A run writes and compares only its own
// engine's columns; the other engine's stay as the document has them.
struct TableShape
{
    QStringList fixed; // headers of the cells that name the row
    int keyColumn; // the fixed cell that identifies a row
    QStringList perEngine; // header templates of the measured cells, %1 the engine
    int compared; // the first `compared` kinds are compared, the rest only written
};

// The key is column 1, the feature's text. With both engines the header reads Area, Feature,
// Standard, QtWebKit, QtWebEngine, and the single measured kind is compared.
const TableShape featureShape {
        {QStringLiteral("Area"), QStringLiteral("Feature"), QStringLiteral("Standard")},
        1,
        {QStringLiteral("%1")},
        1};
// A library's compared cell says "works" or "fails" and what a polyfill adds or breaks. The
// engine's first error is written beside it for reading only: its wording and the minified names
// in it change with the engine's and the library's builds.
const TableShape libraryShape {{QStringLiteral("Library"), QStringLiteral("npm packages")},
                               0,
                               {QStringLiteral("%1"), QStringLiteral("First error on %1")},
                               1};

// Builds the header that the cell order in mergedTable has to follow: the naming cells first, then
// for each kind one column per engine. For libraryShape this gives Library, npm packages,
// QtWebKit, QtWebEngine, First error on QtWebKit, First error on QtWebEngine.
QStringList tableHeader(const TableShape &shape)
{
    QStringList header = shape.fixed;
    for (const QString &kind : shape.perEngine) {
        for (const QString &engine : engines)
            header << kind.arg(engine);
    }
    return header;
}

// A row as this run knows it: the naming cells, and this engine's cells (empty when this run
// could not measure the row).
struct TableRow
{
    // One cell for each entry of TableShape::fixed, in the same order and already escaped, since
    // the text is compared directly with the document's cells.
    QStringList fixed;
    // Either empty or one cell for each entry of TableShape::perEngine. mergedTable indexes it by
    // kind as soon as it is not empty, so a partly filled list is not allowed.
    QStringList measured;
};

// The document's rows of a table as maps from header to cell, by the row's key.
QMap<QString, QMap<QString, QString>> documentRows(const QString &table, int keyColumn)
{
    QMap<QString, QMap<QString, QString>> rows;
    // The document's own header names the cells, so a lookup by header still finds the right value
    // when the document's columns stand in another order than the code's.
    const QStringList header = tableCells(table.section(QLatin1Char('\n'), 0, 0));
    for (const QString &row : bodyRows(table)) {
        const QStringList cells = tableCells(row);
        QMap<QString, QString> byHeader;
        // Stops at the shorter of the two lists. A row with too few cells leaves its last headers
        // without an entry, and mergedTable then writes "not measured" for those measured cells.
        for (int i = 0; i < header.size() && i < cells.size(); ++i)
            byHeader.insert(header.at(i), cells.at(i));
        // A later row with the same key replaces an earlier one, so keys have to be unique within
        // a table.
        rows.insert(cells.value(keyColumn), byHeader);
    }
    return rows;
}

// The table as this run would write it: this engine's cells from the measurement, the other
// engine's (and this engine's unmeasured ones) from the document, "not measured" where the
// document has none.
QStringList mergedTable(const TableShape &shape, const QString &docTable,
                        const QVector<TableRow> &rows)
{
    // Parsed once and then looked up by key, so the order of rows in the document has no influence
    // on the result; the order of the rows argument decides.
    const auto documented = documentRows(docTable, shape.keyColumn);
    const QStringList header = tableHeader(shape);
    // One group of dashes is added per column, so the five columns of the feature table give
    // "|---|---|---|---|---|".
    QString separator = QStringLiteral("|");
    for (int i = 0; i < header.size(); ++i)
        separator += QLatin1String("---|");
    // The header is element 0 and the separator element 1. tableDiff and libraryTableComparison
    // count on data rows starting at element 2.
    QStringList lines {tableRow(header), separator};
    for (const TableRow &row : rows) {
        // A row new to the document gives an empty map here. It then counts as renamed, and every
        // cell this run has not measured becomes "not measured".
        const QMap<QString, QString> doc = documented.value(row.fixed.value(shape.keyColumn));
        // Cells measured with other packages than the row names now (another release pinned)
        // do not describe it.
        bool renamed = false;
        for (int i = 0; i < shape.fixed.size(); ++i)
            renamed = renamed || doc.value(shape.fixed.at(i)) != row.fixed.at(i);
        QStringList cells = row.fixed;
        // Kinds on the outside and engines on the inside, the same nesting as in tableHeader.
        // Swapping the loops in one of the two functions would put cells under the wrong headers.
        for (int kind = 0; kind < shape.perEngine.size(); ++kind) {
            for (const QString &engine : engines) {
                const QString name = shape.perEngine.at(kind).arg(engine);
                // A fresh measurement wins over everything. Without one, a renamed row loses this
                // engine's old cell, while an unchanged row keeps it; the other engine's cells are
                // copied from the document in both cases.
                if (engine == thisEngine && !row.measured.isEmpty())
                    cells << row.measured.at(kind);
                else if (engine == thisEngine && renamed)
                    cells << QStringLiteral("not measured");
                else
                    cells << doc.value(name, QStringLiteral("not measured"));
            }
        }
        // The cells go out as they are. Those from the document still carry their escapes, and
        // those from this run were escaped when the row was built.
        lines << tableRow(cells);
    }
    return lines;
}

// Where the document's table and the merged one differ in what this run measures: the header,
// the naming cells, this engine's compared cells and the set of rows. "- " lines are the
// document's, "+ " lines this run's.
QStringList tableDiff(const TableShape &shape, const QString &docTable, const QStringList &merged)
{
    QStringList diff;
    // The header is compared as a whole line, so differences in spacing or column order show up
    // here, while the data cells below are compared one by one.
    const QString docHeader = docTable.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (docHeader != merged.first())
        diff << QLatin1String("- ") + docHeader << QLatin1String("+ ") + merged.first();
    const QStringList header = tableHeader(shape);
    // Holds the names of the columns that count. For libraryShape these are Library, npm packages
    // and this engine's outcome; the First error column is left out because compared is 1.
    QStringList checked = shape.fixed;
    for (int kind = 0; kind < shape.compared; ++kind)
        checked << shape.perEngine.at(kind).arg(thisEngine);
    auto documented = documentRows(docTable, shape.keyColumn);
    // Keeps the document's lines as they were written, so that the report can quote them; the
    // parsed maps no longer have that form.
    QMap<QString, QString> docLines;
    for (const QString &row : bodyRows(docTable))
        docLines.insert(tableCells(row).value(shape.keyColumn), row);
    for (int i = 2; i < merged.size(); ++i) {
        const QStringList cells = tableCells(merged.at(i));
        const QString key = cells.value(shape.keyColumn);
        // The key is unknown to the document, so the whole line is new and there is no counterpart
        // to show.
        if (!documented.contains(key)) {
            diff << QLatin1String("+ ") + merged.at(i);
            continue;
        }
        // Taking the entry out marks it as seen. Whatever remains in the map after the loop is a
        // row of the document that no check produces any more.
        const QMap<QString, QString> doc = documented.take(key);
        for (const QString &name : checked) {
            // The document's cell is found through its own header and the merged cell through its
            // position in the code's header, so both sides refer to the same column even if the
            // document orders its columns differently.
            if (doc.value(name) != cells.value(header.indexOf(name))) {
                diff << QLatin1String("- ") + docLines.value(key)
                     << QLatin1String("+ ") + merged.at(i);
                // One pair of lines per row is enough, since each shows the complete row. Without
                // the break, a row with two differing cells would be listed twice.
                break;
            }
        }
    }
    // Leftover rows come out in the order of their keys, not in the document's order, because the
    // map is sorted.
    for (auto it = documented.cbegin(); it != documented.cend(); ++it)
        diff << QLatin1String("- ") + docLines.value(it.key()) + QLatin1String(" (no such check)");
    return diff;
}

// "vue@2" names the package "vue"; "@scope/name@1" keeps its scope.
QString packageName(const QString &wanted)
{
    const int at = wanted.lastIndexOf(QLatin1Char('@'));
    // The comparison with 0 keeps the @ that opens a scope from being taken for the version
    // separator: "@scope/name" has its only @ at index 0 and is returned whole.
    return at > 0 ? wanted.left(at) : wanted;
}

// The pinned release of a row's package key, "" for a key without one.
QString pinnedVersion(const QString &key)
{
    // An empty result is not an error at this point. initTestCase checks every key in use
    // beforehand, so later callers can rely on getting a version.
    for (const NpmRelease &release : npmReleases) {
        if (key == QLatin1String(release.key))
            return QString::fromLatin1(release.version);
    }
    return QString();
}

// What npm installs for a row's package key: "vue@3" as "vue@3.5.48".
QString exactPackage(const QString &key)
{
    // The result names one fixed release, so npm has no range to resolve and a newer release on
    // the registry does not change what is installed.
    return packageName(key) + QLatin1Char('@') + pinnedVersion(key);
}

// Splits at single spaces, so the packages string needs exactly one space between keys; a double
// space would yield an empty key, for which initTestCase finds no release.
QStringList packageKeys(const LibraryCheck &check)
{
    return QString::fromLatin1(check.packages).split(QLatin1Char(' '));
}

// npm's reason for a failed install in one line: its error code and the line that explains
// it, without the stack trace and advice that follow.
QString npmFailure(const QString &output)
{
    // Accepts both ways npm marks its error lines, "npm error" and "npm ERR!". Lines without such
    // a mark are progress or warnings and are passed over.
    static const QRegularExpression prefix(QStringLiteral("^npm (error|ERR!) ?"));
    QString code;
    QString detail;
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        QString line = raw.trimmed();
        if (!line.contains(prefix))
            continue;
        line.remove(prefix);
        if (line.startsWith(QLatin1String("code "))) {
            // Keeps the first code. For the lines "npm error code E404" and "npm error 404 Not
            // Found" the code is E404, the detail is "404 Not Found", and the result is "E404: 404
            // Not Found".
            if (code.isEmpty())
                code = line.mid(5).trimmed();
        } else if (line.contains(QLatin1String("reason: "))) {
            // A line with a reason explains a network failure best, so it replaces an earlier
            // detail and ends the search. The text after the last "FetchError: " is kept, or the
            // whole line if that word is not in it.
            detail = line.section(QLatin1String("FetchError: "), -1);
            break;
        } else if (detail.isEmpty() && !line.isEmpty()
                   && !line.startsWith(QLatin1String("syscall "))
                   && !line.startsWith(QLatin1String("errno "))) {
            // The first ordinary line serves as the detail until a line with a reason turns up.
            // The syscall and errno lines are excluded because they would take this place without
            // explaining anything.
            detail = line;
        }
    }
    // Output without marked lines still yields something to show: its last line, which for empty
    // output is an empty string.
    if (code.isEmpty() && detail.isEmpty())
        return output.trimmed().section(QLatin1Char('\n'), -1);
    // When a code is known it always comes first, and registryUnreachable depends on that because
    // its pattern is tied to the start of the text.
    return code.isEmpty() ? detail : detail.isEmpty() ? code : code + QLatin1String(": ") + detail;
}

// Codes of npm failures in which the registry gave no answer: no network, no name service, a
// refused or reset connection, a proxy's certificate, offline mode without a cached copy, or
// the registry's own server error.
bool registryUnreachable(const QString &failure)
{
    // Tests the beginning of the text that npmFailure returns. E503 matches and is reported as an
    // unreachable registry, while E404 does not, since there the registry did answer. The closing
    // word boundary keeps a longer code from matching by its first letters.
    static const QRegularExpression codes(QStringLiteral(
            "^(ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ESOCKETTIMEDOUT|ENETUNREACH|"
            "EHOSTUNREACH|ENETDOWN|EPROTO|ENOTCACHED|ERR_SOCKET_TIMEOUT|E5\\d\\d|"
            "UNABLE_TO_\\w+|SELF_SIGNED_CERT\\w*|CERT_\\w+|DEPTH_ZERO_SELF_SIGNED_CERT)\\b"));
    return failure.contains(codes);
}

QString readText(const QString &path)
{
    // A file that cannot be opened and an empty file look alike to callers that test for
    // emptiness. measureLibrary uses this: a missing package.json ends as an empty version, which
    // differs from the pinned one.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The engine's message without the excerpt of (minified) source it appends, which changes
// with every release of a library: "… is not a function. (In 'f(x)', 'f' is undefined)".
QString engineReason(QString message)
{
    // Tied to the end of the message, so a bracket in the middle stays. "null is not an object
    // (evaluating 'null.x')" becomes "null is not an object", and a message without such an ending
    // is returned unchanged.
    static const QRegularExpression excerpt(QStringLiteral("\\s*\\((In|evaluating) '.*\\)$"));
    return message.remove(excerpt);
}

// Turns table rows into the [id, code] pairs that runChecks expects. The id is the index in the
// full table even when rows are left out, so results can be looked up in featureChecks directly.
QJsonArray checksJson(bool languageAndBuiltinsOnly)
{
    QJsonArray checks;
    for (int i = 0; i < featureCount; ++i) {
        const FeatureCheck &check = featureChecks[i];
        // Compares addresses, which works because the rows point at these very constants. The flag
        // leaves out the areas that need a document or a server, neither of which node offers.
        if (languageAndBuiltinsOnly && check.area != language && check.area != builtins)
            continue;
        checks.append(QJsonArray {i, QString::fromUtf8(check.code)});
    }
    return checks;
}

// The engines word their messages each their own way: QtWebKit's text, then QtWebEngine's.
QString byEngine(const char *webkit, const char *webengine)
{
#if defined(OSTRELLE_ENGINE_WEBKIT)
    Q_UNUSED(webengine)
    return QString::fromUtf8(webkit);
#else
    Q_UNUSED(webkit)
    return QString::fromUtf8(webengine);
#endif
}

// Page functions the shell calls after requests and sub windows, so their absence does not
// show up among a page's errors.
const char shellCallbacks[] = "function finishRequest() {} function closeSubWnd() {}";

// Collects the lines of the page-console category and keeps them out of the test output.
class ConsoleCapture
{
public:
    // Takes effect until the object is destroyed. The handler is installed whether or not logging
    // is enabled, so a test that passes false can show that no line arrives.
    explicit ConsoleCapture(bool enable)
    {
        if (enable)
            QLoggingCategory::setFilterRules(QStringLiteral("ostrelle.page.console.debug=true"));
        // The list is static and would otherwise still hold the lines of the previous capture.
        s_lines.clear();
        // The previous handler is kept for two purposes: handle passes other categories on to it,
        // and the destructor puts it back.
        s_previous = qInstallMessageHandler(&ConsoleCapture::handle);
    }
    ~ConsoleCapture()
    {
        // Restoring the saved handler is right only when captures do not overlap. A second live
        // object would overwrite the saved handler with handle itself, which would then call
        // itself for other categories.
        qInstallMessageHandler(s_previous);
        // Empties the rules set through this call, so the console category returns to its default
        // for the tests that follow.
        QLoggingCategory::setFilterRules(QString());
    }
    // Returns the list by value, so a loop over it is not disturbed when another message is
    // appended in the meantime.
    QStringList lines() const { return s_lines; }

private:
    // Static because Qt takes a plain function as its handler; this is also why the lines and the
    // previous handler are static members. Page console lines are collected and go no further, and
    // everything else reaches the previous handler unchanged.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (qstrcmp(context.category, "ostrelle.page.console") == 0)
            s_lines << message;
        else
            s_previous(type, context, message);
    }
    static QStringList s_lines;
    static QtMessageHandler s_previous;
};
QStringList ConsoleCapture::s_lines;
QtMessageHandler ConsoleCapture::s_previous = nullptr;

} // namespace

// Qt Test runs the private slots in the order they are declared, so features normally fills
// m_features before libraries needs it. Any function can also be run alone: whatever it needs and
// does not find is measured on the spot. Results are kept in the members for the length of the
// run.
class tst_WebPlatform : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void checksHoldInNode();
    void features();
    void libraries_data();
    void libraries();
    void documentMatchesEngine();
    void libraryTableComparison_data();
    void libraryTableComparison();

    void consoleReachesLog_data();
    void consoleReachesLog();
    void shellScriptErrorsLogged();
    void consoleLogOffByDefault();
    void otherWindowsStaySilent();

private:
    struct LibraryResult
    {
        QString outcome; // "works" or "fails", and what a polyfill adds or breaks
        QString error; // the first error, for reading
    };

    // Builds a fresh main window on `path` and waits until the page's scripts have run.
    bool openMainWindow(const QByteArray &path);
    bool measureFeatures();
    QVector<TableRow> featureRows() const;
    QString installProblem(int index);
    QString waitForInstall(const LibraryCheck &check);
    bool measureLibrary(int index, QString *problem);
    TableRow libraryRow(int index) const;
    QVector<TableRow> libraryRows() const;
    QString featureName(int id) const { return QString::fromUtf8(featureChecks[id].feature); }

    // Owns the server and the windows. It is created after the npm processes have been started and
    // released in cleanupTestCase.
    std::unique_ptr<ShellFixture> m_shell;
    // Borrowed from m_shell, so it is valid only while the fixture exists and is cleared together
    // with it.
    HttpServer *m_server = nullptr;
    // A guarded pointer, because the fixture closes the windows between tests; it turns null when
    // the window is deleted instead of dangling.
    QPointer<MainWindow> m_window;
    // Not empty when npm was not found. In that case m_installs has no entries, and installProblem
    // returns this text before anything looks there.
    QString m_npmError;
    // One running or finished npm process per library row, by the row's id. The processes outlive
    // initTestCase, and their output is read when a row first asks for it.
    std::map<QString, std::unique_ptr<QProcess>> m_installs;
    // Either empty, meaning not measured yet, or one entry for each row of featureChecks.
    // measureFeatures fills it after all rows have answered, so there is no half-measured state.
    QVector<bool> m_features;
    // Holds only the rows whose page has answered. A missing index makes libraryRow leave the
    // measured cells empty, and the merge then falls back to the document.
    std::map<int, LibraryResult> m_libraries;
    // An entry with an empty text means that the install worked; no entry means that nobody has
    // waited for it yet.
    std::map<int, QString> m_installProblems;
};

void tst_WebPlatform::initTestCase()
{
    // Accepts "3.8.0" and "3.8.0-rc.1", but not "3.8" or "^3.8.0". An empty string fails as well,
    // which is how a key without a line in npmReleases is caught.
    static const QRegularExpression exact(QStringLiteral("^\\d+\\.\\d+\\.\\d+(-[0-9A-Za-z.-]+)?$"));
    // Runs before any process starts, so a mistake in the tables ends the test program early and
    // not after minutes of installing.
    for (const LibraryCheck &check : libraryChecks) {
        for (const QString &key : packageKeys(check))
            QVERIFY2(pinnedVersion(key).contains(exact),
                     qPrintable(QStringLiteral("%1 of %2 has no exact release in npmReleases")
                                        .arg(key, QLatin1String(check.id))));
    }
    // Started before the fixture moves HOME, so npm reads the user's own settings; its cache and
    // the packages stay in the build tree.
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    // A missing npm is no failure. The text is kept, library rows are skipped with it, and the
    // feature checks still run.
    if (npm.isEmpty())
        m_npmError = QStringLiteral("npm missing");
    const QString root = QStringLiteral(OSTRELLE_NPM_DIR);
    for (const LibraryCheck &check : libraryChecks) {
        if (npm.isEmpty())
            break;
        // Each row gets a directory of its own, because the installs run at the same time and
        // would otherwise write into the same node_modules.
        const QString prefix = root + QLatin1Char('/') + QLatin1String(check.id);
        QVERIFY(QDir().mkpath(prefix));
        // Held by pointer so that the process object stays at one address after it moves into the
        // map.
        auto process = std::make_unique<QProcess>();
        // Merges error output into normal output, so the single readAll in waitForInstall sees
        // everything npm wrote.
        process->setProcessChannelMode(QProcess::MergedChannels);
        // The options keep an install confined to its directory: no package.json entry or lock
        // file is written, and package scripts do not run. One retry and a 30 second fetch timeout
        // let an absent network show itself well before waitForInstall gives up after 240 seconds.
        QStringList arguments {QStringLiteral("install"),
                               QStringLiteral("--prefix"),
                               prefix,
                               QStringLiteral("--cache"),
                               root + QStringLiteral("/cache"),
                               QStringLiteral("--no-save"),
                               QStringLiteral("--no-package-lock"),
                               QStringLiteral("--no-audit"),
                               QStringLiteral("--no-fund"),
                               QStringLiteral("--no-update-notifier"),
                               QStringLiteral("--ignore-scripts"),
                               QStringLiteral("--fetch-retries=1"),
                               QStringLiteral("--fetch-timeout=30000")};
        for (const QString &key : packageKeys(check))
            arguments << exactPackage(key);
        // Returns without waiting, so all rows install side by side while the feature checks run.
        // Whether the start succeeded is looked at in waitForInstall.
        process->start(npm, arguments);
        m_installs[QString::fromLatin1(check.id)] = std::move(process);
    }

    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    m_server = &m_shell->server();
    // Answers the fetch, XMLHttpRequest and axios checks, each of which expects ok to be true.
    HttpServer::Response json;
    json.contentType = "application/json";
    json.body = "{\"ok\": true}";
    m_server->setResponse("/data.json", json);
    // Doubles what it receives. The worker check posts 21 and expects 42, so a worker that loads
    // but does not run is told apart from one that works.
    HttpServer::Response worker;
    worker.contentType = "application/javascript";
    worker.body = "onmessage = function (e) { postMessage(e.data * 2); };";
    m_server->setResponse("/worker.js", worker);
    // The helpers stand in the head, so they exist before ready is set in the body. The checks
    // themselves are not part of the page; measureFeatures starts them once the page has reported
    // ready.
    m_server->setPage("/features",
                      QByteArray("<html><head><meta charset=utf-8><script>") + harness
                              + shellCallbacks
                              + "</script></head><body>"
                                "<script>var ready = true;</script></body></html>");
}

void tst_WebPlatform::cleanupTestCase()
{
    // Installs may still be running if their rows were not asked for, for instance when a single
    // test function was selected. Waiting after the kill lets each process end before its object
    // is destroyed.
    for (auto &install : m_installs) {
        install.second->kill();
        install.second->waitForFinished();
    }
    m_shell.reset();
    m_server = nullptr;
}

// Runs after every test function and every data row, so a page left open by one cannot log into
// the next one's capture.
void tst_WebPlatform::cleanup()
{
    m_shell->closeWindows();
}

bool tst_WebPlatform::openMainWindow(const QByteArray &path)
{
    // Windows are closed here too, because one test function may open several pages in a row, as
    // documentMatchesEngine does for the libraries.
    m_shell->closeWindows();
    m_window = m_shell->openWindow(m_shell->writeConfig(path));
    // Succeeds once the page has set the global ready. Each page served by these tests has to do
    // so in its last script, otherwise the wait runs its full length and returns false.
    return QTest::qWaitFor(
            [this] {
                return ShellFixture::evaluate(m_window, QStringLiteral("window.ready === true"))
                        .toBool();
            },
            pageWaitMs);
}

// Node has every language feature and built-in of the table: a row that fails there is a
// broken check, which would otherwise be reported as a missing feature.
void tst_WebPlatform::checksHoldInNode()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        QSKIP("node is not installed");
    QProcess version;
    version.start(node, {QStringLiteral("--version")});
    QVERIFY(version.waitForFinished(30000));
    // Turns "v20.1.0" into 20: the leading v is cut off and the part before the first dot is read
    // as a number. Unreadable output gives 0 and leads to the skip below.
    const int major
            = QString::fromLatin1(version.readAll()).mid(1).section(QLatin1Char('.'), 0, 0).toInt();
    if (major < 20)
        QSKIP(qPrintable(QStringLiteral("node 20 or later is needed for the ES2023 rows, this is "
                                        "node %1")
                                 .arg(major)));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Leaves out the rows that need a page. The harness can still be loaded as a whole, since its
    // helpers touch the document only when they are called.
    const QJsonArray checks = checksJson(true);
    QFile script(dir.filePath(QStringLiteral("checks.js")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The compact JSON is pasted as an array literal. The result is printed in an exit handler
    // because promise-based rows answer after the script's last line has run.
    script.write(QByteArray(harness) + "runChecks("
                 + QJsonDocument(checks).toJson(QJsonDocument::Compact)
                 + ");\n"
                   // Written once nothing is pending; a check that never answers stays missing.
                   "process.on('exit', function () {"
                   " console.log(JSON.stringify(wpResults)); });\n");
    script.close();
    QProcess process;
    process.start(node, {script.fileName()});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // JavaScript turns the numeric ids into property names, which is why the lookup below uses the
    // number as a string.
    const QJsonObject results = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QStringList broken;
    for (const QJsonValue &check : checks) {
        const int id = check.toArray().at(0).toInt();
        // A missing entry reads as false, so a row that never answered counts as broken in the
        // same way as one that answered no.
        if (!results.value(QString::number(id)).toBool())
            broken << featureName(id);
    }
    QVERIFY2(broken.isEmpty(),
             qPrintable(QStringLiteral("rows that fail in node %1: %2")
                                .arg(major)
                                .arg(broken.join(QLatin1String("; ")))));
}

// Runs the whole table on a fresh page and stores the answers. On failure m_features keeps its
// former content and false is returned, so callers have to check the result before they use the
// list.
bool tst_WebPlatform::measureFeatures()
{
    if (!openMainWindow("/features"))
        return false;
    // Starts the checks in the loaded page. Rows without asynchronous work settle within this
    // call, and the others fill wpResults later, which the wait below picks up.
    ShellFixture::evaluate(
            m_window,
            QStringLiteral("runChecks(%1);")
                    .arg(QString::fromUtf8(
                            QJsonDocument(checksJson(false)).toJson(QJsonDocument::Compact))));
    // Counts settled rows whatever their answer, so a "no" counts as an answer too.
    const auto count = [this] {
        return ShellFixture::evaluate(m_window, QStringLiteral("Object.keys(wpResults).length"))
                .toInt();
    };
    // An asynchronous check that never answers is a broken check.
    if (!QTest::qWaitFor([&] { return count() == featureCount; }, pageWaitMs)) {
        // Reached after the time limit. The object is fetched once more to name the silent rows,
        // since the count alone does not tell which ones they are.
        const QVariantMap results
                = ShellFixture::evaluate(m_window, QStringLiteral("wpResults")).toMap();
        for (int i = 0; i < featureCount; ++i) {
            if (!results.contains(QString::number(i)))
                qWarning("feature check without an answer: %s", featureChecks[i].feature);
        }
        return false;
    }
    const QVariantMap results
            = ShellFixture::evaluate(m_window, QStringLiteral("wpResults")).toMap();
    // Cleared only now that every row has answered, and filled in table order so that the position
    // in the list is the row's id.
    m_features.clear();
    for (int i = 0; i < featureCount; ++i)
        m_features << results.value(QString::number(i)).toBool();
    return true;
}

// Fails only when a row gives no answer. Missing features are listed in the output and judged
// later by documentMatchesEngine against the document.
void tst_WebPlatform::features()
{
    QVERIFY2(measureFeatures(), "every feature check answers in the main window");
    QString summary;
    for (int i = 0; i < featureCount; ++i) {
        if (!m_features.at(i))
            summary += QLatin1String("\n  no: ") + featureName(i);
    }
    qInfo("%d features checked, %d missing:%s", featureCount, int(m_features.count(false)),
          qPrintable(summary));
}

QVector<TableRow> tst_WebPlatform::featureRows() const
{
    QVector<TableRow> rows;
    for (int i = 0; i < featureCount; ++i) {
        const FeatureCheck &check = featureChecks[i];
        // The feature text is escaped because some names contain pipes: the logical assignment row
        // has "||=" and becomes "\|\|=" in the cell. Without this it would break the row and never
        // match its key in the document.
        rows << TableRow {{QString::fromUtf8(check.area), markdownCell(featureName(i)),
                           QString::fromUtf8(check.standard)},
                          {m_features.value(i) ? QStringLiteral("yes") : QStringLiteral("no")}};
    }
    return rows;
}

// Names each data row by the library's id, so one library can be selected on the command line.
void tst_WebPlatform::libraries_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < libraryCount; ++i)
        QTest::newRow(libraryChecks[i].id) << i;
}

// An install that did not work skips the row, and a page that could not be measured fails it. A
// library that loads but does not work is no failure here, because "fails" is a result the
// document may record.
void tst_WebPlatform::libraries()
{
    QFETCH(int, index);
    const QString skip = installProblem(index);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QString problem;
    QVERIFY2(measureLibrary(index, &problem), qPrintable(problem));
}

// Why a row's packages are not there to load, in one line; empty once npm has installed them.
// Kept, since npm's output can be read once.
QString tst_WebPlatform::installProblem(int index)
{
    // Has to come first: without npm there are no entries in m_installs, and waitForInstall looks
    // its process up with at, which throws for a missing key.
    if (!m_npmError.isEmpty())
        return m_npmError;
    // libraries and documentMatchesEngine both ask for the same row. The second call gets the
    // stored text, which may be empty, without waiting again or reading output that has already
    // been consumed.
    const auto known = m_installProblems.find(index);
    if (known != m_installProblems.end())
        return known->second;
    const QString problem = waitForInstall(libraryChecks[index]);
    m_installProblems[index] = problem;
    return problem;
}

QString tst_WebPlatform::waitForInstall(const LibraryCheck &check)
{
    QProcess *install = m_installs.at(QString::fromLatin1(check.id)).get();
    // Waiting through Qt Test keeps the event loop running, and the process needs it to notice its
    // own end. The limit of 240000 ms is counted from this call, not from the start of the
    // install.
    if (!QTest::qWaitFor([install] { return install->state() == QProcess::NotRunning; }, 240000)) {
        install->kill();
        install->waitForFinished();
        return QStringLiteral(
                "npm did not finish within 240 s: the npm registry is slow or out of reach");
    }
    // Checked before the exit code, since a process that never ran has no exit code worth judging.
    if (install->error() == QProcess::FailedToStart)
        return QStringLiteral("npm did not start: ") + install->errorString();
    if (install->exitStatus() == QProcess::NormalExit && install->exitCode() == 0)
        return QString();
    // Reads and thereby empties the output, which is the reason installProblem stores the text
    // made from it.
    const QString failure = npmFailure(QString::fromUtf8(install->readAll()));
    QStringList packages;
    for (const QString &key : packageKeys(check))
        packages << exactPackage(key);
    // Separates a missing network from a package npm could reach but not install. Both end as a
    // reason to skip, but the second one names the exact packages, so a wrong pin can be spotted.
    return registryUnreachable(failure)
            ? QStringLiteral("the npm registry cannot be reached: ") + failure
            : QStringLiteral("npm could not install %1: %2")
                      .arg(packages.join(QLatin1Char(' ')), failure);
}

// Loads a row's installed files in a fresh main window and keeps what the engine made of them;
// false, with the reason, when the row could not be measured.
bool tst_WebPlatform::measureLibrary(int index, QString *problem)
{
    const LibraryCheck &check = libraryChecks[index];
    // Has to happen before the library's page is opened, because measureFeatures opens a window of
    // its own and closes the others. Rows that are no polyfill do not need the baseline.
    if (check.polyfill && m_features.isEmpty() && !measureFeatures()) {
        *problem = QStringLiteral("the feature checks did not answer");
        return false;
    }

    const QString modules = QStringLiteral(OSTRELLE_NPM_DIR "/") + QLatin1String(check.id)
            + QStringLiteral("/node_modules/");
    QStringList versions;
    for (const QString &key : packageKeys(check)) {
        const QString name = packageName(key);
        // Reads the version from the installed package itself. The install directory lives in the
        // build tree and may hold packages from an earlier run, so the pin alone does not prove
        // what will be loaded.
        const QString installed
                = QJsonDocument::fromJson(
                          readText(modules + name + QStringLiteral("/package.json")).toUtf8())
                          .object()
                          .value(QStringLiteral("version"))
                          .toString();
        // A missing or unreadable package.json gives an empty version and ends here too, since
        // every pin is known to be non-empty.
        if (installed != pinnedVersion(key)) {
            *problem = QStringLiteral("npm installed %1 %2 for %3")
                               .arg(name, installed, exactPackage(key));
            return false;
        }
        versions << name + QLatin1Char(' ') + installed;
    }
    // Collects the script tags in the order of the row's list, and the page executes them in that
    // order.
    QByteArray tags;
    for (const QString &script : QString::fromLatin1(check.scripts).split(QLatin1Char(' '))) {
        QFile file(modules + script);
        if (!file.open(QIODevice::ReadOnly)) {
            *problem = file.fileName() + QStringLiteral(": ") + file.errorString();
            return false;
        }
        HttpServer::Response response;
        // The character set is stated so that non-ASCII text in a library is decoded as UTF-8.
        response.contentType = "application/javascript; charset=utf-8";
        response.body = file.readAll();
        // The id is part of the address, so two rows that load the same file, such as the two with
        // core-js 2, do not share one. An example is /npm/dayjs/dayjs/dayjs.min.js.
        const QByteArray target = "/npm/" + QByteArray(check.id) + '/' + script.toUtf8();
        m_server->setResponse(target, response);
        tags += "<script src='" + target + "'></script>";
    }
    // A polyfill gets the full table, any other library a single row with the id "smoke". The JSON
    // is placed inside an inline script, so no row's code may contain a closing script tag.
    const QByteArray checks = check.polyfill
            ? QJsonDocument(checksJson(false)).toJson(QJsonDocument::Compact)
            : QJsonDocument(QJsonArray {QJsonArray {QStringLiteral("smoke"),
                                                    QString::fromUtf8(check.smoke)}})
                      .toJson(QJsonDocument::Compact);
    const QByteArray path = "/library/" + QByteArray(check.id);
    // The order inside the page matters. The harness and the error handler come before the library
    // so that its load errors are recorded, the app element exists before smoke code mounts into
    // it, and ready is set after the checks have been started.
    m_server->setPage(path,
                      QByteArray("<html><head><meta charset=utf-8><script>") + harness
                              + shellCallbacks
                              + "var wpLoadErrors = []; window.onerror = function (message) {"
                                " wpLoadErrors.push(String(message)); };</script>"
                              + tags + "</head><body><div id=app></div><script>runChecks(" + checks
                              + "); var ready = true;</script></body></html>");
    // The number of keys to wait for, matching the choice of checks above: one per feature row, or
    // the single smoke result.
    const int expected = check.polyfill ? featureCount : 1;
    // Waits twice: first until the page has run its scripts, then until the asynchronous answers
    // are in. The second wait is skipped when the first one fails.
    if (!openMainWindow(path)
        || !QTest::qWaitFor(
                [&] {
                    return ShellFixture::evaluate(m_window,
                                                  QStringLiteral("Object.keys(wpResults).length"))
                                   .toInt()
                            == expected;
                },
                pageWaitMs)) {
        *problem = QStringLiteral("the page of %1 did not answer").arg(QLatin1String(check.id));
        return false;
    }

    // Errors while the files load come first; a polyfill's rows throw by design.
    QStringList errors
            = ShellFixture::evaluate(m_window, QStringLiteral("wpLoadErrors")).toStringList();
    if (!check.polyfill)
        errors += ShellFixture::evaluate(m_window, QStringLiteral("wpErrors")).toStringList();
    const QVariantMap results
            = ShellFixture::evaluate(m_window, QStringLiteral("wpResults")).toMap();
    LibraryResult result;
    // Only the first error is kept, without the engine's source excerpt. Later ones often just
    // follow from it.
    if (!errors.isEmpty())
        result.error = engineReason(errors.first());
    // Compares each feature with the plain engine. If fetch was no and is now yes while Promise
    // stayed yes, the outcome is "works; adds: `fetch`"; if Promise had turned to no, it would
    // start with "fails" and end with "; breaks: `Promise`".
    if (check.polyfill) {
        QStringList added;
        QStringList broken;
        for (int i = 0; i < featureCount; ++i) {
            const bool now = results.value(QString::number(i)).toBool();
            if (now && !m_features.value(i))
                added << featureName(i);
            else if (!now && m_features.value(i))
                broken << featureName(i);
        }
        // A polyfill fails for either of two reasons, an error while it loads or a feature that
        // worked before and no longer does. Adding nothing is not a failure.
        result.outcome = errors.isEmpty() && broken.isEmpty() ? QStringLiteral("works")
                                                              : QStringLiteral("fails");
        result.outcome += added.isEmpty()
                ? QStringLiteral("; adds nothing")
                : QStringLiteral("; adds: ") + added.join(QLatin1String("; "));
        if (!broken.isEmpty())
            result.outcome += QStringLiteral("; breaks: ") + broken.join(QLatin1String("; "));
    } else if (!errors.isEmpty()) {
        // An error decides the outcome even if the smoke code reported success, since a page that
        // throws does not count as working.
        result.outcome = QStringLiteral("fails");
    } else if (!results.value(QStringLiteral("smoke")).toBool()) {
        result.outcome = QStringLiteral("fails");
        // The code ran without an error but answered something other than true. No engine message
        // exists for this case, so the text is supplied here.
        result.error = QStringLiteral("loads, but the smoke call gives a wrong result");
    } else {
        result.outcome = QStringLiteral("works");
    }
    qInfo("%s (%s): %s%s%s", check.library, qPrintable(versions.join(QLatin1String(", "))),
          qPrintable(result.outcome), result.error.isEmpty() ? "" : ": ", qPrintable(result.error));
    // Stored as the last step, so an early return above leaves no entry and the row still counts
    // as unmeasured.
    m_libraries[index] = result;
    return true;
}

// A library's row; its measured cells only where this run installed and loaded it.
TableRow tst_WebPlatform::libraryRow(int index) const
{
    const LibraryCheck &check = libraryChecks[index];
    QStringList packages;
    for (const QString &key : packageKeys(check))
        packages << QLatin1Char('`') + exactPackage(key) + QLatin1Char('`');
    // The packages cell carries the exact releases. Changing a pin therefore changes a naming
    // cell, which mergedTable uses to discard this engine's old result.
    TableRow row {{QString::fromUtf8(check.library), packages.join(QLatin1String(", "))}, {}};
    const auto measured = m_libraries.find(index);
    // Two cells, matching the two kinds of libraryShape: outcome, then first error. Both are
    // escaped because engine messages may contain pipes or line breaks.
    if (measured != m_libraries.end())
        row.measured = QStringList {markdownCell(measured->second.outcome),
                                    markdownCell(measured->second.error)};
    return row;
}

QVector<TableRow> tst_WebPlatform::libraryRows() const
{
    QVector<TableRow> rows;
    for (int i = 0; i < libraryCount; ++i)
        rows << libraryRow(i);
    return rows;
}

// Both tables must equal the document's in this engine's compared columns. It measures what
// earlier functions of this run have not, so it holds alone and in any order. A library row
// whose packages npm could not install stays as the document has it.
void tst_WebPlatform::documentMatchesEngine()
{
    // Filled already when features ran earlier, and measured here when this function is run alone.
    if (m_features.isEmpty())
        QVERIFY(measureFeatures());
    for (int i = 0; i < libraryCount; ++i) {
        if (m_libraries.count(i))
            continue;
        const QString skip = installProblem(i);
        if (!skip.isEmpty()) {
            // The row is still part of the merged table, but its cells come from the document, so
            // it can differ only in its naming cells.
            qInfo("library row %s not compared: %s", libraryChecks[i].id, qPrintable(skip));
            continue;
        }
        QString problem;
        QVERIFY2(measureLibrary(i, &problem), qPrintable(problem));
    }
    const QString docPath = QStringLiteral(OSTRELLE_SOURCE_DIR "/docs/web-platform.md");
    const QString original = readText(docPath);
    // Has to be checked before the merge and before replaceSection, which takes both markers for
    // granted.
    QVERIFY2(!section(original, featuresBegin, featuresEnd).isNull()
                     && !section(original, librariesBegin, librariesEnd).isNull(),
             qPrintable(docPath + QStringLiteral(" lacks its table markers")));
    // Takes the document's text as a parameter because it is used on two versions of it: the one
    // read first, and the one read again after a possible write.
    const auto merged = [this](const QString &doc, bool features) {
        return features
                ? mergedTable(featureShape, section(doc, featuresBegin, featuresEnd), featureRows())
                : mergedTable(libraryShape, section(doc, librariesBegin, librariesEnd),
                              libraryRows());
    };

    // Names the file to write. It may be the document itself or another path, in which case the
    // document stays as it is.
    const QString target = qEnvironmentVariable("WEBPLATFORM_WRITE");
    if (!target.isEmpty()) {
        QString text = replaceSection(original, featuresBegin, featuresEnd,
                                      merged(original, true).join(QLatin1Char('\n')));
        // Works on the text that already has the new feature table, so the file gets both. The
        // rows are still merged from the original, whose library section the first replacement has
        // not touched.
        text = replaceSection(text, librariesBegin, librariesEnd,
                              merged(original, false).join(QLatin1Char('\n')));
        QFile out(target);
        QVERIFY2(out.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(target));
        out.write(text.toUtf8());
        out.close();
        qInfo("wrote %s", qPrintable(target));
    }

    // Read again because the block above may just have rewritten this very file. A run that
    // regenerates the document in place is then compared with the new text.
    const QString doc = readText(docPath);
    const QStringList diff
            = tableDiff(featureShape, section(doc, featuresBegin, featuresEnd), merged(doc, true))
            + tableDiff(libraryShape, section(doc, librariesBegin, librariesEnd),
                        merged(doc, false));
    QVERIFY2(diff.isEmpty(),
             qPrintable(QStringLiteral("docs/web-platform.md differs from what %1 reports"
                                       " (- document, + engine); regenerate with"
                                       " WEBPLATFORM_WRITE=%2:\n%3")
                                .arg(thisEngine, docPath, diff.join(QLatin1Char('\n')))));
}

// Each row describes one library line in a made-up document, what this run measured for it,
// whether tableDiff should stay silent, and the outcome cell expected after the merge. No npm,
// window or engine is involved.
void tst_WebPlatform::libraryTableComparison_data()
{
    QTest::addColumn<QString>("docPackages");
    QTest::addColumn<QStringList>("docCells"); // this engine's: outcome, first error
    QTest::addColumn<QStringList>("measured"); // empty: npm could not install the row
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QString>("written"); // this engine's outcome cell as a run writes it

    // Has to equal the packages cell that libraryTableComparison gives the run's row; the rows
    // with 3.5.49 differ from it on purpose.
    const QString pinned = QStringLiteral("`vue@3.5.48`");
    const QStringList fails {QStringLiteral("fails"),
                             QStringLiteral("SyntaxError: Cannot declare a let variable twice: "
                                            "'t'.")};
    // The messages differ only in a minified name, 'e' against 't'. The error column is written
    // but not compared, so the tables still count as equal.
    QTest::newRow("same-outcome-other-error-text")
            << pinned
            << QStringList {fails.at(0),
                            QStringLiteral("SyntaxError: Cannot declare a let variable twice: "
                                           "'e'.")}
            << fails << true << "fails";
    // The outcome column is compared, so "works" in the document against "fails" in this run is a
    // difference, and the new outcome is what gets written.
    QTest::newRow("outcome-differs") << pinned << QStringList {QStringLiteral("works"), QString()}
                                     << fails << false << "fails";
    QTest::newRow("polyfill-adds-differ")
            << pinned << QStringList {QStringLiteral("works; adds: `fetch`"), QString()}
            << QStringList {QStringLiteral("works; adds nothing"), QString()} << false
            << "works; adds nothing";
    // Outcome and error agree, and still the row differs, because the packages cell is one of the
    // naming cells that are compared.
    QTest::newRow("document-names-another-release")
            << QStringLiteral("`vue@3.5.49`") << fails << fails << false << "fails";
    // An empty measurement stands for a row npm could not install. The packages agree, so the
    // document's "fails" is carried over and nothing differs.
    QTest::newRow("not-installed-keeps-document")
            << pinned << fails << QStringList() << true << "fails";
    // With nothing measured and another release in the document, the old result would describe the
    // wrong package. The cell becomes "not measured", and the changed packages cell alone already
    // makes the tables differ.
    QTest::newRow("not-installed-after-new-pin")
            << QStringLiteral("`vue@3.5.49`") << fails << QStringList() << false << "not measured";
}

// What documentMatchesEngine compares in the library table, and what a rewrite keeps.
void tst_WebPlatform::libraryTableComparison()
{
    QFETCH(QString, docPackages);
    QFETCH(QStringList, docCells);
    QFETCH(QStringList, measured);
    QFETCH(bool, matches);
    QFETCH(QString, written);

    const QStringList header = tableHeader(libraryShape);
    QStringList cells {QStringLiteral("Vue 3"), docPackages};
    // Fills the four engine columns with a marker text first. The two lines below then overwrite
    // this engine's pair, wherever it lies, so the test works in builds for either engine.
    for (int i = cells.size(); i < header.size(); ++i)
        cells << QStringLiteral("other engine's cell");
    cells[header.indexOf(thisEngine)] = docCells.at(0);
    cells[header.indexOf(QStringLiteral("First error on ") + thisEngine)] = docCells.at(1);
    // The separator has just one group of dashes, which is enough because the parser skips that
    // line by its position.
    const QString doc = tableRow(header) + QStringLiteral("\n|---|\n") + tableRow(cells);

    const TableRow row {{QStringLiteral("Vue 3"), QStringLiteral("`vue@3.5.48`")}, measured};
    const QStringList merged = mergedTable(libraryShape, doc, {row});
    const QStringList diff = tableDiff(libraryShape, doc, merged);
    QVERIFY2(diff.isEmpty() == matches, qPrintable(diff.join(QLatin1Char('\n'))));
    // The merged table has a single data row, found at index 2 behind the header and the
    // separator.
    const QStringList mergedCells = tableCells(merged.at(2));
    QCOMPARE(mergedCells.at(header.indexOf(thisEngine)), written);
    // Starts behind the two naming cells and checks that each column of the other engine still has
    // its marker text. Both of an engine's headers end with its title, which is what the test for
    // the suffix relies on.
    for (int i = 2; i < header.size(); ++i) {
        if (!header.at(i).endsWith(thisEngine))
            QCOMPARE(mergedCells.at(i), QStringLiteral("other engine's cell"));
    }
}

void tst_WebPlatform::consoleReachesLog_data()
{
    QTest::addColumn<QByteArray>("page"); // served at /console?session=s3cr3t
    QTest::addColumn<QByteArray>("script"); // served at /console.js?token=t0ken
    QTest::addColumn<QString>("expected"); // PAGE and SCRIPT stand for the addresses

    // Loads the row's script with a query in its address, so the rows that use it also show that
    // the query is left out of the log.
    const QByteArray file = "<script src='/console.js?token=t0ken'></script>";
    // QtWebKit hands over the first argument only, QtWebEngine all of them.
    QTest::newRow("console.log-arguments")
            << QByteArray("<script>\nconsole.log('hello', 2);\n</script>") << QByteArray()
            << byEngine("PAGE:2: \"hello\"", "PAGE:2: \"hello 2\"");
    QTest::newRow("console.error") << QByteArray("<script>\n\nconsole.error('bad');</script>")
                                   << QByteArray() << "PAGE:3: \"bad\"";
    QTest::newRow("uncaught-error-in-file")
            << file << QByteArray("var a = 1;\nthrow new Error('boom');")
            << byEngine("SCRIPT:2: \"Error: boom\"", "SCRIPT:2: \"Uncaught Error: boom\"");
    QTest::newRow("syntax-error-in-file")
            << file << QByteArray("var a = 1;\n\nlet b; let b;")
            << byEngine("SCRIPT:3: \"SyntaxError: Cannot declare a let variable twice: 'b'.\"",
                        "SCRIPT:3: \"Uncaught SyntaxError: Identifier 'b' has already been "
                        "declared\"");
    // Throws after the script itself has finished, which covers errors from callbacks and not just
    // those raised during loading.
    QTest::newRow("error-in-timer")
            << QByteArray("<script>\nsetTimeout(function () { null.x; }, 0);</script>")
            << QByteArray()
            << byEngine("PAGE:2: \"TypeError: null is not an object (evaluating 'null.x')\"",
                        "PAGE:2: \"Uncaught TypeError: Cannot read property 'x' of null\"");
    // The message contains a real line break and quotes. Both are expected in escaped form, so
    // that one console call stays one line in the log.
    QTest::newRow("line-break-escaped")
            << QByteArray("<script>console.log('a\\nhttp://x/:9: \"forged\"');</script>")
            << QByteArray() << "PAGE:1: \"a\\nhttp://x/:9: \\\"forged\\\"\"";
}

// The page's console reaches the log with the address (without its query) and line of the
// script that wrote it.
void tst_WebPlatform::consoleReachesLog()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    // The row's markup comes first, so the line numbers in the expected texts count from the start
    // of the page. Setting ready in a separate script element lets it run even when the row's own
    // script has thrown.
    m_server->setPage("/console",
                      page + "<script>" + shellCallbacks + " var ready = true;</script>");
    HttpServer::Response js;
    js.contentType = "application/javascript";
    js.body = script;
    m_server->setResponse("/console.js", js);
    // The placeholders become the server's addresses without a query, although the page is opened
    // with one. This is how the expected text demands that the query is removed.
    expected.replace(QLatin1String("PAGE"), m_server->url("/console").toString())
            .replace(QLatin1String("SCRIPT"), m_server->url("/console.js").toString());

    // Created before the window, since the page writes its messages while it loads.
    ConsoleCapture capture(true);
    QVERIFY(openMainWindow("/console?session=s3cr3t"));
    // Retries for a while, because a message may arrive after ready has been seen, as in the timer
    // row. The match is on a complete line, not on a part of one.
    QTRY_VERIFY2(capture.lines().contains(expected),
                 qPrintable(QStringLiteral("expected %1 among:\n%2")
                                    .arg(expected, capture.lines().join(QLatin1Char('\n')))));
    // Goes through every captured line and not just the expected one, so a query value in an
    // additional message is noticed as well.
    for (const QString &line : capture.lines())
        QVERIFY2(!line.contains(QLatin1String("s3cr3t")) && !line.contains(QLatin1String("t0ken")),
                 qPrintable(line));
}

// Script that the shell runs in the page (finishRequest, the injected script, zel.js) has no
// file: QtWebKit logs its errors under "undefined", QtWebEngine under the page's address. The
// fixture runs page script through the same engine call as the shell.
void tst_WebPlatform::shellScriptErrorsLogged()
{
    m_server->setPage("/shell-script",
                      QByteArray("<script>") + shellCallbacks + " var ready = true;</script>");
    ConsoleCapture capture(true);
    QVERIFY(openMainWindow("/shell-script?session=s3cr3t"));
    // The function does not exist, so the call throws inside script that was passed in from
    // outside the page and has no script file of its own.
    ShellFixture::evaluate(m_window, QStringLiteral("wpUndefined();"));
    QString expected = byEngine("undefined:1: \"ReferenceError: Can't find variable: wpUndefined\"",
                                "PAGE:1: \"Uncaught ReferenceError: wpUndefined is not defined\"");
    expected.replace(QLatin1String("PAGE"), m_server->url("/shell-script").toString());
    QTRY_VERIFY2(capture.lines().contains(expected),
                 qPrintable(QStringLiteral("expected %1 among:\n%2")
                                    .arg(expected, capture.lines().join(QLatin1Char('\n')))));
}

void tst_WebPlatform::consoleLogOffByDefault()
{
    // Produces both kinds of message, a console call and an uncaught error. The second script
    // element still sets ready after the first one has thrown.
    m_server->setPage("/quiet",
                      QByteArray("<script>console.log('quiet'); null.x;</script><script>")
                              + shellCallbacks + " var ready = true;</script>");
    // Passing false leaves the logging rules alone but still collects lines, so an empty list
    // shows that the category is off by default.
    ConsoleCapture capture(false);
    QVERIFY(openMainWindow("/quiet"));
    QVERIFY2(capture.lines().isEmpty(), qPrintable(capture.lines().join(QLatin1Char('\n'))));
}

// Only the main window's page logs: sub windows and windows that page script opens do not.
void tst_WebPlatform::otherWindowsStaySilent()
{
    // The word "other" appears in nothing the main page logs, which lets the final loop recognise
    // lines from the two additional windows.
    const QByteArray other = "<script>console.log('other'); var ready = true;</script>";
    m_server->setPage("/sub", other);
    m_server->setPage("/popup", other);
    m_server->setPage("/opener",
                      QByteArray("<script>") + shellCallbacks
                              + " var ready = true; var popup = null;</script>");
    ConsoleCapture capture(true);
    QVERIFY(openMainWindow("/opener"));
    // Opens both kinds of window from page script: a sub window through the shell's zel object and
    // a popup through window.open. The popup is kept in a page variable so that its state can be
    // polled later.
    ShellFixture::evaluate(
            m_window,
            QStringLiteral("zel.newview(%1); popup = window.open('/popup');")
                    .arg(QLatin1Char('\'') + m_server->url("/sub").toString() + QLatin1Char('\'')));
    // The sub window may not exist yet at the first tries, so its pointer is tested before script
    // is run in it. Once ready is true, its console call has already been made.
    QTRY_VERIFY(m_window->subWindow()
                && ShellFixture::evaluate(m_window->subWindow(),
                                          QStringLiteral("window.ready === true"))
                           .toBool());
    QTRY_VERIFY(ShellFixture::evaluate(m_window, QStringLiteral("popup.ready === true")).toBool());
    // Logged last, after both windows have made their calls. Its arrival shows that capturing
    // works, so the absence of "other" cannot be explained by a capture that records nothing.
    ShellFixture::evaluate(m_window, QStringLiteral("console.log('main');"));
    // The list is searched for a complete line, so the entry is expected to begin with the colon,
    // with no address in front of it.
    QTRY_VERIFY2(capture.lines().contains(QStringLiteral(":1: \"main\"")),
                 qPrintable(capture.lines().join(QLatin1Char('\n'))));
    for (const QString &line : capture.lines())
        QVERIFY2(!line.contains(QLatin1String("other")), qPrintable(line));
}

int main(int argc, char **argv)
{
#if defined(OSTRELLE_ENGINE_WEBKIT)
    // QtWebKit's optimising compiler runs on a background thread, so faults that depend on it
    // (core-js 3 trips one) come and go with timing. Compiling in line makes every run see
    // them; the document says so.
    qputenv("JSC_useConcurrentJIT", "false");
#endif
    // Created after the environment variable above has been set, so that the engine finds it when
    // it starts.
    QApplication app(argc, argv);
    // Redirects Qt's standard locations for settings and data to test directories, which keeps the
    // run away from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    Startup::applyProcessSettings();
    // Declared after the application and therefore destroyed before it, so the process objects it
    // still holds are released while the application exists.
    tst_WebPlatform test;
    // Returns the number of failed tests as the exit code, so zero means that everything passed or
    // was skipped.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_webplatform.moc"
