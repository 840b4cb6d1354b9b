/*
 * Gives the bridge cases one real shell window to run on and keeps their side effects inside the
 * test. The desktop handlers are in place before the shell exists and stay until it is gone, so an
 * address opened while windows come or go is still caught.
 */
#include "bridgetablepage.h"

#include "app/mainwindow.h"
#include "support/testwindows.h"

#include <QDesktopServices>

namespace {

const char *const desktopSchemes[] = {"http", "https", "mailto"};

} // namespace

BridgeTablePage::BridgeTablePage()
{
    for (const char *scheme : desktopSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_desktop, "open");
    m_shell = std::make_unique<ShellFixture>();
}

BridgeTablePage::~BridgeTablePage()
{
    // The windows go first, while the catcher still takes their addresses.
    m_shell.reset();
    for (const char *scheme : desktopSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

bool BridgeTablePage::start()
{
    if (!m_shell->isValid())
        return false;
    // Both pages are registered before the window opens, as an unknown path is answered with 404.
    m_shell->server().setPage("/table",
                              "<html><head><title>Table</title></head><body>table</body></html>");
    m_shell->server().setPage("/sub", "<html><body>sub</body></html>");
    return m_shell->start("/table");
}

bool BridgeTablePage::reload()
{
    MainWindow *view = window();
    if (!view)
        return false;
    bool ok = false;
    if (!ShellFixture::runAndWaitForLoad(
                view, [&] { view->load(m_shell->server().url("/table")); }, &ok))
        return false;
    // A load that the case before started ends as failed when this one cuts it short.
    return ok || ShellFixture::waitForLoad(view);
}

void BridgeTablePage::tidy()
{
    TestWindows::destroyWebViewsExcept(window());
    m_shell->evaluate(QStringLiteral("zel.deletecookie('', '')"));
}
