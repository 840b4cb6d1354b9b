/*
 * Finds the resident set size in the kernel's status text for the calling process and converts it
 * from kB to MiB.
 */
#include "processmemory.h"

#include <QByteArray>
#include <QFile>

qint64 ProcessMemory::residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    }
    return -1;
}
