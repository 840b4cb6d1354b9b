#ifndef ICONFILE_H
#define ICONFILE_H

#include <QIcon>
#include <QString>

// Reads an icon named by page script (a file or resource path) without ever blocking: only a
// regular, readable file of an icon's size is opened, and its images are decoded from memory.
class IconFile
{
public:
    static constexpr qint64 maxBytes = qint64(4) * 1024 * 1024;
    static constexpr int maxImages = 32;
    static constexpr int maxSide = 1024;
    // All images together, so a file of many large images stays small in memory too.
    static constexpr qint64 maxPixels = qint64(4) * 1024 * 1024;

    // The icon with every image of the file; a null icon with `reason` set when the path is
    // not taken.
    static QIcon read(const QString &path, QString *reason);

private:
    static QByteArray readBytes(const QString &path, QString *reason);
};

#endif // ICONFILE_H
