/*
 * Kills a helper process at random moments of its save loop, 200 times, and checks that the file
 * left behind holds one complete cookie set each time. The helper writes under a temporary home
 * passed in its environment. After each kill its file is copied into this process's cookie folder,
 * loaded through a LoadedJar and named by classify(). The helper's output tells when a first save
 * is done and whether the kill fell inside a save.
 */
#include "cookies/cookiejar.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

class LoadedJar : public CookieJar
{
public:
    explicit LoadedJar(const QString &name) : CookieJar(nullptr, name) { }
    QList<QNetworkCookie> cookies() const
    {
        // Called for its side effect: it loads the store, which allCookies() alone does not do.
        acceptPolicy();
        return allCookies();
    }
};

// "A" for the 170-cookie set, "B" for the 120-cookie set, otherwise a description of the damage.
QString classify(const QList<QNetworkCookie> &cookies)
{
    if (cookies.size() != 170 && cookies.size() != 120)
        return QStringLiteral("%1 cookies").arg(cookies.size());
    // The size picks the expected tag, and then each name and value must fit its position: 170
    // cookies with a 'B' value at index 5 give "mixed at 5".
    const char tag = cookies.size() == 170 ? 'A' : 'B';
    for (int i = 0; i < cookies.size(); ++i) {
        if (cookies.at(i).name() != "c" + QByteArray::number(i)
            || cookies.at(i).value() != QByteArray(64, tag))
            return QStringLiteral("mixed at %1").arg(i);
    }
    return QString(QLatin1Char(tag));
}

} // namespace

class tst_CookieDurability : public QObject
{
    Q_OBJECT
private slots:
    void killedDuringSaves();
};

void tst_CookieDurability::killedDuringSaves()
{
    TempHome home;
    QVERIFY(home.isValid());
    const QString helperData = home.path() + "/helper-data";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "ostrelle.cookies.debug=false");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", helperData);
    env.insert("XDG_CONFIG_HOME", home.path() + "/helper-config");
    env.insert("XDG_RUNTIME_DIR", home.path());
    const QString savedFile = helperData + "/cookiesaver/zelcookie.ini";
    const QString checkDir = CookieJar::cookieDirectory();
    QVERIFY(QDir().mkpath(checkDir));

    const int kills = 200;
    int cleanLoads = 0;
    int killedInsideSave = 0;
    QMap<QString, int> outcomes;
    // The fixed seed repeats the same delays in each run, though where a kill lands still depends
    // on scheduling.
    QRandomGenerator random(20240611);
    for (int k = 0; k < kills; ++k) {
        QProcess helper;
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(COOKIE_SAVER), QStringList());
        QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
        // Once it has saved at least once, kill it at a random moment of its loop.
        QByteArray output;
        // Output is gathered across reads, as one read may end inside a word. Waiting for "saved"
        // also ensures there is a file to copy.
        while (!output.contains("saved")) {
            QVERIFY2(helper.waitForReadyRead(20000),
                     "no save within 20 s: a settings lock left by a kill?");
            output += helper.readAllStandardOutput();
        }
        QTest::qWait(int(random.bounded(40)));
        helper.kill();
        QVERIFY(helper.waitForFinished(30000));
        // Fetches what was printed between the last read and the kill. A final "begin 7" with no
        // "saved 7" after it means the kill came between the two prints.
        output += helper.readAllStandardOutput();
        const QList<QByteArray> lines = output.trimmed().split('\n');
        if (lines.last().startsWith("begin"))
            ++killedInsideSave;

        const QString name = QStringLiteral("check-%1.ini").arg(k);
        // QFile::copy() does not overwrite, so an older copy has to go first.
        QFile::remove(checkDir + '/' + name);
        QVERIFY(QFile::copy(savedFile, checkDir + '/' + name));
        const QString outcome = classify(LoadedJar(name).cookies());
        ++outcomes[outcome];
        if (outcome == "A" || outcome == "B")
            ++cleanLoads;
        QFile::remove(checkDir + '/' + name);
    }
    const QStringList leftovers = QDir(helperData + "/cookiesaver").entryList(QDir::Files);
    qInfo("%d kills (%d inside a save), %d clean loads, outcomes %s; left in the folder: %s", kills,
          killedInsideSave, cleanLoads, qPrintable(QStringList(outcomes.keys()).join(',')),
          qPrintable(leftovers.join(',')));
    QVERIFY2(outcomes.keys().size() <= 2 && cleanLoads == kills,
             qPrintable(QStringList(outcomes.keys()).join(',')));
}

QTEST_MAIN(tst_CookieDurability)
#include "tst_cookiedurability.moc"
