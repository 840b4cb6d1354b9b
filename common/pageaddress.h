#ifndef PAGEADDRESS_H
#define PAGEADDRESS_H

#include <QString>

// Addresses that page script hands the shell to open (sub windows, the desktop's browser).
// Current browsers take none longer than 2 MiB characters; a longer one is no real address,
// and the engine keeps copies of it long after the window that loaded it is gone.
class PageAddress
{
public:
    static constexpr int maxLength = 2 * 1024 * 1024;

    static bool isTooLong(const QString &address);
};

#endif // PAGEADDRESS_H
