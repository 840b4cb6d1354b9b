#include "textcrypt.h"

// Placeholder so the tree builds; the cipher itself is written separately.
TextCrypt::TextCrypt() = default;
TextCrypt::TextCrypt(quint64 k) { setCipherKey(k); }
void TextCrypt::setCipherKey(quint64 k) { key = k; keyBytes = QVector<char>(8); }
QByteArray TextCrypt::encryptToBytes(const QByteArray &) { return {}; }
QByteArray TextCrypt::encryptToBytes(const QString &) { return {}; }
QString TextCrypt::encryptToText(const QString &) { return {}; }
QString TextCrypt::encryptToText(const QByteArray &) { return {}; }
QByteArray TextCrypt::decryptToBytes(const QByteArray &) { return {}; }
QByteArray TextCrypt::decryptToBytes(const QString &) { return {}; }
QString TextCrypt::decryptToText(const QString &) { return {}; }
QString TextCrypt::decryptToText(const QByteArray &) { return {}; }
