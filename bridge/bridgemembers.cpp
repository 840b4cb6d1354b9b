#include "bridgemembers.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <unordered_map>

BridgeMembers::BridgeMembers(const QMetaObject *meta)
{
    if (!meta)
        return;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.access() != QMetaMethod::Private
            && method.methodType() != QMetaMethod::Constructor)
            m_methods.append(method);
    }
    for (int i = 0; i < meta->propertyCount(); ++i)
        m_properties.append(meta->property(i));

    // Walked from the last declared, so that a class's own form comes before the one it hides
    // (the main window's cut setWindowTitle) and its own property wins over the inherited one,
    // as in QMetaObject::indexOfProperty.
    for (auto it = m_methods.crbegin(); it != m_methods.crend(); ++it) {
        m_overloads[it->name()].append(*it);
        const QByteArray signature = it->methodSignature();
        if (!m_bySignature.contains(signature))
            m_bySignature.insert(signature, *it);
    }
    for (auto it = m_properties.crbegin(); it != m_properties.crend(); ++it) {
        const QByteArray name(it->name());
        if (!m_propertyByName.contains(name) && !m_overloads.contains(name))
            m_propertyByName.insert(name, *it);
    }
}

const BridgeMembers &BridgeMembers::of(const QMetaObject *meta)
{
    static QMutex mutex;
    static std::unordered_map<const QMetaObject *, std::unique_ptr<const BridgeMembers>> known;
    const QMutexLocker lock(&mutex);
    std::unique_ptr<const BridgeMembers> &members = known[meta];
    if (!members)
        members = std::make_unique<const BridgeMembers>(meta);
    return *members;
}

QStringList BridgeMembers::methodNames() const
{
    QStringList names;
    for (const QMetaMethod &method : m_methods) {
        const QString name = QString::fromLatin1(method.name());
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

QList<QMetaMethod> BridgeMembers::overloads(const QString &name) const
{
    return m_overloads.value(name.toLatin1());
}

QMetaMethod BridgeMembers::bySignature(const QString &signature) const
{
    return m_bySignature.value(signature.toLatin1());
}

QMetaProperty BridgeMembers::property(const QString &name) const
{
    return m_propertyByName.value(name.toLatin1());
}
