/*
 * Drives the WebKit page through clicks, scripts and direct calls, and checks its file choosers,
 * extension answers, navigation decisions, script boxes and notification refusals. init() builds a
 * temporary home with a few files and a local server with small linked pages, and every test makes
 * its own view on top of them. Tests that need protected callbacks or the navigation log install
 * an OpenPage; the others use the page that YWebView brings along. Dialogs block the caller, so
 * the ModalAnswerer and the expected platform warning must be set up before the step that opens
 * one, and the results can be read straight after it.
 */
#include "engine/webkit/qwebpagefirefox.h"
#include "support/httpserver.h"
#include "support/modalanswerer.h"
#include "support/shellfixture.h"
#include "support/temphome.h"
#include "support/testwindows.h"
#include "view/viewnotifier.h"
#include "view/ywebview.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebHistory>
#include <QWebSettings>
#include <QWebView>

// Lets QtTest carry the enum in a data column, as navigation_data() and QFETCH need.
Q_DECLARE_METATYPE(QWebPage::NavigationType)

namespace {

// Opens the engine's callbacks to the test and records each navigation decision.
class OpenPage : public QWebPageFirefox
{
public:
    using QWebPageFirefox::chooseFile;

    // One main-frame request together with the answer that QWebPageFirefox gave to it.
    struct Decision
    {
        QWebPage::NavigationType type;
        QUrl url;
        bool accepted;
    };
    // Grows from the first load on, so a test clears it before the step it wants to look at.
    QList<Decision> decisions;

protected:
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request,
                                 NavigationType type) override
    {
        // The real rule decides first and its answer is passed on unchanged, so recording does not
        // alter the behaviour under test.
        const bool accepted = QWebPageFirefox::acceptNavigationRequest(frame, request, type);
        // Requests of subframes, and those for a new window, where WebKit passes a null frame, are
        // left out. One action in the page then gives one entry.
        if (frame == mainFrame())
            decisions.append({type, request.url(), accepted});
        return accepted;
    }
};

QPoint centreOf(QWebView *view, const QString &selector)
{
    // The geometry is relative to the frame's contents, which matches view coordinates as long as
    // the page is not scrolled.
    return view->page()->mainFrame()->findFirstElement(selector).geometry().center();
}

// The offscreen platform says so each time a dialog is shown.
void expectDialogShown()
{
    // Covers a single message, and QtTest fails the test if it never comes. Call it once before
    // each step that shows a dialog, and not before steps that show none.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
}

// The two inputs have fixed places that do not overlap, so a click at the centre of one cannot
// reach the other.
const char filesPage[]
        = "<html><body style='margin:0'>"
          "<input type=file id=single style='position:absolute;left:10px;top:10px;width:200px;"
          "height:30px'>"
          "<input type=file id=multi multiple style='position:absolute;left:10px;top:60px;"
          "width:200px;height:30px'>"
          "<script>var ready = true;</script></body></html>";

} // namespace

class tst_QWebPageFirefox : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void choosersStartInPicturesThenRememberPerPage();
    void multipleChooserRemembersFirstFilesFolder_data();
    void multipleChooserRemembersFirstFilesFolder();
    void cancelledChoosers();
    void choosersStartInAFolderThatExists_data();
    void choosersStartInAFolderThatExists();
    void extensionAnswers();
    void navigation_data();
    void navigation();
    void confirm_data();
    void confirm();
    void alert();
    void notificationsRefused_data();
    void notificationsRefused();

private:
    // A shown view with the page loaded and ready.
    bool load(QWebView *view, const QByteArray &path);
    // Names of the files that the input with this id holds, in the page's order; an empty list if
    // it holds none.
    QStringList chosenNames(QWebView *view, const QString &id);

    // Created anew by init() for each test and data row, and deleted by cleanup().
    TempHome *m_home = nullptr;
    HttpServer *m_server = nullptr;
    QString m_pictures;
    QString m_first; // folder with a.txt
    QString m_second; // folder with b.txt
};

// The temporary home must exist before the standard paths are asked for, since the Pictures path
// is expected to lie inside it.
void tst_QWebPageFirefox::init()
{
    m_home = new TempHome;
    QVERIFY(m_home->isValid());
    m_pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Guards the rest of the test: choosersStartInAFolderThatExists() deletes this folder with all
    // it holds, so it must belong to the temporary home.
    QVERIFY(m_pictures.startsWith(m_home->path()));
    QVERIFY(QDir().mkpath(m_pictures));
    m_first = QFileInfo(m_home->writeFile(QStringLiteral("first/a.txt"), "a")).absolutePath();
    m_second = QFileInfo(m_home->writeFile(QStringLiteral("second/b.txt"), "b")).absolutePath();
    // A second file in the first folder, for the row that chooses two files from one place.
    m_home->writeFile(QStringLiteral("first/c.txt"), "c");

    m_server = new HttpServer;
    m_server->setPage("/files", filesPage);
    // The pages form a chain, /one to /two to /three, through links with the id next, so the same
    // selector works on both of the first two.
    m_server->setPage("/one",
                      "<html><body><a id=next href='/two' style='display:block;"
                      "width:100px;height:30px'>next</a></body></html>");
    // The page that navigation() leaves or stays on. Its form submits to /three?q=1, and its
    // variable two shows whether this very document is still alive.
    m_server->setPage("/two",
                      "<html><body style='margin:0'>"
                      "<a id=next href='/three' style='display:block;width:100px;"
                      "height:30px'>next</a>"
                      "<form action='/three'><input name=q value=1></form>"
                      "<script>var two = true;</script></body></html>");
    m_server->setPage("/three", "<html><body><script>var three = true;</script></body></html>");
}

// The pointers are set back to null, so a cleanup after an init() that stopped early deletes
// nothing twice.
void tst_QWebPageFirefox::cleanup()
{
    delete m_server;
    m_server = nullptr;
    delete m_home;
    m_home = nullptr;
}

bool tst_QWebPageFirefox::load(QWebView *view, const QByteArray &path)
{
    view->resize(400, 300);
    view->show();
    // The spy is attached before the load starts, so the signal cannot slip past it.
    QSignalSpy finished(view, &QWebView::loadFinished);
    view->load(m_server->url(path));
    // False both when no signal came in time and when the engine reported a failed load, which is
    // the signal's bool argument.
    if (!finished.wait() || !finished.first().first().toBool())
        return false;
    return true;
}

QStringList tst_QWebPageFirefox::chosenNames(QWebView *view, const QString &id)
{
    // A FileList has no map() of its own, so the array method is borrowed. Names travel as one
    // string: a.txt and c.txt become "a.txt|c.txt" and are split again here. Skipping empty parts
    // turns an input without files into an empty list instead of a list with one empty name.
    return ShellFixture::evaluate(
                   view,
                   QStringLiteral("Array.prototype.map.call(document.getElementById('%1').files,"
                                  " function (f) { return f.name }).join('|')")
                           .arg(id))
            .toString()
            .split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

// Follows the start folder through four choosers. On the first page it goes from Pictures to
// first, to second and back to first; the second page begins at Pictures again.
void tst_QWebPageFirefox::choosersStartInPicturesThenRememberPerPage()
{
    YWebView view;
    QVERIFY(load(&view, "/files"));
    ModalAnswerer answerer;

    answerer.chooseFiles({m_first + QStringLiteral("/a.txt")});
    expectDialogShown();
    // The click returns after the dialog has been answered and closed, so the count can be
    // compared without waiting.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(&view, "#single"));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().className, QStringLiteral("QFileDialog"));
    QCOMPARE(answerer.last().directory, m_pictures);
    QCOMPARE(chosenNames(&view, "single"), QStringList {"a.txt"});
    QCOMPARE(view.firefoxPage()->rememberedDirectory(), m_first);

    answerer.chooseFiles({m_second + QStringLiteral("/b.txt")});
    expectDialogShown();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(&view, "#single"));
    QCOMPARE(answerer.count(), 2);
    // Starts where the previous file came from, and the new choice then replaces that file in the
    // input.
    QCOMPARE(answerer.last().directory, m_first);
    QCOMPARE(chosenNames(&view, "single"), QStringList {"b.txt"});
    QCOMPARE(view.firefoxPage()->rememberedDirectory(), m_second);

    // The multiple chooser of the same page shares the folder.
    answerer.chooseFiles({m_first + QStringLiteral("/a.txt")});
    expectDialogShown();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(&view, "#multi"));
    QCOMPARE(answerer.count(), 3);
    QCOMPARE(answerer.last().directory, m_second);
    QCOMPARE(chosenNames(&view, "multi"), QStringList {"a.txt"});
    QCOMPARE(view.firefoxPage()->rememberedDirectory(), m_first);

    // Another window's page has its own folder.
    YWebView other;
    QVERIFY(load(&other, "/files"));
    answerer.chooseFiles({m_second + QStringLiteral("/b.txt")});
    expectDialogShown();
    QTest::mouseClick(&other, Qt::LeftButton, Qt::NoModifier, centreOf(&other, "#multi"));
    QCOMPARE(answerer.count(), 4);
    // Pictures and not first, although the earlier page has already remembered a folder.
    QCOMPARE(answerer.last().directory, m_pictures);
    QCOMPARE(other.firefoxPage()->rememberedDirectory(), m_second);
    // The choice made in the other page must not have moved this one's folder.
    QCOMPARE(view.firefoxPage()->rememberedDirectory(), m_first);
}

// The remembered folder follows the order of the chosen files. The last two rows choose the same
// files in opposite order and expect different folders.
void tst_QWebPageFirefox::multipleChooserRemembersFirstFilesFolder_data()
{
    QTest::addColumn<QStringList>("files"); // relative to the temporary home
    QTest::addColumn<QString>("remembered");

    QTest::newRow("two-in-one-folder") << QStringList {"first/a.txt", "first/c.txt"} << "first";
    QTest::newRow("first-folder-first") << QStringList {"first/a.txt", "second/b.txt"} << "first";
    QTest::newRow("second-folder-first") << QStringList {"second/b.txt", "first/a.txt"} << "second";
}

void tst_QWebPageFirefox::multipleChooserRemembersFirstFilesFolder()
{
    QFETCH(QStringList, files);
    QFETCH(QString, remembered);

    QStringList paths;
    QStringList names;
    for (const QString &file : qAsConst(files)) {
        // The answerer gets full paths while the page sees bare names: "first/a.txt" becomes a
        // path below the temporary home here and "a.txt" in the list below.
        paths << m_home->path() + QLatin1Char('/') + file;
        names << QFileInfo(file).fileName();
    }

    YWebView view;
    QVERIFY(load(&view, "/files"));
    ModalAnswerer answerer;
    answerer.chooseFiles(paths);
    expectDialogShown();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(&view, "#multi"));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().directory, m_pictures);
    // Compared as lists, so the page must receive the files in the order in which they were
    // chosen.
    QCOMPARE(chosenNames(&view, "multi"), names);
    QCOMPARE(view.firefoxPage()->rememberedDirectory(),
             m_home->path() + QLatin1Char('/') + remembered);
}

// Calls chooseFile() and extension() directly to see their return values, then cancels once more
// through real clicks.
void tst_QWebPageFirefox::cancelledChoosers()
{
    QWebView view;
    auto *page = new OpenPage;
    // setPage() leaves ownership with the page's parent, so the view is made the parent and
    // deletes the page along with itself.
    page->setParent(&view);
    view.setPage(page);
    QVERIFY(load(&view, "/files"));
    QWebFrame *frame = page->mainFrame();
    ModalAnswerer answerer;

    // Cancelling before anything was chosen keeps Pictures as the start.
    answerer.chooseFiles({});
    expectDialogShown();
    // A cancelled single chooser returns an empty name, which tells the engine that nothing was
    // chosen.
    QCOMPARE(page->chooseFile(frame, QString()), QString());
    QCOMPARE(answerer.last().directory, m_pictures);
    // Opening the chooser is enough to fill in the folder, even when it is cancelled. Before any
    // chooser has opened it is empty, as extensionAnswers() checks.
    QCOMPARE(page->rememberedDirectory(), m_pictures);

    answerer.chooseFiles({m_first + QStringLiteral("/a.txt")});
    expectDialogShown();
    QCOMPARE(page->chooseFile(frame, QString()), m_first + QStringLiteral("/a.txt"));
    QCOMPARE(page->rememberedDirectory(), m_first);

    // The file suggested by the engine does not move the start folder.
    answerer.chooseFiles({});
    expectDialogShown();
    QCOMPARE(page->chooseFile(frame, m_second + QStringLiteral("/b.txt")), QString());
    QCOMPARE(answerer.last().directory, m_first);
    QCOMPARE(page->rememberedDirectory(), m_first);

    QWebPage::ChooseMultipleFilesExtensionOption option;
    option.parentFrame = frame;
    option.suggestedFileNames = QStringList {m_second + QStringLiteral("/b.txt")};
    QWebPage::ChooseMultipleFilesExtensionReturn answer;
    // Filled beforehand so that the check below can tell a list that was cleared from one that was
    // never touched.
    answer.fileNames = QStringList {QStringLiteral("stale")};
    expectDialogShown();
    // Cancelling still counts as handled: the call returns true and the empty list carries the
    // answer.
    QVERIFY(page->extension(QWebPage::ChooseMultipleFilesExtension, &option, &answer));
    QCOMPARE(answerer.last().directory, m_first);
    QCOMPARE(answer.fileNames, QStringList());
    QCOMPARE(page->rememberedDirectory(), m_first);
    // Three direct chooseFile() calls and one through the extension.
    QCOMPARE(answerer.count(), 4);

    // Through the page as well: cancelling leaves the input empty.
    expectDialogShown();
    // The answerer still holds the empty choice set above, so both clicks are cancelled without
    // setting it again.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(&view, "#single"));
    expectDialogShown();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(&view, "#multi"));
    QCOMPARE(answerer.count(), 6);
    QCOMPARE(chosenNames(&view, "single"), QStringList());
    QCOMPARE(chosenNames(&view, "multi"), QStringList());
}

// An empty expected value stands for the temporary home itself. With "first/inner" just inner is
// deleted, so first is the nearest folder left; with "second/inner" the whole of second goes and
// home is what remains.
void tst_QWebPageFirefox::choosersStartInAFolderThatExists_data()
{
    QTest::addColumn<bool>("picturesMissing");
    QTest::addColumn<QString>("removed"); // a folder chosen from, then removed
    QTest::addColumn<QString>("expected"); // relative to the temporary home

    QTest::newRow("no-pictures-folder-opens-home") << true << QString() << QString();
    QTest::newRow("removed-folder-opens-the-one-above") << false << "first/inner"
                                                        << "first";
    QTest::newRow("removed-tree-opens-home") << false << "second/inner" << QString();
}

void tst_QWebPageFirefox::choosersStartInAFolderThatExists()
{
    QFETCH(bool, picturesMissing);
    QFETCH(QString, removed);
    QFETCH(QString, expected);

    // Removed before any chooser opens, so the very first one already finds its default folder
    // missing.
    if (picturesMissing)
        QVERIFY(QDir(m_pictures).removeRecursively());
    QWebView view;
    auto *page = new OpenPage;
    page->setParent(&view);
    view.setPage(page);
    QVERIFY(load(&view, "/files"));
    ModalAnswerer answerer;
    // Makes the page remember a folder by choosing a file from it, then deletes that folder behind
    // its back.
    if (!removed.isEmpty()) {
        const QString file = m_home->writeFile(removed + QStringLiteral("/x.txt"), "x");
        answerer.chooseFiles({file});
        expectDialogShown();
        QCOMPARE(page->chooseFile(page->mainFrame(), QString()), file);
        // First part of the relative path: "second/inner" gives the folder second in the temporary
        // home.
        const QString top = m_home->path() + QLatin1Char('/') + removed.section(u'/', 0, 0);
        // With an expected folder just the file's own folder is deleted, which leaves its parent
        // to fall back on. Without one the whole top folder goes.
        QVERIFY(QDir(expected.isEmpty() ? top : QFileInfo(file).absolutePath())
                        .removeRecursively());
    }

    answerer.chooseFiles({});
    expectDialogShown();
    page->chooseFile(page->mainFrame(), QString());
    // Describes the chooser opened last, not the one that was used to choose the file.
    const ModalAnswerer::Seen seen = answerer.last();
    QCOMPARE(seen.directory,
             expected.isEmpty() ? m_home->path() : m_home->path() + QLatin1Char('/') + expected);
    // Nothing typed for the user: Enter must not open a file named after the missing folder.
    QCOMPARE(seen.fileName, QString());
}

// Calls the extension interface directly with complete, foreign and null arguments. No call here
// may open a dialog.
void tst_QWebPageFirefox::extensionAnswers()
{
    QWebView view;
    auto *page = new OpenPage;
    page->setParent(&view);
    view.setPage(page);
    QVERIFY(load(&view, "/files"));
    ModalAnswerer answerer;

    QVERIFY(page->supportsExtension(QWebPage::ChooseMultipleFilesExtension));
    // The main frame's failures get the shell's error page (tst_errorpagecontroller).
    QVERIFY(page->supportsExtension(QWebPage::ErrorPageExtension));

    // Imitates what the engine passes when the main frame's request ends in HTTP status 404.
    QWebPage::ErrorPageExtensionOption errorOption;
    errorOption.url = m_server->url("/missing");
    errorOption.frame = page->mainFrame();
    errorOption.domain = QWebPage::Http;
    errorOption.error = 404;
    QWebPage::ErrorPageExtensionReturn errorReturn;
    // True tells the engine to show the returned content, which is read as UTF-8 and must name the
    // error.
    QVERIFY(page->extension(QWebPage::ErrorPageExtension, &errorOption, &errorReturn));
    QVERIFY(QString::fromUtf8(errorReturn.content).contains(QStringLiteral("HTTP 404")));
    // The same option with another frame value is declined, so the shell's error page stays
    // limited to the main frame.
    errorOption.frame = nullptr; // not the main frame
    QVERIFY(!page->extension(QWebPage::ErrorPageExtension, &errorOption, &errorReturn));

    QWebPage::ChooseMultipleFilesExtensionOption option;
    option.parentFrame = page->mainFrame();
    QWebPage::ChooseMultipleFilesExtensionReturn answer;
    // Either pointer may be null; the page has to decline instead of reading through it, and must
    // not open a chooser first.
    QVERIFY(!page->extension(QWebPage::ChooseMultipleFilesExtension, nullptr, &answer));
    QVERIFY(!page->extension(QWebPage::ChooseMultipleFilesExtension, &option, nullptr));
    QVERIFY(!page->extension(QWebPage::ChooseMultipleFilesExtension, nullptr, nullptr));
    QVERIFY(!page->extension(QWebPage::ErrorPageExtension, nullptr, nullptr));

    // Gives a dialog that was merely queued the chance to appear before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(answerer.count(), 0);
    // Still empty because no chooser has opened on this page.
    QCOMPARE(page->rememberedDirectory(), QString());
}

// For accepted rows target is the address reached and requested; for refused rows it is /two, the
// page that must stay.
void tst_QWebPageFirefox::navigation_data()
{
    QTest::addColumn<QString>("action"); // "click", "reload" or a script run in /two
    QTest::addColumn<QWebPage::NavigationType>("type");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("link-click-proceeds")
            << "click" << QWebPage::NavigationTypeLinkClicked << true << QByteArray("/three");
    QTest::newRow("script-load-proceeds")
            << "location.href = '/three'" << QWebPage::NavigationTypeOther << true
            << QByteArray("/three");
    // The query comes from the form's field q with the value 1.
    QTest::newRow("form-submit-proceeds")
            << "document.forms[0].submit()" << QWebPage::NavigationTypeFormSubmitted << true
            << QByteArray("/three?q=1");
    QTest::newRow("reload-proceeds")
            << "reload" << QWebPage::NavigationTypeReload << true << QByteArray("/two");
    QTest::newRow("history-back-refused")
            << "history.back()" << QWebPage::NavigationTypeBackOrForward << false
            << QByteArray("/two");
    QTest::newRow("history-go-back-refused")
            << "history.go(-1)" << QWebPage::NavigationTypeBackOrForward << false
            << QByteArray("/two");
}

// Goes from /one to /two, performs the row's action there and checks the decision, its type and
// what was loaded.
void tst_QWebPageFirefox::navigation()
{
    QFETCH(QString, action);
    QFETCH(QWebPage::NavigationType, type);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, target);

    QWebView view;
    auto *page = new OpenPage;
    page->setParent(&view);
    view.setPage(page);
    QVERIFY(load(&view, "/one"));
    // Reach /two by a link, so there is a page to go back to.
    QSignalSpy finished(&view, &QWebView::loadFinished);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(&view, "#next"));
    QVERIFY(finished.wait());
    QCOMPARE(view.url(), m_server->url("/two"));
    // Without an entry to go back to, the history rows would ask for no navigation and prove
    // nothing.
    QVERIFY(page->history()->canGoBack());
    // Getting to /two has already left decisions, requests and a finished signal behind. All three
    // are cleared so that the counts below belong to the action alone.
    page->decisions.clear();
    m_server->clearRequests();
    finished.clear();

    // Values other than "click" and "reload" are run as a script in the page.
    if (action == QLatin1String("click"))
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centreOf(&view, "#next"));
    else if (action == QLatin1String("reload"))
        view.reload();
    else
        ShellFixture::evaluate(&view, action);

    // A script's navigation can be scheduled for later, so the decision is waited for rather than
    // read at once.
    QTRY_COMPARE(page->decisions.size(), 1);
    const OpenPage::Decision decision = page->decisions.first();
    QCOMPARE(decision.type, type);
    QCOMPARE(decision.accepted, accepted);
    if (accepted) {
        // The load may already have finished while the decision was awaited.
        QVERIFY(!finished.isEmpty() || finished.wait());
        QCOMPARE(view.url(), m_server->url(target));
        // One request with exactly this target, query included: the form row must ask for
        // "/three?q=1".
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().target, target);
    } else {
        // A refused navigation starts no load: the page and its script state stay.
        QCOMPARE(finished.count(), 0);
        QCOMPARE(view.url(), m_server->url(target));
        // A freshly loaded copy of /two would have the right address too; the empty request list
        // below rules that out.
        QVERIFY(ShellFixture::evaluate(&view, QStringLiteral("two === true")).toBool());
        QVERIFY(m_server->requests().isEmpty());
    }
}

// "enter", "escape" and "close" name ways to dismiss the box; other values are the caption of the
// button to click. Just the confirming button gives true.
void tst_QWebPageFirefox::confirm_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("result");

    QTest::newRow("ok-button-confirms") << "确 定" << true;
    QTest::newRow("cancel-button-declines") << "取 消" << false;
    QTest::newRow("enter-declines") << "enter" << false;
    QTest::newRow("escape-declines") << "escape" << false;
    QTest::newRow("closing-declines") << "close" << false;
}

void tst_QWebPageFirefox::confirm()
{
    QFETCH(QString, answer);
    QFETCH(bool, result);

    YWebView view;
    QVERIFY(load(&view, "/files"));
    ModalAnswerer answerer;
    // Whatever the way of answering, it is set before the script runs, since confirm() holds the
    // script until the box is gone.
    if (answer == QLatin1String("enter"))
        answerer.pressEnter();
    else if (answer == QLatin1String("escape"))
        answerer.pressEscape();
    else if (answer == QLatin1String("close"))
        answerer.setAnswer([](QWidget *widget) { widget->close(); });
    else
        answerer.clickButton(answer);

    expectDialogShown();
    QCOMPARE(ShellFixture::evaluate(&view, QStringLiteral("confirm('删除这条记录吗？')")).toBool(),
             result);
    // The box is then checked in full, so each row also confirms that its look does not depend on
    // how it is answered.
    QCOMPARE(answerer.count(), 1);
    const ModalAnswerer::Seen box = answerer.last();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("Ostrelle"));
    QCOMPARE(box.text, QStringLiteral("删除这条记录吗？"));
    QCOMPARE(box.icon, int(QMessageBox::Information));
    QVERIFY(!box.parented);
    QStringList buttons = box.buttons;
    // Button order can differ with the platform's layout, so the captions are sorted. By character
    // code 取 comes before 确, hence the order expected below.
    buttons.sort();
    QCOMPARE(buttons, (QStringList {"取 消", "确 定"}));
    // This is why the row that presses Enter expects false.
    QCOMPARE(box.defaultButton, QStringLiteral("取 消"));
}

void tst_QWebPageFirefox::alert()
{
    YWebView view;
    QVERIFY(load(&view, "/files"));
    ModalAnswerer answerer;
    answerer.pressEnter();

    expectDialogShown();
    // The script's value is its last expression, so getting 'after' shows that it carried on once
    // the box was closed.
    QCOMPARE(ShellFixture::evaluate(&view, QStringLiteral("alert('<b>保存失败</b>'); 'after'"))
                     .toString(),
             QStringLiteral("after"));
    QCOMPARE(answerer.count(), 1);
    const ModalAnswerer::Seen box = answerer.last();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("Ostrelle"));
    // The tags arrive in the box's text as the page wrote them, neither stripped nor escaped.
    QCOMPARE(box.text, QStringLiteral("<b>保存失败</b>"));
    QCOMPARE(box.icon, int(QMessageBox::Information));
    QVERIFY(!box.parented);
    QCOMPARE(box.buttons.size(), 1);
    QCOMPARE(box.buttons.first(), QStringLiteral("确 定"));
}

// Asks once from a view that the test makes itself and once from a window opened by a script,
// because the latter's page is created along another path.
void tst_QWebPageFirefox::notificationsRefused_data()
{
    QTest::addColumn<bool>("scriptOpened");
    QTest::newRow("program-window") << false;
    QTest::newRow("script-opened-window") << true;
}

// The shell shows no web notifications; a page asking is told so at once instead of waiting
// for an answer that never comes.
void tst_QWebPageFirefox::notificationsRefused()
{
    QFETCH(bool, scriptOpened);

    YWebView opener;
    QVERIFY(load(&opener, "/three"));
    QWebView *view = &opener;
    if (scriptOpened) {
        // As the program's start-up allows for every page.
        opener.settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
        // Filled by the signal handler; a QPointer turns null by itself if the window is destroyed
        // meanwhile.
        QPointer<QWebView> popup;
        // Connected before the script calls window.open(), so the signal cannot be missed.
        connect(opener.notifier(), &ViewNotifier::popupOpened, this,
                [&popup](QWidget *opened) { popup = qobject_cast<QWebView *>(opened); });
        ShellFixture::evaluate(
                &opener, QStringLiteral("window.open('%1')").arg(m_server->url("/two").toString()));
        QTRY_VERIFY(popup);
        view = popup;
        QVERIFY(view);
        // The popup may have begun loading before the test gets hold of it, so a spy on its
        // finished signal could come too late. Instead the page is asked until its script has run
        // and typeof two changes from "undefined" to "boolean".
        QTRY_VERIFY_WITH_TIMEOUT(
                ShellFixture::evaluate(view, QStringLiteral("typeof two")) == "boolean", 10000);
    }

    // Nobody has asked yet, so the page still sees the undecided state.
    QCOMPARE(ShellFixture::evaluate(view, QStringLiteral("Notification.permission")).toString(),
             QStringLiteral("default"));
    // Answered before requestPermission returns, every time it is asked.
    const QString ask = QStringLiteral("var answers = [];"
                                       "Notification.requestPermission(function (p) {"
                                       " answers.push(p); });"
                                       "Notification.requestPermission(function (p) {"
                                       " answers.push(p); });"
                                       "answers.join() + '|' + Notification.permission");
    // Both callbacks have run by the time the join is evaluated, giving "denied,denied"; the part
    // after the bar shows that the permission itself has changed from "default" too.
    QCOMPARE(ShellFixture::evaluate(view, ask).toString(), QStringLiteral("denied,denied|denied"));
    // The test did not create the popup and has to get rid of it here. The opener is excepted
    // because it lives on the stack and is destroyed when the function ends.
    if (scriptOpened)
        TestWindows::destroyWebViewsExcept(&opener);
}

QTEST_MAIN(tst_QWebPageFirefox)
#include "tst_qwebpagefirefox.moc"
