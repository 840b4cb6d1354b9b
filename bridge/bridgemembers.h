#ifndef BRIDGEMEMBERS_H
#define BRIDGEMEMBERS_H

#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QString>

struct QMetaObject;

// What of a meta-object page script reaches through the bridge, as QtWebKit exposes an object:
// every method that is not private (slots, signals and invokable methods, inherited ones
// included, each form that default arguments make), and every property.
class BridgeMembers
{
public:
    explicit BridgeMembers(const QMetaObject *meta);
    // The members of a class, made at its first call and kept for the process: a bridge call
    // looks them up every time. Meta-objects here are the classes' static ones.
    static const BridgeMembers &of(const QMetaObject *meta);

    // In meta-object order.
    const QList<QMetaMethod> &methods() const { return m_methods; }
    const QList<QMetaProperty> &properties() const { return m_properties; }
    // The plain method names, each once, in the order they first appear.
    QStringList methodNames() const;

    // The forms a call by plain name chooses from, in the order they are tried: the last
    // declared first, so a class's own form comes before the one it hides.
    QList<QMetaMethod> overloads(const QString &name) const;
    // The one form a call by signature ("newview(QString,int)") names; invalid when none.
    QMetaMethod bySignature(const QString &signature) const;
    // Invalid when there is none; a name that is also a method's counts as the method.
    QMetaProperty property(const QString &name) const;

private:
    QList<QMetaMethod> m_methods;
    QList<QMetaProperty> m_properties;
    QHash<QByteArray, QList<QMetaMethod>> m_overloads;
    QHash<QByteArray, QMetaMethod> m_bySignature;
    QHash<QByteArray, QMetaProperty> m_propertyByName;
};

#endif // BRIDGEMEMBERS_H
