/*
 * A stand-in for the Ostrelle shell's bridge object `zel`, for developing and unit-testing a
 * service page in an ordinary browser or in a test runner with jsdom. It answers every method
 * with the shell's results, conversions and errors (those of the QtWebKit build, the reference),
 * and does what the shell would with what a browser has: cookies through document.cookie, sub
 * windows through window.open, balloons as console lines or Notifications, the relay in a
 * sandboxed Function, finishRequest from a PerformanceObserver. Every call is recorded.
 *
 * Plain script:   <script src="zel-standin.js"></script>
 *                 <script>ZelStandin.install({ innerSalt: '…', outerSalt: '…' });</script>
 * ES module:      import ZelStandin from './zel-standin.mjs';
 * CommonJS:       const ZelStandin = require('./zel-standin.js');
 *
 * Types: docs/zel.d.ts (the `zel` it installs), zel-standin.d.ts (this module). What it cannot
 * do as the shell does is listed in docs/bridge.md, "The stand-in".
 */
(function (root, factory) {
    'use strict';
    var api = factory();
    if (typeof module === 'object' && module && module.exports)
        module.exports = api;
    if (root)
        root.ZelStandin = api;
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
    'use strict';

    var TEXT_LIMIT = 4096;
    var ADDRESS_LIMIT = 2097152;
    var FAIL = {};

    // ---- MD5 (RFC 1321) over an array of bytes

    var md5Shift = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];
    var md5Table = [];
    for (var t = 0; t < 64; ++t)
        md5Table.push(Math.floor(Math.abs(Math.sin(t + 1)) * 4294967296) | 0);

    function md5Hex(bytes) {
        var length = bytes.length;
        var padded = bytes.slice();
        padded.push(0x80);
        while (padded.length % 64 !== 56)
            padded.push(0);
        var bits = length * 8;
        for (var i = 0; i < 8; ++i) {
            padded.push(bits & 0xff);
            bits = Math.floor(bits / 256);
        }
        var h = [0x67452301, 0xefcdab89 | 0, 0x98badcfe | 0, 0x10325476];
        for (var block = 0; block < padded.length; block += 64) {
            var w = [];
            for (var j = 0; j < 16; ++j) {
                var o = block + 4 * j;
                w.push(padded[o] | (padded[o + 1] << 8) | (padded[o + 2] << 16)
                       | (padded[o + 3] << 24));
            }
            var a = h[0], b = h[1], c = h[2], d = h[3];
            for (var k = 0; k < 64; ++k) {
                var f, g, round = k >> 4;
                if (round === 0) {
                    f = (b & c) | (~b & d);
                    g = k;
                } else if (round === 1) {
                    f = (d & b) | (~d & c);
                    g = (5 * k + 1) % 16;
                } else if (round === 2) {
                    f = b ^ c ^ d;
                    g = (3 * k + 5) % 16;
                } else {
                    f = c ^ (b | ~d);
                    g = (7 * k) % 16;
                }
                var sum = (a + f + md5Table[k] + w[g]) | 0;
                var s = md5Shift[round * 4 + (k % 4)];
                a = d;
                d = c;
                c = b;
                b = (b + ((sum << s) | (sum >>> (32 - s)))) | 0;
            }
            h[0] = (h[0] + a) | 0;
            h[1] = (h[1] + b) | 0;
            h[2] = (h[2] + c) | 0;
            h[3] = (h[3] + d) | 0;
        }
        var hex = '';
        for (var n = 0; n < 4; ++n) {
            for (var byteIndex = 0; byteIndex < 4; ++byteIndex) {
                var byte = (h[n] >>> (8 * byteIndex)) & 0xff;
                hex += (byte < 16 ? '0' : '') + byte.toString(16);
            }
        }
        return hex;
    }

    // The shell hashes the bytes of its locale encoding; under a UTF-8 locale a lone surrogate
    // becomes '?', as Qt's encoder writes it.
    function utf8Bytes(text) {
        var bytes = [];
        for (var i = 0; i < text.length; ++i) {
            var c = text.charCodeAt(i);
            if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
                var low = text.charCodeAt(i + 1);
                if (low >= 0xdc00 && low <= 0xdfff) {
                    c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                    ++i;
                }
            }
            if (c >= 0xd800 && c <= 0xdfff)
                bytes.push(0x3f);
            else if (c < 0x80)
                bytes.push(c);
            else if (c < 0x800)
                bytes.push(0xc0 | (c >> 6), 0x80 | (c & 63));
            else if (c < 0x10000)
                bytes.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
            else
                bytes.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63),
                           0x80 | (c & 63));
        }
        return bytes;
    }

    function latin1Bytes(text) {
        var bytes = [];
        for (var i = 0; i < text.length; ++i) {
            var c = text.charCodeAt(i);
            bytes.push(c < 256 ? c : 0x3f);
        }
        return bytes;
    }

    // ---- The cipher of sjs (docs/cipher.md)

    function base64Bytes(text) {
        var alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
        var bytes = [], buffer = 0, bits = 0;
        for (var i = 0; i < text.length; ++i) {
            var v = alphabet.indexOf(text.charAt(i));
            if (v < 0)
                continue;
            buffer = (buffer << 6) | v;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes.push((buffer >> bits) & 0xff);
            }
        }
        return bytes;
    }

    // The key's eight bytes, least significant first, from its decimal text.
    function keyBytes(decimal) {
        var digits = String(decimal).trim();
        if (!/^[0-9]{1,20}$/.test(digits))
            return null;
        var bytes = [];
        for (var n = 0; n < 8; ++n) {
            var rest = '', carry = 0;
            for (var i = 0; i < digits.length; ++i) {
                var v = carry * 10 + (digits.charCodeAt(i) - 48);
                var q = Math.floor(v / 256);
                carry = v % 256;
                if (rest || q)
                    rest += String(q);
            }
            bytes.push(carry);
            digits = rest || '0';
        }
        return digits === '0' ? bytes : null;
    }

    function crc16(bytes) {
        var crc = 0xffff;
        for (var i = 0; i < bytes.length; ++i) {
            crc ^= bytes[i];
            for (var b = 0; b < 8; ++b)
                crc = (crc & 1) ? (crc >>> 1) ^ 0x8408 : crc >>> 1;
        }
        return ~crc & 0xffff;
    }

    function sha1(bytes) {
        var padded = bytes.slice();
        padded.push(0x80);
        while (padded.length % 64 !== 56)
            padded.push(0);
        var bits = bytes.length * 8;
        var tail = [];
        for (var i = 0; i < 8; ++i) {
            tail.unshift(bits & 0xff);
            bits = Math.floor(bits / 256);
        }
        padded = padded.concat(tail);
        var h = [0x67452301, 0xefcdab89 | 0, 0x98badcfe | 0, 0x10325476, 0xc3d2e1f0 | 0];
        for (var block = 0; block < padded.length; block += 64) {
            var w = [];
            for (var j = 0; j < 80; ++j) {
                if (j < 16) {
                    var o = block + 4 * j;
                    w.push((padded[o] << 24) | (padded[o + 1] << 16) | (padded[o + 2] << 8)
                           | padded[o + 3]);
                } else {
                    var x = w[j - 3] ^ w[j - 8] ^ w[j - 14] ^ w[j - 16];
                    w.push((x << 1) | (x >>> 31));
                }
            }
            var a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
            for (var k = 0; k < 80; ++k) {
                var f, kk;
                if (k < 20) {
                    f = (b & c) | (~b & d);
                    kk = 0x5a827999;
                } else if (k < 40) {
                    f = b ^ c ^ d;
                    kk = 0x6ed9eba1;
                } else if (k < 60) {
                    f = (b & c) | (b & d) | (c & d);
                    kk = 0x8f1bbcdc | 0;
                } else {
                    f = b ^ c ^ d;
                    kk = 0xca62c1d6 | 0;
                }
                var temp = (((a << 5) | (a >>> 27)) + f + e + kk + w[k]) | 0;
                e = d;
                d = c;
                c = (b << 30) | (b >>> 2);
                b = a;
                a = temp;
            }
            h[0] = (h[0] + a) | 0;
            h[1] = (h[1] + b) | 0;
            h[2] = (h[2] + c) | 0;
            h[3] = (h[3] + d) | 0;
            h[4] = (h[4] + e) | 0;
        }
        var out = [];
        for (var n = 0; n < 5; ++n)
            out.push((h[n] >>> 24) & 0xff, (h[n] >>> 16) & 0xff, (h[n] >>> 8) & 0xff, h[n] & 0xff);
        return out;
    }

    function utf8Text(bytes) {
        var text = '';
        for (var i = 0; i < bytes.length; ++i)
            text += '%' + (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
        try {
            return decodeURIComponent(text);
        } catch (e) {
            return null;
        }
    }

    // The script's text, or null where the shell shows its box.
    function decryptScript(cipher, key, inflate) {
        if (!key)
            return null;
        var data = base64Bytes(cipher);
        if (data.length < 3 || data[0] !== 0x03)
            return null;
        var flags = data[1];
        var plain = [], previous = 0;
        for (var i = 2; i < data.length; ++i) {
            plain.push(data[i] ^ previous ^ key[(i - 2) % 8]);
            previous = data[i];
        }
        var payload = plain.slice(1);
        if (flags & 0x02) {
            if (payload.length < 2)
                return null;
            var crc = (payload[0] << 8) | payload[1];
            payload = payload.slice(2);
            if (crc16(payload) !== crc)
                return null;
        } else if (flags & 0x04) {
            if (payload.length < 20)
                return null;
            var digest = payload.slice(0, 20);
            payload = payload.slice(20);
            if (sha1(payload).join() !== digest.join())
                return null;
        }
        if (flags & 0x01) {
            if (typeof inflate !== 'function' || payload.length < 4)
                return '';
            try {
                payload = Array.prototype.slice.call(inflate(payload.slice(4)));
            } catch (e) {
                return '';
            }
        }
        var script = utf8Text(payload);
        return script === null ? '' : script;
    }

    // ---- Texts

    function cut(text) {
        if (text.length <= TEXT_LIMIT)
            return text;
        var end = TEXT_LIMIT;
        var last = text.charCodeAt(end - 1);
        if (last >= 0xd800 && last <= 0xdbff)
            --end;
        return text.slice(0, end);
    }

    // finishRequest's text: percent-encoded UTF-8 decoded in one pass, other bytes kept as sent.
    function decodeAddress(address) {
        return address.replace(/(?:%[0-9a-fA-F]{2})+/g, function (run) {
            var bytes = [];
            for (var i = 0; i < run.length; i += 3)
                bytes.push(parseInt(run.substr(i + 1, 2), 16));
            var out = '';
            var i2 = 0;
            while (i2 < bytes.length) {
                var b = bytes[i2], need = b < 0x80 ? 0 : b >= 0xc2 && b <= 0xdf ? 1
                        : b >= 0xe0 && b <= 0xef ? 2 : b >= 0xf0 && b <= 0xf4 ? 3 : -1;
                var piece = need >= 0 ? utf8Text(bytes.slice(i2, i2 + need + 1)) : null;
                if (piece !== null && i2 + need < bytes.length) {
                    out += piece;
                    i2 += need + 1;
                } else {
                    out += run.substr(3 * i2, 3);
                    ++i2;
                }
            }
            return out;
        });
    }

    // ---- Conversions, as QtWebKit's bridge makes them

    function isNaNValue(v) {
        return typeof v === 'number' && v !== v;
    }

    function numberOf(v) {
        try {
            return Number(v);
        } catch (e) {
            return NaN;
        }
    }

    function rounded(n) {
        return n < 0 ? -Math.floor(-n + 0.5) : Math.floor(n + 0.5);
    }

    function wrapped(n, bits, signed) {
        var range = Math.pow(2, bits);
        n %= range;
        if (n < 0)
            n += range;
        return signed && n >= range / 2 ? n - range : n;
    }

    var convert = {
        QString: function (v) {
            return v === null || v === undefined ? '' : String(v);
        },
        QUrl: function (v) {
            return v === null || v === undefined ? '' : String(v);
        },
        int: function (v, property) {
            if (!property && (v === null || v === undefined || isNaNValue(v)))
                return FAIL;
            var n = v === null || v === undefined ? 0 : numberOf(v);
            return isFinite(n) ? wrapped(rounded(n), 32, true) : 0;
        },
        qulonglong: function (v) {
            if (v === null || v === undefined || isNaNValue(v))
                return FAIL;
            var n = numberOf(v);
            return isFinite(n) ? wrapped(rounded(n), 64, false) : 0;
        },
        double: function (v) {
            var n = v === null || v === undefined ? 0 : numberOf(v);
            return n === n ? n : 0;
        },
        bool: function (v, property) {
            if (!property && (v === null || v === undefined || isNaNValue(v)))
                return FAIL;
            return !!v;
        }
    };

    // ---- The members page script sees: the main window's slots, signals, invokables and
    // properties, as QtWebKit lists them (the forms a default argument makes follow the full one)

    var METHODS = [
        'destroyed(QObject*)', 'destroyed()', 'objectNameChanged(QString)', 'deleteLater()',
        'windowTitleChanged(QString)', 'windowIconChanged(QIcon)',
        'windowIconTextChanged(QString)', 'customContextMenuRequested(QPoint)',
        'setEnabled(bool)', 'setDisabled(bool)', 'setWindowModified(bool)',
        'setWindowTitle(QString)', 'setStyleSheet(QString)', 'setFocus()', 'update()',
        'repaint()', 'setVisible(bool)', 'setHidden(bool)', 'show()', 'hide()',
        'showMinimized()', 'showMaximized()', 'showFullScreen()', 'showNormal()', 'close()',
        'raise()', 'lower()', 'updateMicroFocus()', 'grab(QRect)', 'grab()', 'loadStarted()',
        'loadProgress(int)', 'loadFinished(bool)', 'titleChanged(QString)',
        'statusBarMessage(QString)', 'linkClicked(QUrl)', 'selectionChanged()', 'iconChanged()',
        'urlChanged(QUrl)', 'stop()', 'back()', 'forward()', 'reload()', 'print(QPrinter*)',
        'eval(QString)', 'mi(QString)', 'loadmainPage()', 'output(QString)', 'openurl(QString)',
        'getcookie(QString,QString)', 'setcookie(QString,QString)',
        'deletecookie(QString,QString)', 'deletecookie(QString)', 'setagent(QString)',
        'switchlocal(QString,bool)', 'showtip(QString,QString)', 'copy()', 'paste()',
        'closeSubWnd()', 'newview(QString,int,int,int,int)', 'newview(QString,int,int,int)',
        'newview(QString,int,int)', 'newview(QString,int)', 'newview(QString)', 'closeSubWnd2()',
        'newview2(QString,int,int,int,int)', 'newview2(QString,int,int,int)',
        'newview2(QString,int,int)', 'newview2(QString,int)', 'newview2(QString)',
        'js(qulonglong,QString)', 'tp_set(QString)', 'tp_show(QString,QString,QString)',
        'tp_show(QString,QString)', 'quit()', 'seticon(QString)',
        'handleNetworkData(QNetworkReply*)', 'getmsg(QString)', 'addJavaScriptObject()',
        'sjs(QString)', 'diaoyongjs()'
    ];
    var SIGNALS = ['destroyed', 'objectNameChanged', 'windowTitleChanged', 'windowIconChanged',
                   'windowIconTextChanged', 'customContextMenuRequested', 'loadStarted',
                   'loadProgress', 'loadFinished', 'titleChanged', 'statusBarMessage',
                   'linkClicked', 'selectionChanged', 'iconChanged', 'urlChanged'];
    var DEFAULTS = {
        deletecookie: [''],
        newview: [487, 377, -1, -1],
        newview2: [487, 377, -1, -1],
        tp_show: ['']
    };

    // name: [type, initial value, writable]. Types the bridge does not carry read as '' or null.
    var PROPERTIES = {
        objectName: ['QString', '', true], modal: ['bool', false, false],
        windowModality: ['int', 0, true], enabled: ['bool', true, true],
        geometry: ['', '', false], frameGeometry: ['', '', false],
        normalGeometry: ['', '', false], x: ['int', 0, false], y: ['int', 0, false],
        pos: ['', null, false], frameSize: ['', '', false], size: ['', '', false],
        width: ['int', 1024, false], height: ['int', 768, false], rect: ['', '', false],
        childrenRect: ['', null, false], childrenRegion: ['', null, false],
        sizePolicy: ['', '', false], minimumSize: ['', null, false],
        maximumSize: ['', '', false], minimumWidth: ['int', 0, true],
        minimumHeight: ['int', 0, true], maximumWidth: ['int', 16777215, true],
        maximumHeight: ['int', 16777215, true], sizeIncrement: ['', null, false],
        baseSize: ['', null, false], palette: ['', '', false], font: ['', '', false],
        cursor: ['', '', false], mouseTracking: ['bool', false, true],
        tabletTracking: ['bool', false, true], isActiveWindow: ['bool', true, false],
        focusPolicy: ['int', 0, true], focus: ['bool', false, false],
        contextMenuPolicy: ['int', 1, true], updatesEnabled: ['bool', true, true],
        visible: ['bool', true, true], minimized: ['bool', false, false],
        maximized: ['bool', false, false], fullScreen: ['bool', false, false],
        sizeHint: ['', '', false], minimumSizeHint: ['', '', false],
        acceptDrops: ['bool', false, true], windowTitle: ['QString', '', true],
        windowIcon: ['', '', false], windowIconText: ['QString', '', true],
        windowOpacity: ['double', 1, true], windowModified: ['bool', false, true],
        toolTip: ['QString', '', true], toolTipDuration: ['int', -1, true],
        statusTip: ['QString', '', true], whatsThis: ['QString', '', true],
        accessibleName: ['QString', '', true], accessibleDescription: ['QString', '', true],
        layoutDirection: ['int', 0, true], autoFillBackground: ['bool', false, true],
        styleSheet: ['QString', '', true], locale: ['', '', false],
        windowFilePath: ['QString', '', true], inputMethodHints: ['int', 0, true],
        title: ['page', '', false], url: ['page', '', false], icon: ['', null, false],
        selectedText: ['page', '', false], selectedHtml: ['page', '', false],
        hasSelection: ['page', false, false], modified: ['bool', false, false],
        textSizeMultiplier: ['double', 1, true], zoomFactor: ['double', 1, true],
        renderHints: ['int', 0, true]
    };
    var CUT_PROPERTIES = ['windowTitle', 'windowIconText', 'windowFilePath', 'toolTip'];

    function parseSignature(signature) {
        var open = signature.indexOf('(');
        var inner = signature.slice(open + 1, -1);
        return {
            name: signature.slice(0, open),
            signature: signature,
            types: inner ? inner.split(',') : []
        };
    }

    var FORMS = {};
    METHODS.forEach(function (signature) {
        var form = parseSignature(signature);
        (FORMS[form.name] = FORMS[form.name] || []).push(form);
    });
    // The window's own setWindowTitle hides QWidget's of the same form; both are offered.
    FORMS.setWindowTitle.push(FORMS.setWindowTitle[0]);

    function byLength(forms) {
        return forms.slice().sort(function (a, b) {
            return a.types.length - b.types.length;
        });
    }

    function candidates(forms) {
        return byLength(forms).map(function (f) {
            return f.signature;
        }).join('\n    ');
    }

    function BridgeError(message) {
        return new Error(message);
    }

    // Chooses the form and converts the arguments, or throws what QtWebKit throws.
    function resolve(label, forms, args) {
        var fitting = forms.filter(function (f) {
            return f.types.length <= args.length;
        });
        if (!fitting.length)
            throw BridgeError('too few arguments in call to ' + label + '(); candidates are\n    '
                              + candidates(forms));
        fitting = byLength(fitting).reverse();
        var chosen = [], unknown = null;
        for (var i = 0; i < fitting.length; ++i) {
            var form = fitting[i], values = [], exact = true, ok = true;
            for (var a = 0; a < form.types.length && ok; ++a) {
                var type = form.types[a];
                var conversion = convert[type];
                if (!conversion) {
                    unknown = unknown || type;
                    ok = false;
                    break;
                }
                var value = conversion(args[a]);
                if (value === FAIL)
                    ok = false;
                values.push(value);
                exact = exact && (type !== 'QString' || typeof args[a] === 'string');
            }
            if (!ok)
                continue;
            if (chosen.length && chosen[0].form.types.length !== form.types.length)
                break;
            chosen.push({ form: form, values: values, exact: exact });
        }
        if (chosen.length > 1) {
            var exactOnes = chosen.filter(function (c) {
                return c.exact;
            });
            if (!exactOnes.length)
                throw BridgeError('ambiguous call of overloaded function ' + label
                                  + '(); candidates were\n    ' + candidates(forms));
            chosen = exactOnes;
        }
        if (!chosen.length) {
            if (unknown)
                throw BridgeError('cannot call ' + label + '(): unknown type `' + unknown + "'");
            throw BridgeError('incompatible type of argument(s) in call to ' + label
                              + '(); candidates were\n    ' + candidates(forms));
        }
        var values2 = chosen[0].values.slice();
        var defaults = DEFAULTS[chosen[0].form.name] || [];
        var full = FORMS[chosen[0].form.name].reduce(function (n, f) {
            return Math.max(n, f.types.length);
        }, 0);
        while (values2.length < full)
            values2.push(defaults[values2.length - (full - defaults.length)]);
        return values2;
    }

    // ---- The stand-in

    function Standin(options) {
        this.options = options || {};
        this.window = this.options.window
                || (typeof window !== 'undefined' ? window : undefined);
        this.calls = [];
        this.warnings = [];
        this.log = [];
        this.balloons = [];
        this.subWindows = [];
        this.handle = 1;
        this.reset();
    }

    Standin.prototype.reset = function () {
        var w = this.window;
        this.calls.length = 0;
        this.warnings.length = 0;
        this.log.length = 0;
        this.balloons.length = 0;
        this.subWindows.forEach(function (sub) {
            if (sub.window && !sub.window.closed && sub.window.close)
                sub.window.close();
        });
        this.subWindows.length = 0;
        this.nextHandle = 2;
        this.tooltip = '';
        this.icon = '';
        this.agent = null;
        this.localSchemes = [];
        this.quitted = false;
        this.keptScript = '';
        this.relayGlobals = {};
        this.connections = {};
        this.foreignCookies = [];
        this.props = {};
        for (var name in PROPERTIES)
            this.props[name] = PROPERTIES[name][1];
        this.props.windowTitle = this.options.title !== undefined ? String(this.options.title)
                                                                  : 'Ostrelle v1.0';
        this.secrets = {
            inner: this.options.innerSalt === undefined ? '' : String(this.options.innerSalt),
            outer: this.options.outerSalt === undefined ? '' : String(this.options.outerSalt),
            key: this.options.scriptKey === undefined ? null : keyBytes(this.options.scriptKey)
        };
        if (w && this.savedAgent) {
            delete w.navigator.userAgent;
            this.savedAgent = null;
        }
        return this;
    };

    Standin.prototype.warn = function (text) {
        this.warnings.push(text);
        var sink = this.options.warn
                || (typeof console !== 'undefined' ? console.warn.bind(console) : null);
        if (sink)
            sink(text);
    };

    Standin.prototype.debug = function (text) {
        this.log.push(text);
        var sink = this.options.log
                || (typeof console !== 'undefined' ? console.log.bind(console) : null);
        if (sink)
            sink(text);
    };

    Standin.prototype.pageUrl = function () {
        return this.window ? String(this.window.location.href) : '';
    };

    Standin.prototype.resolveUrl = function (address) {
        try {
            return new URL(address, this.pageUrl()).href;
        } catch (e) {
            return address;
        }
    };

    Standin.prototype.runInPage = function (script) {
        var w = this.window;
        try {
            (0, w.eval)(script);
        } catch (e) {
            // An error of script the shell runs in the page is the page's uncaught error.
            if (w.setTimeout)
                w.setTimeout(function () {
                    throw e;
                }, 0);
        }
    };

    Standin.prototype.callPage = function (name) {
        var w = this.window;
        if (w && typeof w[name] === 'function') {
            try {
                w[name]();
            } catch (e) {
                if (w.setTimeout)
                    w.setTimeout(function () {
                        throw e;
                    }, 0);
            }
        }
    };

    Standin.prototype.sign = function (text) {
        var bytes = this.options.encoding === 'latin1' ? latin1Bytes : utf8Bytes;
        return md5Hex(bytes(md5Hex(bytes(text + this.secrets.inner)) + this.secrets.outer));
    };

    Standin.prototype.box = function (text) {
        var w = this.window;
        this.debug('[box] Ostrelle: ' + text);
        if (this.options.boxes !== false && w && typeof w.alert === 'function') {
            try {
                w.alert(cut(text));
            } catch (e) {
            }
        }
    };

    Standin.prototype.showBalloon = function (title, message, callback) {
        var balloon = { title: cut(title), message: cut(message), callback: callback };
        this.balloons.push(balloon);
        var w = this.window;
        var N = w && w.Notification;
        var self = this;
        if (this.options.notifications && N && N.permission === 'granted') {
            var shown = new N(balloon.title, { body: balloon.message });
            shown.onclick = function () {
                self.clickBalloon();
            };
        } else {
            this.debug('[balloon] ' + balloon.title + ': ' + balloon.message);
        }
    };

    // As a click on the last balloon: its callback runs in the page (a later one replaces it).
    Standin.prototype.clickBalloon = function () {
        var balloon = this.balloons[this.balloons.length - 1];
        if (!balloon)
            return false;
        if (balloon.callback)
            this.runInPage(balloon.callback);
        else if (this.window && this.window.focus)
            this.window.focus();
        return true;
    };

    // ---- Cookies: the page's own host through document.cookie, other hosts kept here

    function cookieHost(address) {
        try {
            return new URL(address).host.toLowerCase();
        } catch (e) {
            return '';
        }
    }

    function parseCookie(line) {
        var parts = line.split(';');
        var pair = parts[0];
        var eq = pair.indexOf('=');
        if (eq <= 0 && pair.trim() === '')
            return null;
        var cookie = {
            name: eq < 0 ? '' : pair.slice(0, eq).trim(),
            value: (eq < 0 ? pair : pair.slice(eq + 1)).trim(),
            attributes: parts.slice(1).map(function (p) {
                return p.trim();
            }),
            expired: false,
            path: null
        };
        cookie.attributes.forEach(function (attribute) {
            var lower = attribute.toLowerCase();
            if (/^max-age\s*=\s*-?\d+$/.test(lower) && parseInt(lower.split('=')[1], 10) <= 0)
                cookie.expired = true;
            if (lower.indexOf('expires=') === 0) {
                var when = Date.parse(attribute.slice(8));
                if (when === when && when < Date.now())
                    cookie.expired = true;
            }
            if (lower.indexOf('path=') === 0)
                cookie.path = attribute.slice(5).trim();
        });
        return cookie;
    }

    Standin.prototype.pageCookies = function () {
        var text = this.window && this.window.document ? this.window.document.cookie : '';
        return text ? text.split('; ').map(function (pair) {
            var eq = pair.indexOf('=');
            return eq < 0 ? { name: '', value: pair } : { name: pair.slice(0, eq),
                                                          value: pair.slice(eq + 1) };
        }) : [];
    };

    Standin.prototype.isPageHost = function (address) {
        return !!address && cookieHost(address) === cookieHost(this.pageUrl());
    };

    Standin.prototype.expirePageCookie = function (name) {
        var doc = this.window.document;
        var path = this.window.location.pathname;
        var paths = ['/', path, path.replace(/\/[^\/]*$/, '') || '/'];
        (this.cookiePaths && this.cookiePaths[name] || []).forEach(function (p) {
            paths.push(p);
        });
        var prefix = name === '' ? '' : name + '=';
        paths.forEach(function (p) {
            doc.cookie = prefix + '; Max-Age=0; Path=' + p;
        });
    };

    Standin.prototype.setcookie = function (address, text) {
        var stored = false;
        var self = this;
        text.split(/\r?\n/).forEach(function (line) {
            var cookie = parseCookie(line);
            if (!cookie || utf8Bytes(cookie.name + cookie.value).length > 4096)
                return;
            if (!self.isPageHost(address)) {
                var host = cookieHost(address);
                self.foreignCookies = self.foreignCookies.filter(function (c) {
                    return !(c.host === host && c.name === cookie.name);
                });
                if (!cookie.expired) {
                    self.foreignCookies.push({ host: host, name: cookie.name,
                                               value: cookie.value });
                    stored = true;
                }
                return;
            }
            if (cookie.expired) {
                self.expirePageCookie(cookie.name);
                return;
            }
            // document.cookie cannot store HttpOnly cookies; the shell's jar can.
            var attributes = cookie.attributes.filter(function (a) {
                return a.toLowerCase() !== 'httponly';
            });
            self.cookiePaths = self.cookiePaths || {};
            if (cookie.path)
                (self.cookiePaths[cookie.name] = self.cookiePaths[cookie.name] || []).push(
                        cookie.path);
            self.window.document.cookie = [cookie.name + '=' + cookie.value]
                    .concat(attributes).join('; ');
            stored = true;
        });
        return stored;
    };

    Standin.prototype.getcookie = function (address, name) {
        var list = this.isPageHost(address) ? this.pageCookies() : this.foreignCookies.filter(
                function (c) {
                    return c.host === cookieHost(address);
                }.bind(this));
        for (var i = 0; i < list.length; ++i) {
            if (list[i].name === name)
                return list[i].value;
        }
        return '';
    };

    Standin.prototype.deletecookie = function (address, name) {
        var self = this;
        var removed = false;
        function removeForeign(test) {
            var before = self.foreignCookies.length;
            self.foreignCookies = self.foreignCookies.filter(function (c) {
                return !test(c);
            });
            removed = removed || self.foreignCookies.length < before;
        }
        function removePage(test) {
            self.pageCookies().forEach(function (c) {
                if (test(c)) {
                    self.expirePageCookie(c.name);
                    removed = true;
                }
            });
        }
        if (!address) {
            var all = function (c) {
                return name === '' || c.name === name;
            };
            removeForeign(all);
            removePage(all);
            return name === '' ? false : removed;
        }
        var host = cookieHost(address);
        var matches = function (c) {
            return name === '' || c.name === name;
        };
        if (this.isPageHost(address))
            removePage(matches);
        else
            removeForeign(function (c) {
                return c.host === host && matches(c);
            });
        return removed;
    };

    // ---- The relay: one sandbox for the whole run, `app` as the bridge

    var SANDBOX_BUILTINS = ['Object', 'Function', 'Array', 'Number', 'parseFloat', 'parseInt',
                            'Infinity', 'NaN', 'undefined', 'Boolean', 'String', 'Symbol',
                            'Date', 'RegExp', 'Error', 'EvalError', 'RangeError',
                            'ReferenceError', 'SyntaxError', 'TypeError', 'URIError', 'JSON',
                            'Math', 'isNaN', 'isFinite', 'decodeURI', 'decodeURIComponent',
                            'encodeURI', 'encodeURIComponent', 'escape', 'unescape', 'eval'];

    Standin.prototype.relayRunner = function () {
        if (this.runner)
            return this.runner;
        // Every other global of the page is shadowed by a parameter, so relayed script cannot
        // reach the page (window, document, fetch …), as in the shell's separate engine.
        var seen = {}, hidden = [];
        var scopes = [this.window, typeof globalThis !== 'undefined' ? globalThis : null];
        scopes.forEach(function (scope) {
            for (var o = scope; o; o = Object.getPrototypeOf(o)) {
                Object.getOwnPropertyNames(o).forEach(function (name) {
                    if (!seen[name] && SANDBOX_BUILTINS.indexOf(name) < 0
                        && /^[A-Za-z_$][\w$]*$/.test(name) && name !== 'arguments') {
                        seen[name] = true;
                        hidden.push(name);
                    }
                });
            }
        });
        ['window', 'self', 'globalThis', 'document', 'top', 'parent', 'frames', 'require',
         'module', 'process'].forEach(function (name) {
            if (!seen[name]) {
                seen[name] = true;
                hidden.push(name);
            }
        });
        hidden = hidden.filter(function (name) {
            try {
                new Function(name, '');
                return true;
            } catch (e) {
                return false;
            }
        });
        var body = 'return function (__scope, __code, __declared) {\n'
                + '  with (__scope) { eval(__code); }\n'
                + '  var __out = {};\n'
                + '  for (var __i = 0; __i < __declared.length; ++__i) {\n'
                + '    try { __out[__declared[__i]] = eval(__declared[__i]); } catch (e) { }\n'
                + '  }\n'
                + '  return __out;\n'
                + '};';
        var FunctionType = this.window && this.window.Function ? this.window.Function : Function;
        this.runner = FunctionType.apply(null, hidden.concat([body])).call(undefined);
        return this.runner;
    };

    Standin.prototype.relay = function (text, callerHandle) {
        var self = this;
        var code = text.split('app.js(').join('app.js(' + callerHandle + ',');
        var globals = this.relayGlobals;
        globals.app = this.zel;
        var functions = [], variables = [];
        code.replace(/\bfunction\s+([A-Za-z_$][\w$]*)/g, function (m, name) {
            functions.push(name);
        });
        code.replace(/\bvar\s+([A-Za-z_$][\w$]*)/g, function (m, name) {
            variables.push(name);
        });
        // Names this script declares as functions are read back after it ran; its variables
        // are assigned straight into the sandbox.
        functions.forEach(function (name) {
            delete globals[name];
        });
        variables.forEach(function (name) {
            if (!(name in globals) && functions.indexOf(name) < 0)
                globals[name] = undefined;
        });
        try {
            var declared = this.relayRunner().call(globals, globals, code, functions);
            functions.forEach(function (name) {
                if (name in declared)
                    globals[name] = declared[name];
            });
        } catch (e) {
            // The innermost frame is the relayed text's own (V8: "<anonymous>:LINE:COLUMN)").
            var frames = String(e && e.stack || '').split('\n').slice(1);
            var m = frames.length ? /:(\d+):\d+\)?\s*$/.exec(frames[0]) : null;
            var line = m ? parseInt(m[1], 10) : 1;
            var name = e && e.name ? e.name : 'Error';
            var message = e && e.message !== undefined ? e.message : String(e);
            self.box(':' + line + ': ' + name + ': ' + message);
        }
    };

    // ---- The methods

    var IMPL = {
        eval: function (js) {
            this.relay(js, this.handle);
        },
        mi: function (text) {
            return this.sign(text);
        },
        loadmainPage: function () {
            if (this.options.index && this.window)
                this.window.location.assign(this.options.index);
        },
        output: function (s) {
            this.debug('"' + s + '"');
        },
        openurl: function (url) {
            if (url.length > ADDRESS_LIMIT) {
                this.warn('openurl: refused an address of ' + url.length + ' characters, more than '
                          + ADDRESS_LIMIT);
                return;
            }
            var scheme = (/^([A-Za-z][A-Za-z0-9+.-]*):/.exec(url) || [])[1];
            scheme = scheme ? scheme.toLowerCase() : '';
            if (['http', 'https', 'mailto'].indexOf(scheme) < 0) {
                this.warn('openurl: refused scheme "' + scheme + '"');
                return;
            }
            if (this.options.openurl)
                this.options.openurl(url);
            else if (this.window && this.window.open)
                this.window.open(url, '_blank', 'noopener');
        },
        getcookie: function (url, name) {
            return this.getcookie(url, name);
        },
        setcookie: function (url, cookies) {
            return this.setcookie(url, cookies);
        },
        deletecookie: function (url, name) {
            return this.deletecookie(url, name);
        },
        setagent: function (agent) {
            this.agent = agent;
            var nav = this.window && this.window.navigator;
            if (nav) {
                try {
                    Object.defineProperty(nav, 'userAgent', {
                        get: function () {
                            return agent;
                        },
                        configurable: true
                    });
                    this.savedAgent = true;
                } catch (e) {
                }
            }
        },
        switchlocal: function (scheme, open) {
            if (!scheme) {
                this.warn('switchlocal: ignored an empty scheme');
                return;
            }
            var at = this.localSchemes.indexOf(scheme);
            if (open && at < 0)
                this.localSchemes.push(scheme);
            if (!open && at >= 0)
                this.localSchemes.splice(at, 1);
            this.debug('switchlocal ' + open);
        },
        showtip: function (title, msg) {
            this.showBalloon(title, msg, '');
        },
        copy: function () {
            this.execCommand('copy');
        },
        paste: function () {
            this.execCommand('paste');
        },
        closeSubWnd: function () {
            this.closeSub('newview', true);
        },
        newview: function (url, w, h, x, y) {
            this.openSub('newview', url, w, h, x, y);
        },
        closeSubWnd2: function () {
            this.closeSub('newview2', false);
        },
        newview2: function (url, w, h, x, y) {
            this.openSub('newview2', url, w, h, x, y);
        },
        js: function (handle, script) {
            if (handle === this.handle) {
                this.runInPage(script);
                return;
            }
            for (var i = 0; i < this.subWindows.length; ++i) {
                var sub = this.subWindows[i];
                if (sub.handle === handle && sub.window && !sub.window.closed) {
                    try {
                        (0, sub.window.eval)(script);
                    } catch (e) {
                    }
                    return;
                }
            }
            this.warn('js: no view with handle ' + handle);
        },
        tp_set: function (text) {
            this.tooltip = cut(text);
        },
        tp_show: function (title, msg, callback) {
            this.showBalloon(title, msg, callback);
        },
        quit: function () {
            this.quitted = true;
            if (this.options.onQuit)
                this.options.onQuit();
        },
        seticon: function (path) {
            this.icon = path;
        },
        getmsg: function (text) {
            this.props.windowTitle = cut(text);
        },
        addJavaScriptObject: function () {
            if (this.window)
                this.window.zel = this.zel;
        },
        sjs: function (cipher) {
            var script = decryptScript(cipher, this.secrets.key, this.options.inflate);
            if (!script) {
                this.box('注入js出错，请尝试重新刷新页面');
                return;
            }
            this.keptScript = script;
        },
        diaoyongjs: function () {
            if (this.keptScript)
                this.runInPage(this.keptScript);
        },
        setWindowTitle: function (text) {
            this.props.windowTitle = cut(text);
        },
        setWindowModified: function (on) {
            this.props.windowModified = on;
        },
        setEnabled: function (on) {
            this.props.enabled = on;
        },
        setDisabled: function (on) {
            this.props.enabled = !on;
        },
        setStyleSheet: function (text) {
            this.props.styleSheet = text;
        },
        setVisible: function (on) {
            this.props.visible = on;
        },
        setHidden: function (on) {
            this.props.visible = !on;
        },
        show: function () {
            this.props.visible = true;
        },
        hide: function () {
            this.props.visible = false;
        },
        // The main window's close() hides it.
        close: function () {
            this.props.visible = false;
        },
        showNormal: function () {
            this.props.visible = true;
            this.props.minimized = this.props.maximized = this.props.fullScreen = false;
        },
        showMinimized: function () {
            this.props.minimized = true;
        },
        showMaximized: function () {
            this.props.visible = this.props.maximized = true;
        },
        showFullScreen: function () {
            this.props.visible = this.props.fullScreen = true;
        },
        stop: function () {
            if (this.window && this.window.stop)
                this.window.stop();
        },
        reload: function () {
            if (this.window)
                this.window.location.reload();
        }
    };

    Standin.prototype.execCommand = function (command) {
        var doc = this.window && this.window.document;
        if (doc && typeof doc.execCommand === 'function') {
            try {
                doc.execCommand(command);
            } catch (e) {
            }
        }
    };

    function limitedSize(value, screen) {
        var limit = Math.min(16384, 4 * (screen || 16384));
        return Math.max(0, Math.min(value, limit));
    }

    Standin.prototype.openSub = function (kind, url, w, h, x, y) {
        if (url.length > ADDRESS_LIMIT) {
            this.warn(kind + ': refused an address of ' + url.length + ' characters, more than '
                      + ADDRESS_LIMIT);
            return;
        }
        var win = this.window;
        var screen = win && win.screen ? win.screen : {};
        w = limitedSize(w, screen.width);
        h = limitedSize(h, screen.height);
        if (x < 0)
            x = Math.max(0, Math.round(((screen.availWidth || screen.width || 0) - w) / 2));
        if (y < 0)
            y = Math.max(0, Math.round(((screen.availHeight || screen.height || 0) - h) / 2));
        var address = this.resolveUrl(url);
        var features = 'width=' + w + ',height=' + h + ',left=' + x + ',top=' + y;
        var opened = null;
        try {
            opened = this.options.open ? this.options.open(address, features)
                                       : win && win.open ? win.open(address, '_blank', features)
                                                         : null;
        } catch (e) {
        }
        var sub = { kind: kind, handle: this.nextHandle++, url: address, width: w, height: h,
                    x: x, y: y, window: opened || null };
        this.subWindows.push(sub);
        var self = this;
        // A sub window the user closes runs the page's closeSubWnd(), as the shell's do.
        if (opened && win && win.setInterval) {
            sub.watch = win.setInterval(function () {
                if (opened.closed) {
                    win.clearInterval(sub.watch);
                    if (self.subWindows.indexOf(sub) >= 0) {
                        self.subWindows.splice(self.subWindows.indexOf(sub), 1);
                        self.callPage('closeSubWnd');
                    }
                }
            }, 250);
        }
    };

    Standin.prototype.closeSub = function (kind, destroy) {
        for (var i = this.subWindows.length - 1; i >= 0; --i) {
            var sub = this.subWindows[i];
            if (sub.kind !== kind)
                continue;
            if (destroy)
                this.subWindows.splice(i, 1);
            if (sub.watch && this.window)
                this.window.clearInterval(sub.watch);
            if (sub.window && !sub.window.closed && sub.window.close)
                sub.window.close();
            // The shell only hides a newview2 window: the page hears of no closing then.
            if (destroy)
                this.callPage('closeSubWnd');
            return;
        }
    };

    Standin.prototype.readProperty = function (name) {
        var w = this.window;
        switch (name) {
        case 'title':
            return w && w.document ? String(w.document.title) : '';
        case 'url':
            return this.pageUrl();
        case 'selectedText':
        case 'selectedHtml':
        case 'hasSelection':
            var text = w && w.getSelection ? String(w.getSelection() || '') : '';
            return name === 'hasSelection' ? text !== '' : text;
        }
        return this.props[name];
    };

    Standin.prototype.writeProperty = function (name, value) {
        var entry = PROPERTIES[name];
        if (!entry[2] || !convert[entry[0]])
            return;
        var converted = convert[entry[0]](value, true);
        if (entry[0] === 'QString' && CUT_PROPERTIES.indexOf(name) >= 0)
            converted = cut(converted);
        this.props[name] = converted;
    };

    Standin.prototype.record = function (member, args, outcome) {
        var entry = { member: member, args: Array.prototype.slice.call(args) };
        for (var key in outcome)
            entry[key] = outcome[key];
        this.calls.push(entry);
    };

    Standin.prototype.invoke = function (label, forms, args) {
        var values;
        try {
            values = resolve(label, forms, args);
        } catch (e) {
            this.record(label, args, { error: e.message });
            throw e;
        }
        var name = forms[0].name;
        var result;
        if (SIGNALS.indexOf(name) >= 0) {
            var listeners = (this.connections[name] || []).slice();
            listeners.forEach(function (f) {
                f.apply(null, values);
            });
        } else if (IMPL[name]) {
            result = IMPL[name].apply(this, values);
        }
        this.record(label, args, { result: result });
        return result;
    };

    Standin.prototype.makeBridge = function () {
        var self = this;
        var bridge = {};
        function method(label, forms) {
            var f = function () {
                return self.invoke(label, forms, arguments);
            };
            if (SIGNALS.indexOf(forms[0].name) >= 0) {
                var name = forms[0].name;
                f.connect = function (listener) {
                    (self.connections[name] = self.connections[name] || []).push(listener);
                };
                f.disconnect = function (listener) {
                    var list = self.connections[name] || [];
                    if (list.indexOf(listener) >= 0)
                        list.splice(list.indexOf(listener), 1);
                };
            }
            return f;
        }
        // Properties and signatures are enumerated, plain names are not, as in QtWebKit.
        Object.keys(PROPERTIES).forEach(function (name) {
            Object.defineProperty(bridge, name, {
                get: function () {
                    return self.readProperty(name);
                },
                set: function (value) {
                    self.writeProperty(name, value);
                },
                enumerable: true
            });
        });
        var signatures = {};
        METHODS.forEach(function (signature) {
            if (signatures[signature])
                return;
            signatures[signature] = true;
            var form = parseSignature(signature);
            Object.defineProperty(bridge, signature, {
                value: method(signature, [form]),
                enumerable: true
            });
        });
        Object.keys(FORMS).forEach(function (name) {
            Object.defineProperty(bridge, name, { value: method(name, FORMS[name]),
                                                  enumerable: false });
        });
        return bridge;
    };

    // finishRequest(url) for each finished request the page's timeline shows.
    Standin.prototype.watchRequests = function () {
        var w = this.window;
        var self = this;
        if (!w || typeof w.PerformanceObserver !== 'function')
            return;
        try {
            this.observer = new w.PerformanceObserver(function (list) {
                list.getEntries().forEach(function (entry) {
                    // The document's entry comes buffered and again when its load has ended.
                    if (entry.entryType === 'navigation') {
                        if (self.documentReported)
                            return;
                        self.documentReported = true;
                    }
                    self.reportRequest(entry.name);
                });
            });
            // Buffered, so that requests that finished before install() are reported too, as
            // the shell reports every request; older engines take the list form only.
            try {
                this.observer.observe({ type: 'navigation', buffered: true });
                this.observer.observe({ type: 'resource', buffered: true });
            } catch (e) {
                this.observer.observe({ entryTypes: ['navigation', 'resource'] });
            }
        } catch (e) {
            this.observer = null;
        }
    };

    Standin.prototype.reportRequest = function (address) {
        var w = this.window;
        if (w && typeof w.finishRequest === 'function')
            w.finishRequest(decodeAddress(String(address)));
    };

    Standin.prototype.uninstall = function () {
        if (this.observer)
            this.observer.disconnect();
        this.reset();
        if (this.window && this.window.zel === this.zel)
            delete this.window.zel;
    };

    var current = null;

    var api = {
        // Places a fresh `zel` on the window (options.window, else the global window) and
        // returns the stand-in that drives it: calls, warnings, log, balloons, subWindows,
        // reset(), clickBalloon(), reportRequest(url), uninstall().
        install: function (options) {
            if (current)
                current.uninstall();
            var standin = new Standin(options);
            standin.zel = standin.makeBridge();
            if (standin.window) {
                standin.window.zel = standin.zel;
                standin.watchRequests();
            }
            current = standin;
            return standin;
        },
        reset: function () {
            if (current)
                current.reset();
        },
        uninstall: function () {
            if (current)
                current.uninstall();
            current = null;
        },
        current: function () {
            return current;
        },
        signature: function (text, innerSalt, outerSalt) {
            return new Standin({ innerSalt: innerSalt, outerSalt: outerSalt }).sign(String(text));
        },
        decodeAddress: decodeAddress
    };
    return api;
});
