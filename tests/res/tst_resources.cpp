/*
 * Checks the program's embedded icons from three sides: which files the resource folder holds,
 * whether each one matches its source file and is a well-formed icon, and whether the checked-in
 * files are what the generator script draws. The icon test is run once per data row and reads the
 * header fields by hand before letting Qt decode the same bytes.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QResource>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// A file that can't be opened gives an empty array, the same as an empty file, so a caller
// comparing two files must rule out empty results first.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// There is no bounds check here: the caller must know that two bytes exist at this offset. The
// address need not be aligned.
quint16 u16(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

} // namespace

// Lets the enum travel through a QVariant, which the data table's column and QFETCH need.
Q_DECLARE_METATYPE(QResource::Compression)

class tst_Resources : public QObject
{
    Q_OBJECT
private slots:
    void onlyTheTwoIcons();
    void icon_data();
    void icon();
    void sourcesMatchGenerator();
};

void tst_Resources::onlyTheTwoIcons()
{
    // entryList() sorts by name by default, so the expected names must stay in alphabetical order.
    // An extra file fails this as much as a missing one.
    QCOMPARE(QDir(QStringLiteral(":/res")).entryList(),
             (QStringList {QStringLiteral("refresh.ico"), QStringLiteral("zelvarion.ico")}));
}

void tst_Resources::icon_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("sourceFile");
    QTest::addColumn<int>("size");
    QTest::addColumn<QResource::Compression>("compression");
    QTest::newRow("refresh") << QStringLiteral(":/res/refresh.ico") << QStringLiteral("refresh.ico")
                             << 48 << QResource::NoCompression;
    QTest::newRow("zelvarion") << QStringLiteral(":/res/zelvarion.ico")
                               << QStringLiteral("zelvarion.ico") << 128
                               << QResource::ZlibCompression;
}

void tst_Resources::icon()
{
    QFETCH(QString, path);
    QFETCH(QString, sourceFile);
    QFETCH(int, size);
    QFETCH(QResource::Compression, compression);

    QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), compression);
    const QByteArray data = resource.uncompressedData();
    QCOMPARE(data, fileBytes(QStringLiteral(OSTRELLE_SOURCE_DIR "/res/") + sourceFile));

    // ICONDIR: reserved 0, type 1 (icon), one image.
    QVERIFY2(data.size() >= 6 + 16, qPrintable(QString::number(data.size())));
    QCOMPARE(u16(data, 0), quint16(0));
    QCOMPARE(u16(data, 2), quint16(1));
    QCOMPARE(u16(data, 4), quint16(1));
    // ICONDIRENTRY: width, height, planes, bits per pixel, image length and offset.
    QCOMPARE(int(quint8(data.at(6))), size);
    // Each side is a single byte. Where char is signed, 128 would read as -128 without the quint8
    // cast.
    QCOMPARE(int(quint8(data.at(7))), size);
    QCOMPARE(u16(data, 6 + 4), quint16(1));
    QCOMPARE(u16(data, 6 + 6), quint16(32));
    const quint32 length = u32(data, 6 + 8);
    const quint32 offset = u32(data, 6 + 12);
    // The image must follow the one directory entry directly, at 6 + 16 = 22, and run to the last
    // byte. The sum is made in 64 bits so that a huge length can't wrap round to a matching size.
    QCOMPARE(offset, quint32(6 + 16));
    QCOMPARE(quint64(offset) + length, quint64(data.size()));
    // The image itself: a BITMAPINFOHEADER with the doubled height of icon bitmaps.
    QCOMPARE(u32(data, offset), quint32(40));
    QCOMPARE(u32(data, offset + 4), quint32(size));
    // The height counts the colour rows and the mask rows together, so the 48-pixel icon says 96
    // here.
    QCOMPARE(u32(data, offset + 8), quint32(2 * size));
    QCOMPARE(u16(data, offset + 14), quint16(32));

    QBuffer buffer;
    buffer.setData(data);
    // QImageReader opens the closed buffer itself.
    QImageReader reader(&buffer, "ico");
    QCOMPARE(reader.imageCount(), 1);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
}

void tst_Resources::sourcesMatchGenerator()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The generator writes beside itself, so it runs from a copy.
    const QString script = dir.filePath(QStringLiteral("make_icons.py"));
    QVERIFY(QFile::copy(QStringLiteral(OSTRELLE_SOURCE_DIR "/res/make_icons.py"), script));
    QProcess process;
    process.start(python, {script});
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
    for (const QString &name : {QStringLiteral("refresh.ico"), QStringLiteral("zelvarion.ico")}) {
        const QByteArray generated = fileBytes(dir.filePath(name));
        // Without this, two unreadable files would compare equal as empty arrays.
        QVERIFY2(!generated.isEmpty(), qPrintable(name));
        QVERIFY2(generated == fileBytes(QStringLiteral(OSTRELLE_SOURCE_DIR "/res/") + name),
                 qPrintable(name + QStringLiteral(" differs from what make_icons.py draws")));
    }
}

// QImage needs no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_Resources)
#include "tst_resources.moc"
