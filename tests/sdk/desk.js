// The demo's event desk (demo/ops/) in jsdom against the demo's own service on 127.0.0.1, with
// the stand-in for zel: what a service developer's test of a real page looks like, and proof
// that the stand-in's signature passes the service's check.
// Usage: node desk.js STANDIN.js DESK_URL    (salts in ZEL_INNER_SALT and ZEL_OUTER_SALT)
'use strict';
const fs = require('fs');
const { JSDOM, VirtualConsole } = require('jsdom');

const [standinPath, deskUrl] = process.argv.slice(2);
const source = fs.readFileSync(standinPath, 'utf8');

function until(what, test, seconds) {
    const end = Date.now() + seconds * 1000;
    return new Promise((resolve, reject) => {
        (function poll() {
            const value = test();
            if (value)
                return resolve(value);
            if (Date.now() > end)
                return reject(new Error('timed out waiting for ' + what));
            setTimeout(poll, 50);
        })();
    });
}

async function main() {
    let standin;
    const console = new VirtualConsole();
    console.on('jsdomError', (e) => {
        if (!/^Not implemented/.test(e.message))
            process.stderr.write('jsdom: ' + e.message + '\n');
    });
    const dom = await JSDOM.fromURL(deskUrl, {
        runScripts: 'dangerously', resources: 'usable', virtualConsole: console,
        pretendToBeVisual: true,
        beforeParse(window) {
            window.eval(source);
            standin = window.ZelStandin.install({ window, boxes: false, log: () => {},
                                                  innerSalt: process.env.ZEL_INNER_SALT,
                                                  outerSalt: process.env.ZEL_OUTER_SALT });
        }
    });
    const { window } = dom;
    const $ = (id) => window.document.getElementById(id);
    const results = [];
    async function check(name, run) {
        try {
            await run();
            results.push(true);
            process.stdout.write('PASS: ' + name + '\n');
        } catch (e) {
            results.push(false);
            process.stdout.write('FAIL: ' + name + '\n    ' + e.message + '\n');
        }
    }
    await check('the desk asks to sign in', () =>
        until('the sign-in form', () => $('signIn').className === '', 10));
    await check('sign-in shows the event list', async () => {
        window.document.querySelector('[data-action=signIn]').click();
        const rows = () => window.document.querySelectorAll('#events tbody tr').length;
        await until('the list', () => rows() === 6, 10);
    });
    await check('the approval the stand-in signs passes the service\'s check', async () => {
        window.document.querySelector('#events tbody tr[data-id="3"] td').click();
        window.document.querySelector('[data-action=approve]').click();
        await until('the answer',
                    () => /服务器验证了签名 [0-9a-f]{32}/.test($('status').textContent), 10);
        const signed = standin.calls.filter((c) => c.member === 'mi');
        if (signed.length !== 1 || !/^id=3&/.test(signed[0].args[0]))
            throw new Error('mi calls: ' + JSON.stringify(signed));
    });
    await check('an unsigned approval is refused', async () => {
        window.document.querySelector('[data-action=approveUnsigned]').click();
        await until('the refusal', () => /HTTP 403/.test($('status').textContent), 10);
    });
    await check('news become a balloon whose click marks the item', async () => {
        window.document.querySelector('[data-action=news]').click();
        const balloon = await until('a balloon', () => standin.balloons.find((b) =>
            /测试消息/.test(b.message)), 10);
        standin.clickBalloon();
        const id = /showNews\((\d+)\)/.exec(balloon.callback)[1];
        if ($('news-' + id).className !== 'fresh')
            throw new Error('the item was not marked: ' + balloon.callback);
    });
    await check('the detail opens as a sub window beside the list', () => {
        window.document.querySelector('[data-action=detail]').click();
        const sub = standin.subWindows[standin.subWindows.length - 1];
        if (!sub || !/\/ops\/detail\.html\?id=3$/.test(sub.url) || sub.width !== 520)
            throw new Error('sub windows: ' + JSON.stringify(standin.subWindows));
    });
    await check('the tray tooltip counts what waits for approval', () => {
        if (!/项待审批$/.test(standin.tooltip))
            throw new Error('tooltip ' + JSON.stringify(standin.tooltip));
    });
    window.close();
    process.exit(results.every(Boolean) ? 0 : 1);
}

main().catch((e) => {
    process.stdout.write('FAIL: ' + e.stack + '\n');
    process.exit(1);
});
