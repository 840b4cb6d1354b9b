#include "viewnotifier.h"

ViewNotifier::ViewNotifier(QObject *parent) : QObject(parent)
{
}
