// The bridge reference rows, exported from the shell's tests, against the stand-in in jsdom.
// Usage: node reference.js ROWS.json STANDIN.js PAGE
'use strict';
const fs = require('fs');
const { JSDOM, VirtualConsole } = require('jsdom');

const [rowsPath, standinPath, page] = process.argv.slice(2);
const rows = JSON.parse(fs.readFileSync(rowsPath, 'utf8')).rows;
const source = fs.readFileSync(standinPath, 'utf8');

const quiet = new VirtualConsole();
// jsdom has no window.open and no navigation; the stand-in's calls of them are what it records.
quiet.on('jsdomError', (e) => {
    if (!/^Not implemented: (window\.open|navigation)/.test(e.message))
        console.error('jsdom: ' + e.message);
});
const dom = new JSDOM('<!doctype html><title>table</title><body></body>',
                      { url: page, runScripts: 'outside-only', virtualConsole: quiet });
const window = dom.window;
window.eval(source);

let failed = 0;
for (const row of rows) {
    const warnings = [];
    window.ZelStandin.install({ window, innerSalt: 'abc', outerSalt: 'abcdefghijkl',
                                boxes: false, log: () => {}, warn: (w) => warnings.push(w) });
    let outcome;
    try {
        outcome = window.eval(row.script);
    } catch (e) {
        outcome = 'escaped ' + e;
    }
    const wanted = row.warning ? [row.warning] : [];
    const problems = [];
    if (outcome !== row.expected)
        problems.push('got ' + JSON.stringify(outcome) + ', the shell gives '
                      + JSON.stringify(row.expected));
    if (JSON.stringify(warnings) !== JSON.stringify(wanted))
        problems.push('warnings ' + JSON.stringify(warnings) + ', the shell gives '
                      + JSON.stringify(wanted));
    if (problems.length)
        ++failed;
    console.log((problems.length ? 'FAIL: ' : 'PASS: ') + row.name
                + (problems.length ? '\n    ' + problems.join('\n    ') : ''));
}
window.ZelStandin.uninstall();
console.log(rows.length - failed + ' of ' + rows.length
            + ' reference rows as the shell gives them');
process.exit(failed ? 1 : 0);
