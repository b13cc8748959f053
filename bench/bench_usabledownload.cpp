// isUsableDownload on a large picture of each walked format, as the chat and
// history windows call it on the GUI thread: a JPEG is read through to the
// end of its coded data, a PNG's chunks are sought over. Files of about 5 MB
// in a temporary folder (in the page cache after the first round).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include "Orvel/core/Utility.h"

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

}  // namespace

BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
