#pragma once
// Reading pictures whatever their file name says, cutting heads round with a
// mask picture, and the gray shades of offline users' heads. No picture is
// cached: every call reads its file again.
#include <QImage>
#include <QSize>
#include <QString>

// Decodes the file's bytes by their content. False for a null image or a file
// that cannot be read; the image is left as it was when decoding fails.
bool readImageFile(QImage* image, const QString& path);

// Gray level (11·R + 16·G + 5·B) / 32 of each pixel. 32-bit and indexed
// sources give an indexed picture whose colour i is the gray int(i·factor)
// (modulo 256); RGB16 sources stay RGB16. Any other format is converted to
// 32-bit first.
QImage grayImage(const QImage& source, float factor);

class CImageLoader {
public:
    // A program picture (":/…") through QImage::load first; then, and for any
    // other file, by content within the decoding budget (a PNG named ".jpg"
    // still loads).
    bool load(QImage* image, const QString& path) const;

    // The round head of the picture at path; null when it cannot be read.
    QImage loadHead(const QString& path, const QString& maskPath, QSize* size, bool gray) const;

    // The picture cut to the mask's height, kept where the mask is
    // transparent. A size of at least 1 × 1 scales the result to it;
    // otherwise the size receives the result's size. When the mask cannot be
    // read, the picture comes back unscaled (grayed when asked).
    QImage maskImage(const QImage& picture, const QString& maskPath, QSize* size, bool gray) const;
    // The wanted size is the picture's own.
    QImage maskImage(const QImage& picture, const QString& maskPath, bool gray) const;
};
