#include "app/mainwindow.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include "engine/engineview.h"
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The trusted start page; `stolen` is where a popup would leave what it got from the bridge.
const char mainPage[] = "<html><body>main<script>var stolen;</script></body></html>";

// A page left behind in a popup: as soon as its opener has a bridge again it signs a text with
// the secret salts and writes the signature into the opener's page.
const char thiefPage[] = "<html><body>popup<script>"
                         "var tries = 0;"
                         "setInterval(function () {"
                         "  ++tries;"
                         "  try {"
                         "    if (window.opener && window.opener.zel)"
                         "      window.opener.stolen = window.opener.zel.mi('order-42');"
                         "  } catch (e) {}"
                         "}, 5);"
                         "</script></body></html>";

} // namespace

// An untrusted document shown in the main window may open windows that keep a reference to it
// (`opener`), or navigate the ones already open, named ones by their name; when the main window
// shows a trusted document again, every window that was open under the untrusted document is
// gone before the bridge is placed. Windows that only trusted documents saw stay.
class tst_UntrustedPopups : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void leftoverPopups_data();
    void leftoverPopups();

private:
    QString url(const QByteArray &path, const QString &host) const
    {
        return m_shell->server().url(path, host).toString();
    }
    // Runs `script` in the main window and waits for the document it leads to.
    bool navigate(const QString &script);

    std::unique_ptr<ShellFixture> m_shell;
};

void tst_UntrustedPopups::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    HttpServer &server = m_shell->server();
    server.setPage("/main", mainPage);
    server.setPage("/thief", thiefPage);
    server.setPage("/untrusted", "<html><body>untrusted</body></html>");
    server.setPage("/report", "<html><body>report</body></html>");
    QVERIFY(m_shell->start("/main"));
}

void tst_UntrustedPopups::cleanup()
{
    m_shell.reset();
}

bool tst_UntrustedPopups::navigate(const QString &script)
{
    QSignalSpy loaded(m_shell->window(), &EngineBaseView::loadFinished);
    m_shell->evaluate(script);
    return loaded.wait(10000) && loaded.first().first().toBool();
}

void tst_UntrustedPopups::leftoverPopups_data()
{
    // Steps, in order: "untrusted" and "trusted" navigate the main window (localhost is not
    // the start page's host), "loadmainPage" loads the start page again. "open" and "open2"
    // open a thief popup from the current document; "name-report" opens a harmless window
    // named "report" and "name-thief" opens the thief by that name, which navigates the same
    // window.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("closed"); // whether the popups are gone at the end

    QTest::newRow("opened-by-untrusted-page-then-back")
            << QStringList {"untrusted", "open", "trusted"} << true;
    QTest::newRow("opened-by-untrusted-page-across-two-untrusted")
            << QStringList {"untrusted", "open", "untrusted", "trusted"} << true;
    QTest::newRow("opened-by-untrusted-page-via-reload-of-start")
            << QStringList {"untrusted", "open", "loadmainPage"} << true;
    // A window the trusted page opened is within reach of an untrusted document shown after.
    QTest::newRow("opened-by-trusted-page-exposed-by-later-untrusted")
            << QStringList {"open", "untrusted", "open2", "trusted"} << true;
    QTest::newRow("named-window-of-trusted-page-taken-over")
            << QStringList {"name-report", "untrusted", "name-thief", "trusted"} << true;
    // The trusted page's own windows are its choice (see README) while nothing else is shown.
    QTest::newRow("opened-by-trusted-page-kept-across-trusted-loads")
            << QStringList {"open", "trusted", "loadmainPage"} << false;
    QTest::newRow("named-window-of-trusted-page-reused-across-trusted-loads")
            << QStringList {"name-report", "trusted", "name-thief"} << false;
}

void tst_UntrustedPopups::leftoverPopups()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, closed);

    MainWindow *window = m_shell->window();
    QPointer<EngineBaseView> popup;
    QPointer<EngineBaseView> secondPopup;
    for (const QString &step : qAsConst(steps)) {
        if (step == QLatin1String("untrusted")) {
            QVERIFY(navigate(QStringLiteral("location.href = '%1'")
                                     .arg(url("/untrusted", QStringLiteral("localhost")))));
            QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(),
                     QStringLiteral("undefined"));
        } else if (step == QLatin1String("trusted")) {
            // The current document itself sends the main window on.
            QVERIFY(navigate(QStringLiteral("location.href = '%1'")
                                     .arg(url("/main", QStringLiteral("127.0.0.1")))));
        } else if (step == QLatin1String("loadmainPage")) {
            QSignalSpy loaded(window, &EngineBaseView::loadFinished);
            window->loadmainPage();
            QVERIFY(loaded.wait(10000));
        } else if (step == QLatin1String("name-thief")) {
            // No new window: the engine finds the one of that name and navigates it.
            QVERIFY(popup);
            const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
            QVERIFY(ShellFixture::runAndWaitForLoad(popup, [&] {
                m_shell->evaluate(QStringLiteral("window.open('%1', 'report')")
                                          .arg(url("/thief", QStringLiteral("localhost"))));
            }));
            QCOMPARE(popup->url(), QUrl(url("/thief", QStringLiteral("localhost"))));
            QCOMPARE(ShellFixture::topLevelWebViews(), before);
        } else {
            const bool named = step == QLatin1String("name-report");
            const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
            m_shell->evaluate(named ? QStringLiteral("window.open('%1', 'report')")
                                              .arg(url("/report", QStringLiteral("127.0.0.1")))
                                    : QStringLiteral("window.open('%1')")
                                              .arg(url("/thief", QStringLiteral("localhost"))));
            EngineBaseView *opened = ShellFixture::waitForNewWindow(before);
            QVERIFY(opened);
            QVERIFY(ShellFixture::waitForLoad(opened));
            (step == QLatin1String("open2") ? secondPopup : popup) = opened;
        }
    }
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));

    if (closed) {
        QTRY_VERIFY(popup.isNull());
        QTRY_VERIFY(secondPopup.isNull());
        QVERIFY2(m_shell->evaluate(QStringLiteral("typeof stolen")).toString()
                         == QLatin1String("undefined"),
                 qPrintable(m_shell->evaluate(QStringLiteral("String(stolen)")).toString()));
    } else {
        QVERIFY(popup);
#if defined(OSTRELLE_ENGINE_WEBENGINE)
        // Left open, but QtWebEngine keeps a window of another origin away from its opener's
        // objects (the same-origin policy), the trusted page's own windows included.
        QCOMPARE(ShellFixture::evaluate(popup,
                                        QStringLiteral("(function () {"
                                                       " try { return typeof opener.zel; }"
                                                       " catch (e) { return e.name; }"
                                                       "})()"))
                         .toString(),
                 QStringLiteral("SecurityError"));
#else
        // It reaches the bridge: the right README describes for the trusted page's windows.
        QTRY_VERIFY(m_shell->evaluate(QStringLiteral("typeof stolen")).toString()
                    == QLatin1String("string"));
#endif
    }
}

ZEL_SHELL_TEST_MAIN(tst_UntrustedPopups)
#include "tst_untrustedpopups.moc"
