#include "bridgescript.h"

#include "bridgemembers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// The page's half. Each argument goes as its type and the text and number that the page's own
// String and Number make of it, so that an object's toString and valueOf run in the page;
// BridgeCall takes what the parameter's type needs.
const char pageSide[] = R"js((function (global, objectName, transportName, members, kit) {
    'use strict';
    kit = kit || {};
    var send = kit.send || global[transportName], sendApart = kit.sendApart;
    var stringify = kit.stringify || JSON.stringify, parse = kit.parse || JSON.parse;
    var ErrorType = kit.Error || Error;
    var defineProperty = kit.defineProperty || Object.defineProperty;
    var isArray = kit.isArray || Array.isArray;
    var globalEval = kit.eval || global.eval, later = kit.setTimeout || global.setTimeout;
    if (typeof send !== 'function' && typeof sendApart !== 'function')
        return;

    function numberOf(value) {
        var n;
        try { n = Number(value); } catch (e) { n = NaN; }
        if (n !== n) return 'NaN';
        if (n === Infinity) return 'Infinity';
        if (n === -Infinity) return '-Infinity';
        return n;
    }

    // A string goes once and as it is, after the JSON (see BridgeCall): never escaped, never
    // parsed.
    function encode(value, texts) {
        var type = value === null ? 'null' : typeof value;
        if (type === 'null' || type === 'undefined')
            return { t: type };
        if (type === 'string') {
            texts.push(value);
            return { t: type, x: value.length, n: numberOf(value) };
        }
        var encoded = { t: type, s: String(value), n: numberOf(value) };
        if (type === 'object') {
            try { encoded.v = parse(stringify(value)); } catch (e) { }
        } else if (type !== 'function') {
            encoded.v = value;
        }
        return encoded;
    }

    function call(member, args) {
        var list = [], texts = [];
        for (var i = 0; i < args.length; ++i)
            list.push(encode(args[i], texts));
        var callText = stringify({ member: member, arguments: list });
        if (texts.length)
            callText += '\n';
        var text;
        if (typeof sendApart === 'function') {
            text = sendApart(callText, texts);
        } else {
            for (var j = 0; j < texts.length; ++j)
                callText += texts[j];
            text = send(callText);
        }
        var answer = typeof text === 'string' ? parse(text) : null;
        if (answer === null || typeof answer !== 'object')
            throw new ErrorType('the bridge did not answer ' + member + '()');
        // Script the call queued for this page runs now, before the call returns, in the
        // global scope; its errors are reported as uncaught, not as the call's.
        if (isArray(answer.run)) {
            answer.run.forEach(function (script) {
                try {
                    (0, globalEval)(String(script));
                } catch (e) {
                    if (typeof later === 'function')
                        later(function () { throw e; }, 0);
                }
            });
        }
        if (answer.error !== undefined)
            throw new ErrorType(answer.error);
        return answer.result;
    }

    function method(member) {
        return function () { return call(member, arguments); };
    }

    var object = {};
    // A plain name is callable but not enumerated, a signature both, as in QtWebKit.
    members.names.forEach(function (name) {
        defineProperty(object, name, { value: method(name), enumerable: false });
    });
    members.signatures.forEach(function (signature) {
        defineProperty(object, signature, { value: method(signature), enumerable: true });
    });
    members.properties.forEach(function (name) {
        defineProperty(object, name, {
            get: function () { return call(name, []); },
            set: function (value) { call(name, [value]); },
            enumerable: true
        });
    });
    global[objectName] = object;
}))js";

QString quoted(const QString &text)
{
    // A JSON document takes only an array or object at the top, so the text is wrapped in an array
    // and the brackets are cut off again: ["ab"] becomes "ab" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QString BridgeScript::source(const QMetaObject *meta, const QString &objectName,
                             const QString &transport)
{
    return generate(meta,
                    QStringLiteral("this, ") + quoted(objectName) + QStringLiteral(", ")
                            + quoted(transport));
}

QString BridgeScript::sourceWithKit(const QMetaObject *meta, const QString &objectName,
                                    const QString &kit)
{
    return generate(meta,
                    kit + QStringLiteral(".global, ") + quoted(objectName) + QStringLiteral(", ''"),
                    kit);
}

QString BridgeScript::generate(const QMetaObject *meta, const QString &leadingArguments,
                               const QString &kit)
{
    const BridgeMembers members(meta);
    QJsonArray names;
    for (const QString &name : members.methodNames())
        names.append(name);
    // A class may declare a slot or property again that it inherits: one entry each.
    QStringList seen;
    QJsonArray signatures;
    for (const QMetaMethod &method : members.methods()) {
        const QString signature = QString::fromLatin1(method.methodSignature());
        if (!seen.contains(signature)) {
            seen.append(signature);
            signatures.append(signature);
        }
    }
    QJsonArray properties;
    for (const QMetaProperty &property : members.properties()) {
        const QString name = QString::fromLatin1(property.name());
        if (members.property(name).isValid() && !properties.contains(name))
            properties.append(name);
    }
    const QJsonObject table {{QStringLiteral("names"), names},
                             {QStringLiteral("signatures"), signatures},
                             {QStringLiteral("properties"), properties}};
    const QString tableText
            = QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(pageSide) + QLatin1Char('(') + leadingArguments + QStringLiteral(", ")
            + tableText + (kit.isEmpty() ? QString() : QStringLiteral(", ") + kit)
            + QStringLiteral(");\n");
}
