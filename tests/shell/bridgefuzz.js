// The page side of tst_bridgefuzz: calls every member of `zel` with random arguments. The
// test drives it batch by batch; each batch draws from its own generator, seeded from the run's
// seed and the batch number, so a seed replays the same calls whatever reloaded the page.
var fuzz = (function () {
    'use strict';

    // Members left alone, each for a reason the test documents (tst_bridgefuzz.cpp).
    var skipped = { 'quit()': true, 'quit': true };

    // Marsaglia's xorshift: plenty for picking calls, and the same in every engine.
    function generator(seed) {
        var x = (seed >>> 0) || 0x9E3779B9;
        var next = function () {
            x ^= x << 13;
            x ^= x >>> 17;
            x ^= x << 5;
            x >>>= 0;
            return x / 4294967296;
        };
        for (var i = 0; i < 16; ++i) // close seeds part ways
            next();
        return next;
    }

    var huge = null; // made once: building them per call would be the slowest part
    function hugeStrings() {
        if (!huge) {
            // Twenty million characters ended the program through a window title; the
            // others are a million and a surrogate pair across the cut at 4096.
            huge = ['\u6807'.repeat(20000000), 'x'.repeat(1000000),
                    'a'.repeat(4095) + '\ud83d\ude00' + 'b'.repeat(100)];
        }
        return huge;
    }

    // Every member the page sees on zel but the skipped ones: methods by their signatures
    // (each overload and each form that defaults make), then properties.
    function enumerate() {
        var names = [];
        for (var key in zel) {
            if (!skipped[key])
                names.push(key);
        }
        return names;
    }

    var methods = null;
    var properties = [];
    // `without`: further names to leave out, with or without their argument list.
    function sort(without) {
        methods = [];
        properties = [];
        enumerate().forEach(function (key) {
            if (without.indexOf(key.split('(')[0]) >= 0 || without.indexOf(key) >= 0)
                return;
            var value;
            try { value = zel[key]; } catch (e) { return; }
            (typeof value === 'function' ? methods : properties).push(key);
        });
    }

    function value(r, paths) {
        var pick = function (list) { return list[Math.floor(r() * list.length)]; };
        switch (Math.floor(r() * 12)) {
        case 0: return pick([null, undefined, NaN, Infinity, -Infinity, -0]);
        case 1: return pick([0, 1, -1, 2, 487, 100000, -100000, 2147483647, -2147483648,
                             4294967295, 4294967296, 9007199254740992, -9007199254740992,
                             1e308, 5e-324]);
        case 2: return Math.floor((r() - 0.5) * Math.pow(2, Math.floor(r() * 60)));
        case 3: return r() < 0.5;
        case 4: return pick(['', ' ', '\u0000', 'a\u0000b', '\ud800', '\udc00x', '\ufffe',
                             '\u202e', '%00', '%', '\\', '"', "'", '\n', 'null', 'undefined',
                             'app.js(', 'app.js(1,', '\u6807\u9898', ':', '::', '//']);
        case 5: // the longest one more rarely: each call copies it several times
            var h = hugeStrings();
            return r() < 0.05 ? h[0] : h[1 + Math.floor(r() * 2)];
        case 6: return pick(['about:blank', 'data:text/html,<b>x</b>', '/sub', 'sub',
                             '../x?y#z', 'javascript:void(0)', 'http://fuzz.invalid/',
                             'https://fuzz.invalid:0/', 'file:///nonexistent/x',
                             'mailto:a@fuzz.invalid', 'ftp://fuzz.invalid/', 'http://[::1',
                             'http://127.0.0.1:1/', location.href, location.href + '#h']);
        case 7: return pick(paths.concat([':/res/zelvarion.ico', ':/res/refresh.ico',
                                          ':/res/none', '/dev/zero', '/', '.', '']));
        case 8: return pick(['http', 'https', 'file', 'data', 'zelfuzz', 'HTTP', 'a b',
                             'x'.repeat(300)]);
        case 9: // random characters, surrogates and controls included
            var n = Math.floor(r() * 64), s = '';
            for (var i = 0; i < n; ++i)
                s += String.fromCharCode(Math.floor(r() * 0x10000));
            return s;
        case 10: return pick([{}, { a: 1 }, [], [1, 'a', null], [[[]]], function () { return 1; },
                              new Date(0), /re/g, zel, window, document, { length: -1 },
                              { toString: function () { return 'obj'; } }]);
        default: return String(Math.floor(r() * 1000));
        }
    }

    function describe(v) {
        if (typeof v === 'string')
            return v.length > 40 ? 'string(' + v.length + ')' : JSON.stringify(v);
        if (typeof v === 'function')
            return 'function';
        if (v === zel)
            return 'zel';
        if (v === window || v === document)
            return v === window ? 'window' : 'document';
        try { return String(v); } catch (e) { return typeof v; }
    }

    var last = '';
    function run(seed, batch, count, paths, trace, without) {
        var r = generator((seed ^ Math.imul(batch + 1, 0x9E3779B9)) >>> 0);
        if (!methods)
            sort(without);
        // Held for the whole batch: a call may replace the document (and its zel) under it,
        // and the rest of the batch still makes the calls the seed gives.
        var bridge = zel;
        var thrown = 0;
        for (var i = 0; i < count; ++i) {
            var useProperty = properties.length && r() < 0.15;
            var name = useProperty ? properties[Math.floor(r() * properties.length)]
                                   : methods[Math.floor(r() * methods.length)];
            var args = [];
            var argc = Math.floor(r() * 7);
            for (var k = 0; k < (useProperty ? 1 : argc); ++k)
                args.push(value(r, paths));
            last = batch + '/' + i + ' ' + name + (useProperty ? ' = ' : '(')
                + args.map(describe).join(', ') + (useProperty ? '' : ')');
            try {
                if (trace)
                    bridge.output(last);
            } catch (e) {
            }
            try {
                if (useProperty)
                    bridge[name] = args[0];
                else
                    bridge[name].apply(bridge, args);
            } catch (e) {
                ++thrown;
            }
        }
        return thrown; // calls that the bridge refused with a script error
    }

    return {
        enumerate: enumerate,
        run: run,
        last: function () { return last; },
        ping: function () { return 'pong'; }
    };
})();
