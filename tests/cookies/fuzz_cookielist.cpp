// Arbitrary bytes as a stored cookie list, read directly and the way the settings layer reads a
// value of the registered type. What a read yields, once saved, must load back to the same form
// but for what the cookie parser cannot carry, and be settled after that one cycle.
#include "cookies/cookiejar.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

QByteArray variantHeader()
{
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << quint32(127);
    out.writeBytes("QList<QNetworkCookie>", 22);
    return header;
}

QByteArray written(const QList<QNetworkCookie> &list)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << list;
    return data;
}

QList<QNetworkCookie> readBack(const QByteArray &data)
{
    QDataStream in(data);
    QList<QNetworkCookie> list;
    in >> list;
    return list;
}

bool trimmedAtFieldEnd(QChar c)
{
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

// The cookie parser ends a field at a NUL and trims the whitespace at a field's end, so a path
// read as "/x " from "path=/x \0y" comes back as "/x" from its own raw form: the header syntax
// cannot carry it. That is the one change the first save and load may make.
QList<QNetworkCookie> settled(QList<QNetworkCookie> list)
{
    for (QNetworkCookie &cookie : list) {
        QString path = cookie.path();
        while (!path.isEmpty() && trimmedAtFieldEnd(path.back()))
            path.chop(1);
        cookie.setPath(path);
    }
    return list;
}

// Parsing keeps sub-second expiry that the raw form drops, so stored forms are compared, not
// lists. After one save and load, further cycles change nothing.
void checkStable(const QList<QNetworkCookie> &list)
{
    const QList<QNetworkCookie> back = readBack(written(list));
    const QByteArray second = written(back);
    if (second != written(settled(list)))
        std::abort();
    if (written(readBack(second)) != second)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        qInstallMessageHandler(quiet);
        qRegisterMetaTypeStreamOperators<QList<QNetworkCookie>>("QList<QNetworkCookie>");
        return true;
    }();
    Q_UNUSED(ready)

    const QByteArray bytes
            = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    {
        QDataStream in(bytes);
        QList<QNetworkCookie> list;
        in >> list;
        checkStable(list);
    }
    {
        const QByteArray stored = variantHeader() + bytes;
        QDataStream in(stored);
        in.setVersion(QDataStream::Qt_4_0);
        QVariant value;
        in >> value;
        if (value.userType() == qMetaTypeId<QList<QNetworkCookie>>())
            checkStable(value.value<QList<QNetworkCookie>>());
    }
    return 0;
}
