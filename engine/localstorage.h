#ifndef LOCALSTORAGE_H
#define LOCALSTORAGE_H

#include <QString>

// Web local storage in the folder "local" of the working directory.
//
// QtWebKit 5.212 takes the storage folder when a page is created (a later change reaches no
// existing page), makes a relative folder below "/" but opens its files below the working
// directory, and writes changes on a one-second timer or when the last page using the folder
// is destroyed. Hence an absolute folder set before the first page, and a flush before any
// exit that skips the normal teardown.
class LocalStorage
{
public:
    // Resolves "local" against the working directory, creates it when missing and makes it
    // the folder of every page created from now on. Returns the folder.
    static QString configure();
    // Writes what pages have stored and not yet written, by replacing the page of every web
    // view with an empty one: the engine writes when the last page of the folder goes. For use
    // only when the program is about to end.
    static void flush();
};

#endif // LOCALSTORAGE_H
