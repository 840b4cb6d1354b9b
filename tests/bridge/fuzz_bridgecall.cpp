#include "bridge/bridgecall.h"

#include <QObject>
#include <QVariant>

#include <cstdint>
#include <cstdlib>

// Call texts from the fuzzer against an object with a slot of each parameter type: every
// input must get an answer that is a JSON object, without a crash or a sanitizer report.
class FuzzTarget : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level MEMBER level)
    Q_PROPERTY(QString label MEMBER label)
public:
    int level = 0;
    QString label;

signals:
    void pinged(int value, const QString &text);

public slots:
    QString text(const QString &value, const QString &more = QString()) { return value + more; }
    int number(int value, qulonglong big, double real) { return value + int(big) + int(real); }
    bool flag(bool value) { return !value; }
    QVariant same(const QVariant &value, const QStringList &list, const QVariantMap &map)
    {
        return list.isEmpty() ? QVariant(map) : value;
    }
    void pointer(QObject *) { }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzTarget target;
    const QByteArray call = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                    int(qMin<size_t>(size, 1 << 20)));
    const QByteArray answer = BridgeCall(&target).answer(call);
    if (!answer.startsWith('{') || !answer.endsWith('}'))
        std::abort();
    return 0;
}

#include "fuzz_bridgecall.moc"
