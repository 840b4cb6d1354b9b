/*
 * Measures in UTF-16 units; exactly maxLength units are still accepted.
 */
#include "pageaddress.h"

bool PageAddress::isTooLong(const QString &address)
{
    return address.size() > maxLength;
}
