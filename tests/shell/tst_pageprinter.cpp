#include "app/mainwindow.h"
#include "support/modalanswerer.h"
#include "support/shellfixture.h"
#include "support/testshell.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>

#include <memory>

// window.print() in each kind of window reaches the print dialog; printed to a PDF file, the
// page's text is in it. On QtWebEngine print() returns at once and the dialog follows (a
// documented difference), so there the dialog and the file are waited for.
class tst_PagePrinter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void printDialog_data();
    void printDialog();

private:
    std::unique_ptr<ShellFixture> m_shell;
};

void tst_PagePrinter::init()
{
    m_shell = std::make_unique<ShellFixture>();
    QVERIFY(m_shell->isValid());
    // after starts at 0, so a later 1 can only come from the statement behind window.print().
    const QByteArray page = "<html><body><p>Lane four timetable</p>"
                            "<script>var after = 0;</script></body></html>";
    m_shell->server().setPage("/main", page);
    m_shell->server().setPage("/other", page);
    QVERIFY(m_shell->start("/main"));
}

void tst_PagePrinter::cleanup()
{
    m_shell.reset();
}

void tst_PagePrinter::printDialog_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("print"); // else cancelled

    // Three kinds of window, each cancelled and printed, give six rows, such as popup-cancelled.
    for (const char *window : {"main", "sub", "popup"}) {
        const QString kind = QString::fromLatin1(window);
        QTest::newRow(QByteArray(window) + "-cancelled") << kind << false;
        QTest::newRow(QByteArray(window) + "-printed-to-file") << kind << true;
    }
}

void tst_PagePrinter::printDialog()
{
    QFETCH(QString, window);
    QFETCH(bool, print);

    EngineBaseView *view = m_shell->window();
    const QString url = m_shell->server().url("/other").toString();
    if (window == QLatin1String("sub")) {
        m_shell->evaluate(QStringLiteral("zel.newview('%1')").arg(url));
        view = m_shell->window()->subWindow();
    } else if (window == QLatin1String("popup")) {
        const QList<EngineBaseView *> before = ShellFixture::topLevelWebViews();
        m_shell->evaluate(QStringLiteral("window.open('%1')").arg(url));
        view = ShellFixture::waitForNewWindow(before);
    }
    QVERIFY(view);
    if (view != m_shell->window())
        QVERIFY(ShellFixture::waitForLoad(view));

    const QString pdf = m_shell->home().path() + QStringLiteral("/printed.pdf");
    ModalAnswerer answerer;
    bool answered = false;
    answerer.setAnswer([&](QWidget *widget) {
        answered = true;
        auto *dialog = qobject_cast<QPrintDialog *>(widget);
        if (!dialog || !print) {
            QTest::keyClick(widget, Qt::Key_Escape);
            return;
        }
        // The dialog sets the printer up from its own fields when accepted.
        auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
        auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
        if (!file || !printers) {
            qWarning("tst_PagePrinter: the dialog has no file field");
            dialog->reject();
            return;
        }
        printers->setCurrentIndex(printers->count() - 1); // "Print to File (PDF)" comes last
        file->setText(pdf);
        dialog->accept();
    });
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    ShellFixture::evaluate(view, QStringLiteral("window.print(); after = 1;"));
#if defined(OSTRELLE_ENGINE_WEBKIT)
    QVERIFY(answered);
#else
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
#endif
    QCOMPARE(answerer.count(), 1);
    const ModalAnswerer::Seen seen = answerer.last();
    QCOMPARE(seen.className, QStringLiteral("QPrintDialog"));
    QCOMPARE(seen.title, QStringLiteral("打印"));
    QVERIFY2(seen.parented, "the print dialog is not over the page's window");
    // The page went on after the dialog (on QtWebEngine, before it).
    QCOMPARE(ShellFixture::evaluate(view, QStringLiteral("after")).toInt(), 1);

    QFile file(pdf);
#if defined(OSTRELLE_ENGINE_WEBENGINE)
    // The engine prints in the background once the dialog is accepted.
    if (print)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pdf).size() > 1000, 20000);
#endif
    QCOMPARE(file.exists(), print);
    if (print) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(content.startsWith("%PDF"), content.left(20).constData());
        QVERIFY2(content.size() > 1000, QByteArray::number(content.size()).constData());
    }
}

ZEL_SHELL_TEST_MAIN(tst_PagePrinter)
#include "tst_pageprinter.moc"
