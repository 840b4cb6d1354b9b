// Arbitrary bytes as a stored cookie list, read directly and the way the settings layer reads a
// value of the registered type. What a read yields, once saved, must load back to the same form.
#include "cookies/cookiejar.h"

#include <QByteArray>
#include <QDataStream>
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

// Parsing keeps sub-second expiry that the raw form drops, so the stored form, not the list, is
// what must come back unchanged from a second save.
void checkStable(const QList<QNetworkCookie> &list)
{
    const QByteArray first = written(list);
    QDataStream in(first);
    QList<QNetworkCookie> back;
    in >> back;
    if (written(back) != first)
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
