// isUsableDownload on a large picture of each walked format, the whole walk
// a worker makes before a download counts as done: a JPEG is read through to
// the end of its coded data, a PNG's chunks are read for their CRCs and its
// compressed rows inflated for their checksum. Files of about 5 MB
// in a temporary folder (in the page cache after the first round).
//
// Then the worst a sender can make, each judged in at most 50 ms: a 200 KB
// JPEG of 50,000 empty comments (the toolkit's reader takes seconds over
// it), the same named .gif, and a 20 MB picture; and the slowest 20 MB
// structures known for each walk (a JPEG whose coded data is all stuffed
// bytes, a PNG of empty chunks, a GIF image the file ends in whose data is
// all literal codes of 3 bits). Each beside reading the same files through
// once, in the same run.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"

namespace {

// Noise compresses badly: a picture of this side makes a file of about 5 MB.
QImage noisePicture(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xFF000000u | (seed >> 8);
        }
    }
    return image;
}

void checkFile(benchmark::State& state, const char* format, int side, bool progressive) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.") + QLatin1String(format));
    {
        QImageWriter writer(path, format);
        writer.setQuality(95);
        writer.setProgressiveScanWrite(progressive);
        if (!writer.write(noisePicture(side))) {
            state.SkipWithError("picture not written");
            return;
        }
    }
    const UnicodeString file = toUnicode(path);
    for (auto _ : state) {
        if (!isUsableDownload(file)) {
            state.SkipWithError("picture taken as unusable");
            return;
        }
    }
    state.counters["MB"] = double(QFile(path).size()) / (1024.0 * 1024.0);
}

void BM_Jpeg(benchmark::State& state) {
    checkFile(state, "jpg", 2100, false);
}
void BM_ProgressiveJpeg(benchmark::State& state) {
    checkFile(state, "jpg", 2250, true);
}
void BM_Png(benchmark::State& state) {
    checkFile(state, "png", 1300, false);
}

void writeFile(const QString& path, const QByteArray& bytes, std::vector<QString>& paths) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        paths.push_back(path);
    }
}

QByteArray littleEndian16(int value) {
    return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
}

// The files of the worst cases, made once.
class WorstFiles {
public:
    WorstFiles() {
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter(&buffer, "jpg").write(noisePicture(64));
        }
        QByteArray comments = jpeg.left(2);
        for (int i = 0; i < 50000; ++i) {
            comments += QByteArray("\xFF\xFE\x00\x02", 4);
        }
        comments += jpeg.mid(2);
        writeFile(m_dir.filePath(QStringLiteral("comments.jpg")), comments, asked);
        writeFile(m_dir.filePath(QStringLiteral("comments.gif")), comments, asked);
        // A JPEG of noise is read through to its end: the longest walk of
        // a real picture of its size.
        const QString big = m_dir.filePath(QStringLiteral("big.jpg"));
        QImageWriter writer(big, "jpg");
        writer.setQuality(95);
        if (writer.write(noisePicture(4100))) {
            asked.push_back(big);
        }

        const int size = 20 * 1000 * 1000;
        const int scan = jpeg.indexOf("\xFF\xDA");
        const QByteArray tables =
            jpeg.left(scan + 2 + (uchar(jpeg[scan + 2]) << 8 | uchar(jpeg[scan + 3])));
        writeFile(m_dir.filePath(QStringLiteral("stuffed.jpg")),
                  tables + QByteArray("\xFF\x00", 2).repeated(size / 2) + "\xFF\xD9", hostile);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter(&buffer, "png").write(noisePicture(16));
        }
        const int data = png.indexOf("IDAT") - 4;
        writeFile(m_dir.filePath(QStringLiteral("chunks.png")),
                  png.left(data) + QByteArray("\0\0\0\0tEXt\0\0\0\0", 12).repeated(size / 12) +
                      png.mid(data),
                  hostile);
        // One image of 16,000 x 16,000 whose data (literal codes of 3 bits
        // in blocks of 255) the file ends in: counted to the limit.
        QByteArray codes;
        quint32 bits = 0;
        int held = 0;
        while (codes.size() < size - 100000) {
            for (const int code : {4, 1, 2}) {  // clear, two literals
                bits |= quint32(code) << held;
                held += 3;
                while (held >= 8) {
                    codes += char(bits & 0xFF);
                    bits >>= 8;
                    held -= 8;
                }
            }
        }
        QByteArray gif = QByteArray("GIF89a") + littleEndian16(16) + littleEndian16(16) +
                         QByteArray("\x80\0\0", 3) + QByteArray(6, '\0') + ',' + littleEndian16(0) +
                         littleEndian16(0) + littleEndian16(16000) + littleEndian16(16000) +
                         QByteArray("\0\x02", 2);
        for (int at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            gif += char(block.size());
            gif += block;
        }
        writeFile(m_dir.filePath(QStringLiteral("codes.gif")), gif, hostile);
    }
    // The three files the goal names; the hostile structures.
    std::vector<QString> asked;
    std::vector<QString> hostile;

private:
    QTemporaryDir m_dir;
};

WorstFiles& worstFiles() {
    static WorstFiles files;
    return files;
}

// Each iteration's time is the longest of the files'.
template <typename Step>
void worstOf(benchmark::State& state, const std::vector<QString>& paths, size_t count, Step step) {
    if (paths.size() != count) {
        state.SkipWithError("files not written");
        return;
    }
    for (auto _ : state) {
        qint64 longest = 0;
        for (const QString& path : paths) {
            QElapsedTimer timer;
            timer.start();
            if (!step(path)) {
                state.SkipWithError("unexpected result");
                return;
            }
            longest = std::max(longest, timer.nsecsElapsed());
        }
        state.SetIterationTime(double(longest) / 1e9);
    }
}

bool judgedAsExpected(const QString& path) {
    // Only the picture of noise is usable.
    return isUsableDownload(toUnicode(path)) == path.endsWith(QLatin1String("big.jpg"));
}

bool readThrough(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty();
}

void BM_JudgeWorst(benchmark::State& state) {
    worstOf(state, worstFiles().asked, 3, judgedAsExpected);
    state.counters["big_MB"] = double(QFile(worstFiles().asked.back()).size()) / (1024.0 * 1024.0);
}
void BM_ReadWorstThrough(benchmark::State& state) {
    worstOf(state, worstFiles().asked, 3, readThrough);
}
void BM_JudgeHostile20MB(benchmark::State& state) {
    // Refused or not, what counts is the time.
    worstOf(state, worstFiles().hostile, 3, [](const QString& path) {
        isUsableDownload(toUnicode(path));
        return true;
    });
}
void BM_ReadHostile20MBThrough(benchmark::State& state) {
    worstOf(state, worstFiles().hostile, 3, readThrough);
}

}  // namespace

BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JudgeWorst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ReadWorstThrough)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_JudgeHostile20MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ReadHostile20MBThrough)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK_MAIN();
