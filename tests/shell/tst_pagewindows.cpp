/*
 * Drives windows from script in the page /app/main and observes them from C++. A sub window comes
 * from zel.newview or zel.newview2 and can be read as soon as the call returns, while a popup from
 * window.open has to be waited for. Loading and closing happen later in the event loop, so the
 * tests poll for them. The closeCount variable in the main page tells a sub window's closing,
 * which calls closeSubWnd, from a popup's, which does not.
 */
#include "app/mainwindow.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QPointer>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>

#include <memory>

// Windows that page script opens and closes: where a sub window's relative address leads, and
// what window.close() does in each kind of window.
class tst_PageWindows : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void relativeAddressFollowsCallingPage_data();
    void relativeAddressFollowsCallingPage();
    void subWindowClosesItselfOnce();
    void popupClosesItself();
    void mainPageCannotCloseMainWindow();

private:
    std::unique_ptr<ShellFixture> m_shell;
};

void tst_PageWindows::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    HttpServer &server = m_shell->server();
    // The pages' own script does not call closeSubWnd, so a count above 0 comes from the shell.
    server.setPage("/app/main",
                   "<html><body><script>"
                   "var closeCount = 0;"
                   "function closeSubWnd() { closeCount++; }"
                   "</script></body></html>");
    const QByteArray sub = "<html><head><title>sub</title></head><body>sub</body></html>";
    server.setPage("/app/sub.html", sub);
    server.setPage("/app/pages/sub.html", sub);
    server.setPage("/sub.html", sub);
    // The delay keeps the window alive long enough for the test to take a pointer to it.
    server.setPage("/app/closing.html",
                   "<html><body><script>"
                   "setTimeout(function () { window.close(); }, 50);"
                   "</script></body></html>");
    QVERIFY(m_shell->start("/app/main"));
}

void tst_PageWindows::cleanup()
{
    m_shell.reset();
}

void tst_PageWindows::relativeAddressFollowsCallingPage_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("expectedPath");
    // The calling page lies in /app/, so sub.html leads to /app/sub.html and ../sub.html to
    // /sub.html.
    QTest::newRow("newview-same-folder") << "newview"
                                         << "sub.html" << QByteArray("/app/sub.html");
    QTest::newRow("newview-subfolder") << "newview"
                                       << "pages/sub.html" << QByteArray("/app/pages/sub.html");
    QTest::newRow("newview-root-relative") << "newview"
                                           << "/sub.html" << QByteArray("/sub.html");
    QTest::newRow("newview2-parent-folder") << "newview2"
                                            << "../sub.html" << QByteArray("/sub.html");
    QTest::newRow("newview2-same-folder") << "newview2"
                                          << "sub.html" << QByteArray("/app/sub.html");
}

void tst_PageWindows::relativeAddressFollowsCallingPage()
{
    QFETCH(QString, opener);
    QFETCH(QString, address);
    QFETCH(QByteArray, expectedPath);

    m_shell->evaluate(QStringLiteral("zel.%1('%2')").arg(opener, address));
    MainWindow *window = m_shell->window();
    // The two openers keep their windows apart, so the getter has to match the opener.
    YWebView *sub = opener == QLatin1String("newview") ? window->subWindow() : window->subWindow2();
    QVERIFY(sub);
    QTRY_COMPARE(sub->page()->mainFrame()->url().path().toUtf8(), expectedPath);
    QTRY_COMPARE(sub->title(), QStringLiteral("sub"));
}

void tst_PageWindows::subWindowClosesItselfOnce()
{
    m_shell->evaluate(QStringLiteral("zel.newview('closing.html')"));
    QPointer<YWebView> sub = m_shell->window()->subWindow();
    QVERIFY(sub);
    // QPointer turns null when the window is destroyed, so this waits for deletion, not just for
    // hiding.
    QTRY_VERIFY(!sub);
    QCOMPARE(m_shell->evaluate(QStringLiteral("closeCount")).toInt(), 1);
}

void tst_PageWindows::popupClosesItself()
{
    const QList<QWebView *> before = ShellFixture::topLevelWebViews();
    m_shell->evaluate(QStringLiteral("window.open('closing.html')"));
    QPointer<QWebView> popup = ShellFixture::waitForNewWindow(before);
    QVERIFY(popup);
    QTRY_VERIFY(!popup);
    QCOMPARE(m_shell->evaluate(QStringLiteral("closeCount")).toInt(), 0);
}

void tst_PageWindows::mainPageCannotCloseMainWindow()
{
    MainWindow *window = m_shell->window();
    // Shown first, or the visibility check at the end would prove nothing.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    m_shell->evaluate(QStringLiteral("window.close()"));
    // No change is expected, so there is nothing to poll for; the wait gives a deferred close time
    // to take effect.
    QTest::qWait(200);
    QVERIFY(window->isVisible());
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
}

ZEL_SHELL_TEST_MAIN(tst_PageWindows)

#include "tst_pagewindows.moc"
