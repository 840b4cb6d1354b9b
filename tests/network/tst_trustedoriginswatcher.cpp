#include "config/zelconfig.h"
#include "network/trustedoriginswatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

QByteArray configFor(const QByteArray &host)
{
    return "[zel]\ntitle=Ops\nindex=http://" + host + ":8765/Index/run\n";
}

const QUrl first(QStringLiteral("http://first.example:8765/"));
const QUrl second(QStringLiteral("http://second.example:8765/"));

} // namespace

// The rule the bridge asks on every call follows the file's edits, and never a file caught
// empty or gone in the middle of one.
class tst_TrustedOriginsWatcher : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void editsAreTaken_data();
    void editsAreTaken();
    void brokenFileKeepsTheRule_data();
    void brokenFileKeepsTheRule();
    void sameContentChangesNothing();

private:
    bool write(const QString &path, const QByteArray &content);
    void edit(const QString &how, const QByteArray &content);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void tst_TrustedOriginsWatcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("zel_config"));
    QVERIFY(write(m_file, configFor("first.example")));
}

bool tst_TrustedOriginsWatcher::write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(content) == content.size();
}

// "in-place" truncates and writes the same file, "replace" writes another file and renames it
// over this one, as editors save.
void tst_TrustedOriginsWatcher::edit(const QString &how, const QByteArray &content)
{
    if (how == QLatin1String("in-place")) {
        QVERIFY(write(m_file, content));
        return;
    }
    const QString temporary = m_file + QStringLiteral(".new");
    QVERIFY(write(temporary, content));
    QCOMPARE(std::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(m_file).constData()),
             0);
}

void tst_TrustedOriginsWatcher::editsAreTaken_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("rewritten-in-place") << "in-place";
    QTest::newRow("replaced-by-rename") << "replace";
}

void tst_TrustedOriginsWatcher::editsAreTaken()
{
    QFETCH(QString, how);
    TrustedOriginsWatcher watcher(ZelConfig(m_file, m_file));
    QVERIFY(watcher.contains(first));
    QVERIFY(!watcher.contains(second));

    edit(how, configFor("second.example"));
    QTRY_VERIFY(watcher.contains(second));
    QVERIFY(!watcher.contains(first));
    // Still watched after the first edit, whichever way it came.
    edit(how, configFor("first.example") + "[bridge]\ntrustedHosts=second.example:8765\n");
    QTRY_VERIFY(watcher.contains(first));
    QVERIFY(watcher.contains(second));
}

void tst_TrustedOriginsWatcher::brokenFileKeepsTheRule_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("emptied") << "empty";
    QTest::newRow("removed") << "remove";
    QTest::newRow("replaced-by-a-folder") << "folder";
}

void tst_TrustedOriginsWatcher::brokenFileKeepsTheRule()
{
    QFETCH(QString, how);
    TrustedOriginsWatcher watcher(ZelConfig(m_file, m_file));
    QSignalSpy changed(&watcher, &TrustedOriginsWatcher::changed);
    if (how == QLatin1String("empty")) {
        QVERIFY(write(m_file, QByteArray()));
    } else {
        QVERIFY(QFile::remove(m_file));
        if (how == QLatin1String("folder")) {
            QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("zel_config")));
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("zel_config: %1 is not a regular file; "
                                                           "it is treated as missing")
                                                    .arg(m_file)));
        }
    }
    // Long past the moment the change would have been read.
    QTest::qWait(TrustedOriginsWatcher::settleMs * 5);
    QVERIFY(watcher.contains(first));
    QCOMPARE(changed.size(), 0);

    // Whole again: taken.
    if (how == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("zel_config")));
    QVERIFY(write(m_file, configFor("second.example")));
    QTRY_VERIFY(watcher.contains(second));
    QCOMPARE(changed.size(), 1);
}

void tst_TrustedOriginsWatcher::sameContentChangesNothing()
{
    TrustedOriginsWatcher watcher(ZelConfig(m_file, m_file));
    QSignalSpy changed(&watcher, &TrustedOriginsWatcher::changed);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(write(m_file, QByteArray()));
        QVERIFY(write(m_file, configFor("first.example")));
        QTest::qWait(TrustedOriginsWatcher::settleMs * 2);
    }
    QVERIFY(watcher.contains(first));
    QCOMPARE(changed.size(), 0);
}

QTEST_GUILESS_MAIN(tst_TrustedOriginsWatcher)

#include "tst_trustedoriginswatcher.moc"
