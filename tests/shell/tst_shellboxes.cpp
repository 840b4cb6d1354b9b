#include "app/startup.h"
#include "support/modalanswerer.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// The offscreen platform (QtWebKit's tests) says so each time a dialog is shown; xcb
// (QtWebEngine's) says nothing.
void expectDialogShown()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Every box the user meets speaks one language with one pair of button texts, whatever the
// desktop's language: CTest runs this program under C.UTF-8 and under zh_CN.UTF-8.
class tst_ShellBoxes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageBoxes_data();
    void pageBoxes();
    void qtOwnTextsAreChinese();

private:
    std::unique_ptr<ShellFixture> m_shell;
};

void tst_ShellBoxes::initTestCase()
{
    // What the program's start does, before any window.
    Startup::installShellTranslations(*qApp);
}

void tst_ShellBoxes::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    m_shell->server().setPage("/main",
                              "<html><body><script>var ready = true;</script></body></html>");
    QVERIFY(m_shell->start("/main"));
}

void tst_ShellBoxes::cleanup()
{
    m_shell.reset();
}

void tst_ShellBoxes::pageBoxes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("answer"); // Enter pressed, as text

    QTest::newRow("alert") << "alert('已保存')"
                           << "QMessageBox" << QStringList {"确 定"} << "undefined";
    QTest::newRow("confirm") << "confirm('删除吗？')"
                             << "QMessageBox" << QStringList {"确 定", "取 消"} << "false";
    QTest::newRow("prompt") << "prompt('名称', '默认')"
                            << "QInputDialog" << QStringList {"确 定", "取 消"} << "默认";
}

void tst_ShellBoxes::pageBoxes()
{
    QFETCH(QString, script);
    QFETCH(QString, className);
    QFETCH(QStringList, buttons);
    QFETCH(QString, answer);

    ModalAnswerer answerer;
    answerer.pressEnter();
    expectDialogShown();
    QCOMPARE(m_shell->evaluate(QStringLiteral("String(%1)").arg(script)).toString(), answer);
    QCOMPARE(answerer.count(), 1);
    const ModalAnswerer::Seen seen = answerer.last();
    QCOMPARE(seen.className, className);
    QCOMPARE(sorted(seen.buttons), sorted(buttons));
}

void tst_ShellBoxes::qtOwnTextsAreChinese()
{
    // A box of Qt's standard buttons, as Qt's own dialogs carry them.
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("t"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QStringList texts {box.button(QMessageBox::Ok)->text(),
                       box.button(QMessageBox::Cancel)->text()};
    for (QString &text : texts)
        text.remove(QLatin1Char('&'));
    QVERIFY2(texts == (QStringList {"确定", "取消"}),
             qPrintable(QLocale::system().name() + QLatin1String(": ") + texts.join(u',')));
}

ZEL_SHELL_TEST_MAIN(tst_ShellBoxes)

#include "tst_shellboxes.moc"
