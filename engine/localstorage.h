#ifndef LOCALSTORAGE_H
#define LOCALSTORAGE_H

#include <QObject>
#include <QString>

// Web local storage in a folder "local": in the working directory for a program that runs
// from its own folder (zel_config beside it) or where such a folder already holds the user's
// data, in the user's data folder for an installed program (bin/ beside lib/ostrelle/), whose
// working directory is the user's home or a folder the user cannot write.
//
// QtWebKit 5.212 takes the storage folder when a page is created (a later change reaches no
// existing page), makes a relative folder below "/" but opens its files below the working
// directory, and writes changes on a one-second timer or when the last page using the folder
// is destroyed. Hence an absolute folder set before the first page, and a flush before any
// exit that skips the normal teardown.
//
// The engine reports no failed write, so a watch on the folder stands in for it: check() writes
// and removes a small probe there and says whether that worked.
class LocalStorage : public QObject
{
    Q_OBJECT
public:
    explicit LocalStorage(const QString &folder, QObject *parent = nullptr);

    // Whether pages' data could be written now; emits one of the two signals.
    void check();

    // Chooses the folder and creates it when missing; the engine's process settings make it
    // the folder of every page created from then on. Returns the folder.
    static QString configure();
    // The folder configure() chose.
    static QString folder();
    // The choice alone, for a program in `programDir` started in `workingDir`; `dataDir` is
    // the user's data folder of the program.
    static QString folderFor(const QString &workingDir, const QString &programDir,
                             const QString &dataDir);
    // Writes what pages have stored and not yet written, by replacing the page of every web
    // view with an empty one: the engine writes when the last page of the folder goes. For use
    // only when the program is about to end.
    static void flush();

signals:
    void saveFailed(const QString &reason);
    void saveSucceeded();

private:
    QString m_folder;
};

#endif // LOCALSTORAGE_H
