#include "bridgemembers.h"

#include <QMetaObject>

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
    const QByteArray wanted = name.toLatin1();
    QList<QMetaMethod> forms;
    for (auto it = m_methods.crbegin(); it != m_methods.crend(); ++it) {
        if (it->name() == wanted)
            forms.append(*it);
    }
    return forms;
}

QMetaMethod BridgeMembers::bySignature(const QString &signature) const
{
    // A class's own form comes before the one it hides (the main window's cut setWindowTitle).
    const QByteArray wanted = signature.toLatin1();
    for (auto it = m_methods.crbegin(); it != m_methods.crend(); ++it) {
        if (it->methodSignature() == wanted)
            return *it;
    }
    return QMetaMethod();
}

QMetaProperty BridgeMembers::property(const QString &name) const
{
    if (!overloads(name).isEmpty())
        return QMetaProperty();
    // A class that declares a property again (the main window's cut windowTitle) overrides
    // the one it inherits: the last declaration wins, as in QMetaObject::indexOfProperty.
    const QByteArray wanted = name.toLatin1();
    for (auto it = m_properties.crbegin(); it != m_properties.crend(); ++it) {
        if (wanted == it->name())
            return *it;
    }
    return QMetaProperty();
}
