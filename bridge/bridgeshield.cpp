#include "bridgeshield.h"

#include <QEvent>

BridgeShield::BridgeShield(QObject *parent) : QObject(parent)
{
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        if (!name.isEmpty())
            setObjectName(QString());
    });
}

bool BridgeShield::event(QEvent *event)
{
    // Its parent deletes it; deleteLater() from script must not.
    if (event->type() == QEvent::DeferredDelete)
        return true;
    return QObject::event(event);
}
