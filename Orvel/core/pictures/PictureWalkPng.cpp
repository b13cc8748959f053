#include "PictureWalkFormats.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <zlib.h>

#include "PictureReader.h"
#include "PictureWalk.h"
#include "Utility.h"

namespace {

bool isChunk(const uchar* head, const char* type) {
    return std::memcmp(head + 4, type, 4) == 0;
}

// a * b, or a number far past any file's bytes when that overflows.
qint64 boundedProduct(qint64 a, qint64 b) {
    constexpr qint64 most = std::numeric_limits<qint64>::max() / 4;
    return a > 0 && b > most / a ? most : a * b;
}

// A PNG's compressed rows, inflated as they come, chunk by chunk, into a
// buffer that is only counted: whether they make the picture's rows and end
// with their checksum (zlib's Adler-32, which inflate checks). As far as a
// decoder here takes them: a picture no decoder here decodes (past
// kMaxDecodedPixels) is not inflated, nor are compressed bytes past what
// sound rows take (pngMostCompressedBytes), nor rows past the picture's
// last; nothing shown comes from them. Inflating costs a byte of rows a
// nanosecond or two, 0.3 s for the largest picture decoded here.
class CompressedRows {
public:
    CompressedRows(qint64 rowBytes, bool inflated)
        : m_rowBytes(rowBytes), m_mostFed(pngMostCompressedBytes(rowBytes)) {
        m_state = inflated && inflateInit(&m_stream) == Z_OK ? State::Inflating : State::Unchecked;
        m_initialised = m_state == State::Inflating;
    }
    ~CompressedRows() {
        if (m_initialised) {
            inflateEnd(&m_stream);
        }
    }
    CompressedRows(const CompressedRows&) = delete;
    CompressedRows& operator=(const CompressedRows&) = delete;

    void feed(const uchar* data, int count) {
        if (m_state != State::Inflating) {
            return;
        }
        const bool past = count > m_mostFed - m_fed;
        if (past) {
            count = int(std::max<qint64>(m_mostFed - m_fed, 0));
        }
        m_fed += count;
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = uInt(count);
        do {
            m_stream.next_out = m_rows;
            m_stream.avail_out = sizeof m_rows;
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            m_made += qint64(sizeof m_rows - m_stream.avail_out);
            if (m_made > m_rowBytes) {
                m_state = State::Unchecked;  // the rows are all made
            } else if (result == Z_STREAM_END) {
                m_state = m_made == m_rowBytes ? State::Ended : State::Damaged;
            } else if (result == Z_MEM_ERROR) {
                m_state = State::Unchecked;  // no fault of the file's
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                m_state = State::Damaged;  // a wrong checksum among them
            } else if (result == Z_BUF_ERROR) {
                break;  // no more to inflate from what was fed
            }
        } while (m_state == State::Inflating && (m_stream.avail_in > 0 || m_stream.avail_out == 0));
        if (past && m_state == State::Inflating) {
            m_state = State::Unchecked;
        }
    }
    // Once the image data has ended: false when its rows are damaged, or
    // were cut before their end and checksum.
    bool whole() const { return m_state == State::Ended || m_state == State::Unchecked; }

private:
    enum class State { Inflating, Ended, Unchecked, Damaged };
    const qint64 m_rowBytes;
    const qint64 m_mostFed;
    z_stream m_stream{};
    bool m_initialised = false;
    State m_state = State::Unchecked;
    qint64 m_fed = 0;
    qint64 m_made = 0;
    Bytef m_rows[16 * 1024];
};

// Passes a chunk's data (its CRC already begun with its type) and reads its
// CRC: when checked, every byte is read and the CRC must be the data's;
// otherwise the data is sought over, unread.
bool passChunkData(CPictureReader& in, qint64 length, uLong crc, bool checked,
                   CompressedRows* rows) {
    if (!checked) {
        return in.skip(length + 4);
    }
    while (length > 0) {
        const uchar* data = nullptr;
        const int got = in.take(data, int(std::min<qint64>(length, 1 << 30)));
        if (got == 0) {
            return false;
        }
        crc = crc32(crc, data, uInt(got));
        if (rows) {
            rows->feed(data, got);
        }
        length -= got;
    }
    uchar stored[4];
    return in.bytes(stored, 4) && bigEndian32(stored) == quint32(crc);
}

}  // namespace

qint64 pngRowBytes(const uchar* header) {
    const qint64 width = bigEndian32(header);
    const qint64 height = bigEndian32(header + 4);
    const int depth = header[8];
    const int colour = header[9];
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const qint64 bits = qint64(depth) * channels;
    // Adam7's passes: start and step across, then down.
    static const int passes[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                     {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    const auto rows = [&](qint64 x0, qint64 dx, qint64 y0, qint64 dy) -> qint64 {
        const qint64 across = width > x0 ? (width - x0 + dx - 1) / dx : 0;
        const qint64 down = height > y0 ? (height - y0 + dy - 1) / dy : 0;
        return across == 0 ? 0 : boundedProduct(down, 1 + (across * bits + 7) / 8);
    };
    if (header[12] != 1) {
        return rows(0, 1, 0, 1);
    }
    qint64 all = 0;
    for (const auto& pass : passes) {
        all = std::min(all + rows(pass[0], pass[1], pass[2], pass[3]),
                       std::numeric_limits<qint64>::max() / 4);
    }
    return all;
}

qint64 pngMostCompressedBytes(qint64 rowBytes) {
    return 2 * std::min(rowBytes, std::numeric_limits<qint64>::max() / 8) + 64 * 1024;
}

namespace PictureWalking {

// Chunk by chunk (length, type, data, CRC) to the whole IEND chunk. The size
// is the header chunk's, which comes first; a picture without image data is
// none. Each chunk costs the walk its bytes: as many chunks as the file
// holds are taken, sought over unread, or when checked, read whole and
// judged by their CRCs and the compressed rows by theirs.
QSize pngWholeSize(CPictureReader& in, CPictureWalk& walk, bool checked) {
    uchar head[8];
    uchar header[13];
    if (!in.bytes(head, 8) || !in.bytes(head, 8) || bigEndian32(head) != 13 ||
        !isChunk(head, "IHDR") || !in.bytes(header, 13)) {
        return QSize();
    }
    if (!passChunkData(in, 0, crc32(crc32(0, head + 4, 4), header, 13), checked, nullptr)) {
        return QSize();
    }
    walk.pngBitDepth = header[8];
    const quint32 width = bigEndian32(header);
    const quint32 height = bigEndian32(header + 4);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return QSize();
    }
    std::optional<CompressedRows> rows;
    if (checked) {
        rows.emplace(pngRowBytes(header), qint64(width) * height <= kMaxDecodedPixels);
    }
    bool data = false;
    for (;;) {
        // A file that ends where the next chunk would begin is cut all the same.
        const qint64 start = in.position();
        if (!in.bytes(head, 8)) {
            return QSize();
        }
        const quint32 length = bigEndian32(head);
        const bool imageData = isChunk(head, "IDAT");
        if (length > 0x7FFFFFFFu || !passChunkData(in, length, crc32(0, head + 4, 4), checked,
                                                   imageData && rows ? &*rows : nullptr)) {
            return QSize();
        }
        if (isChunk(head, "tEXt") || isChunk(head, "zTXt") || isChunk(head, "iTXt")) {
            walk.textRanges.append({start, qint64(length) + 12});
        }
        if (imageData) {
            data = true;
        } else if (isChunk(head, "IEND")) {
            return data && (!rows || rows->whole()) ? QSize(int(width), int(height)) : QSize();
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
