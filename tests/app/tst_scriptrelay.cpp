#include "app/scriptrelay.h"

#include <QPointer>
#include <QScriptEngine>
#include <QTest>

#include <memory>

namespace {

// Stands in for the bridge object: records what relayed script asks of it.
class App : public QObject
{
    Q_OBJECT
public:
    QList<QPair<quint64, QString>> calls;
public slots:
    void js(qulonglong pv, const QString &js) { calls.append({pv, js}); }
};

} // namespace

// The relay without a window; its rewrite, shared scope and error box are tested through the
// main window's page in tst_relay.
class tst_ScriptRelay : public QObject
{
    Q_OBJECT
private slots:
    void handleReachesApp_data();
    void handleReachesApp();
    void relayDoesNotOwnApp();
    void survivesScriptEmittedDestroyed();
};

void tst_ScriptRelay::handleReachesApp_data()
{
    QTest::addColumn<quint64>("handle");
    QTest::newRow("first-handle") << quint64(1);
    QTest::newRow("later-handle") << quint64(4711);
    // Handles travel as script numbers: every integer up to 2^53 arrives exactly.
    QTest::newRow("largest-exact-number") << (quint64(1) << 53);
}

void tst_ScriptRelay::handleReachesApp()
{
    QFETCH(quint64, handle);
    App app;
    ScriptRelay relay(&app);
    relay.relay(handle, QStringLiteral("app.js('first()'); app.js('second()')"));
    const QList<QPair<quint64, QString>> expected
            = {{handle, QStringLiteral("first()")}, {handle, QStringLiteral("second()")}};
    QCOMPARE(app.calls, expected);
}

void tst_ScriptRelay::relayDoesNotOwnApp()
{
    auto app = std::make_unique<App>();
    QPointer<App> alive = app.get();
    {
        ScriptRelay relay(app.get());
        relay.relay(1, QStringLiteral("var kept = app; app.js('x')"));
        relay.engine()->collectGarbage();
    }
    QVERIFY2(alive, "the engine deleted the object it was only lent");
    QCOMPARE(app->calls.size(), 1);
}

void tst_ScriptRelay::survivesScriptEmittedDestroyed()
{
    // Page script can emit destroyed() on the bridge; the engine must not take it for the end.
    App app;
    ScriptRelay relay(&app);
    emit app.destroyed(&app);
    relay.relay(2, QStringLiteral("app.js('after')"));
    relay.engine()->collectGarbage();
    relay.relay(3, QStringLiteral("app.js('again')"));
    const QList<QPair<quint64, QString>> expected
            = {{2, QStringLiteral("after")}, {3, QStringLiteral("again")}};
    QCOMPARE(app.calls, expected);
}

QTEST_MAIN(tst_ScriptRelay)
#include "tst_scriptrelay.moc"
