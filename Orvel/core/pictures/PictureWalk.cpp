#include "PictureWalk.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>

#include "PictureReader.h"
#include "PictureWalkFormats.h"
#include "Utility.h"

using namespace PictureWalking;

namespace PictureWalking {

QByteArray readAt(QIODevice& file, qint64 offset, qint64 count) {
    return file.seek(offset) ? file.read(count) : QByteArray();
}

bool endHolds(QIODevice& file, qint64 offset, const QByteArray& mark) {
    const qint64 from = std::max(offset, file.size() - kEndBytes);
    return from < file.size() && readAt(file, from, file.size() - from).contains(mark);
}

}  // namespace PictureWalking

namespace {

PictureFormat sniffFormat(const QByteArray& head) {
    if (head.startsWith("\x89PNG\r\n\x1A\n")) {
        return PictureFormat::Png;
    }
    if (head.startsWith("\xFF\xD8\xFF")) {
        return PictureFormat::Jpeg;
    }
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        return PictureFormat::Gif;
    }
    if (head.startsWith("BM")) {
        return PictureFormat::Bmp;
    }
    return PictureFormat::None;
}

// The size in a BMP's headers, when they are headers the toolkit reads (its
// depths and compressions) and the file is not shorter than the file header
// says.
QSize bmpWholeSize(QIODevice& file) {
    uchar header[34] = {};
    if (!file.seek(0)) {
        return QSize();
    }
    const qint64 got = file.read(reinterpret_cast<char*>(header), sizeof header);
    const quint32 declared = quint32(littleEndian32(header + 2));
    const qint32 infoSize = littleEndian32(header + 14);
    int width = 0;
    qint64 height = 0;
    int planes = 0;
    int bits = 0;
    int compression = 0;
    if (infoSize == 12 && got >= 26) {  // the old OS/2 header
        width = littleEndian16(header + 18);
        height = littleEndian16(header + 20);
        planes = littleEndian16(header + 22);
        bits = littleEndian16(header + 24);
    } else if (infoSize >= 40 && infoSize <= 124 && got >= 34) {
        width = littleEndian32(header + 18);
        height = littleEndian32(header + 22);  // negative: rows top down
        planes = littleEndian16(header + 26);
        bits = littleEndian16(header + 28);
        compression = littleEndian32(header + 30);
    }
    height = height < 0 ? -height : height;
    const bool depth =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool packing = compression == 0 || (compression == 1 && bits == 8) ||
                         (compression == 2 && bits == 4) ||
                         (compression == 3 && (bits == 16 || bits == 32));
    if (width <= 0 || height <= 0 || height > 0x7FFFFFFF || planes != 1 || !depth || !packing ||
        file.size() < qint64(declared)) {
        return QSize();
    }
    return QSize(width, int(height));
}

// Its whole size when the picture is whole, and what the walk met on the way.
QSize walkedSize(QIODevice& device, CPictureWalk& walk, bool countGifCodes, bool checked) {
    if (walk.format == PictureFormat::Bmp) {
        return bmpWholeSize(device);
    }
    if (walk.format == PictureFormat::None || !device.seek(0)) {
        return QSize();
    }
    CPictureReader in(device);
    switch (walk.format) {
        case PictureFormat::Png:
            return pngWholeSize(in, walk, checked);
        case PictureFormat::Jpeg:
            return jpegWholeSize(in, walk, checked);
        default:
            return gifWholeSize(in, walk, countGifCodes);
    }
}

// walkPicture; checked: walkPictureChecked.
CPictureWalk walkThrough(QIODevice& device, bool countGifCodes, bool checked) {
    CPictureWalk walk;
    if (!device.seek(0)) {
        return walk;
    }
    walk.format = sniffFormat(device.peek(8));
    walk.size = walkedSize(device, walk, countGifCodes, checked);
    if (walk.size.isEmpty()) {
        // What a walk that did not reach the end met means nothing.
        CPictureWalk none;
        none.format = walk.format;
        walk = none;
    } else if (walk.format != PictureFormat::Gif) {
        walk.frames = 1;
    }
    return walk;
}

// Files up to this are walked whole for their size: judged exactly as the
// toolkit shows them (every frame, chunk and segment), which costs reading
// them (about 1 ms from the page cache, 30 ms from the disk).
constexpr qint64 kWalkedWholeBytes = 4LL * 1024 * 1024;
// A larger one is judged by its header and its end, read alone: a few KB
// for a picture of any size. One whose end shows no end of the picture (a
// file cut short, or with more after its end than kEndBytes, as a phone's
// video after its photo) is walked within its first kWalkedPrefixBytes: a
// picture that ends there is whole.
constexpr qint64 kWalkedPrefixBytes = 8LL * 1024 * 1024;

// The first bytes of a file as a device of their own: a walk of it ends
// where they do.
class FilePrefix : public QIODevice {
public:
    FilePrefix(QIODevice& file, qint64 length)
        : m_file(file), m_length(std::min(length, file.size())) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }

protected:
    qint64 readData(char* data, qint64 most) override {
        const qint64 at = pos();
        if (at >= m_length) {
            return 0;
        }
        return m_file.seek(at) ? m_file.read(data, std::min(most, m_length - at)) : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& m_file;
    const qint64 m_length;
};

// The size of a file larger than kWalkedWholeBytes from its header and end;
// a walk of its first bytes only when they prove nothing.
QSize sizeFromHeaderAndEnd(QIODevice& file) {
    const PictureFormat format = sniffFormat(readAt(file, 0, 8));
    QSize size;
    EndVerdict verdict = EndVerdict::Unproven;
    switch (format) {
        case PictureFormat::Jpeg:
            verdict = jpegEnd(file, size);
            break;
        case PictureFormat::Png:
            verdict = pngEnd(file, size);
            break;
        case PictureFormat::Gif:
            verdict = gifEnd(file, size);
            break;
        case PictureFormat::Bmp:
            return bmpWholeSize(file);  // its header alone
        default:
            return QSize();
    }
    if (verdict == EndVerdict::Whole) {
        return size;
    }
    if (verdict == EndVerdict::Cut) {
        return QSize();
    }
    FilePrefix prefix(file, kWalkedPrefixBytes);
    if (!prefix.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return QSize();
    }
    return walkPicture(prefix, false).size;
}

}  // namespace

CPictureWalk walkPicture(QIODevice& device, bool countGifCodes) {
    return walkThrough(device, countGifCodes, false);
}

CPictureWalk walkPictureChecked(QIODevice& device) {
    return walkThrough(device, false, true);
}

QByteArray pictureFormatName(const QByteArray& head) {
    return pictureFormatName(sniffFormat(head));
}

QByteArray pictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png:
            return QByteArrayLiteral("png");
        case PictureFormat::Jpeg:
            return QByteArrayLiteral("jpeg");
        case PictureFormat::Gif:
            return QByteArrayLiteral("gif");
        case PictureFormat::Bmp:
            return QByteArrayLiteral("bmp");
        default:
            return QByteArray();
    }
}

namespace {

// How much of a large file a judgement reads.
enum class Judged { ByHeaderAndEnd, Whole };

QSize judgedPictureSize(const UnicodeString& path, Judged judged) {
    QFile file(toQString(path));
    const QFileInfo info(file.fileName());
    // Too large a file is never read: its walk alone would take the window's
    // thread seconds, and the loader would not decode it anyway.
    // Unbuffered: a file's header and end are read as they are asked for,
    // without the read-ahead of the file's own buffer.
    if (!info.isFile() || info.size() > kMaxPictureFileBytes ||
        !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return QSize();
    }
    // The format from the content: a head image named .jpg may hold a PNG.
    // No decoder reads the file here: the toolkit's reader of some formats
    // takes seconds over structures the walk passes in a millisecond.
    if (judged == Judged::Whole) {
        return walkPictureChecked(file).size;
    }
    if (info.size() <= kWalkedWholeBytes) {
        return walkPicture(file, false).size;
    }
    return sizeFromHeaderAndEnd(file);
}

bool judgedDownload(const UnicodeString& path, QSize* pictureSize, Judged judged) {
    if (pictureSize) {
        *pictureSize = QSize();
    }
    const QFileInfo info(toQString(path));
    if (!info.isFile() || info.size() <= 0) {
        return false;
    }
    const bool named = isImageFile(path) || isGifFile(path);
    if (!named && !pictureSize) {
        return true;
    }
    const QSize size = judgedPictureSize(path, judged);
    if (named && size.isEmpty() && info.size() <= kMaxPictureFileBytes) {
        return false;
    }
    if (pictureSize) {
        *pictureSize = size;
    }
    return true;
}

}  // namespace

QSize pictureSizeOf(const UnicodeString& path) {
    return judgedPictureSize(path, Judged::ByHeaderAndEnd);
}

bool isUsableDownload(const UnicodeString& path) {
    return judgedDownload(path, nullptr, Judged::Whole);
}

bool isUsableDownload(const UnicodeString& path, QSize* pictureSize) {
    return judgedDownload(path, pictureSize, Judged::Whole);
}

bool isPlacedDownload(const UnicodeString& path, QSize* pictureSize) {
    return judgedDownload(path, pictureSize, Judged::ByHeaderAndEnd);
}

bool isDamagedPicture(const UnicodeString& path) {
    QFile file(toQString(path));
    if (!QFileInfo(file.fileName()).isFile() || file.size() > kMaxPictureFileBytes ||
        !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const CPictureWalk walk = walkPictureChecked(file);
    return walk.format != PictureFormat::None && !walk.isWhole();
}
