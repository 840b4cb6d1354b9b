#ifndef BRIDGETABLEPAGE_H
#define BRIDGETABLEPAGE_H

#include "support/shellfixture.h"
#include "support/urlcatcher.h"

#include <QString>

#include <memory>

// The page the bridge tables run their cases on: a real main window on "/table", with "/sub"
// for the sub-window cases, and whatever the cases hand the desktop (openurl) caught here.
class BridgeTablePage
{
public:
    BridgeTablePage();
    ~BridgeTablePage();

    ShellFixture &shell() { return *m_shell; }
    MainWindow *window() const { return m_shell->window(); }
    QString tableAddress() const { return m_shell->server().url("/table").toString(); }

    // Serves the pages and opens the main window on the table; false when it did not load.
    bool start();
    // A fresh copy of the table: calls that navigate (loadmainPage) leave it.
    bool reload();
    // Closes what a case opened and forgets the cookies it set.
    void tidy();

private:
    UrlCatcher m_desktop;
    std::unique_ptr<ShellFixture> m_shell;
};

#endif // BRIDGETABLEPAGE_H
