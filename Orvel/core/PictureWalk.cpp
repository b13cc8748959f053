#include "PictureWalk.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <optional>

#include "Utility.h"

namespace {

// Reads a picture file front to back through a bounded buffer; a skip past
// the buffer seeks. Every read past the end of the file fails.
class PictureReader {
public:
    explicit PictureReader(QIODevice& file) : m_file(file), m_size(file.size()) {}

    bool byte(uchar& out) {
        if (m_at == m_end && !fill(1)) {
            return false;
        }
        out = m_buffer[m_at++];
        return true;
    }
    bool bytes(uchar* out, int count) {
        if (!fill(count)) {
            return false;
        }
        std::memcpy(out, m_buffer + m_at, size_t(count));
        m_at += count;
        return true;
    }
    bool skip(qint64 count) {
        if (count <= m_end - m_at) {
            m_at += int(count);
            return true;
        }
        return seek(position() + count);
    }
    qint64 position() const { return m_start + m_at; }
    bool seek(qint64 target) {
        if (target >= m_start && target <= m_start + m_end) {
            m_at = int(target - m_start);
            return true;
        }
        if (target > m_size || !m_file.seek(target)) {
            return false;
        }
        m_start = target;
        m_at = m_end = 0;
        return true;
    }
    // Up to most of the next bytes, as they are in the buffer; 0 at the end.
    int take(const uchar*& data, int most) {
        if (m_at == m_end && !fill(1)) {
            return 0;
        }
        const int count = std::min(most, m_end - m_at);
        data = m_buffer + m_at;
        m_at += count;
        return count;
    }

    // GIF sub-blocks up to the empty one that ends them; false at the end of
    // the file, or once data(bytes, count), given each block's bytes (or the
    // part of them the file holds), returns false. Blocks held in the buffer
    // are passed without a call to the file.
    template <typename Data>
    bool subBlocks(Data data) {
        for (;;) {
            while (m_at < m_end) {
                const int size = m_buffer[m_at];
                if (size == 0) {
                    ++m_at;
                    return true;
                }
                if (m_end - m_at <= size) {
                    break;
                }
                if (!data(m_buffer + m_at + 1, size)) {
                    return false;
                }
                m_at += size + 1;
            }
            uchar size = 0;
            if (!byte(size)) {
                return false;
            }
            if (size == 0) {
                return true;
            }
            while (size > 0) {
                const uchar* bytes = nullptr;
                const int got = take(bytes, size);
                if (got == 0 || !data(bytes, got)) {
                    return false;
                }
                size = uchar(size - got);
            }
        }
    }

    // The restarts (RST0-RST7) nextJpegMarker has passed since the last
    // startJpegScan, and whether they came in their order.
    void startJpegScan() {
        m_jpegRestarts = 0;
        m_restartsInOrder = true;
    }
    qint64 jpegRestarts() const { return m_jpegRestarts; }
    bool jpegRestartsInOrder() const { return m_restartsInOrder; }

    // Moves past the next JPEG marker that has a meaning of its own and gives
    // its code. Whatever lies before it is passed as decoders pass it: coded
    // data with its stuffed zeros and restarts (RST0-RST7, which have no
    // length), fill bytes, stray bytes between segments. False at the end.
    bool nextJpegMarker(uchar& marker) {
        for (;;) {
            if (!fill(2)) {
                return false;
            }
            const uchar* p = m_buffer + m_at;
            const uchar* const end = m_buffer + m_end;
            while (p + 1 < end) {
                if (*p != 0xFF) {
                    p = static_cast<const uchar*>(std::memchr(p + 1, 0xFF, size_t(end - p - 1)));
                    if (!p) {
                        p = end;
                    }
                    continue;
                }
                const uchar code = p[1];
                if (code == 0xFF) {  // a fill byte
                    ++p;
                } else if (code == 0x00 || code == 0x01) {
                    p += 2;
                } else if (code >= 0xD0 && code <= 0xD7) {
                    // RST0 to RST7 in turn, from RST0 at a scan's start.
                    m_restartsInOrder = m_restartsInOrder && (code & 7) == (m_jpegRestarts & 7);
                    ++m_jpegRestarts;
                    p += 2;
                } else {
                    m_at = int(p + 2 - m_buffer);
                    marker = code;
                    return true;
                }
            }
            m_at = int(p - m_buffer);
        }
    }

private:
    // At least count bytes in the buffer from m_at (count at most its size).
    bool fill(int count) {
        while (m_end - m_at < count) {
            if (m_at > 0) {
                std::memmove(m_buffer, m_buffer + m_at, size_t(m_end - m_at));
                m_start += m_at;
                m_end -= m_at;
                m_at = 0;
            }
            const qint64 got = m_file.read(reinterpret_cast<char*>(m_buffer) + m_end,
                                           qint64(sizeof m_buffer) - m_end);
            if (got <= 0) {
                return false;
            }
            m_end += int(got);
        }
        return true;
    }

    QIODevice& m_file;
    const qint64 m_size;
    uchar m_buffer[64 * 1024];
    qint64 m_start = 0;  // file offset of m_buffer[0]
    int m_at = 0;
    int m_end = 0;
    qint64 m_jpegRestarts = 0;
    bool m_restartsInOrder = true;
};

quint32 bigEndian32(const uchar* b) {
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

int littleEndian16(const uchar* b) {
    return b[0] | b[1] << 8;
}

qint32 littleEndian32(const uchar* b) {
    return qint32(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
}

// Chunks beyond which a PNG is refused. A real one has a handful and its
// image data in pieces of 8 KB or more (2,500 for 20 MB); the toolkit's
// reader takes about 0.2 us a chunk, 300 ms over the 1.7 million empty ones
// a 20 MB file can hold.
constexpr int kMaxPngChunks = 20000;

// Chunk by chunk (length, type, data, CRC) to the whole IEND chunk; the
// chunks' data is sought over, not read. The size is the header chunk's,
// which comes first; a picture without image data is none.
QSize pngWholeSize(PictureReader& in, CPictureWalk& walk) {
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

qint64 roundedUp(qint64 value, qint64 step) {
    return (value + step - 1) / step * step;
}

// The largest sampling factors of a JPEG's components, across and down.
QPair<int, int> jpegMaxSampling(const QVector<QPair<int, int>>& sampling) {
    QPair<int, int> most(1, 1);
    for (const auto& factors : sampling) {
        most.first = std::max(most.first, factors.first);
        most.second = std::max(most.second, factors.second);
    }
    return most;
}

// The blocks of a JPEG's component, as libjpeg counts them: rounded up to
// whole units of its sampling.
qint64 jpegComponentBlocks(const QSize& size, const QVector<QPair<int, int>>& sampling,
                           int component) {
    const int maxH = jpegMaxSampling(sampling).first;
    const int maxV = jpegMaxSampling(sampling).second;
    const qint64 h = std::max(sampling[component].first, 1);
    const qint64 v = std::max(sampling[component].second, 1);
    const qint64 across = (qint64(size.width()) * h + 8 * maxH - 1) / (8 * maxH);
    const qint64 down = (qint64(size.height()) * v + 8 * maxV - 1) / (8 * maxV);
    return roundedUp(across, h) * roundedUp(down, v);
}

// The units a JPEG scan's restart interval counts: MCUs of every component
// together, or a lone component's own blocks.
qint64 jpegScanUnits(const QSize& size, const QVector<QPair<int, int>>& sampling,
                     int loneComponent) {
    const int maxH = jpegMaxSampling(sampling).first;
    const int maxV = jpegMaxSampling(sampling).second;
    if (loneComponent < 0) {
        return ((qint64(size.width()) + 8 * maxH - 1) / (8 * maxH)) *
               ((qint64(size.height()) + 8 * maxV - 1) / (8 * maxV));
    }
    const qint64 h = std::max(sampling[loneComponent].first, 1);
    const qint64 v = std::max(sampling[loneComponent].second, 1);
    const qint64 width = (qint64(size.width()) * h + maxH - 1) / maxH;
    const qint64 height = (qint64(size.height()) * v + maxV - 1) / maxV;
    return ((width + 7) / 8) * ((height + 7) / 8);
}

// Segments with a length, in the whole picture, beyond which a JPEG is
// refused. A real one has a few dozen (tables, scans, Exif, XMP, an ICC
// profile of at most 255 pieces). The toolkit's reader is worse than
// quadratic in them (it keeps each comment and application segment at the
// end of a list it walks from the start): about 1 ms for 1,000 segments,
// 5 to 12 ms for 2,000, 70 to 95 ms for 4,000, seconds for 50,000.
constexpr int kMaxJpegSegments = 1000;

// Segment by segment to the first scan, then through the coded data (which
// has no markers but restarts and stuffed bytes) to the next marker; a
// progressive picture goes on with further tables and scans up to EOI. The
// size is the frame header's, which comes before the first scan.
QSize jpegWholeSize(PictureReader& in, CPictureWalk& walk, bool countRestarts) {
    uchar b[5];
    if (!in.bytes(b, 2)) {  // SOI
        return QSize();
    }
    QSize size;
    bool scanned = false;
    int scans = 0;
    int segments = 0;
    QVector<int> componentIds;
    // countRestarts: with restarts, the coded data of a scan holds one after
    // each interval of its units but the last, RST0 to RST7 in turn: a scan
    // with fewer, or with one out of turn, lacks coded data (cut, or spliced
    // at the wrong place), which a walk tells from no other bytes. A decoder
    // takes such a scan, resynchronised, as grey or garbled blocks.
    int restartInterval = 0;
    qint64 restartsWanted = -1;  // in the scan walked; -1: none counted
    for (;;) {
        uchar marker = 0;
        if (!in.nextJpegMarker(marker)) {
            return QSize();
        }
        if (restartsWanted >= 0) {
            if (in.jpegRestarts() < restartsWanted || !in.jpegRestartsInOrder()) {
                return QSize();
            }
            restartsWanted = -1;
        }
        if (marker == 0xD9) {
            // A sequential picture in more than one scan (its components
            // apart) is buffered whole, as a progressive one is.
            walk.jpegWholeCoefficients = walk.jpegWholeCoefficients || scans > 1;
            return scanned ? size : QSize();
        }
        if (marker == 0xD8 || ++segments > kMaxJpegSegments) {
            return QSize();  // a second start, or no picture a camera or editor makes
        }
        uchar length[2];
        if (!in.bytes(length, 2)) {
            return QSize();
        }
        int rest = (length[0] << 8 | length[1]) - 2;
        if (rest < 0) {
            return QSize();
        }
        // Frame headers: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !size.isValid()) {
            if (rest < 6 || !in.bytes(b, 5)) {
                return QSize();
            }
            rest -= 5;
            size = QSize(b[3] << 8 | b[4], b[1] << 8 | b[2]);
            if (size.isEmpty()) {
                return QSize();  // a height given after the scan (DNL): not read by the toolkit
            }
            // Progressive: SOF2, SOF6, SOF10 and SOF14; arithmetic: SOF9 on.
            walk.jpegWholeCoefficients = (marker & 0x03) == 0x02;
            walk.jpegArithmetic = marker >= 0xC9;
            uchar count = 0;
            if (!in.byte(count) || rest < 1 + 3 * count) {
                return QSize();
            }
            rest -= 1 + 3 * count;
            for (int i = 0; i < count; ++i) {
                uchar component[3];
                if (!in.bytes(component, 3)) {
                    return QSize();
                }
                walk.jpegSampling.append({component[1] >> 4, component[1] & 0x0F});
                componentIds.append(component[0]);
            }
        } else if (marker == 0xDA) {
            uchar components = 0;
            if (!size.isValid() || rest < 1 || !in.byte(components)) {
                return QSize();
            }
            --rest;
            // A scan without every component leaves the rest to scans still
            // to come (or to none): libjpeg keeps every coefficient for them.
            if (components < walk.jpegSampling.size()) {
                walk.jpegWholeCoefficients = true;
            }
            // The decoder goes through every block of the scan's components.
            int lone = -1;
            for (int i = 0; i < components && rest >= 2; ++i, rest -= 2) {
                uchar selector[2];
                if (!in.bytes(selector, 2)) {
                    return QSize();
                }
                const int component = componentIds.indexOf(selector[0]);
                if (component >= 0) {
                    walk.jpegScanBlocks += jpegComponentBlocks(size, walk.jpegSampling, component);
                    lone = component;
                }
            }
            if (countRestarts && restartInterval > 0 &&
                (components == 1 ? lone >= 0 : components > 1)) {
                const qint64 units =
                    jpegScanUnits(size, walk.jpegSampling, components == 1 ? lone : -1);
                restartsWanted = (units + restartInterval - 1) / restartInterval - 1;
                in.startJpegScan();
            }
            scanned = true;
            ++scans;
        } else if (marker == 0xFE) {
            walk.textRanges.append({in.position() - 4, qint64(rest) + 4});
        } else if (marker == 0xDD && rest >= 2) {
            uchar interval[2];
            if (!in.bytes(interval, 2)) {
                return QSize();
            }
            rest -= 2;
            restartInterval = interval[0] << 8 | interval[1];
        }
        if (!in.skip(rest)) {
            return QSize();
        }
    }
}

// Extensions in a row (before an image, or after the last one) beyond which
// a GIF is refused: a real one has a handful before each image (the frame's
// control, a loop count, a comment, XMP).
constexpr int kMaxGifExtensionsInARow = 1000;

// Images, and blocks (of data, and extensions), beyond which a GIF is
// refused. A real one keeps its data in blocks of 255 bytes (80,000 for
// 20 MB) and has up to a few thousand images; the toolkit's reader goes
// through every image to tell a size (0.3 us each: 500 ms over the 1.6
// million tiny ones 20 MB can hold), and through every block (about 6 ns
// each: 60 ms over 10 million one-byte blocks, 90 ms over 6.7 million empty
// extensions).
constexpr int kMaxGifImages = 20000;
constexpr int kMaxGifBlocks = 1000000;

// Codes counted in a frame the file ends in before it is taken as cut: a
// frame holds more only past about 5 MB of its data (real pictures end
// theirs with an empty block, and are not counted). Counting costs a few ns
// a code, and a file of 20 MB can hold 50 million.
constexpr int kMaxCountedGifCodes = 4 << 20;

// Counts the pixels a GIF frame's LZW codes stand for without making them: a
// new code's string is one longer than the string of the code before it, the
// table reset by each clear code and full at 4,096.
//
// Strict (judging whether a frame is whole): the frame ends at its end code,
// once all its pixels are there, or at a code no encoder writes, and at most
// kMaxCountedGifCodes are counted. As the toolkit's reader decodes (its
// cost): every code up to the end code or the end of the data counts, a
// code beyond the table's taken for the next new one.
class GifCodeCount {
public:
    enum class Mode { Strict, AsReader };
    GifCodeCount(int codeSize, Mode mode, quint64 wanted = ~quint64(0))
        : m_clear(1 << codeSize), m_first(codeSize + 1), m_strict(mode == Mode::Strict),
          m_wanted(wanted) {
        std::fill(m_length, m_length + 4096, quint16(1));
        restart();
    }
    // False once the frame has ended.
    bool feed(const uchar* data, int count) {
        for (int i = 0; i < count && !m_ended; ++i) {
            m_bits |= quint32(data[i]) << m_held;
            m_held += 8;
            while (m_held >= m_width && !m_ended) {
                const int code = int(m_bits & ((1u << m_width) - 1));
                m_bits >>= m_width;
                m_held -= m_width;
                m_ended = !step(code);
            }
        }
        return !m_ended;
    }
    // Strict: all the frame's pixels or its end code came.
    bool whole() const { return m_whole; }
    quint64 pixels() const { return m_done; }

private:
    void restart() {
        m_width = m_first;
        m_next = m_clear + 2;
        m_previous = -1;
    }
    bool step(int code) {
        if (m_strict && ++m_codes > kMaxCountedGifCodes) {
            return false;
        }
        if (code == m_clear) {
            restart();
            return true;
        }
        if (code == m_clear + 1) {
            m_whole = true;
            return false;
        }
        int length = 1;
        if (m_previous < 0) {
            if (m_strict && code > m_clear) {
                return false;
            }
        } else if (code < m_next) {
            length = m_length[code];
        } else if (code == m_next || !m_strict) {
            length = m_length[m_previous] + 1;
        } else {
            return false;
        }
        if (m_previous >= 0 && m_next < 4096) {
            m_length[m_next] = quint16(m_length[m_previous] + 1);
            if (++m_next == 1 << m_width && m_width < 12) {
                ++m_width;
            }
        }
        m_previous = code < m_next ? code : m_next - 1;
        m_done += quint64(length);
        if (m_done >= m_wanted) {
            m_whole = true;
            return false;
        }
        return true;
    }

    const int m_clear;
    const int m_first;  // the code width after a clear
    const bool m_strict;
    const quint64 m_wanted;
    quint16 m_length[4096];
    int m_width = 0;
    int m_next = 0;
    int m_previous = -1;
    quint64 m_done = 0;
    int m_codes = 0;
    quint32 m_bits = 0;
    int m_held = 0;
    bool m_whole = false;
    bool m_ended = false;
};

// Whether a frame whose data the file ends in holds all its pixels (or its
// end code): its blocks read again from dataStart to the end of the file.
bool gifFrameEndsWhole(PictureReader& in, qint64 dataStart, int codeSize, quint64 pixels) {
    if (pixels == 0) {
        return true;
    }
    if (!in.seek(dataStart)) {
        return false;
    }
    GifCodeCount count(codeSize, GifCodeCount::Mode::Strict, pixels);
    in.subBlocks([&count](const uchar* bytes, int size) { return count.feed(bytes, size); });
    return count.whole();
}

// Header, logical screen and colour table, then block by block (images and
// extensions) to the trailer; a picture without an image is none. Judged as
// the toolkit's reader shows it: the picture ends at its trailer, at the end
// of the file or at any other byte where a block should begin, and a frame
// whose pixels are all there is whole without the empty block that should
// end its data; a frame the file ends in before its last pixel, or in an
// extension (which belongs to the next frame), is cut. The
// size is the screen's; a side the screen gives as 0 is the first image's
// extent, as the toolkit takes it.
QSize gifWholeSize(PictureReader& in, CPictureWalk& walk, bool countCodes) {
    uchar screen[13];
    if (!in.bytes(screen, 13)) {
        return QSize();
    }
    int width = littleEndian16(screen + 6);
    int height = littleEndian16(screen + 8);
    if ((screen[10] & 0x80) && !in.skip(3 << ((screen[10] & 7) + 1))) {
        return QSize();
    }
    int images = 0;
    const auto picture = [&]() {
        walk.frames = images;
        return QSize(width, height);
    };
    int blocks = kMaxGifBlocks;  // left
    const auto skipBlocks = [&in, &blocks]() {
        return in.subBlocks([&blocks](const uchar*, int) { return --blocks >= 0; });
    };
    bool image = false;
    int extensions = 0;
    for (;;) {
        uchar block = 0;
        if (!in.byte(block) || (block != 0x21 && block != 0x2C)) {
            return image ? picture() : QSize();
        }
        if (block == 0x21) {
            if (++extensions > kMaxGifExtensionsInARow || --blocks < 0) {
                return QSize();
            }
            uchar label = 0;
            if (!in.byte(label) || !skipBlocks()) {
                return QSize();  // cut before the image it belongs to
            }
            continue;
        }
        if (++images > kMaxGifImages) {
            return QSize();
        }
        extensions = 0;
        uchar descriptor[9];
        uchar codeSize = 0;
        if (!in.bytes(descriptor, 9) ||
            ((descriptor[8] & 0x80) && !in.skip(3 << ((descriptor[8] & 7) + 1))) ||
            !in.byte(codeSize) || codeSize < 1 || codeSize > 11) {
            return QSize();
        }
        const int frameWidth = littleEndian16(descriptor + 4);
        const int frameHeight = littleEndian16(descriptor + 6);
        if (!image) {
            width = width > 0 ? width : littleEndian16(descriptor) + frameWidth;
            height = height > 0 ? height : littleEndian16(descriptor + 2) + frameHeight;
            // The toolkit's reader makes no picture of 16384 x 16384 or more.
            if (width == 0 || height == 0 || qint64(width) * height >= 16384 * 16384) {
                return QSize();
            }
        }
        const qint64 dataStart = in.position();
        // Its table (8 KB) is made only when the codes are counted: a walk for
        // the size alone passes 20,000 frames on the window's thread.
        std::optional<GifCodeCount> coded;
        if (countCodes) {
            coded.emplace(codeSize, GifCodeCount::Mode::AsReader);
        }
        const bool ended = in.subBlocks([&blocks, &coded](const uchar* bytes, int count) {
            if (coded) {
                coded->feed(bytes, count);
            }
            return --blocks >= 0;
        });
        walk.gifCodedPixels.append(coded ? qint64(coded->pixels()) : 0);
        if (!ended) {
            if (blocks < 0) {
                return QSize();
            }
            const bool whole = gifFrameEndsWhole(in, dataStart, codeSize,
                                                 quint64(frameWidth) * quint64(frameHeight));
            return whole ? picture() : QSize();
        }
        image = true;
    }
}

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
QSize walkedSize(QIODevice& device, CPictureWalk& walk, bool countGifCodes, bool countRestarts) {
    if (walk.format == PictureFormat::Bmp) {
        return bmpWholeSize(device);
    }
    if (walk.format == PictureFormat::None || !device.seek(0)) {
        return QSize();
    }
    PictureReader in(device);
    switch (walk.format) {
        case PictureFormat::Png:
            return pngWholeSize(in, walk);
        case PictureFormat::Jpeg:
            return jpegWholeSize(in, walk, countRestarts);
        default:
            return gifWholeSize(in, walk, countGifCodes);
    }
}

// walkPicture; countRestarts: a JPEG scan with fewer restarts than its
// units need, or with one out of turn, is no whole picture.
CPictureWalk walkThrough(QIODevice& device, bool countGifCodes, bool countRestarts) {
    CPictureWalk walk;
    if (!device.seek(0)) {
        return walk;
    }
    walk.format = sniffFormat(device.peek(8));
    walk.size = walkedSize(device, walk, countGifCodes, countRestarts);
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
constexpr qint64 kEndBytes = 16 * 1024;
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

// What a file's header and end tell: Whole (its size known), Cut (no whole
// picture, and a walk would find none either), or Unproven (a walk decides).
enum class EndVerdict { Whole, Cut, Unproven };

// count bytes at offset, or fewer at the file's end; empty when unread.
QByteArray readAt(QIODevice& file, qint64 offset, qint64 count) {
    return file.seek(offset) ? file.read(count) : QByteArray();
}

// Whether the last bytes of the file from offset on (at most kEndBytes of
// them) hold the mark.
bool endHolds(QIODevice& file, qint64 offset, const QByteArray& mark) {
    const qint64 from = std::max(offset, file.size() - kEndBytes);
    return from < file.size() && readAt(file, from, file.size() - from).contains(mark);
}

// JPEG: segment by segment, each passed by its length unread, to the frame
// header (the size) and on to the first scan; whole when an end of picture
// lies in the file's last bytes after that scan's header (the coded data
// never holds one).
EndVerdict jpegEnd(QIODevice& file, QSize& size) {
    qint64 at = 2;
    int segments = 0;
    for (;;) {
        const QByteArray head = readAt(file, at, 4);
        if (head.size() < 4) {
            return EndVerdict::Cut;
        }
        const uchar* b = reinterpret_cast<const uchar*>(head.constData());
        // Fill bytes, restarts or stray bytes between segments, and an end
        // or a start before the first scan: as a walk takes them.
        if (b[0] != 0xFF || b[1] == 0xFF || b[1] == 0x00 || b[1] == 0x01 ||
            (b[1] >= 0xD0 && b[1] <= 0xD9)) {
            return EndVerdict::Unproven;
        }
        if (++segments > kMaxJpegSegments) {
            return EndVerdict::Cut;
        }
        const uchar marker = b[1];
        const int length = b[2] << 8 | b[3];
        if (length < 2) {
            return EndVerdict::Cut;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && !size.isValid()) {
            const QByteArray header = readAt(file, at + 4, 5);
            if (length < 8 || header.size() < 5) {
                return EndVerdict::Cut;
            }
            const uchar* h = reinterpret_cast<const uchar*>(header.constData());
            size = QSize(h[3] << 8 | h[4], h[1] << 8 | h[2]);
            if (size.isEmpty()) {
                return EndVerdict::Cut;
            }
        } else if (marker == 0xDA && !size.isValid()) {
            return EndVerdict::Cut;
        }
        at += 2 + length;
        if (at > file.size()) {
            return EndVerdict::Cut;
        }
        if (marker == 0xDA) {
            return endHolds(file, at, QByteArrayLiteral("\xFF\xD9")) ? EndVerdict::Whole
                                                                     : EndVerdict::Unproven;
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

// GIF: the screen (the size), and the file ending as a whole one does: the
// last frame's empty block, then the trailer.
EndVerdict gifEnd(QIODevice& file, QSize& size) {
    const QByteArray screen = readAt(file, 0, 13);
    if (screen.size() < 13) {
        return EndVerdict::Cut;
    }
    const uchar* b = reinterpret_cast<const uchar*>(screen.constData());
    size = QSize(littleEndian16(b + 6), littleEndian16(b + 8));
    if (size.isEmpty()) {
        return EndVerdict::Unproven;  // a side from the first image: walked
    }
    if (qint64(size.width()) * size.height() >= 16384 * 16384) {
        return EndVerdict::Cut;
    }
    return readAt(file, file.size() - 2, 2) == QByteArray("\0;", 2) ? EndVerdict::Whole
                                                                    : EndVerdict::Unproven;
}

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

qint64 CPictureWalk::jpegCoefficientBytes() const {
    if (!jpegWholeCoefficients || size.isEmpty()) {
        return 0;
    }
    // As libjpeg sizes its whole-picture arrays.
    qint64 blocks = 0;
    for (int component = 0; component < jpegSampling.size(); ++component) {
        blocks += jpegComponentBlocks(size, jpegSampling, component);
    }
    return blocks * 64 * 2;
}

CPictureWalk walkPicture(QIODevice& device, bool countGifCodes) {
    return walkThrough(device, countGifCodes, false);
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
        return walkThrough(file, false, true).size;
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
    const CPictureWalk walk = walkThrough(file, false, true);
    return walk.format != PictureFormat::None && !walk.isWhole();
}
