#ifndef PROCESSMEMORY_H
#define PROCESSMEMORY_H

#include <QtGlobal>

// What this process holds in memory, for the tests that bound it.
class ProcessMemory
{
public:
    // VmRSS in MiB; -1 where /proc cannot tell.
    static qint64 residentMegabytes();
};

#endif // PROCESSMEMORY_H
