#include "iconfile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QByteArray IconFile::readBytes(const QString &path, QString *reason)
{
    QFile file;
    // Resources live in memory and cannot block.
    const bool resource = path.startsWith(QLatin1Char(':'));
#ifdef Q_OS_UNIX
    if (!resource) {
        // Judged before it is opened, so no device or FIFO is ever opened (opening some has an
        // effect of its own); then opened without waiting (a FIFO with no writer would hold
        // open() for good) and judged again by what was opened, so the path cannot be swapped
        // for a FIFO in between.
        const QFileInfo info(path);
        if (info.exists() && !info.isFile()) {
            *reason = QStringLiteral("not a regular file");
            return QByteArray();
        }
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            *reason = QFileInfo::exists(path) ? QStringLiteral("the file cannot be read")
                                              : QStringLiteral("no such file");
            return QByteArray();
        }
        struct stat status;
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            *reason = QStringLiteral("not a regular file");
            return QByteArray();
        }
        if (status.st_size > maxBytes) {
            ::close(fd);
            *reason = QStringLiteral("larger than %1 bytes").arg(maxBytes);
            return QByteArray();
        }
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            *reason = QStringLiteral("the file cannot be read");
            return QByteArray();
        }
    }
#endif
    if (!file.isOpen()) {
        const QFileInfo info(path);
        if (!info.exists()) {
            *reason = QStringLiteral("no such file");
            return QByteArray();
        }
        if (!info.isFile()) {
            *reason = QStringLiteral("not a regular file");
            return QByteArray();
        }
        if (info.size() > maxBytes) {
            *reason = QStringLiteral("larger than %1 bytes").arg(maxBytes);
            return QByteArray();
        }
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *reason = QStringLiteral("the file cannot be read");
            return QByteArray();
        }
    }
    // One byte more than allowed tells a file that grew after the check.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        *reason = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return QByteArray();
    }
    if (bytes.isEmpty())
        *reason = QStringLiteral("the file is empty");
    return bytes;
}

QIcon IconFile::read(const QString &path, QString *reason)
{
    const QByteArray bytes = readBytes(path, reason);
    if (bytes.isEmpty())
        return QIcon();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QIcon icon;
    qint64 pixels = 0;
    for (int i = 0; i < maxImages; ++i) {
        // A small file can still describe an image too large to allocate.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > maxSide || size.height() > maxSide
            || (pixels += qint64(size.width()) * size.height()) > maxPixels) {
            if (i == 0) {
                *reason = size.isValid()
                        ? QStringLiteral("the image is larger than %1 x %1 pixels").arg(maxSide)
                        : QStringLiteral("not an image");
            }
            break;
        }
        QImage image;
        if (!reader.read(&image))
            break;
        icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull() && reason->isEmpty())
        *reason = QStringLiteral("not an image");
    return icon;
}
