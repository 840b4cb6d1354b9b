// What the stand-in does beyond the reference rows, in jsdom: the shell's signatures, cookies
// through document.cookie, the record of calls, the relay's sandbox, balloons, sub windows,
// sjs with ciphers of the shell's own encoder, and finishRequest's text.
// Usage: node behaviour.js EXPORT.json STANDIN.js
'use strict';
const fs = require('fs');
const zlib = require('zlib');
const { JSDOM, VirtualConsole } = require('jsdom');

const [exportPath, standinPath] = process.argv.slice(2);
const exported = JSON.parse(fs.readFileSync(exportPath, 'utf8'));
const source = fs.readFileSync(standinPath, 'utf8');

function page() {
    const dom = new JSDOM('<!doctype html><title>ops</title><body></body>',
                          { url: 'http://127.0.0.1:8765/ops/index.html', runScripts: 'outside-only',
                            virtualConsole: new VirtualConsole() });
    dom.window.eval(source);
    const opened = [];
    const lines = [];
    const standin = dom.window.ZelStandin.install({
        window: dom.window, innerSalt: 'abc', outerSalt: 'abcdefghijkl',
        scriptKey: '578437695752307201', boxes: false, log: (l) => lines.push(l), warn: () => {},
        open: (url, features) => {
            const sub = { url, features, closed: false, close() { this.closed = true; } };
            opened.push(sub);
            return sub;
        }
    });
    return { window: dom.window, zel: dom.window.zel, standin, opened, lines };
}

function same(what, got, wanted) {
    if (JSON.stringify(got) !== JSON.stringify(wanted))
        throw new Error(what + ': got ' + JSON.stringify(got) + ', wanted '
                        + JSON.stringify(wanted));
}

const cases = {
    'mi-equals-the-shells-signature'() {
        const { zel } = page();
        for (const s of exported.signatures)
            same('mi of ' + JSON.stringify(s.units), zel.mi(String.fromCharCode(...s.units)), s.mi);
    },
    'setcookie-reaches-document-cookie'() {
        const { window, zel } = page();
        same('stored', zel.setcookie(window.location.href, 'sid=abc; Path=/'), true);
        same('document.cookie', window.document.cookie, 'sid=abc');
        same('getcookie', zel.getcookie(window.location.href, 'sid'), 'abc');
    },
    'document-cookie-write-reaches-getcookie'() {
        const { window, zel } = page();
        window.document.cookie = 'lang=zh; Path=/';
        same('getcookie', zel.getcookie(window.location.href, 'lang'), 'zh');
    },
    'deletecookie-removes-from-document-cookie'() {
        const { window, zel } = page();
        zel.setcookie(window.location.href, 'a=1; Path=/ops\nb=2; Path=/');
        same('removed', zel.deletecookie(window.location.href, 'a'), true);
        same('left', window.document.cookie, 'b=2');
        same('cleared', zel.deletecookie('', ''), false);
        same('none left', window.document.cookie, '');
    },
    'expired-setcookie-removes-and-returns-false'() {
        const { window, zel } = page();
        zel.setcookie(window.location.href, 'sid=1; Path=/');
        same('result', zel.setcookie(window.location.href, 'sid=; Max-Age=0; Path=/'), false);
        same('document.cookie', window.document.cookie, '');
    },
    'calls-are-recorded-and-reset-forgets-them'() {
        const { zel, standin } = page();
        zel.getmsg('t');
        try { zel.mi(); } catch (e) { }
        same('calls', standin.calls.map((c) => [c.member, c.args, 'error' in c]),
             [['getmsg', ['t'], false], ['mi', [], true]]);
        standin.reset();
        same('after reset', [standin.calls.length, zel.windowTitle], [0, 'Ostrelle v1.0']);
    },
    'relay-keeps-its-names-from-call-to-call'() {
        const { window, zel } = page();
        zel.eval('var n = 40; function twice(x) { return 2 * x; }');
        zel.eval("n = twice(n + 1); app.js('window.shown = ' + n)");
        same('shown in the page', window.shown, 82);
    },
    'relay-cannot-reach-the-page'() {
        const { window, zel } = page();
        zel.eval("app.js('window.seen = \"' + typeof document + typeof window"
                 + " + typeof fetch + '\"')");
        same('seen', window.seen, 'undefinedundefinedundefined');
    },
    'relay-error-shows-the-box-text'() {
        const { zel, lines } = page();
        zel.eval('var ok = 1;\nnosuch();');
        same('box', lines, ['[box] Ostrelle: :2: ReferenceError: nosuch is not defined']);
    },
    'balloon-is-a-console-line-and-its-click-runs-the-callback'() {
        const { window, zel, standin, lines } = page();
        zel.tp_show('新消息', '3 条', 'window.clicked = 1');
        same('line', lines, ['[balloon] 新消息: 3 条']);
        standin.clickBalloon();
        same('callback ran', window.clicked, 1);
    },
    'newview-opens-a-window-and-closeSubWnd-tells-the-page'() {
        const { window, zel, opened } = page();
        window.eval('var closed = 0; function closeSubWnd() { ++closed; }');
        zel.newview('detail.html?id=7', 300, 200, 10, 20);
        same('opened', opened.map((o) => [o.url, o.features]),
             [['http://127.0.0.1:8765/ops/detail.html?id=7',
               'width=300,height=200,left=10,top=20']]);
        zel.closeSubWnd();
        same('closed', [opened[0].closed, window.closed], [true, 1]);
    },
    'closeSubWnd2-hides-without-telling-the-page'() {
        const { window, zel, opened } = page();
        window.eval('var closed = 0; function closeSubWnd() { ++closed; }');
        zel.newview2('detail.html');
        zel.closeSubWnd2();
        same('window gone, page not told', [opened[0].closed, window.closed], [true, 0]);
    },
    'sjs-decrypts-the-worked-example'() {
        const { zel, lines } = page();
        zel.sjs('AwJb90U7WzEYfwt9Dn8OIABgCC0HOA==');
        zel.diaoyongjs();
        same('ran', lines, ['"hi"']);
        zel.sjs('not a cipher');
        zel.diaoyongjs();
        same('box, then the kept script again', lines,
             ['"hi"', '[box] Ostrelle: 注入js出错，请尝试重新刷新页面', '"hi"']);
    },
    'sjs-decrypts-every-form-the-shells-encoder-writes'() {
        for (const { key, cipher } of exported.ciphers) {
            const { window, lines } = page();
            const standin = window.ZelStandin.install({
                window, scriptKey: key, boxes: false, log: (l) => lines.push(l),
                inflate: (bytes) => zlib.inflateSync(Buffer.from(bytes))
            });
            standin.zel.sjs(cipher);
            standin.zel.diaoyongjs();
            same('ran ' + cipher, lines, ['"中文 1"']);
        }
        // Compressed, CRC-16 and SHA-1 forms are among them.
        const flags = exported.ciphers.map((c) => Buffer.from(c.cipher, 'base64')[1]);
        same('flags seen', [0x01, 0x02, 0x04].map((f) => flags.some((g) => g & f)),
             [true, true, true]);
    },
    'finishRequest-gets-the-shells-text'() {
        const { window, standin } = page();
        window.eval('var got = []; function finishRequest(u) { got.push(u); }');
        const table = [['/a?q=%22x%22&p=%5C', '/a?q="x"&p=\\'],
                       ['/a%2Fb?q=%23%26%3D', '/a/b?q=#&='],
                       ['/a?q=a%0D%0Ab', '/a?q=a\r\nb'], ['/a?q=%2541', '/a?q=%41'],
                       ['/a?q=a+b%2Bc%20d', '/a?q=a+b+c d'], ['/中文?q=%E6%96%87', '/中文?q=文'],
                       ['/s?k=%B0%A1', '/s?k=%B0%A1']];
        table.forEach(([sent]) => standin.reportRequest(sent));
        same('received', window.got, table.map(([, text]) => text));
    },
};

let failed = 0;
for (const [name, run] of Object.entries(cases)) {
    try {
        run();
        console.log('PASS: ' + name);
    } catch (e) {
        ++failed;
        console.log('FAIL: ' + name + '\n    ' + e.message);
    }
}
process.exit(failed ? 1 : 0);
