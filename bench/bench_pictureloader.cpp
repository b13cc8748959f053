// The picture loader on the pictures of its test table, each decoded as a
// window asks for it (decodePicture at the shown size, on the thread that
// would be the loader's worker) in a process of its own, so each row's peak
// memory is its own: the time of the decode, the process's peak and what it
// held before (MB), the processor time it took (ms), the pages it touched
// for the first time, and the file's own size (MB) beside them. The
// baseline row is the toolkit's plain decode of a small camera picture
// (1,000 x 750) in the same way; the walk row judges the largest file of
// the table alone. The viewer's decode of a camera picture has the
// toolkit's own scaled read of the same file beside it
// (QImageReader::setScaledSize).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <sys/resource.h>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"
#include "fixtures/CameraPicture.h"
#include "fixtures/PictureFiles.h"

namespace {

// The child's request: "what|path|width|height|cover|animate", what being
// "load" (the loader), "plain" (QImage::load), "scaled" (the toolkit's
// reader asked for the size the loader hands back within the bound) or
// "walk" (pictureSizeOf).
const char kChildRequest[] = "QIRO_PICTURE_BENCH_CHILD";

qint64 peakKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The pages the process has touched for the first time so far: what new
// memory costs, which on some machines is most of a decode's time.
long minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The processor time the process has spent so far, on every thread.
double cpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
}

// Prints "<ms> <peak kB> <kB before> <result width> <processor ms> <minor
// page faults>".
int runChild() {
    const QStringList fields = qEnvironmentVariable(kChildRequest).split(QLatin1Char('|'));
    if (fields.size() != 6) {
        return 2;
    }
    const qint64 before = peakKb();
    const double cpuBefore = cpuMs();
    const long faultsBefore = minorFaults();
    QElapsedTimer timer;
    timer.start();
    int width = 0;
    if (fields[0] == QLatin1String("plain")) {
        width = QImage(fields[1]).width();
    } else if (fields[0] == QLatin1String("scaled")) {
        QImageReader reader(fields[1]);
        const QSize bound(fields[2].toInt(), fields[3].toInt());
        reader.setScaledSize(reader.size().scaled(bound, Qt::KeepAspectRatio));
        width = reader.read().width();
    } else if (fields[0] == QLatin1String("walk")) {
        width = pictureSizeOf(toUnicode(fields[1])).width();
    } else {
        CPictureRequest request;
        request.path = fields[1];
        request.bound = QSize(fields[2].toInt(), fields[3].toInt());
        request.fit = fields[4] == QLatin1String("1") ? PictureFit::Cover : PictureFit::Inside;
        request.animate = fields[5] == QLatin1String("1");
        width = decodePicture(request).image.width();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%.3f %lld %lld %d %.1f %ld\n", ms, peakKb(), before, width, cpuMs() - cpuBefore,
                minorFaults() - faultsBefore);
    return 0;
}

struct Picture {
    QString path;
    QSize bound;
    bool cover = false;
    bool animate = false;
};

class Pictures {
public:
    Pictures() {
        add("head20k", "20000.jpg", handMadeJpeg(QSize(20000, 20000), HandJpegCoding::Baseline),
            QSize(140, 140), true);
        add("progressive47k", "47000.jpg",
            handMadeJpeg(QSize(47000, 47000), HandJpegCoding::Progressive), QSize(256, 128));
        add("progressive6k", "6000p.jpg",
            handMadeJpeg(QSize(6000, 6000), HandJpegCoding::Progressive, true), QSize(1920, 1080));
        QByteArray gif = gifHeader(QSize(6000, 6000)) + gifImage(QRect(0, 0, 10, 10));
        for (int i = 0; i < 200; ++i) {
            gif += gifImage(QRect(i, i, 1, 1));
        }
        add("screenGif", "screen.gif", gif + ';', QSize(256, 128), false, true);
        const QByteArray camera =
            handMadeJpeg(QSize(6000, 4000), HandJpegCoding::Baseline, true, 60000);
        add("cameraRow", "camera.jpg", camera, QSize(256, 128));
        add("cameraViewer", "camera.jpg", camera, QSize(1920, 1080));
        add("photoViewer", "photo.jpg", cameraLikeJpeg(QSize(6000, 4000)), QSize(1920, 1080));
        const QByteArray text = QByteArray("Comment", 8) + QByteArray(20 * 1000 * 1000, 'x');
        add("textPng", "text.png", handMadePng(QSize(5000, 5000), pngChunk("tEXt", text)),
            QSize(1920, 1080));
        add("thumbnail6k", "6000.jpg",
            handMadeJpeg(QSize(6000, 6000), HandJpegCoding::Baseline, true), QSize(256, 128));
        add("baseline30k", "30000.jpg", handMadeJpeg(QSize(30000, 30000), HandJpegCoding::Baseline),
            QSize(256, 128));
        // Files whose headers promise a decode far cheaper than the decoder
        // makes of them.
        add("oneScan16k", "onescan16k.jpg", oneComponentScanJpeg(QSize(16000, 16000), 188 * 1024),
            QSize(128, 128));
        add("oneScan24k", "onescan24k.jpg", oneComponentScanJpeg(QSize(24000, 24000), 422 * 1024),
            QSize());
        const QByteArray longCodes = gifLongStringsImage(QRect(0, 0, 65535, 65535), 1000 * 1000);
        add("longCodesGif", "longcodes.gif", gifHeader(QSize(1, 1)) + longCodes + ';',
            QSize(128, 128));
        add("longCodesGif20", "longcodes20.gif",
            gifHeader(QSize(1, 1)) + longCodes.repeated(20) + ';', QSize(128, 128), false, true);
        QByteArray palettes;
        for (int i = 0; i < 15; ++i) {
            palettes +=
                pngChunk("sPLT", QByteArray("palette\0\x08", 9) + QByteArray(6 * 1333000, '\x01'));
        }
        add("palettesPng", "palettes.png", handMadePng(QSize(5000, 5000), palettes),
            QSize(128, 128));
        // Work the decoder does that no plan of memory sees: 8 GB of zeros
        // inflated after the rows, 126 MB of empty deflate blocks before
        // them, 990 scans each going through every block of a 6,000²
        // picture, and arithmetic coded scans doing the same.
        add("trailingZerosPng", "trailing.png",
            pngWithTrailingZeros(QSize(64, 64), 8LL * 1024 * 1024 * 1024), QSize(256, 128));
        add("emptyBlocksPng", "emptyblocks.png", pngAfterEmptyBlocks(QSize(64, 64), 126LL << 20),
            QSize(256, 128));
        add("manyScansJpeg", "scans.jpg", manyScanJpeg(QSize(6000, 6000), 990, false), QSize());
        add("arithmeticJpeg", "arithmetic.jpg", manyScanJpeg(QSize(6000, 6000), 400, true),
            QSize());
        add("small", "small.jpg", handMadeJpeg(QSize(1000, 750), HandJpegCoding::Baseline, true),
            QSize());
    }
    const Picture* find(const char* key) const {
        const auto it = m_pictures.find(key);
        return it == m_pictures.end() ? nullptr : &it->second;
    }

private:
    void add(const char* key, const char* name, const QByteArray& bytes, const QSize& bound,
             bool cover = false, bool animate = false) {
        const QString path = m_dir.filePath(QLatin1String(name));
        QFile file(path);
        if (!file.exists() &&
            (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())) {
            return;
        }
        m_pictures[key] = Picture{path, bound, cover, animate};
    }

    QTemporaryDir m_dir;
    std::map<std::string, Picture> m_pictures;
};

Pictures& pictures() {
    static Pictures made;
    return made;
}

void BM_Picture(benchmark::State& state, const char* key, const char* what) {
    const Picture* picture = pictures().find(key);
    if (!picture) {
        state.SkipWithError("picture not written");
        return;
    }
    double peakMb = 0;
    double beforeMb = 0;
    double cpu = 0;
    double faults = 0;
    double width = 0;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kChildRequest),
                           QStringLiteral("%1|%2|%3|%4|%5|%6")
                               .arg(QLatin1String(what), picture->path)
                               .arg(picture->bound.width())
                               .arg(picture->bound.height())
                               .arg(picture->cover ? 1 : 0)
                               .arg(picture->animate ? 1 : 0));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            state.SkipWithError("child failed");
            return;
        }
        const QStringList figures =
            QString::fromUtf8(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
        if (figures.size() != 6) {
            state.SkipWithError("no figures");
            return;
        }
        state.SetIterationTime(figures[0].toDouble() / 1e3);
        peakMb = std::max(peakMb, figures[1].toDouble() / 1024);
        beforeMb = figures[2].toDouble() / 1024;
        cpu = std::max(cpu, figures[4].toDouble());
        faults = std::max(faults, figures[5].toDouble());
        width = figures[3].toDouble();
    }
    // 0: nothing shown.
    state.counters["width"] = width;
    state.counters["peak_MB"] = peakMb;
    state.counters["before_MB"] = beforeMb;
    state.counters["cpu_ms"] = cpu;
    state.counters["page_faults"] = faults;
    state.counters["file_MB"] = double(QFile(picture->path).size()) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Picture, BaselinePlainDecodeSmallCamera, "small", "plain")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, WalkAlone47kProgressive, "progressive47k", "walk")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader20kBaselineHead, "head20k", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader47kProgressiveRow, "progressive47k", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader6kProgressiveViewer, "progressive6k", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader6kScreenGifRowAnimated, "screenGif", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, LoaderCameraRow, "cameraRow", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, LoaderCameraViewer, "cameraViewer", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, ToolkitScaledReadCameraViewer, "cameraViewer", "scaled")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, LoaderPhotoViewer, "photoViewer", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, ToolkitScaledReadPhotoViewer, "photoViewer", "scaled")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader5kPngWith20MBTextViewer, "textPng", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader6kThumbnailRow, "thumbnail6k", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader30kBaselineRow, "baseline30k", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

BENCHMARK_CAPTURE(BM_Picture, Loader16kOneComponentScanRow, "oneScan16k", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader24kOneComponentScanOwnSize, "oneScan24k", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader65kFrameGifStillRow, "longCodesGif", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader65kFrameGif20FramesRowAnimated, "longCodesGif20", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader5kPngWith15PalettesRow, "palettesPng", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

BENCHMARK_CAPTURE(BM_Picture, Loader64PngWith8GBTrailingZerosRow, "trailingZerosPng", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader64PngAfter126MBEmptyBlocksRow, "emptyBlocksPng", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader6k990ScanJpegOwnSize, "manyScansJpeg", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Picture, Loader6kArithmeticJpegOwnSize, "arithmeticJpeg", "load")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kChildRequest)) {
        QCoreApplication app(argc, argv);
        return runChild();
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
