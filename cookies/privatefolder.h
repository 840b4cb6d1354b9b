#ifndef PRIVATEFOLDER_H
#define PRIVATEFOLDER_H

#include <QString>

// Folders for the user's alone: the per-user data folder holds login sessions (the cookie file)
// and the pages' local storage.
class PrivateFolder
{
public:
    // Makes `directory` and every missing folder above it owner-only (0700 from the start, on
    // Unix); an empty text when it is a folder now, else why not.
    static QString make(const QString &directory);
};

#endif // PRIVATEFOLDER_H
