#include "PictureWalkFormats.h"

#include <QIODevice>
#include <algorithm>
#include <optional>

#include "PictureReader.h"
#include "PictureWalk.h"

namespace {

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
        : m_clear(1 << codeSize),
          m_first(codeSize + 1),
          m_strict(mode == Mode::Strict),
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
bool gifFrameEndsWhole(CPictureReader& in, qint64 dataStart, int codeSize, quint64 pixels) {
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

}  // namespace

namespace PictureWalking {

// Header, logical screen and colour table, then block by block (images and
// extensions) to the trailer; a picture without an image is none. Judged as
// the toolkit's reader shows it: the picture ends at its trailer, at the end
// of the file or at any other byte where a block should begin, and a frame
// whose pixels are all there is whole without the empty block that should
// end its data; a frame the file ends in before its last pixel, or in an
// extension (which belongs to the next frame), is cut. The
// size is the screen's; a side the screen gives as 0 is the first image's
// extent, as the toolkit takes it.
QSize gifWholeSize(CPictureReader& in, CPictureWalk& walk, bool countCodes) {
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

}  // namespace PictureWalking
