#pragma once
// Pictures for the picture viewer's tests.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A BMP of 2 × 2 pixels whose header announces width × height: a picture
// too large to decode is refused on its header alone.
inline QByteArray bmpAnnouncing(qint32 width, qint32 height) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(2, 2, QImage::Format_RGB32).save(&buffer, "BMP");
    bytes.replace(18, 4, reinterpret_cast<const char*>(&width), 4);
    bytes.replace(22, 4, reinterpret_cast<const char*>(&height), 4);
    return bytes;
}
