#include "PictureWalkFormats.h"

#include <QIODevice>
#include <cstring>

#include "PictureReader.h"

namespace {

// Chunks beyond which a PNG is refused. A real one has a handful and its
// image data in pieces of 8 KB or more (2,500 for 20 MB); the toolkit's
// reader takes about 0.2 us a chunk, 300 ms over the 1.7 million empty ones
// a 20 MB file can hold.
constexpr int kMaxPngChunks = 20000;

}  // namespace

namespace PictureWalking {

// Chunk by chunk (length, type, data, CRC) to the whole IEND chunk; the
// chunks' data is sought over, not read. The size is the header chunk's,
// which comes first; a picture without image data is none.
QSize pngWholeSize(CPictureReader& in, CPictureWalk& walk) {
    uchar head[8];
    uchar header[13];
    if (!in.bytes(head, 8) || !in.bytes(head, 8) || bigEndian32(head) != 13 ||
        std::memcmp(head + 4, "IHDR", 4) != 0 || !in.bytes(header, 13) || !in.skip(4)) {
        return QSize();
    }
    walk.pngBitDepth = header[8];
    const quint32 width = bigEndian32(header);
    const quint32 height = bigEndian32(header + 4);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return QSize();
    }
    bool data = false;
    int chunks = 1;
    for (;;) {
        // A file that ends where the next chunk would begin is cut all the same.
        const qint64 start = in.position();
        if (++chunks > kMaxPngChunks || !in.bytes(head, 8)) {
            return QSize();
        }
        const quint32 length = bigEndian32(head);
        if (length > 0x7FFFFFFFu || !in.skip(qint64(length) + 4)) {
            return QSize();
        }
        if (std::memcmp(head + 4, "tEXt", 4) == 0 || std::memcmp(head + 4, "zTXt", 4) == 0 ||
            std::memcmp(head + 4, "iTXt", 4) == 0) {
            walk.textRanges.append({start, qint64(length) + 12});
        }
        if (std::memcmp(head + 4, "IDAT", 4) == 0) {
            data = true;
        } else if (std::memcmp(head + 4, "IEND", 4) == 0) {
            return data ? QSize(int(width), int(height)) : QSize();
        }
    }
}

// PNG: the header chunk (the size), and the whole end chunk among the
// file's last bytes.
EndVerdict pngEnd(QIODevice& file, QSize& size) {
    const QByteArray head = readAt(file, 8, 8 + 13);
    const uchar* b = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() < 21 || bigEndian32(b) != 13 || std::memcmp(b + 4, "IHDR", 4) != 0) {
        return EndVerdict::Cut;
    }
    const quint32 width = bigEndian32(b + 8);
    const quint32 height = bigEndian32(b + 12);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return EndVerdict::Cut;
    }
    size = QSize(int(width), int(height));
    static const QByteArray end("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return endHolds(file, 33, end) ? EndVerdict::Whole : EndVerdict::Unproven;
}

}  // namespace PictureWalking
