// Files, folders and images.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTextCodec>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppPaths.h"
#include "DeferredFileSync.h"
#include "SettingsFile.h"
#include "StorageHealth.h"
#include "Utility.h"

namespace {

QString lastComponent(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// Reads a picture file front to back through a bounded buffer; a skip past
// the buffer seeks. Every read past the end of the file fails.
class PictureReader {
public:
    explicit PictureReader(QFile& file) : m_file(file), m_size(file.size()) {}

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
                } else if (code == 0x00 || (code >= 0xD0 && code <= 0xD7) || code == 0x01) {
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

    QFile& m_file;
    const qint64 m_size;
    uchar m_buffer[64 * 1024];
    qint64 m_start = 0;  // file offset of m_buffer[0]
    int m_at = 0;
    int m_end = 0;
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
QSize pngWholeSize(PictureReader& in) {
    uchar head[8];
    uchar header[13];
    if (!in.bytes(head, 8) || !in.bytes(head, 8) || bigEndian32(head) != 13 ||
        std::memcmp(head + 4, "IHDR", 4) != 0 || !in.bytes(header, 13) || !in.skip(4)) {
        return QSize();
    }
    const quint32 width = bigEndian32(header);
    const quint32 height = bigEndian32(header + 4);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return QSize();
    }
    bool data = false;
    int chunks = 1;
    for (;;) {
        // A file that ends where the next chunk would begin is cut all the same.
        if (++chunks > kMaxPngChunks || !in.bytes(head, 8)) {
            return QSize();
        }
        const quint32 length = bigEndian32(head);
        if (length > 0x7FFFFFFFu || !in.skip(qint64(length) + 4)) {
            return QSize();
        }
        if (std::memcmp(head + 4, "IDAT", 4) == 0) {
            data = true;
        } else if (std::memcmp(head + 4, "IEND", 4) == 0) {
            return data ? QSize(int(width), int(height)) : QSize();
        }
    }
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
QSize jpegWholeSize(PictureReader& in) {
    uchar b[5];
    if (!in.bytes(b, 2)) {  // SOI
        return QSize();
    }
    QSize size;
    bool scanned = false;
    int segments = 0;
    for (;;) {
        uchar marker = 0;
        if (!in.nextJpegMarker(marker)) {
            return QSize();
        }
        if (marker == 0xD9) {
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
            if (rest < 5 || !in.bytes(b, 5)) {
                return QSize();
            }
            rest -= 5;
            size = QSize(b[3] << 8 | b[4], b[1] << 8 | b[2]);
            if (size.isEmpty()) {
                return QSize();  // a height given after the scan (DNL): not read by the toolkit
            }
        } else if (marker == 0xDA) {
            if (!size.isValid()) {
                return QSize();
            }
            scanned = true;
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

// Counts the pixels a GIF frame's LZW codes stand for, as a decoder would
// give them, without making them: a new code's string is one longer than
// the string of the code before it.
class GifPixelCount {
public:
    GifPixelCount(int codeSize, quint64 pixels)
        : m_clear(1 << codeSize), m_first(codeSize + 1), m_wanted(pixels) {
        std::fill(m_length, m_length + m_clear, quint16(1));
        restart();
    }
    // False once the frame has ended: all its pixels, its end code or a
    // code no encoder writes.
    bool feed(const uchar* data, int count) {
        for (int i = 0; i < count; ++i) {
            m_bits |= quint32(data[i]) << m_held;
            m_held += 8;
            while (m_held >= m_width) {
                const int code = int(m_bits & ((1u << m_width) - 1));
                m_bits >>= m_width;
                m_held -= m_width;
                if (!step(code)) {
                    return false;
                }
            }
        }
        return true;
    }
    bool whole() const { return m_whole; }

private:
    void restart() {
        m_width = m_first;
        m_next = m_clear + 2;
        m_previous = -1;
    }
    bool step(int code) {
        if (++m_codes > kMaxCountedGifCodes) {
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
        int length = 0;
        if (m_previous < 0) {
            if (code > m_clear) {
                return false;
            }
            length = 1;
        } else if (code < m_next) {
            length = m_length[code];
        } else if (code == m_next) {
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
        m_previous = code;
        m_done += quint64(length);
        if (m_done >= m_wanted) {
            m_whole = true;
            return false;
        }
        return true;
    }

    const int m_clear;
    const int m_first;  // the code width after a clear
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
    GifPixelCount count(codeSize, pixels);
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
QSize gifWholeSize(PictureReader& in) {
    uchar screen[13];
    if (!in.bytes(screen, 13)) {
        return QSize();
    }
    int width = littleEndian16(screen + 6);
    int height = littleEndian16(screen + 8);
    if ((screen[10] & 0x80) && !in.skip(3 << ((screen[10] & 7) + 1))) {
        return QSize();
    }
    const auto picture = [&]() { return QSize(width, height); };
    int blocks = kMaxGifBlocks;  // left
    const auto skipBlocks = [&in, &blocks]() {
        return in.subBlocks([&blocks](const uchar*, int) { return --blocks >= 0; });
    };
    bool image = false;
    int images = 0;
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
        if (!skipBlocks()) {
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

enum class PictureFormat { None, Png, Jpeg, Gif, Bmp };

PictureFormat sniffFormat(QFile& file) {
    const QByteArray head = file.peek(8);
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
QSize bmpWholeSize(QFile& file) {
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

// The size of the picture in the file when it is whole: its own structure
// reaches its end. Bytes after that end are allowed (a phone's motion photo
// appends a video, editors pad). A format not walked here is none.
QSize wholePictureSize(QFile& file) {
    const PictureFormat format = sniffFormat(file);
    if (format == PictureFormat::Bmp) {
        return bmpWholeSize(file);
    }
    if (format == PictureFormat::None || !file.seek(0)) {
        return QSize();
    }
    PictureReader in(file);
    switch (format) {
        case PictureFormat::Png:
            return pngWholeSize(in);
        case PictureFormat::Jpeg:
            return jpegWholeSize(in);
        default:
            return gifWholeSize(in);
    }
}

bool isGifName(const UnicodeString& path) {
    return toQString(fileExtension(path)).compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0;
}

}  // namespace

UnicodeString fileExtension(const UnicodeString& path) {
    const QString name = lastComponent(toQString(path));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot, or a leading dot only (".profile"): no extension.
    if (dot <= 0) {
        return UnicodeString();
    }
    return toUnicode(name.mid(dot + 1));
}

UnicodeString fileNameOfPath(const UnicodeString& path, bool withExtension) {
    QString name = lastComponent(toQString(path));
    if (!withExtension) {
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            name.truncate(dot);
        }
    }
    return toUnicode(name);
}

std::string fileNameOfPath(const std::string& utf8Path, bool withExtension) {
    return toUtf8(fileNameOfPath(fromUtf8(utf8Path), withExtension));
}

bool isImageFile(const UnicodeString& path) {
    const QString ext = toQString(toUpper(fileExtension(path)));
    return ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") ||
           ext == QLatin1String("BMP") || ext == QLatin1String("PNG");
}

bool fileExists(const UnicodeString& path) {
    return QFileInfo(toQString(path)).isFile();
}

QSize pictureSizeOf(const UnicodeString& path) {
    QFile file(toQString(path));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly)) {
        return QSize();
    }
    // The format from the content: a head image named .jpg may hold a PNG.
    // No decoder reads the file here: the toolkit's reader of some formats
    // takes seconds over structures the walk passes in a millisecond.
    return wholePictureSize(file);
}

bool isUsableDownload(const UnicodeString& path) {
    const QFileInfo info(toQString(path));
    if (!info.isFile() || info.size() <= 0) {
        return false;
    }
    if (!isImageFile(path) && !isGifName(path)) {
        return true;
    }
    return !pictureSizeOf(path).isEmpty();
}

bool removeFile(const UnicodeString& path) {
    return QFile::remove(toQString(path));
}

bool renameFile(const UnicodeString& from, const UnicodeString& to) {
    // QFile::rename never replaces an existing target.
    return QFile::rename(toQString(from), toQString(to));
}

bool copyFile(const UnicodeString& from, const UnicodeString& to) {
    // A picture the user chose is often readable by all; its copy kept in
    // the data root is not.
    const QString target = toQString(to);
    if (!QFile::copy(toQString(from), target)) {
        return false;
    }
    if (CAppPaths::isKeptPath(target)) {
        CAppPaths::keepToOwner(target);
    }
    return true;
}

qint64 fileSize(const UnicodeString& path) {
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return file.size();
}

qint64 fileSize(const std::string& utf8Path) {
    return fileSize(fromUtf8(utf8Path));
}

bool readTextFile(const UnicodeString& path, UnicodeString& text) {
    FileWriteError error;
    return readTextFile(path, text, error);
}

bool readTextFile(const UnicodeString& path, UnicodeString& text, FileWriteError& error) {
    QFile file(toQString(path));
    // errno right after the call that failed, before anything else sets it.
    const auto fail = [&file, &error](const char* step) {
        error.code = errno;
        error.text = QLatin1String(step) + QStringLiteral(": ") + file.errorString();
        return false;
    };
    if (!file.open(QIODevice::ReadOnly)) {
        return fail("open");
    }
    const qint64 size = file.size();
    errno = 0;
    const QByteArray bytes = file.readAll();
    // A read that fails at once: no text.
    if (file.error() != QFileDevice::NoError) {
        return fail("read");
    }
    // One that fails part way ends the toolkit's read without an error,
    // with the bytes before it: no text either.
    if (bytes.size() < size) {
        error.code = errno != 0 ? errno : EIO;
        error.text = QStringLiteral("read: %1 of %2 bytes: %3")
                         .arg(bytes.size())
                         .arg(size)
                         .arg(QString::fromLocal8Bit(::strerror(error.code)));
        return false;
    }
    // UTF-8 unless a byte-order mark names another Unicode encoding; the mark is dropped.
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    QString content = codec->toUnicode(bytes);
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text = toUnicode(content);
    return true;
}

namespace {
void (*g_beforeReplaceHook)(const QString&) = nullptr;
}  // namespace

void setBeforeReplaceHookForTests(void (*hook)(const QString& path)) {
    g_beforeReplaceHook = hook;
}

namespace {

// A save in progress is named as the toolkit names its copies (QSaveFile): the
// file, a dot and six of these. The start-up clean-up knows the name by the
// same letters, whichever of the two wrote it.
const char kSaveLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int kSaveLetterCount = 6;

QByteArray temporarySaveName(const QByteArray& target) {
    QByteArray name = target + '.';
    for (int i = 0; i < kSaveLetterCount; ++i) {
        name += kSaveLetters[QRandomGenerator::global()->bounded(int(sizeof kSaveLetters) - 1)];
    }
    return name;
}

bool isTemporarySaveOf(const QString& name, const QString& file) {
    if (name.size() != file.size() + 1 + kSaveLetterCount || !name.startsWith(file) ||
        name.at(file.size()) != QLatin1Char('.')) {
        return false;
    }
    const QLatin1String letters(kSaveLetters, int(sizeof kSaveLetters) - 1);
    for (int i = file.size() + 1; i < name.size(); ++i) {
        if (!letters.contains(name.at(i))) {
            return false;
        }
    }
    return true;
}

// The bytes of a text file: CR LF line ends and one at the end.
QByteArray textFileBytes(QByteArray utf8) {
    if (utf8.contains('\n')) {
        utf8.replace("\n", "\r\n");
    }
    utf8.append("\r\n");
    return utf8;
}

// Writes every byte, retrying short writes and interruptions; false with
// errno set on the first failure.
bool writeAll(int file, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += n;
    }
    return true;
}

void noteFailure(FileWriteError* error, const QString& step, int code) {
    if (error) {
        error->code = code;
        error->text = step + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(code));
    }
}

}  // namespace

// The bytes go to a new file beside the target, which is renamed over it only
// once every byte was written (and, with Now, is on disk): a killed process,
// a power cut or a full disk leaves the old file or the new one, never an
// empty or cut one. Every write, the sync and the close are checked here:
// the toolkit's save file reports success when its last buffered bytes could
// not be flushed. The file keeps the old one's mode; a new one below the data
// root is the owner's alone from its first byte, whatever the umask, and one
// elsewhere (a picture the user saves, the autostart entry) gets the umask's
// usual mode.
bool writeFileWhole(const QString& target, const QByteArray& bytes, FileDurability durability,
                    FileWriteError* error) {
    if (QFileInfo(target).isDir()) {
        noteFailure(error, QStringLiteral("open"), EISDIR);
        return false;
    }
    const QByteArray native = QFile::encodeName(target);
    QByteArray temporary;
    int file = -1;
    const mode_t mode = CAppPaths::newFileMode(target);
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        temporary = temporarySaveName(native);
        file = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (file < 0 && errno != EEXIST) {
            break;
        }
    }
    if (file < 0) {
        noteFailure(error, QStringLiteral("open"), errno);
        return false;
    }
    struct stat oldStatus {};
    QString step;
    if (::stat(native.constData(), &oldStatus) == 0 && ::fchmod(file, oldStatus.st_mode & 07777) != 0) {
        step = QStringLiteral("chmod");
    } else if (!writeAll(file, bytes)) {
        step = QStringLiteral("write");
    } else if (durability == FileDurability::Now && ::fsync(file) != 0) {
        step = QStringLiteral("sync");
    }
    const int failedWith = errno;
    if (::close(file) != 0 && step.isEmpty()) {
        step = QStringLiteral("close");
    }
    if (step.isEmpty() && g_beforeReplaceHook) {
        g_beforeReplaceHook(target);
    }
    if (step.isEmpty() && ::rename(temporary.constData(), native.constData()) != 0) {
        step = QStringLiteral("rename");
    }
    if (!step.isEmpty()) {
        const int code = step == QLatin1String("close") || step == QLatin1String("rename")
                             ? errno
                             : failedWith;
        ::unlink(temporary.constData());
        noteFailure(error, step, code);
        return false;
    }
    if (durability == FileDurability::Now) {
        // The new name lasts once the folder is synced.
        const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
        const int entry = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (entry >= 0) {
            ::fsync(entry);
            ::close(entry);
        }
    } else {
        CDeferredFileSync::instance().markReplaced(QFileInfo(target).absoluteFilePath());
    }
    return true;
}

namespace {

// writeFileWhole, with the result told to the storage health's area. A held
// settings file is not replaced: its bytes are kept nowhere else.
bool writeFileWholeReported(const QString& target, const QByteArray& bytes,
                            FileDurability durability, CStorageHealth::Area area) {
    if (isHeldSettingsFile(target)) {
        return false;
    }
    FileWriteError error;
    if (!writeFileWhole(target, bytes, durability, &error)) {
        CStorageHealth::instance().failed(area, target, error.text, error.code);
        return false;
    }
    CStorageHealth::instance().succeeded(area);
    return true;
}

}  // namespace

bool writeTextFile(const UnicodeString& path, const UnicodeString& text,
                   FileDurability durability) {
    return writeUtf8TextFile(path, toQString(text).toUtf8(), durability);
}

bool writeUtf8TextFile(const UnicodeString& path, const QByteArray& utf8, FileDurability durability,
                       CStorageHealth::Area area) {
    return writeFileWholeReported(toQString(path), textFileBytes(utf8), durability, area);
}

int removeInterruptedSaves(const UnicodeString& folder, const std::vector<UnicodeString>& names) {
    QDir dir(toQString(folder));
    int removed = 0;
    for (const UnicodeString& name : names) {
        const QString file = toQString(name);
        const QFileInfoList entries = dir.entryInfoList({file + QStringLiteral(".*")},
                                                        QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (!entry.isSymLink() && isTemporarySaveOf(entry.fileName(), file) &&
                dir.remove(entry.fileName())) {
                ++removed;
            }
        }
    }
    return removed;
}

bool writeTextFileIfChanged(const UnicodeString& path, const UnicodeString& text) {
    UnicodeString stored;
    // readTextFile gives the line ends back as "\n", and writeTextFile ends
    // the file with one.
    if (readTextFile(path, stored) && stored == text + L"\n") {
        return true;
    }
    return writeTextFile(path, text);
}

bool removeDirectory(const UnicodeString& path) {
    if (path.empty()) {
        return false;
    }
    QDir dir(toQString(path));
    if (!dir.exists()) {
        return true;
    }
    // Hidden and system entries are left alone (QDir::Hidden/System not asked for).
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) {
            // Never follow a link out of the folder: a link to a folder stays, a
            // link to a file is removed itself, its target is untouched.
            if (!entry.isDir()) {
                dir.remove(entry.fileName());
            }
        } else if (entry.isDir()) {
            removeDirectory(toUnicode(entry.absoluteFilePath()));
        } else {
            dir.remove(entry.fileName());
        }
    }
    return true;
}

// ---- Images ----

QSize scaleToFit(int width, int height, int maxWidth, int maxHeight) {
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    const int mw = std::max(maxWidth, 1);
    const int mh = std::max(maxHeight, 1);
    // The small addition keeps every result a pixel inside an exact fit.
    const double e1 = double(w) / std::min(w, mw) + 0.00001;
    const double e2 = double(h) / std::min(h, mh) + 0.00001;
    const double e = std::max(e1, e2);
    const int rw = int(w / e);
    const int rh = int(h / e);
    return QSize(std::max(rw, 1), std::max(rh, 1));
}

namespace {

qint64 pixelsOf(const QSize& size) {
    return qint64(size.width()) * size.height();
}

// The toolkit's name of the format that a picture file's extension names;
// empty for anything else.
QByteArray formatOfExtension(const UnicodeString& path) {
    const QString ext = toQString(fileExtension(path)).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) {
        return QByteArrayLiteral("jpeg");
    }
    if (ext == QLatin1String("png") || ext == QLatin1String("bmp")) {
        return ext.toLatin1();
    }
    return QByteArray();
}

}  // namespace

bool loadImageFile(QImage& image, const UnicodeString& path) {
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header's size first: the readers allocate the whole picture
    // before they decode a row of it.
    const QSize announced = reader.size();
    if (announced.isValid() && pixelsOf(announced) > kMaxDecodedPixels) {
        if (reader.format() != "jpeg") {
            return false;
        }
        // Its reader decodes at 1/2, 1/4 or 1/8 when asked for a size at
        // least that many times smaller.
        int divisor = 2;
        while (divisor <= 8 && pixelsOf(announced / divisor) > kMaxDecodedPixels) {
            divisor *= 2;
        }
        if (divisor > 8) {
            return false;
        }
        reader.setScaledSize(QSize(std::max(announced.width() / divisor, 1),
                                   std::max(announced.height() / divisor, 1)));
    }
    QImage loaded;
    if (!reader.read(&loaded) || loaded.isNull()) {
        return false;
    }
    image = loaded;
    return true;
}

bool saveScaledImage(const UnicodeString& source, const UnicodeString& target, int maxWidth,
                     int maxHeight) {
    QImage image;
    if (!loadImageFile(image, source)) {
        return false;
    }
    const QSize size = scaleToFit(image.width(), image.height(), maxWidth, maxHeight);
    const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return saveImageFile(scaled, target, target);
}

bool encodeImage(const QImage& image, const QString& formatPath, int quality, QByteArray& bytes) {
    const QByteArray format = toQString(fileExtension(toUnicode(formatPath))).toLower().toLatin1();
    // Encoded in memory: the writer reports success when its last buffered
    // part could not be flushed to a file, leaving it empty or cut.
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image);
}

bool saveImageFile(const QImage& image, const UnicodeString& path,
                   const UnicodeString& formatPath) {
    // PNG's quality is its writer's zlib level upside down: 100 is no
    // compression. Its default compresses, and PNG never loses a pixel.
    const int quality = formatOfExtension(formatPath) == "png" ? -1 : 100;
    QByteArray bytes;
    if (!encodeImage(image, toQString(formatPath), quality, bytes)) {
        return false;
    }
    return writeFileWholeReported(toQString(path), bytes, FileDurability::Deferred,
                                  CStorageHealth::Files);
}

bool storeDownloadedPicture(const QImage& decoded, const UnicodeString& fetched,
                            const UnicodeString& target) {
    const QByteArray wanted = formatOfExtension(target);
    if (!wanted.isEmpty() && QImageReader::imageFormat(toQString(fetched)) == wanted) {
        // Already what the name says: encoded again it would be no better,
        // and for a lossless format larger. rename() replaces the target at
        // once.
        return ::rename(QFile::encodeName(toQString(fetched)).constData(),
                        QFile::encodeName(toQString(target)).constData()) == 0;
    }
    return saveImageFile(decoded, target, target);
}
