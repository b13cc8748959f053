// Downloaded pictures judged as the toolkit shows them: each file of the
// table is judged (isUsableDownload, pictureSizeOf) and read by the toolkit's
// own reader, and the two must agree: usable exactly when the toolkit shows
// the picture that was sent, whole. The files are made here: pictures the
// toolkit writes, edited byte by byte, and GIFs and a JPEG with restart
// markers written by hand (the toolkit writes neither).
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
// After <cstdio>: it uses FILE without including it.
#include <jpeglib.h>
#include <zlib.h>

#include "Orvel/core/pictures/PictureWalk.h"
#include "Orvel/core/Utility.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/TestFiles.h"

using Frames = QList<QImage>;
Q_DECLARE_METATYPE(Frames)

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    return writer.write(image) ? bytes : QByteArray();
}

// Pixels that compress badly, so the image data spans several chunks.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, 0xFF000000u | (seed >> 8));
        }
    }
    return image;
}

// The picture as libjpeg writes it at quality 100, with a restart after
// every restartUnits units of each scan (as cameras write them), sequential
// or progressive (libjpeg's usual scans).
QByteArray jpegWithRestartsEvery(const QImage& picture, int restartUnits, bool progressive) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.restart_interval = unsigned(restartUnits);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(out), int(size));
    std::free(out);
    return bytes;
}

// Every frame the toolkit's reader gives, by content whatever the name.
Frames toolkitFrames(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Frames frames;
    while (frames.size() < 20) {
        const QImage frame = reader.read();
        if (frame.isNull()) {
            break;
        }
        frames << frame.convertToFormat(QImage::Format_ARGB32);
    }
    return frames;
}

QByteArray littleEndian(int value) {
    return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
}
QByteArray bigEndian16(int value) {
    return QByteArray(1, char((value >> 8) & 0xFF)) + char(value & 0xFF);
}

// ---- GIF, written by hand ----

// Sixteen colours of the screen's table; a frame's own table has others,
// every byte of them 0xA0 or more.
QRgb paletteColour(int index, bool local) {
    return local ? qRgb(0xC0 + index * 4, 0xFF - index * 4, 0xA0 + index * 2)
                 : qRgb(index * 16, 255 - index * 16, (index * 40) % 256);
}

QByteArray colourTable(bool local) {
    QByteArray table;
    for (int i = 0; i < 16; ++i) {
        const QRgb c = paletteColour(i, local);
        table += char(qRed(c));
        table += char(qGreen(c));
        table += char(qBlue(c));
    }
    return table;
}

// Header and logical screen with the table of 16 colours.
QByteArray gifScreen(int width, int height) {
    return QByteArray("GIF89a") + littleEndian(width) + littleEndian(height) +
           QByteArray("\xF3\x00\x00", 3) + colourTable(false);
}

struct GifFrame {
    int width = 40;
    int height = 20;
    int seed = 0;
    bool localTable = false;
    bool terminated = true;  // the empty block after the image data
};

int gifIndex(const GifFrame& frame, int x, int y) {
    return (x + 3 * y + frame.seed) % 16;
}

// What the frame shows, as the toolkit gives it.
QImage gifFramePicture(const GifFrame& frame) {
    QImage image(frame.width, frame.height, QImage::Format_ARGB32);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            image.setPixel(x, y, paletteColour(gifIndex(frame, x, y), frame.localTable));
        }
    }
    return image;
}

// A graphic control (a tenth of a second), the image at the screen's corner,
// its data in blocks of 255. The data is LZW codes of 5 bits: every pixel a
// literal, a clear code before the table would grow the code width.
QByteArray gifFrame(const GifFrame& frame) {
    QByteArray out("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
    out += ',';
    out +=
        littleEndian(0) + littleEndian(0) + littleEndian(frame.width) + littleEndian(frame.height);
    out += char(frame.localTable ? 0x83 : 0x00);
    if (frame.localTable) {
        out += colourTable(true);
    }
    out += char(4);
    QByteArray data;
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        held += 5;
        while (held >= 8) {
            data += char(bits & 0xFF);
            bits >>= 8;
            held -= 8;
        }
    };
    const int clear = 16;
    int sinceClear = 0;
    put(clear);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (sinceClear == 12) {
                put(clear);
                sinceClear = 0;
            }
            put(gifIndex(frame, x, y));
            ++sinceClear;
        }
    }
    put(clear + 1);
    if (held > 0) {
        data += char(bits & 0xFF);
    }
    for (int at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out += char(block.size());
        out += block;
    }
    if (frame.terminated) {
        out += '\0';
    }
    return out;
}

// ---- JPEG with restart markers, written by hand ----

// A grey 64 x 16 baseline JPEG of 16 flat blocks with a restart after every
// block (RST0 to RST7, then RST0 to RST6), as libjpeg writes restarts.
// Every block is far from mid-grey, so the first coded byte after each
// restart is 0xA0 or more: read as a segment's length it runs far past the
// file's end.
int restartGrey(int block) {
    return block % 2 ? 200 + block * 3 : 10 + block * 3;
}

QByteArray jpegWithRestarts() {
    QByteArray out("\xFF\xD8", 2);
    out += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x01');  // quantisers of 1
    out += QByteArray("\xFF\xC0\x00\x0B\x08", 5) + bigEndian16(16) + bigEndian16(64) +
           QByteArray("\x01\x01\x11\x00", 4);
    // DC: sizes 0 to 11 in 4-bit codes equal to the size; AC: end of block only, "0".
    out += QByteArray("\xFF\xC4\x00\x1F\x00\x00\x00\x00\x0C", 9) + QByteArray(12, '\0');
    for (int size = 0; size < 12; ++size) {
        out += char(size);
    }
    out += QByteArray("\xFF\xC4\x00\x14\x10\x01", 6) + QByteArray(15, '\0') + QByteArray(1, '\0');
    out += QByteArray("\xFF\xDD\x00\x04\x00\x01", 6);  // a restart every block
    out += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    for (int block = 0; block < 16; ++block) {
        const int dc = 8 * (restartGrey(block) - 128);  // the prediction restarts at 0
        int size = 0;
        while ((1 << size) <= std::abs(dc)) {
            ++size;
        }
        const int value = dc >= 0 ? dc : dc + (1 << size) - 1;
        quint32 bits = quint32(size) << size | quint32(value);
        int count = 4 + size;
        bits = bits << 1;  // end of block
        ++count;
        QByteArray coded;
        quint64 stream = quint64(bits) << (64 - count);
        while (count > 0) {
            const int byte = int(stream >> 56) | (count < 8 ? 0xFF >> count : 0);
            coded += char(byte);
            if (byte == 0xFF) {
                coded += '\0';
            }
            stream <<= 8;
            count -= 8;
        }
        out += coded;
        if (block < 15) {
            out += '\xFF';
            out += char(0xD0 + block % 8);
        }
    }
    return out + QByteArray("\xFF\xD9", 2);
}

QImage restartPicture() {
    QImage image(64, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x) {
            const int grey = restartGrey(y / 8 * 8 + x / 8);
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    }
    return image;
}

// A JPEG with segments put after its start: each marker and its bytes.
QByteArray jpegWithSegments(const QByteArray& jpeg, const QByteArray& segment, int count) {
    QByteArray out = jpeg.left(2);
    out.reserve(jpeg.size() + segment.size() * count);
    for (int i = 0; i < count; ++i) {
        out += segment;
    }
    return out + jpeg.mid(2);
}

QByteArray iccPieces(const QByteArray& jpeg, int pieces) {
    QByteArray out = jpeg.left(2);
    for (int i = 1; i <= pieces; ++i) {
        QByteArray body = QByteArray("ICC_PROFILE", 12) + char(i) + char(pieces) + "data";
        out += QByteArray("\xFF\xE2", 2) + bigEndian16(body.size() + 2) + body;
    }
    return out + jpeg.mid(2);
}

// Where the first chunk of that type ends.
int pngChunkEnd(const QByteArray& png, const char* type) {
    for (int at = 8; at + 8 <= png.size();) {
        const int length = int(quint8(png[at]) << 24 | quint8(png[at + 1]) << 16 |
                               quint8(png[at + 2]) << 8 | quint8(png[at + 3]));
        if (png.mid(at + 4, 4) == type) {
            return at + 12 + length;
        }
        at += 12 + length;
    }
    return -1;
}

// Where each restart marker of a JPEG's first scan begins.
QVector<int> restartOffsets(const QByteArray& jpeg) {
    QVector<int> offsets;
    const int scan = jpeg.indexOf("\xFF\xDA");
    if (scan < 0) {
        return offsets;
    }
    for (int at = scan + 2 + (quint8(jpeg[scan + 2]) << 8 | quint8(jpeg[scan + 3]));
         at + 1 < jpeg.size(); ++at) {
        if (quint8(jpeg[at]) != 0xFF) {
            continue;
        }
        const quint8 code = quint8(jpeg[at + 1]);
        if (code >= 0xD0 && code <= 0xD7) {
            offsets << at;
        } else if (code != 0x00 && code != 0xFF) {
            break;  // the scan's end
        }
    }
    return offsets;
}

// The bytes with the one at offset changed.
QByteArray withByteChanged(QByteArray bytes, int offset) {
    bytes[offset] = char(bytes[offset] ^ 0x5A);
    return bytes;
}

// The bytes, downloaded under that name: damaged (removed, and fetched
// again) or a usable download.
void compareDownloadVerdict(const QString& name, const QByteArray& bytes, bool damaged) {
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeBytes(path, bytes));
    QCOMPARE(isDamagedPicture(toUnicode(path)), damaged);
    QCOMPARE(isUsableDownload(toUnicode(path)), !damaged);
}

}  // namespace

class TestPictureJudging : public QObject {
    Q_OBJECT
private slots:
    void judgedAsTheToolkitShows_data();
    void judgedAsTheToolkitShows();
    void pathologicalPicturesRefusedFast_data();
    void pathologicalPicturesRefusedFast();
    void tooLargeFileRefusedUnread_data();
    void tooLargeFileRefusedUnread();
    void damagedInItsMiddleRefused_data();
    void damagedInItsMiddleRefused();
    void pngJudgedByItsChecksums_data();
    void pngJudgedByItsChecksums();
    void restartsOfAResumeThatBeganTooEarly_data();
    void restartsOfAResumeThatBeganTooEarly();
    void largeFileJudgedByItsHeaderAndEnd_data();
    void largeFileJudgedByItsHeaderAndEnd();
};

// Each row: the file, the frames of the picture that was sent (none: the
// file holds no picture), whether it is usable and the size pictureSizeOf
// reads. Usable must mean the toolkit shows exactly the picture that was sent.
void TestPictureJudging::judgedAsTheToolkitShows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Frames>("sent");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QSize>("size");

    const GifFrame first;
    GifFrame second;
    second.seed = 5;
    GifFrame third;
    third.seed = 11;
    const Frames one{gifFramePicture(first)};
    const QSize gifSize(40, 20);
    const QByteArray gif = gifScreen(40, 20) + gifFrame(first) + ';';
    QTest::newRow("GIF") << "g.gif" << gif << one << true << gifSize;
    QTest::newRow("GIF without its trailer") << "g.gif" << gif.chopped(1) << one << true << gifSize;
    QTest::newRow("GIF with a stray zero before its trailer")
        << "g.gif" << gif.chopped(1) + QByteArray(1, '\0') + ';' << one << true << gifSize;
    GifFrame open = first;
    open.terminated = false;
    QTest::newRow("GIF without the empty block after its data")
        << "g.gif" << gifScreen(40, 20) + gifFrame(open) + ';' << one << true << gifSize;
    QTest::newRow("GIF without that block and its trailer")
        << "g.gif" << gifScreen(40, 20) + gifFrame(open) << one << true << gifSize;
    QTest::newRow("GIF with a 0x0 screen")
        << "g.gif" << gifScreen(0, 0) + gifFrame(first) + ';' << one << true << gifSize;
    const QByteArray animated =
        gifScreen(40, 20) + gifFrame(first) + gifFrame(second) + gifFrame(third);
    const Frames three{gifFramePicture(first), gifFramePicture(second), gifFramePicture(third)};
    QTest::newRow("animated GIF without its trailer")
        << "a.gif" << animated << three << true << gifSize;
    // The frame's own table must be passed whole: read from its middle, its
    // second half would be taken for the data's code size (0xA0 and more: none)
    // and blocks.
    GifFrame local = first;
    local.localTable = true;
    const QByteArray withTable = gifScreen(40, 20) + gifFrame(local) + ';';
    QTest::newRow("GIF with a frame's own colour table")
        << "l.gif" << withTable << Frames{gifFramePicture(local)} << true << gifSize;
    QTest::newRow("GIF named jpg") << "g.jpg" << gif << one << true << gifSize;

    // The file ends inside a frame's data: within a block, at a block's end
    // (where the empty block or more data may follow), in the last frame of
    // several, in a frame's own colour table.
    const int data = gifScreen(40, 20).size() + 8 + 10 + 1;  // at the data's first block
    QTest::newRow("GIF cut inside a frame")
        << "g.gif" << gif.left(data + 200) << one << false << QSize();
    QTest::newRow("GIF cut at the end of a frame's first block")
        << "g.gif" << gif.left(data + 256) << one << false << QSize();
    const int secondControl = gifScreen(40, 20).size() + gifFrame(first).size();
    QTest::newRow("animated GIF cut in its second image's control")
        << "a.gif" << animated.left(secondControl + 4) << three << false << QSize();
    QTest::newRow("animated GIF cut in its last frame")
        << "a.gif" << animated.left(animated.size() - 120) << three << false << QSize();
    QTest::newRow("GIF cut in a frame's colour table")
        << "l.gif" << withTable.left(data + 20) << Frames{gifFramePicture(local)} << false
        << QSize();

    const QImage picture = noise(100, 100).convertToFormat(QImage::Format_ARGB32);
    const QByteArray png = encoded(picture, "PNG");
    QVERIFY(png.count("IDAT") >= 3);
    const int firstData = pngChunkEnd(png, "IDAT");
    QTest::newRow("PNG") << "p.png" << png << Frames{picture} << true << QSize(100, 100);
    QTest::newRow("PNG cut in its image data")
        << "p.png" << png.left(firstData - 3000) << Frames{picture} << false << QSize();
    // Ending where a chunk's header would begin is no end: the rest of the
    // image data, or the end chunk, is missing.
    QTest::newRow("PNG ending after the first of its image data chunks")
        << "p.png" << png.left(firstData) << Frames{picture} << false << QSize();
    QTest::newRow("PNG ending before its end chunk")
        << "p.png" << png.chopped(12) << Frames{picture} << false << QSize();
    // Damaged in its middle, whole in its structure: the checks the format
    // carries tell (the window's look at its size does not read them).
    const int secondData =
        firstData + 12 + (quint8(png[firstData + 2]) << 8 | quint8(png[firstData + 3]));
    QTest::newRow("PNG with a byte of its image data changed")
        << "p.png" << withByteChanged(png, firstData + 2000) << Frames{picture} << false
        << QSize(100, 100);
    QTest::newRow("PNG with an image data chunk's check changed")
        << "p.png" << withByteChanged(png, secondData - 2) << Frames{picture} << false
        << QSize(100, 100);
    // Sound, in many small chunks.
    const QImage square = noise(1000, 1000).convertToFormat(QImage::Format_ARGB32);
    const QByteArray squarePng = encoded(square, "PNG");
    QTest::newRow("1,000 x 1,000 PNG in 64-byte chunks")
        << "q.png" << pngWithImageData(squarePng, pngImageData(squarePng), 64) << Frames{square}
        << true << QSize(1000, 1000);
    const QImage strip = noise(16, 20000).convertToFormat(QImage::Format_ARGB32);
    const QByteArray stripPng = encoded(strip, "PNG");
    QTest::newRow("16 x 20,000 PNG in a chunk a row")
        << "s.png" << pngWithImageData(stripPng, pngImageData(stripPng), 1 + 16 * 3)
        << Frames{strip} << true << QSize(16, 20000);

    const QByteArray bmp = encoded(picture, "BMP");
    QTest::newRow("BMP") << "b.bmp" << bmp << Frames{picture} << true << QSize(100, 100);
    QTest::newRow("BMP cut short")
        << "b.bmp" << bmp.chopped(300) << Frames{picture} << false << QSize();

    const QByteArray jpeg = encoded(picture, "JPG");
    const Frames jpegShown = toolkitFrames(jpeg);
    QCOMPARE(jpegShown.size(), 1);
    QTest::newRow("JPEG") << "j.jpg" << jpeg << jpegShown << true << QSize(100, 100);
    QTest::newRow("JPEG named gif") << "j.gif" << jpeg << jpegShown << true << QSize(100, 100);
    QTest::newRow("JPEG with an ICC profile in 255 pieces")
        << "j.jpg" << iccPieces(jpeg, 255) << jpegShown << true << QSize(100, 100);
    QTest::newRow("JPEG with restart markers")
        << "r.jpg" << jpegWithRestarts() << Frames{restartPicture()} << true << QSize(64, 16);
    QTest::newRow("HTML named jpg")
        << "h.jpg" << QByteArray("<!DOCTYPE html><html><body>502 Bad Gateway</body></html>")
        << Frames() << false << QSize();
    QByteArray webp = QByteArray("WEBPVP8L") + QByteArray("\x0D\x00\x00\x00\x2F\x2F\xC0\x17", 8) +
                      QByteArray(9, '\x10');
    webp = QByteArray("RIFF") + littleEndian(webp.size()) + QByteArray(2, '\0') + webp;
    QTest::newRow("WEBP named jpg") << "w.jpg" << webp << Frames() << false << QSize();
}

void TestPictureJudging::judgedAsTheToolkitShows() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Frames, sent);
    QFETCH(bool, usable);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeBytes(path, bytes));

    const Frames shown = toolkitFrames(bytes);
    if (sent.isEmpty()) {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown == sent, usable);
    }
    QCOMPARE(isUsableDownload(toUnicode(path)), usable);
    QCOMPARE(pictureSizeOf(toUnicode(path)), size);
}

// 50,000 empty comments before the image data (200 KB): the toolkit's reader
// takes seconds over them in a JPEG; the judgement refuses the picture at
// once, by its content whatever its name. A real picture's few hundred
// segments pass.
void TestPictureJudging::pathologicalPicturesRefusedFast_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("usable");
    const QByteArray jpeg = encoded(noise(64, 64), "JPG");
    const QByteArray comment("\xFF\xFE\x00\x02", 4);
    QTest::newRow("JPEG of 50,000 comments")
        << "c.jpg" << jpegWithSegments(jpeg, comment, 50000) << false;
    QTest::newRow("JPEG of 50,000 comments, named gif")
        << "c.gif" << jpegWithSegments(jpeg, comment, 50000) << false;
    QTest::newRow("JPEG of 300 comments")
        << "c.jpg" << jpegWithSegments(jpeg, comment, 300) << true;
    const QByteArray screen = gifScreen(40, 20);
    const QByteArray image = gifFrame(GifFrame()) + ';';
    QTest::newRow("GIF of 50,000 comments before its image")
        << "c.gif" << screen + QByteArray("\x21\xFE\x00", 3).repeated(50000) + image << false;
    QTest::newRow("GIF of 300 comments before its image")
        << "c.gif" << screen + QByteArray("\x21\xFE\x00", 3).repeated(300) + image << true;

    // Each limit of the walk, just reached and just passed.
    const QByteArray header = gifHeader(QSize(40, 20), false);
    const QByteArray small = gifImage(QRect(0, 0, 4, 4));
    QTest::newRow("GIF comment of 999,000 blocks")
        << "b.gif" << header + gifComment(999000) + small + ';' << true;
    QTest::newRow("GIF comment of 1,000,001 blocks")
        << "b.gif" << header + gifComment(1000001) + small + ';' << false;
    // Chunks cost their bytes, read once: as many as the file holds are
    // taken (the header chunk, the text chunks, the image data and the end).
    const QByteArray text = pngChunk("tEXt", QByteArray());
    QTest::newRow("PNG of 20,001 chunks")
        << "k.png" << handMadePng(QSize(16, 16), text.repeated(19998)) << true;
    QTest::newRow("PNG of 1.7 million chunks (20 MB)")
        << "k.png" << handMadePng(QSize(16, 16), text.repeated(1700000)) << true;
    // Compressed rows are checked as far as a decoder takes them: to their
    // last row, within twice the rows' bytes.
    QTest::newRow("PNG whose compressed rows go on with 8 GB more")
        << "z.png" << pngWithTrailingZeros(QSize(64, 64), 8LL * 1024 * 1024 * 1024) << true;
    QTest::newRow("PNG after 16 MB of empty compressed blocks")
        << "e.png" << pngAfterEmptyBlocks(QSize(64, 64), 16LL << 20) << true;
    const QByteArray pixel = gifImage(QRect(0, 0, 1, 1));
    QTest::newRow("GIF of 20,000 images")
        << "i.gif" << header + pixel.repeated(20000) + ';' << true;
    QTest::newRow("GIF of 20,001 images")
        << "i.gif" << header + pixel.repeated(20001) + ';' << false;
    // A frame the file ends in, without the block that ends its data: its
    // codes are counted up to its last pixel, 1.5 codes a pixel here.
    QTest::newRow("GIF ending in a frame of 2.25 million codes")
        << "e.gif"
        << gifHeader(QSize(1000, 1500), false) + gifImage(QRect(0, 0, 1000, 1500), 10, false)
        << true;
    QTest::newRow("GIF ending in a frame of 4.5 million codes")
        << "e.gif"
        << gifHeader(QSize(2000, 1500), false) + gifImage(QRect(0, 0, 2000, 1500), 10, false)
        << false;
}

void TestPictureJudging::pathologicalPicturesRefusedFast() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, usable);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeBytes(path, bytes));

    QElapsedTimer timer;
    timer.start();
    const bool verdict = isUsableDownload(toUnicode(path));
    const qint64 took = timer.elapsed();
    QCOMPARE(verdict, usable);
    // The walk takes a few ms on a quiet machine (the toolkit's reader took
    // 4 to 6 s on the JPEG of 50,000 comments). Its cost is judged by what it
    // reads and counts (the tests below), not by a clock that a slow or
    // sanitized build reaches with any file.
    qInfo("%s: %lld ms", QTest::currentDataTag(), took);
}

namespace {

// The bytes this process has read from files so far.
qint64 bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

// The bytes, then zeros up to grownTo (never written: the file is sparse),
// then end.
bool writeSparseFile(const QString& path, const QByteArray& bytes, qint64 grownTo,
                     const QByteArray& end = QByteArray()) {
    if (!writeBytes(path, bytes) || !QFile::resize(path, grownTo)) {
        return false;
    }
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(end) == end.size();
}

// pictureSizeOf, and in read the bytes it read.
QSize sizeReading(const QString& path, qint64* read) {
    const qint64 before = bytesRead();
    const QSize size = pictureSizeOf(toUnicode(path));
    *read = before < 0 ? -1 : bytesRead() - before;
    return size;
}

}  // namespace

// A file larger than the loader reads (a 301 MB one, made sparse after its
// picture's start) is refused by its size, unread: its walk alone took the
// window's thread 0.1 to 3 s. Named as a picture it still counts as a
// finished download, so it is not fetched again and again; a file of
// exactly the limit is walked as before.
void TestPictureJudging::tooLargeFileRefusedUnread_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("grownTo");
    QTest::addColumn<QSize>("size");
    QByteArray open = handMadeJpeg(QSize(4000, 3000), HandJpegCoding::Baseline);
    open.chop(2);  // no end: a walk reads on through the zeros after it
    const QByteArray png = handMadePng(QSize(30, 20));
    QTest::newRow("301 MB JPEG") << "big.jpg" << open << 301LL * 1024 * 1024 << QSize();
    QTest::newRow("301 MB PNG") << "big.png" << png << 301LL * 1024 * 1024 << QSize();
    QTest::newRow("PNG in a file of the limit")
        << "limit.png" << png << kMaxPictureFileBytes << QSize(30, 20);
}

void TestPictureJudging::tooLargeFileRefusedUnread() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, grownTo);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeSparseFile(path, bytes, grownTo));

    QElapsedTimer timer;
    timer.start();
    qint64 read = -1;
    QCOMPARE(sizeReading(path, &read), size);
    const qint64 took = timer.elapsed();
    QVERIFY(read >= 0);
    qInfo("%lld ms, %lld bytes read", took, read);
    if (size.isEmpty()) {
        QVERIFY2(read < 1024 * 1024, qPrintable(QString::number(read)));
    }
    QSize walked(1, 1);
    QVERIFY(isUsableDownload(toUnicode(path), &walked));
    QCOMPARE(walked, size);
}

// A download over 4 MB with 1 MB missing from its middle (a resume spliced at
// the wrong place), its header and end as they should be, is no finished
// download: the whole file is walked. The file whole is one, and a walk of
// every restart of a JPEG's scans takes a sound picture.
void TestPictureJudging::damagedInItsMiddleRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("whole");
    QTest::addColumn<QSize>("size");
    const QImage picture = noise(2400, 1800);
    QTest::newRow("PNG") << "p.png" << encoded(picture, "PNG") << picture.size();
    QTest::newRow("JPEG with a restart every 4 units")
        << "j.jpg" << jpegWithRestartsEvery(picture, 4, false) << picture.size();
    QTest::newRow("progressive JPEG with a restart every 16 units")
        << "j.jpg" << jpegWithRestartsEvery(picture, 16, true) << picture.size();
    QTest::newRow("JPEG with a restart every unit, named png")
        << "j.png" << jpegWithRestartsEvery(picture, 1, false) << picture.size();
}

void TestPictureJudging::damagedInItsMiddleRefused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, whole);
    QFETCH(QSize, size);
    const int mb = 1024 * 1024;
    QVERIFY2(whole.size() > 5 * mb, qPrintable(QString::number(whole.size())));
    const int from = whole.size() / 2 - mb / 2;
    const QByteArray damaged = whole.left(from) + whole.mid(from + mb);
    QTemporaryDir dir;
    const QString wholePath = dir.filePath(QStringLiteral("whole-") + name);
    const QString damagedPath = dir.filePath(QStringLiteral("damaged-") + name);
    QVERIFY(writeBytes(wholePath, whole));
    QVERIFY(writeBytes(damagedPath, damaged));

    QSize walked;
    QVERIFY(isUsableDownload(toUnicode(wholePath), &walked));
    QCOMPARE(walked, size);
    QVERIFY(!isDamagedPicture(toUnicode(wholePath)));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!isUsableDownload(toUnicode(damagedPath), &walked));
    qInfo("%lld ms for the damaged file's %d bytes", timer.elapsed(), damaged.size());
    QCOMPARE(walked, QSize());
    QVERIFY(isDamagedPicture(toUnicode(damagedPath)));
}

// A PNG is judged by the checks it carries: each chunk's CRC, and the
// checksum (Adler-32) at the end of its compressed rows, which must make
// the rows, all of them. A download damaged in its middle is refused by
// them, and fetched again, whole in its structure or not; the picture whole
// is taken, however its data is cut into chunks.
void TestPictureJudging::pngJudgedByItsChecksums_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("damaged");
    const QByteArray png = encoded(noise(100, 100), "PNG");
    const QByteArray data = pngImageData(png);
    QVERIFY(data.size() > 3000);
    const int firstData = pngChunkEnd(png, "IDAT");
    QTest::newRow("whole") << png << false;
    QTest::newRow("whole, in 4-byte chunks") << pngWithImageData(png, data, 4) << false;
    QTest::newRow("a byte of its image data changed (a chunk's check and the stream's wrong)")
        << withByteChanged(png, firstData - 1000) << true;
    QTest::newRow("the same byte changed, its chunks' checks made again (the stream's wrong)")
        << pngWithImageData(png, withByteChanged(data, 1000), 8192) << true;
    QTest::newRow("the stream's check changed, its chunks' made again")
        << pngWithImageData(png, withByteChanged(data, data.size() - 2), 8192) << true;
    QTest::newRow("an image data chunk's check changed")
        << withByteChanged(png, firstData - 3) << true;
    const int header = pngChunkEnd(png, "IHDR");
    const QByteArray text = pngChunk("tEXt", QByteArray("Comment\0sent", 12));
    QTest::newRow("a text chunk's check changed")
        << png.left(header) + withByteChanged(text, text.size() - 1) + png.mid(header) << true;
    QTest::newRow("a text chunk whole") << png.left(header) + text + png.mid(header) << false;
    // Compressed rows that end without their last row, or without their
    // check: no picture shows whole from them.
    const QByteArray shorter = pngImageData(encoded(noise(100, 99), "PNG"));
    QTest::newRow("its stream a row short") << pngWithImageData(png, shorter, 8192) << true;
    QTest::newRow("its stream without its check")
        << pngWithImageData(png, data.chopped(4), 8192) << true;
}

void TestPictureJudging::pngJudgedByItsChecksums() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, damaged);
    compareDownloadVerdict(QStringLiteral("p.png"), bytes, damaged);
}

// A resume that began too early sends a stretch of the coded data twice;
// with restarts in it, the scan holds more of them than its units need. A
// stretch of eight intervals (or a multiple) keeps them in turn, RST0 to
// RST7 over again; another is out of turn too. One twice and one of as
// many restarts missing (two resumes, one early, one late) keep the count
// and are told by the turn alone. A decoder shows each, garbled. One
// restart more right at the scan's end, after its last interval, holds no
// data twice: taken.
void TestPictureJudging::restartsOfAResumeThatBeganTooEarly_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("damaged");
    const QImage picture = noise(640, 480);
    const struct {
        const char* name;
        bool progressive;
        int twice;                  // intervals sent twice
        int missing;                // intervals missing further on
        bool restartAtEnd = false;  // one more, after the last interval
    } rows[] = {
        {"sequential, whole", false, 0, 0},
        {"sequential, with a restart after its last interval", false, 0, 0, true},
        {"sequential, 3 intervals twice", false, 3, 0},
        {"sequential, 8 intervals twice", false, 8, 0},
        {"sequential, 16 intervals twice", false, 16, 0},
        {"sequential, 3 intervals twice and 3 missing", false, 3, 3},
        {"sequential, 8 intervals missing", false, 0, 8},
        {"progressive, whole", true, 0, 0},
        {"progressive, 8 intervals twice in its first scan", true, 8, 0},
        {"progressive, 5 intervals twice and 5 missing in its first scan", true, 5, 5},
    };
    for (const auto& row : rows) {
        const QByteArray jpeg = jpegWithRestartsEvery(picture, 2, row.progressive);
        const QVector<int> restarts = restartOffsets(jpeg);
        QVERIFY2(restarts.size() > 100, qPrintable(QString::number(restarts.size())));
        // Each stretch from within an interval to as far within a later one.
        const auto within = [&restarts](int restart) { return restarts[restart] + 5; };
        QByteArray bytes = jpeg;
        if (row.missing > 0) {
            bytes = bytes.left(within(60)) + bytes.mid(within(60 + row.missing));
        }
        if (row.twice > 0) {
            bytes = bytes.left(within(20 + row.twice)) + bytes.mid(within(20));
        }
        if (row.restartAtEnd) {
            bytes.insert(bytes.size() - 2,
                         QByteArray(1, '\xFF') + char(0xD0 + restarts.size() % 8));
        }
        QTest::newRow(row.name) << bytes << (row.twice > 0 || row.missing > 0);
    }
    // Sound pictures of sides no unit divides, each scan's restarts exactly
    // as many as its intervals need.
    for (const QSize& size : {QSize(1, 1), QSize(37, 21), QSize(17, 300), QSize(301, 9)}) {
        for (const int interval : {1, 3}) {
            for (const bool progressive : {false, true}) {
                const QByteArray name = QStringLiteral("%1 x %2, a restart every %3, %4")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(interval)
                                            .arg(progressive ? "progressive" : "sequential")
                                            .toUtf8();
                QTest::newRow(name.constData())
                    << jpegWithRestartsEvery(noise(size.width(), size.height()), interval,
                                             progressive)
                    << false;
            }
        }
    }
}

void TestPictureJudging::restartsOfAResumeThatBeganTooEarly() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, damaged);
    compareDownloadVerdict(QStringLiteral("r.jpg"), bytes, damaged);
}

// A file larger than 4 MB is judged by its header and its end, whatever its
// size: a received 127 MB JPEG (made sparse between its header and its end)
// costs the window's thread a few KB read, not the file (133 MB, up to a
// second with its pages out of the cache). One whose end shows no end of
// picture (cut short, or more than 16 KB after its end, as a phone's video
// after its photo) is walked within its first 8 MB at most: whole when the
// picture ends there. The window's thread looks at a download so
// (isPlacedDownload); one judged as done (isUsableDownload) is walked whole.
void TestPictureJudging::largeFileJudgedByItsHeaderAndEnd_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("grownTo");  // zeros from the head up to there
    QTest::addColumn<QByteArray>("end");  // then these
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qint64>("mostRead");  // bytes; -1: not bounded here
    // Walked whole, the picture ends at its own end, whatever follows it.
    QTest::addColumn<QSize>("wholeSize");
    const QSize camera(6000, 4000);
    const qint64 mb = 1024 * 1024;
    const qint64 fewKb = 32 * 1024;
    QByteArray jpeg = handMadeJpeg(QSize(6000, 4000), HandJpegCoding::Baseline, true, 60000);
    jpeg.chop(2);  // its end, put at the file's end
    const QByteArray eoi("\xFF\xD9", 2);
    QTest::newRow("127 MB JPEG") << "big.jpg" << jpeg << 127 * mb << eoi << camera << fewKb
                                 << camera;
    QTest::newRow("127 MB JPEG named png")
        << "big.png" << jpeg << 127 * mb << eoi << camera << fewKb << camera;
    QTest::newRow("127 MB JPEG with 8 KB after its end")
        << "big.jpg" << jpeg << 127 * mb << eoi + bytesAfterPicture(8 * 1024) << camera << fewKb
        << camera;
    const qint64 walked = 8 * mb + fewKb;
    QTest::newRow("127 MB JPEG cut short")
        << "big.jpg" << jpeg << 127 * mb << QByteArray() << QSize() << walked << QSize();
    QTest::newRow("126 MB JPEG with 1 MB after its end")
        << "big.jpg" << jpeg << 126 * mb << eoi + bytesAfterPicture(int(mb)) << QSize() << walked
        << camera;
    QTest::newRow("6 MB JPEG with 1 MB after its end")
        << "big.jpg" << jpeg << 6 * mb << eoi + bytesAfterPicture(int(mb)) << camera << walked
        << camera;
    QTest::newRow("6 MB JPEG cut short")
        << "big.jpg" << jpeg << 6 * mb << QByteArray() << QSize() << walked << QSize();

    // The picture's chunks, then a chunk of its own over the zeros (one no
    // decoder needs, as a large colour profile), its check and the end chunk.
    QByteArray png = handMadePng(QSize(30, 20));
    png.chop(12);
    const qint64 padding = 127 * mb - png.size() - 8;
    png += char(padding >> 24) + QByteArray(1, char(padding >> 16)) + char(padding >> 8) +
           char(padding);
    png += "paDd";
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>("paDd"), 4);
    const QByteArray zeros(int(mb), '\0');
    for (qint64 left = padding; left > 0; left -= zeros.size()) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.constData()),
                    uInt(std::min<qint64>(left, zeros.size())));
    }
    QByteArray iend;
    for (int shift = 24; shift >= 0; shift -= 8) {
        iend += char((crc >> shift) & 0xFF);
    }
    iend += pngChunk("IEND", QByteArray());
    QTest::newRow("127 MB PNG") << "big.png" << png << 127 * mb << iend << QSize(30, 20) << fewKb
                                << QSize(30, 20);
    QTest::newRow("127 MB PNG cut short")
        << "big.png" << png << 127 * mb << QByteArray() << QSize() << walked << QSize();

    const QByteArray gif = gifHeader(QSize(40, 20)) + gifImage(QRect(0, 0, 40, 20), 10, false);
    QTest::newRow("127 MB GIF") << "big.gif" << gif << 127 * mb << QByteArray("\0;", 2)
                                << QSize(40, 20) << fewKb << QSize(40, 20);
}

void TestPictureJudging::largeFileJudgedByItsHeaderAndEnd() {
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    QFETCH(qint64, grownTo);
    QFETCH(QByteArray, end);
    QFETCH(QSize, size);
    QFETCH(qint64, mostRead);
    QFETCH(QSize, wholeSize);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeSparseFile(path, head, grownTo, end));

    qint64 read = -1;
    QCOMPARE(sizeReading(path, &read), size);
    QVERIFY(read >= 0);
    qInfo("%lld bytes read of %lld", read, QFileInfo(path).size());
    if (mostRead >= 0) {
        QVERIFY2(read <= mostRead, qPrintable(QString::number(read)));
    }
    QSize placed(1, 1);
    QCOMPARE(isPlacedDownload(toUnicode(path), &placed), !size.isEmpty());
    QCOMPARE(placed, size);
    QSize walked(1, 1);
    QCOMPARE(isUsableDownload(toUnicode(path), &walked), !wholeSize.isEmpty());
    QCOMPARE(walked, wholeSize);
}

QTEST_MAIN(TestPictureJudging)
#include "tst_picturejudging.moc"
