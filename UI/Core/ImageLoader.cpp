/*
 * Reads pictures, turns them gray and cuts them to the clear area of a mask. loadHead reads a file
 * and passes it to the long maskImage, which does the work: it grays the source if asked, loads
 * the mask, draws the picture around it and scales the result. The short maskImage only supplies
 * the picture's own size. A null source gives a null picture, while an unreadable mask still gives
 * the uncut one.
 */
#include "ImageLoader.h"

#include <QPainter>
#include <QVector>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"

bool readImageFile(QImage* image, const QString& path) {
    if (!image) {
        return false;
    }
    return loadImageFile(*image, toUnicode(path));
}

namespace {

// The weights add up to 32, so white gives 255 * 32 / 32 = 255 and the result always fits a
// palette index.
int grayLevel(QRgb pixel) {
    return (11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) / 32;
}

// Wraps instead of clamping: level 200 with factor 1.5 gives 300, which becomes 44. The remainder
// of a negative value is negative, hence the added 256.
int scaledGray(int level, float factor) {
    const int value = int(level * factor) % 256;
    return value < 0 ? value + 256 : value;
}

QVector<QRgb> grayRamp(float factor) {
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        const int g = scaledGray(i, factor);
        table[i] = qRgb(g, g, g);
    }
    return table;
}

QImage grayIndexedFrom32Bit(const QImage& source, float factor) {
    QImage result(source.size(), QImage::Format_Indexed8);
    // The factor goes into the palette only; the pixels below hold the plain gray levels.
    result.setColorTable(grayRamp(factor));
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = result.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            // Alpha is not read, and the palette colours are opaque, so transparency in the source
            // is lost.
            out[x] = uchar(grayLevel(in[x]));
        }
    }
    return result;
}

}  // namespace

QImage grayImage(const QImage& source, float factor) {
    if (source.isNull()) {
        return QImage();
    }
    switch (source.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return grayIndexedFrom32Bit(source, factor);
        case QImage::Format_Indexed8: {
            // The indices stay; only the palette becomes the gray ramp.
            QImage result = source.copy();
            result.setColorTable(grayRamp(factor));
            return result;
        }
        case QImage::Format_RGB16: {
            QImage result = source.copy();
            for (int y = 0; y < result.height(); ++y) {
                for (int x = 0; x < result.width(); ++x) {
                    const int g = scaledGray(grayLevel(result.pixel(x, y)), factor);
                    result.setPixel(x, y, qRgb(g, g, g));
                }
            }
            return result;
        }
        default:
            return grayIndexedFrom32Bit(source.convertToFormat(QImage::Format_ARGB32), factor);
    }
}

bool CImageLoader::load(QImage* image, const QString& path) const {
    if (!image) {
        return false;
    }
    // The toolkit's own load decodes any size whole: only for the program's
    // pictures (masks, defaults). Any other file is read within the decoding
    // budget; the windows hand received heads to the picture loader instead.
    if (isProgramPicture(path) && image->load(path)) {
        return true;
    }
    return readImageFile(image, path);
}

QImage CImageLoader::loadHead(const QString& path, const QString& maskPath, QSize* size,
                              bool gray) const {
    QImage picture;
    if (!load(&picture, path)) {
        return QImage();
    }
    return maskImage(picture, maskPath, size, gray);
}

QImage CImageLoader::maskImage(const QImage& picture, const QString& maskPath, bool gray) const {
    // A picture that is not null is at least 1 × 1, so the result is scaled back to the picture's
    // own size.
    QSize size = picture.size();
    return maskImage(picture, maskPath, &size, gray);
}

QImage CImageLoader::maskImage(const QImage& source, const QString& maskPath, QSize* size,
                               bool gray) const {
    if (source.isNull()) {
        return QImage();
    }
    const QImage picture = gray ? grayImage(source, 1.0f) : source;

    QImage mask;
    if (!load(&mask, maskPath)) {
        return picture.copy();
    }

    QImage canvas(mask.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    // A new QImage holds uninitialised pixels. Source mode overwrites them with transparency,
    // whereas painting transparent in SourceOver mode would leave them as they are.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(canvas.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, mask);
    // What is drawn now survives only where the mask left the canvas clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOut);

    const int m = mask.height();
    const int w = picture.width();
    const int h = picture.height();
    // The shorter side is scaled to m and the middle of the longer one is kept. For a 100 × 200
    // picture and m = 140, scaledHeight is 280 and the copy starts at y = 70, which leaves 140 ×
    // 140 without distortion.
    if (w < h) {
        const int scaledHeight = h * m / w;
        const QImage scaled = picture.scaled(m, scaledHeight, Qt::IgnoreAspectRatio);
        painter.drawImage(0, 0, scaled.copy(0, (scaledHeight - m) / 2, m, m));
    } else if (w > h) {
        const int scaledWidth = w * m / h;
        const QImage scaled = picture.scaled(scaledWidth, m, Qt::IgnoreAspectRatio);
        painter.drawImage(0, 0, scaled.copy((scaledWidth - m) / 2, 0, m, m));
    } else {
        painter.drawImage(0, 0,
                          picture.scaled(m, m, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.end();

    // size works both ways: a usable size is the one wanted, an empty one is filled in with the
    // canvas size.
    if (size && size->width() >= 1 && size->height() >= 1) {
        return canvas.scaled(*size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (size) {
        *size = canvas.size();
    }
    return canvas;
}
