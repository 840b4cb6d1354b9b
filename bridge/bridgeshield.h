#ifndef BRIDGESHIELD_H
#define BRIDGESHIELD_H

#include <QObject>

// Page script reaches a bridge object's children by object name, and the empty name finds the
// first unnamed child (zel['']). Standing first among the view's children, this inert object is
// all that lookup can hand out: the view's menu, actions and page stay out of reach. It refuses
// deletion and takes back its empty name, so script can neither remove nor rename it out of
// the way.
class BridgeShield : public QObject
{
    Q_OBJECT
public:
    explicit BridgeShield(QObject *parent);

protected:
    bool event(QEvent *event) override;
};

#endif // BRIDGESHIELD_H
