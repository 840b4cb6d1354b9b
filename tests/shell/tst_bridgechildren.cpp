#include "app/mainwindow.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#if defined(OSTRELLE_ENGINE_WEBKIT)
#include <QWebPage>
#else
#include "bridge/bridgemembers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QWebEnginePage>
#endif

#include <memory>

// On QtWebKit page script reaches the bridge's children by object name (zel['']): what it finds
// there must not be a way to take the window apart. On QtWebEngine zel is a script object made
// from the window's own members: the same attacks find nothing, and no child of the window is
// reachable at all.
class tst_BridgeChildren : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void unnamedChildIsInert_data();
    void unnamedChildIsInert();
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    void onlyTheWindowsOwnMembersReachThePage();
#endif

private:
    std::unique_ptr<ShellFixture> m_shell;
};

void tst_BridgeChildren::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    m_shell->server().setPage("/main", "<html><body>main</body></html>");
    QVERIFY(m_shell->start("/main"));
}

void tst_BridgeChildren::cleanup()
{
    m_shell.reset();
}

void tst_BridgeChildren::unnamedChildIsInert_data()
{
    QTest::addColumn<QString>("attack");
    QTest::newRow("delete-it") << "zel[''].deleteLater()";
    // If the rename took effect, the second lookup would find the next unnamed child and delete
    // that one.
    QTest::newRow("rename-then-delete-the-next")
            << "zel[''].objectName = 'moved'; zel[''].deleteLater()";
    QTest::newRow("delete-twice") << "zel[''].deleteLater(); zel[''].deleteLater()";
}

void tst_BridgeChildren::unnamedChildIsInert()
{
    QFETCH(QString, attack);
    MainWindow *window = m_shell->window();
    const auto menuEntries = [window] {
        const QList<QMenu *> menus
                = window->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
        return menus.size() == 1 ? menus.first()->actions().size() : -1;
    };
    const int entries = menuEntries();
    QVERIFY(entries >= 3);
    const QString outcome
            = m_shell->evaluate(QStringLiteral("(function () { try { %1; return 'ran'; }"
                                               " catch (e) { return 'threw ' + e; } })()")
                                        .arg(attack))
                      .toString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QVERIFY2(outcome == QLatin1String("ran"), qPrintable(outcome));
#else
    // There is nothing under the empty name to call.
    QVERIFY2(outcome.startsWith(QLatin1String("threw TypeError")), qPrintable(outcome));
#endif

    // The menu, its entries and the page are all still there and work.
    QCOMPARE(menuEntries(), entries);
    QCOMPARE(window->page()->parent(), window);
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel[''].exec")).toString(),
             QStringLiteral("undefined"));
    QCOMPARE(m_shell->evaluate(QStringLiteral("zel[''].objectName")).toString(), QString());
#else
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel['']")).toString(),
             QStringLiteral("undefined"));
#endif
    QCOMPARE(m_shell->evaluate(QStringLiteral("typeof zel")).toString(), QStringLiteral("object"));
}

#if defined(OSTRELLE_ENGINE_WEBENGINE)
// Every name zel has is one of the window's own members, and nothing under the window (its
// menu and actions, its page, the engine's widgets) is on it: not by its object name, the empty
// one included, nor by any member that only the child has.
void tst_BridgeChildren::onlyTheWindowsOwnMembersReachThePage()
{
    MainWindow *window = m_shell->window();
    const BridgeMembers members(window->metaObject());
    QSet<QString> own;
    for (const QMetaMethod &method : members.methods()) {
        own.insert(QString::fromLatin1(method.name()));
        own.insert(QString::fromLatin1(method.methodSignature()));
    }
    for (const QMetaProperty &property : members.properties())
        own.insert(QString::fromLatin1(property.name()));

    const QStringList keys
            = m_shell->evaluate(QStringLiteral("Object.getOwnPropertyNames(zel)")).toStringList();
    QVERIFY(keys.contains(QStringLiteral("getmsg")));
    for (const QString &key : keys)
        QVERIFY2(own.contains(key), qPrintable(key));

    const QList<QObject *> children = window->findChildren<QObject *>();
    QVERIFY(!children.isEmpty());
    QVERIFY(children.contains(window->page()));
    QSet<QString> foreign {QString()};
    for (QObject *child : children) {
        if (!own.contains(child->objectName()))
            foreign.insert(child->objectName());
        const BridgeMembers childMembers(child->metaObject());
        for (const QMetaMethod &method : childMembers.methods()) {
            for (const QString &name : {QString::fromLatin1(method.name()),
                                        QString::fromLatin1(method.methodSignature())}) {
                if (!own.contains(name))
                    foreign.insert(name);
            }
        }
        for (const QMetaProperty &property : childMembers.properties()) {
            if (!own.contains(QString::fromLatin1(property.name())))
                foreign.insert(QString::fromLatin1(property.name()));
        }
    }
    // Among them what only the menu's actions and the page have.
    QVERIFY(foreign.contains(QStringLiteral("trigger")));
    QVERIFY(foreign.contains(QStringLiteral("scrollPosition")));
    const QString names
            = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(foreign.values()))
                                        .toJson(QJsonDocument::Compact));
    // The names zel has of them, as JSON text: "[]" when none.
    const QString reached
            = m_shell->evaluate(QStringLiteral(
                                        "JSON.stringify(%1.filter(function (name) {"
                                        " return Object.prototype.hasOwnProperty.call(zel, name)"
                                        "     || (zel[name] !== undefined"
                                        "         && !(name in Object.prototype)); }))")
                                        .arg(names))
                      .toString();
    QCOMPARE(reached, QStringLiteral("[]"));
}
#endif

ZEL_SHELL_TEST_MAIN(tst_BridgeChildren)

#include "tst_bridgechildren.moc"
