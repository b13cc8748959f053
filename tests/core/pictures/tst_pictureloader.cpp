// The picture loader against the pictures a hostile sender, a phone's
// camera or a busy chat hands it: a table of files, each decoded in a child
// process of its own (this executable) as the windows ask for it, through
// loadPictureAsync, and judged by the picture handed back, the child's peak
// memory, the time until it was handed back and the longest the child's
// main thread went without running its event loop meanwhile. The files are
// written by hand (tests/fixtures/PictureFiles.h): no picture of their size
// is ever held by the test.
//
// Then what a decode tells of a file it shows nothing of, and the delivery:
// decoded on a worker, handed back on the context's thread, and never to a
// context destroyed while its picture was decoded.
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Orvel/core/pictures/PictureDecoders.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"
#include "fixtures/CameraPicture.h"
#include "fixtures/PeakMemory.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/Sanitized.h"
#include "fixtures/TestFiles.h"
#include "fixtures/ThreadGate.h"

namespace {

// The child's request: "path|width|height|cover|animate|count|slowdown".
const char kChildRequest[] = "QIRO_PICTURE_CHILD";
// The child that quits while a decode of the picture at this path runs.
const char kQuitChild[] = "QIRO_PICTURE_QUIT_CHILD";

const QSize kHead(140, 140);
const QSize kRow(256, 128);
const QSize kViewer(1920, 1080);
// Every picture's limit, as the issue's: a few hundred MB at most.
const qint64 kMostPeakMb = 600;

qint64 peakKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

qint64 ms(const timeval& time) {
    return qint64(time.tv_sec) * 1000 + time.tv_usec / 1000;
}

// The processor time the process has spent, on every thread: in all, and
// in its own work (user time).
qint64 cpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
qint64 userMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return ms(usage.ru_utime);
}

// The user time the calling thread has spent.
qint64 threadUserMs() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return ms(usage.ru_utime);
}

// Keeps the calling thread busy in its own work for that much of its time.
void burnThreadMs(qint64 burn) {
    const qint64 until = threadUserMs() + burn;
    volatile quint64 sum = 0;
    while (threadUserMs() < until) {
        for (int i = 0; i < 100000; ++i) {
            sum = sum + quint64(i) * 7;
        }
    }
}

// Checks of a decode's limits made in this process.
std::atomic<int> g_checks{0};

// The user time the calling thread has spent, in microseconds.
qint64 threadUserUs() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return qint64(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec;
}

// A processor that many times slower than this one: at each check of a
// decode's limits, its thread's own work since its last check (or since it
// began) is made that many times as long, before the limits look at it.
std::atomic<int> g_slowdown{1};

void slowDown() {
    thread_local qint64 seenUs = 0;
    const int times = g_slowdown.load();
    const qint64 nowUs = threadUserUs();
    if (times > 1) {
        const qint64 stretchUs = nowUs - seenUs;
        const qint64 untilUs = nowUs + stretchUs * (times - 1);
        volatile quint64 sum = 0;
        while (threadUserUs() < untilUs) {
            for (int i = 0; i < 20000; ++i) {
                sum = sum + quint64(i) * 7;
            }
        }
    }
    seenUs = threadUserUs();
}

// Threads kept busy beside the decodes, as on a machine whose other work
// shares its caches and memory with them; until the object goes, then
// their processor time is told apart from the decodes'.
class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                // Only what the machine's cores leave: they slow the
                // decodes by what they share (caches, memory), not by the
                // cores a busy machine has not.
                ::setpriority(PRIO_PROCESS, 0, 19);
                volatile quint64 sum = 0;
                std::vector<quint64> memory(1 << 20);
                while (m_busy) {
                    for (size_t at = 0; at < memory.size(); at += 8) {
                        memory[at] += sum;
                        sum = sum + at;
                    }
                }
                rusage usage{};
                ::getrusage(RUSAGE_THREAD, &usage);
                m_userMs += ms(usage.ru_utime);
                m_allMs += ms(usage.ru_utime) + ms(usage.ru_stime);
            });
        }
    }
    ~BusyThreads() {
        m_busy = false;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;
    // Once they have ended.
    static qint64 userMs() { return m_userMs; }
    static qint64 allMs() { return m_allMs; }

private:
    static inline std::atomic<qint64> m_userMs{0};
    static inline std::atomic<qint64> m_allMs{0};
    std::atomic<bool> m_busy{true};
    std::vector<std::thread> m_threads;
};

// ---- The child ----

// Asks for the picture count times at once and reports, once every result is
// back: "result <width>x<height> full <w>x<h> frames <n> ms <time> gap <ms>
// worker <0|1> peak <kB> cpu <ms> user <ms> checks <n> bycount <n> bytime
// <n>", the sizes of the last result handed back; checks counts those of
// the decodes' limits (none when no decoder ran), bycount and bytime the
// decodes cut by a count of their work and by their time. With a slowdown
// past 1, the decodes run as on a processor that many times slower, beside
// two busy threads.
int runChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList fields = qEnvironmentVariable(kChildRequest).split(QLatin1Char('|'));
    if (fields.size() != 7) {
        return 2;
    }
    g_slowdown = std::max(1, fields[6].toInt());
    std::unique_ptr<BusyThreads> busy;
    if (g_slowdown > 1) {
        busy = std::make_unique<BusyThreads>(2);
    }
    CPictureRequest request;
    request.path = fields[0];
    request.bound = QSize(fields[1].toInt(), fields[2].toInt());
    request.fit = fields[3] == QLatin1String("1") ? PictureFit::Cover : PictureFit::Inside;
    request.animate = fields[4] == QLatin1String("1");
    const int count = fields[5].toInt();

    // The longest stretch the main thread spent away from its event loop.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    setPictureDecodeCheckHookForTests([] {
        ++g_checks;
        slowDown();
    });
    static std::atomic<bool> onMain{false};
    static QThread* mainThread = QThread::currentThread();
    setPictureDecodedHookForTests([](const QString&) {
        if (QThread::currentThread() == mainThread) {
            onMain = true;
        }
    });

    QObject context;
    CDecodedPicture last;
    int back = 0;
    bool deliveredElsewhere = false;
    QElapsedTimer took;
    QTimer::singleShot(0, [&] {
        sinceTick.start();
        ticks.start();
        took.start();
        for (int i = 0; i < count; ++i) {
            loadPictureAsync(request, &context, [&](const CDecodedPicture& picture) {
                deliveredElsewhere = deliveredElsewhere || QThread::currentThread() != mainThread;
                last = picture;
                if (++back == count) {
                    app.quit();
                }
            });
        }
    });
    app.exec();
    busy.reset();
    const auto size = [](const QSize& s) {
        return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
    };
    const QString line =
        QStringLiteral(
            "result %1 full %2 frames %3 ms %4 gap %5 worker %6 peak %7 cpu %8 user %9 checks %10 "
            "bycount %11 bytime %12\n")
            .arg(last.isNull() ? QStringLiteral("null") : size(last.image.size()))
            .arg(last.fullSize.isEmpty() ? QStringLiteral("none") : size(last.fullSize))
            .arg(last.frames.size())
            .arg(took.elapsed())
            .arg(longestGap)
            .arg(!onMain && !deliveredElsewhere ? 1 : 0)
            .arg(peakKb())
            .arg(cpuMs() - BusyThreads::allMs())
            .arg(userMs() - BusyThreads::userMs())
            .arg(g_checks.load())
            .arg(pictureDecodesCutByCount())
            .arg(pictureDecodesCutByTime());
    std::fwrite(line.toUtf8().constData(), 1, size_t(line.toUtf8().size()), stdout);
    return 0;
}

// Asks for the picture at its own size (kQuitChild: "path|check|hold"), and
// ends the application once the decode has reached that check of its
// limits; with hold, the decode is held there until decodes are stopped (60
// s at most), else it goes on. Then asks for it again, and prints "later
// <result> ended <ms>": "null" once decodes are stopped, and the time the
// application took to end.
std::atomic<int> g_quitAtCheck{0};
std::atomic<bool> g_holdAtQuit{false};
std::atomic<bool> g_quitCheckReached{false};

int runQuitChild(int argc, char** argv) {
    const QStringList fields = qEnvironmentVariable(kQuitChild).split(QLatin1Char('|'));
    if (fields.size() != 3) {
        return 2;
    }
    const QString path = fields[0];
    g_quitAtCheck = fields[1].toInt();
    g_holdAtQuit = fields[2] == QLatin1String("1");
    QElapsedTimer ending;
    {
        QCoreApplication app(argc, argv);
        setPictureDecodeCheckHookForTests([] {
            if (++g_checks != g_quitAtCheck) {
                return;
            }
            g_quitCheckReached = true;
            QDeadlineTimer deadline(60000);
            while (g_holdAtQuit && !pictureDecodesStopped() && !deadline.hasExpired()) {
                QThread::msleep(1);
            }
        });
        QObject context;
        loadPictureAsync(CPictureRequest{path, QSize(), PictureFit::Inside, false}, &context,
                         [](const CDecodedPicture&) {});
        QDeadlineTimer deadline(60000);
        while (!g_quitCheckReached && !deadline.hasExpired()) {
            QThread::msleep(1);
        }
        if (!g_quitCheckReached) {
            return 3;
        }
        ending.start();
    }
    const qint64 endedMs = ending.elapsed();
    setPictureDecodeCheckHookForTests(nullptr);
    const CDecodedPicture later =
        decodePicture(CPictureRequest{path, kRow, PictureFit::Inside, false});
    std::printf("later %s ended %lld\n", later.isNull() ? "null" : "shown", endedMs);
    return 0;
}

struct ChildReport {
    QString image;
    QString full;
    int frames = -1;
    qint64 ms = -1;
    qint64 gap = -1;
    bool offTheMainThread = false;
    qint64 peakMb = -1;
    qint64 cpuMs = -1;
    qint64 userMs = -1;
    int checks = -1;
    int cutByCount = -1;
    int cutByTime = -1;
};

ChildReport runInChild(const QString& path, const QSize& bound, PictureFit fit, bool animate,
                       int count, int slowdown = 1) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildRequest), QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                                                         .arg(path)
                                                         .arg(bound.width())
                                                         .arg(bound.height())
                                                         .arg(fit == PictureFit::Cover ? 1 : 0)
                                                         .arg(animate ? 1 : 0)
                                                         .arg(count)
                                                         .arg(slowdown));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    ChildReport report;
    // Generous for a busy machine: the loader takes well under a second, a
    // few seconds for the largest sound pictures made slower.
    if (!child.waitForFinished(kSanitized ? 600000 : 240000)) {
        child.kill();
        child.waitForFinished();
        return report;
    }
    const QStringList words =
        QString::fromUtf8(child.readAllStandardOutput()).simplified().split(' ');
    for (int i = 0; i + 1 < words.size(); i += 2) {
        const QString& key = words[i];
        const QString& value = words[i + 1];
        if (key == QLatin1String("result")) {
            report.image = value;
        } else if (key == QLatin1String("full")) {
            report.full = value;
        } else if (key == QLatin1String("frames")) {
            report.frames = value.toInt();
        } else if (key == QLatin1String("ms")) {
            report.ms = value.toLongLong();
        } else if (key == QLatin1String("gap")) {
            report.gap = value.toLongLong();
        } else if (key == QLatin1String("worker")) {
            report.offTheMainThread = value == QLatin1String("1");
        } else if (key == QLatin1String("peak")) {
            report.peakMb = value.toLongLong() / 1024;
        } else if (key == QLatin1String("cpu")) {
            report.cpuMs = value.toLongLong();
        } else if (key == QLatin1String("user")) {
            report.userMs = value.toLongLong();
        } else if (key == QLatin1String("checks")) {
            report.checks = value.toInt();
        } else if (key == QLatin1String("bycount")) {
            report.cutByCount = value.toInt();
        } else if (key == QLatin1String("bytime")) {
            report.cutByTime = value.toInt();
        }
    }
    return report;
}

// ---- PNG of every layout ----

QByteArray bigEndian32(quint32 value) {
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += char((value >> shift) & 0xFF);
    }
    return out;
}

// A PNG of the colour type and depth, interlaced (Adam7) or not, whose
// samples change with x, y and the channel; palette pictures index a palette
// of 16 colours, the first 8 of them partly transparent.
QByteArray layoutPng(const QSize& size, int colour, int depth, bool interlaced) {
    const int channels = colour == 0 || colour == 3 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
    const int most = colour == 3 ? 15 : (1 << depth) - 1;
    const QVector<PngPass> passes = pngPasses(interlaced);
    QByteArray raw;
    for (const PngPass& pass : passes) {
        for (int y = pass.y; y < size.height(); y += pass.dy) {
            if (pass.x >= size.width()) {
                break;
            }
            raw += '\0';
            quint32 bits = 0;
            int held = 0;
            for (int x = pass.x; x < size.width(); x += pass.dx) {
                for (int c = 0; c < channels; ++c) {
                    const int sample = (x * 7 + y * 13 + c * 29) % (most + 1);
                    if (depth == 16) {
                        raw += char(sample >> 8);
                        raw += char(sample & 0xFF);
                    } else {
                        bits = bits << depth | quint32(sample);
                        held += depth;
                        if (held == 8) {
                            raw += char(bits);
                            bits = 0;
                            held = 0;
                        }
                    }
                }
            }
            if (held > 0) {
                raw += char(bits << (8 - held));
            }
        }
    }
    QByteArray header = bigEndian32(quint32(size.width())) + bigEndian32(quint32(size.height()));
    header += char(depth);
    header += char(colour);
    header += QByteArray(2, '\0');
    header += char(interlaced ? 1 : 0);
    QByteArray before;
    if (colour == 3) {
        QByteArray palette;
        QByteArray alpha;
        for (int i = 0; i < 16; ++i) {
            palette += char(i * 16);
            palette += char(255 - i * 16);
            palette += char(i * 40 % 256);
            if (i < 8) {
                alpha += char(i * 30);
            }
        }
        before = pngChunk("PLTE", palette) + pngChunk("tRNS", alpha);
    }
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + before +
           pngChunk("IDAT", storedZlib(raw)) + pngChunk("IEND", QByteArray());
}

// ---- A decode's time ----

// Time no decode of these tests runs out of on the slowest machine: for the
// cases that judge what a decode holds or gives, not how long it takes.
constexpr qint64 kAmpleDecodeMs = 600000;

// Counts the decode's checks (in g_checks), and from the one numbered
// g_spentFrom on (0: never) has them find its time spent.
std::atomic<int> g_spentFrom{0};

void countCheck() {
    const int check = ++g_checks;
    if (g_spentFrom > 0 && check >= g_spentFrom) {
        setPictureDecodeTimeSpentForTests(true);
    }
}

// ---- Delivery ----

ThreadGate g_decoded;
std::atomic<QThread*> g_decodedOn{nullptr};

void onDecoded(const QString&) {
    g_decodedOn = QThread::currentThread();
    g_decoded.pass();
}

}  // namespace

class TestPictureLoader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void decodedWithinTheBudget_data();
    void decodedWithinTheBudget();
    void soundShownOnASlowerMachine_data();
    void soundShownOnASlowerMachine();
    void craftedWithinTheirShareAndTime_data();
    void craftedWithinTheirShareAndTime();
    void decodesAtOnceWithinTheDecodingBudget();
    void decoderHoldsNoMoreThanItIsGiven();
    void decodedAsTheToolkitDecodesIt_data();
    void decodedAsTheToolkitDecodesIt();
    void pngDecodedAsTheToolkitDecodesIt_data();
    void pngDecodedAsTheToolkitDecodesIt();
    void scaledAsTheToolkitScalesIt_data();
    void scaledAsTheToolkitScalesIt();
    void quitWaitsForNoDecode_data();
    void quitWaitsForNoDecode();
    void stoppedOnceItsTimeIsSpent_data();
    void stoppedOnceItsTimeIsSpent();
    void timedByItsOwnThread();
    void cutByItsWholeTimeInTheKernel();
    void limitsLookedAtBetweenRows_data();
    void limitsLookedAtBetweenRows();
    void coefficientsHeldWholeWithinTheBudget_data();
    void coefficientsHeldWholeWithinTheBudget();
    void animatedWithinItsBudget_data();
    void animatedWithinItsBudget();
    void cutAnimationShowsItsFirstFrame_data();
    void cutAnimationShowsItsFirstFrame();
    void judgedWithoutDecoding_data();
    void judgedWithoutDecoding();
    void decodedOnAWorkerAndHandedBackOnTheContextsThread();
    void nothingHandedBackToADestroyedContext();

private:
    QTemporaryDir m_dir;
    QString m_emptyBlocksPng;
    QString write(const QString& name, const QByteArray& bytes);
    QString emptyBlocksPng();
};

// A 64 x 64 PNG after 126 MB of empty deflate blocks: seconds of inflating
// before its first row. Written once.
QString TestPictureLoader::emptyBlocksPng() {
    if (m_emptyBlocksPng.isEmpty()) {
        m_emptyBlocksPng = write(QStringLiteral("emptyblocks.png"),
                                 pngAfterEmptyBlocks(QSize(64, 64), 126LL << 20));
    }
    return m_emptyBlocksPng;
}

QString TestPictureLoader::write(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    return writeBytes(path, bytes) ? path : QString();
}

void TestPictureLoader::initTestCase() {
    QVERIFY(m_dir.isValid());
    setPictureDecodedHookForTests(onDecoded);
}

void TestPictureLoader::cleanup() {
    g_decoded.release();
    QVERIFY(waitForPictureLoads(30000));
}

// Each row: the file (made here), how it is asked for (the bound and fit as
// the window shows it, animated or not, and how many times at once), what
// comes back (its size, "null" when it cannot be shown; the frames) and the
// most memory it may cost the child in all.
void TestPictureLoader::decodedWithinTheBudget_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<bool>("cover");
    QTest::addColumn<bool>("animate");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("frames");
    QTest::addColumn<qint64>("mostMb");

    const QString head20k = write(QStringLiteral("head20k.jpg"),
                                  handMadeJpeg(QSize(20000, 20000), HandJpegCoding::Baseline));
    QTest::newRow("20,000² baseline JPEG as a head")
        << head20k << kHead << true << false << 1 << "140x140" << 0 << qint64(100);
    QTest::newRow("20,000² baseline JPEG as eight heads at once")
        << head20k << kHead << true << false << 8 << "140x140" << 0 << qint64(150);
    const QString progressive47k = write(
        QStringLiteral("p47k.jpg"), handMadeJpeg(QSize(47000, 47000), HandJpegCoding::Progressive));
    QTest::newRow("47,000² progressive JPEG of 4.3 MB in a row")
        << progressive47k << kRow << false << false << 1 << "null" << 0 << qint64(100);
    QTest::newRow("47,000² progressive JPEG of 4.3 MB as a head")
        << progressive47k << kHead << true << false << 1 << "null" << 0 << qint64(100);
    const QString progressive6k =
        write(QStringLiteral("p6k.jpg"),
              handMadeJpeg(QSize(6000, 6000), HandJpegCoding::Progressive, true));
    QTest::newRow("6,000² progressive colour JPEG in the viewer")
        << progressive6k << kViewer << false << false << 1 << "1080x1080" << 0 << qint64(200);

    QByteArray gif = gifHeader(QSize(6000, 6000)) + gifImage(QRect(0, 0, 10, 10));
    for (int i = 0; i < 200; ++i) {
        gif += gifImage(QRect(i, i, 1, 1));
    }
    const QString screenGif = write(QStringLiteral("screen.gif"), gif + ';');
    QTest::newRow("GIF of a 6,000² screen and 201 frames in a row")
        << screenGif << kRow << false << true << 1 << "128x128" << 0 << qint64(250);
    QTest::newRow("GIF of a 6,000² screen and 201 frames in the viewer")
        << screenGif << kViewer << false << true << 1 << "1080x1080" << 0 << qint64(250);
    QByteArray small = gifHeader(QSize(200, 100));
    for (int i = 0; i < 50; ++i) {
        small += gifImage(QRect(i, 0, 100, 100), 5);
    }
    QTest::newRow("GIF of a 200 x 100 screen and 50 frames in a row")
        << write(QStringLiteral("small.gif"), small + ';') << kRow << false << true << 1
        << "200x100" << 50 << qint64(100);

    const QString camera =
        write(QStringLiteral("camera.jpg"),
              handMadeJpeg(QSize(6000, 4000), HandJpegCoding::Baseline, true, 60000));
    QTest::newRow("6,000 x 4,000 camera JPEG in a row")
        << camera << kRow << false << false << 1 << "192x128" << 0 << qint64(80);
    QTest::newRow("6,000 x 4,000 camera JPEG in the viewer")
        << camera << kViewer << false << false << 1 << "1620x1080" << 0 << qint64(80);
    QTest::newRow("6,000 x 4,000 camera JPEG as a head")
        << camera << kHead << true << false << 1 << "210x140" << 0 << qint64(80);
    // Kept around its middle, near the head's size: 120 x 30,000 would
    // hold 14 MB a head.
    QTest::newRow("120 x 30,000 strip JPEG as a head")
        << write(QStringLiteral("tall.jpg"),
                 handMadeJpeg(QSize(120, 30000), HandJpegCoding::Baseline))
        << kHead << true << false << 1 << "120x280" << 0 << qint64(80);
    QTest::newRow("30,000 x 300 strip JPEG as a head")
        << write(QStringLiteral("wide.jpg"),
                 handMadeJpeg(QSize(30000, 300), HandJpegCoding::Baseline))
        << kHead << true << false << 1 << "280x140" << 0 << qint64(80);

    QByteArray text = QByteArray("Comment", 8) + QByteArray(20 * 1000 * 1000, 'x');
    QTest::newRow("5,000² PNG with a 20 MB text chunk in the viewer")
        << write(QStringLiteral("text.png"), handMadePng(QSize(5000, 5000), pngChunk("tEXt", text)))
        << kViewer << false << false << 1 << "1080x1080" << 0 << qint64(200);
    QTest::newRow("6,000² thumbnail in a row")
        << write(QStringLiteral("thumb6k.jpg"),
                 handMadeJpeg(QSize(6000, 6000), HandJpegCoding::Baseline, true))
        << kRow << false << false << 1 << "128x128" << 0 << qint64(80);
    QTest::newRow("30,000² baseline JPEG as its own thumbnail in a row")
        << write(QStringLiteral("thumb30k.jpg"),
                 handMadeJpeg(QSize(30000, 30000), HandJpegCoding::Baseline))
        << kRow << false << false << 1 << "128x128" << 0 << qint64(150);
    QTest::newRow("20,000² PNG (a bomb) in the viewer")
        << write(QStringLiteral("bomb.png"), handMadePng(QSize(20000, 20000))) << kViewer << false
        << false << 1 << "null" << 0 << qint64(100);
}

void TestPictureLoader::decodedWithinTheBudget() {
    QFETCH(QString, path);
    QFETCH(QSize, bound);
    QFETCH(bool, cover);
    QFETCH(bool, animate);
    QFETCH(int, count);
    QFETCH(QString, image);
    QFETCH(int, frames);
    QFETCH(qint64, mostMb);
    QVERIFY(!path.isEmpty());

    const ChildReport report =
        runInChild(path, bound, cover ? PictureFit::Cover : PictureFit::Inside, animate, count);
    qInfo("%s: %s of %s, %d frames, %lld MB peak, %lld ms, longest stall %lld ms, %s",
          QTest::currentDataTag(), qPrintable(report.image), qPrintable(report.full), report.frames,
          report.peakMb, report.ms, report.gap,
          report.offTheMainThread ? "on a worker" : "ON THE MAIN THREAD");
    QCOMPARE(report.image, image);
    QCOMPARE(report.frames, frames);
    QVERIFY(report.full != QLatin1String("none"));
    QVERIFY(report.offTheMainThread);
    if (!kSanitized) {
        QVERIFY2(report.peakMb > 0 && report.peakMb <= std::min(mostMb, kMostPeakMb),
                 qPrintable(QStringLiteral("%1 MB").arg(report.peakMb)));
    }
    // The main thread only runs its event loop: a stall there is the
    // machine's, never a decode's (the old loader's ran for seconds).
    QVERIFY2(report.gap < 1000, qPrintable(QStringLiteral("%1 ms").arg(report.gap)));
}

// Sound pictures at the edge of what is decoded (36 MP, a 16-bit one's 18
// MP), each as the windows ask for it, on a processor four times slower
// than this one (every stretch of the decode's own work made four times as
// long) beside busy threads: each is shown, well within its processor
// time, cut by nothing. The clock decides no sound picture's fate.
void TestPictureLoader::soundShownOnASlowerMachine_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<bool>("animate");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("frames");
    // One camera-like picture, its parts each file's.
    const QImage picture = cameraLikeImage(QSize(6000, 6000));
    const auto part = [&picture](int height) {
        return QImage(picture.constBits(), picture.width(), height, int(picture.bytesPerLine()),
                      picture.format());
    };
    QTest::addRow("6,000 x 4,000 progressive JPEG (q92) at its own size")
        << write(QStringLiteral("sound-progressive.jpg"), cameraLikeJpegOf(part(4000), true))
        << QSize() << false << QSize(6000, 4000) << 0;
    QTest::addRow("6,000 x 4,000 baseline JPEG (q92) at its own size")
        << write(QStringLiteral("sound-baseline.jpg"), cameraLikeJpegOf(part(4000), false))
        << QSize() << false << QSize(6000, 4000) << 0;
    QTest::addRow("6,000² PNG of Paeth rows in the viewer")
        << write(QStringLiteral("sound-paeth.png"), cameraLikePng(picture, 8, false)) << kViewer
        << false << QSize(1080, 1080) << 0;
    // At 8 bytes a pixel decoded, 18 MP is its edge.
    QTest::addRow("6,000 x 3,000 interlaced 16-bit PNG in the viewer")
        << write(QStringLiteral("sound-interlaced16.png"), cameraLikePng(part(3000), 16, true))
        << kViewer << false << QSize(1920, 960) << 0;
    const QSize screen(480, 270);
    QByteArray gif = gifHeader(screen);
    for (int i = 0; i < 60; ++i) {
        gif += gifPatternImage(QRect(QPoint(0, 0), screen), i);
    }
    QTest::addRow("480 x 270 GIF of 60 frames in a row")
        << write(QStringLiteral("sound.gif"), gif + ';') << kRow << true
        << screen.scaled(kRow, Qt::KeepAspectRatio) << 60;
}

void TestPictureLoader::soundShownOnASlowerMachine() {
    QFETCH(QString, path);
    QFETCH(QSize, bound);
    QFETCH(bool, animate);
    QFETCH(QSize, image);
    QFETCH(int, frames);
    QVERIFY(!path.isEmpty());
    const qint64 netMs =
        pictureDecodeCpuMs(CPictureRequest{path, bound, PictureFit::Inside, animate});
    const ChildReport report = runInChild(path, bound, PictureFit::Inside, animate, 1, 4);
    qInfo(
        "%s (%lld KB): %s, %d frames, %lld ms of its own work four times slower (%lld ms in "
        "all) against a net of %lld ms, %d checks, %lld ms",
        QTest::currentDataTag(), QFileInfo(path).size() / 1024, qPrintable(report.image),
        report.frames, report.userMs, report.cpuMs, netMs, report.checks, report.ms);
    QCOMPARE(report.image, QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
    QCOMPARE(report.frames, frames);
    QCOMPARE(report.cutByTime, 0);
    QCOMPARE(report.cutByCount, 0);
    QVERIFY(report.checks > 0);
    // Well within the net, which leaves as much again for a busy machine.
    QVERIFY2(report.userMs <= netMs * 3 / 4,
             qPrintable(QStringLiteral("%1 ms").arg(report.userMs)));
}

// Files whose headers promise a decode far cheaper than the decoder makes
// of them: each comes back within what its decode was given (the file and
// the decode's plan, here as the child's peak in all) and within about the
// processor time a sound picture of its plan takes, here and on a processor
// four times slower: shown, refused by its plan before any decoder ran (no
// check of the limits made: a refusal costs no decode), or cut short by a
// count of its work (null after the decoder ran), never by its time.
void TestPictureLoader::craftedWithinTheirShareAndTime_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<bool>("animate");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<qint64>("mostMb");
    // What a sound picture of its plan takes here at most, in its own work;
    // whether a count of its work cuts it; how many times slower the
    // processor is.
    QTest::addColumn<qint64>("soundMs");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<int>("slowdown");

    // libjpeg keeps every component's coefficients for the scans still to
    // come: 768 MB at 16,000², 1.7 GB at 24,000², for files of 190 and 420 KB.
    const QString oneScan16k = write(QStringLiteral("onescan16k.jpg"),
                                     oneComponentScanJpeg(QSize(16000, 16000), 188 * 1024));
    const QString oneScan24k = write(QStringLiteral("onescan24k.jpg"),
                                     oneComponentScanJpeg(QSize(24000, 24000), 422 * 1024));
    // Each scan goes through every block of the picture, one restart each:
    // 557 million blocks in 990 scans of 10 KB, 225 million arithmetic coded
    // ones in 400.
    const QString scans990 =
        write(QStringLiteral("scans990.jpg"), manyScanJpeg(QSize(6000, 6000), 990, false));
    const QString arithmetic400 =
        write(QStringLiteral("arithmetic400.jpg"), manyScanJpeg(QSize(6000, 6000), 400, true));
    // The frame is cut to the screen, but its codes, 1.5 MB of them, stand
    // for 4.1 G pixels, each one gone through by the decoder.
    const QByteArray frame = gifLongStringsImage(QRect(0, 0, 65535, 65535), 1000 * 1000);
    const QString longCodes =
        write(QStringLiteral("longcodes.gif"), gifHeader(QSize(1, 1)) + frame + ';');
    const QString longCodes20 =
        write(QStringLiteral("longcodes20.gif"), gifHeader(QSize(1, 1)) + frame.repeated(20) + ';');
    // Suggested palettes (8 MB each, libpng's most for a chunk, of 6-byte
    // entries it holds at 10 bytes) that no picture shown needs, beside a
    // 5,000² picture: its share is the file (120 MB) and the decoded
    // picture (100 MB). Passed over unread, they cost nothing.
    QByteArray palettes;
    for (int i = 0; i < 15; ++i) {
        palettes +=
            pngChunk("sPLT", QByteArray("palette\0\x08", 9) + QByteArray(6 * 1333000, '\x01'));
    }
    const QString palettesPng =
        write(QStringLiteral("palettes.png"), handMadePng(QSize(5000, 5000), palettes));
    // Deflate data the rows do not need: 8 GB of zeros after them (in 8.3
    // MB), never inflated; 126 MB of empty blocks before them, inflated
    // until their count passes what 64 rows can have been compressed to.
    const QString trailing = write(QStringLiteral("trailing.png"),
                                   pngWithTrailingZeros(QSize(64, 64), 8LL * 1024 * 1024 * 1024));

    for (const int slowdown : {1, 4}) {
        const char* slower = slowdown > 1 ? ", four times slower" : "";
        QTest::addRow("16,000² JPEG, one scan of one component, in a row%s", slower)
            << oneScan16k << kRow << false << "null" << true << qint64(80) << qint64(0) << false
            << slowdown;
        QTest::addRow("24,000² JPEG, one scan of one component, at its own size%s", slower)
            << oneScan24k << QSize() << false << "null" << true << qint64(80) << qint64(0) << false
            << slowdown;
        QTest::addRow("6,000² progressive JPEG of 990 scans at its own size%s", slower)
            << scans990 << QSize() << false << "null" << true << qint64(80) << qint64(0) << false
            << slowdown;
        QTest::addRow("6,000² arithmetic progressive JPEG of 400 scans at its own size%s", slower)
            << arithmetic400 << QSize() << false << "null" << true << qint64(80) << qint64(0)
            << false << slowdown;
        QTest::addRow("GIF of a 65,535² frame on a 1 x 1 screen, still%s", slower)
            << longCodes << kRow << false << "null" << true << qint64(80) << qint64(0) << false
            << slowdown;
        QTest::addRow("GIF of a 65,535² frame on a 1 x 1 screen, animated%s", slower)
            << longCodes << kRow << true << "null" << true << qint64(80) << qint64(0) << false
            << slowdown;
        QTest::addRow("GIF of twenty 65,535² frames on a 1 x 1 screen, animated%s", slower)
            << longCodes20 << kRow << true << "null" << true << qint64(120) << qint64(0) << false
            << slowdown;
        // A 5,000² PNG in a file of 120 MB: some 1.5 s here (its rows
        // inflated and unfiltered, the file read and walked).
        QTest::addRow("5,000² PNG with 15 suggested palettes of 8 MB, in a row%s", slower)
            << palettesPng << kRow << false << "128x128" << false << qint64(260) << qint64(1500)
            << false << slowdown;
        QTest::addRow("64² PNG with 8 GB of zeros after its rows, in a row%s", slower)
            << trailing << kRow << false << "64x64" << false << qint64(80) << qint64(10) << false
            << slowdown;
        QTest::addRow("64² PNG after 126 MB of empty deflate blocks, in a row%s", slower)
            << emptyBlocksPng() << kRow << false << "null" << false << qint64(220) << qint64(10)
            << true << slowdown;
    }
}

void TestPictureLoader::craftedWithinTheirShareAndTime() {
    QFETCH(QString, path);
    QFETCH(QSize, bound);
    QFETCH(bool, animate);
    QFETCH(QString, image);
    QFETCH(bool, refused);
    QFETCH(qint64, mostMb);
    QFETCH(qint64, soundMs);
    QFETCH(bool, counted);
    QFETCH(int, slowdown);
    QVERIFY(!path.isEmpty());
    const ChildReport report = runInChild(path, bound, PictureFit::Inside, animate, 1, slowdown);
    qInfo(
        "%s (%lld KB): %s, %lld MB peak, %lld ms of processor time (%lld ms its own work), "
        "%d checks, cut by %d counts and %d times, %lld ms",
        QTest::currentDataTag(), QFileInfo(path).size() / 1024, qPrintable(report.image),
        report.peakMb, report.cpuMs, report.userMs, report.checks, report.cutByCount,
        report.cutByTime, report.ms);
    QCOMPARE(report.image, image);
    QCOMPARE(report.checks == 0, refused);
    QCOMPARE(report.cutByCount > 0, counted);
    QCOMPARE(report.cutByTime, 0);
    if (!kSanitized) {
        QVERIFY2(report.peakMb > 0 && report.peakMb <= mostMb,
                 qPrintable(QStringLiteral("%1 MB").arg(report.peakMb)));
    }
    // What a sound picture of its plan takes, as slow as the processor is,
    // and a second for the child's start, its read and walk of the file
    // (eight under the sanitizer, whose checks slow the walk and the
    // decode's own code). In all, also the first touch of what it holds: 10
    // ms a MB (page faults: that much on a busy virtual machine).
    const qint64 mostUserMs =
        soundMs * slowdown * QIRO_DECODE_CPU_SCALE + (kSanitized ? 8000 : 1000);
    QVERIFY2(report.userMs >= 0 && report.userMs <= mostUserMs,
             qPrintable(QStringLiteral("%1 ms").arg(report.userMs)));
    QVERIFY2(report.cpuMs <= mostUserMs + mostMb * 10,
             qPrintable(QStringLiteral("%1 ms").arg(report.cpuMs)));
}

// Ten decodes of large pictures at once (6,000², 144 MB decoded, each file
// holding 60 MB of text) hold no more together than the decoding budget,
// 400 MB, whichever waits for which: what a decode waiting for more of the
// budget has already read counts while it waits.
void TestPictureLoader::decodesAtOnceWithinTheDecodingBudget() {
    const QByteArray text = QByteArray("Comment", 8) + QByteArray(60 * 1000 * 1000, 'x');
    const QString path =
        write(QStringLiteral("text6k.png"), handMadePng(QSize(6000, 6000), pngChunk("tEXt", text)));
    QVERIFY(!path.isEmpty());
    const int count = 10;
    std::vector<QSize> sizes(count);
    std::mutex lock;
    std::condition_variable go;
    bool started = false;
    std::vector<std::thread> threads;
    const qint64 before = residentMemoryKb();
    resetPeakMemory();
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> hold(lock);
                go.wait(hold, [&] { return started; });
            }
            sizes[size_t(i)] =
                decodePicture(CPictureRequest{path, kRow, PictureFit::Inside, false}).image.size();
        });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        started = true;
    }
    go.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    const qint64 heldMb = (peakMemoryKb() - before) / 1024;
    qInfo("%d decodes at once: %lld MB above the %lld MB held before", count, heldMb,
          before / 1024);
    for (const QSize& size : sizes) {
        QCOMPARE(size, QSize(128, 128));
    }
    if (!kSanitized) {
        QVERIFY2(heldMb <= 400, qPrintable(QStringLiteral("%1 MB").arg(heldMb)));
    }
}

// libjpeg itself keeps the limit it is given, whatever the walk planned: a
// picture whose one scan leaves two components to scans to come has all
// their coefficients kept (12 MB at 2,000²), and fails within less. Nor
// does it decode a picture of another size than the one planned for.
void TestPictureLoader::decoderHoldsNoMoreThanItIsGiven() {
    const QSize size(2000, 2000);
    const QByteArray bytes = oneComponentScanJpeg(size, 2000);
    // Memory is what is judged here, not time (the decode takes 0.2 to 0.3 s
    // of its thread on a busy machine).
    CDecodeLimits tight(4 * 1024 * 1024, kAmpleDecodeMs);
    QVERIFY(decodeJpegPicture(bytes, size, 8, tight).isNull());
    QVERIFY(tight.cut() == CDecodeLimits::Cut::None);
    CDecodeLimits enough(32 * 1024 * 1024, kAmpleDecodeMs);
    QCOMPARE(decodeJpegPicture(bytes, size, 8, enough).size(), QSize(2000, 2000));
    CDecodeLimits reduced(32 * 1024 * 1024, kAmpleDecodeMs);
    QCOMPARE(decodeJpegPicture(bytes, size, 1, reduced).size(), QSize(250, 250));
    CDecodeLimits otherSize(32 * 1024 * 1024, kAmpleDecodeMs);
    QVERIFY(decodeJpegPicture(bytes, QSize(200, 200), 8, otherSize).isNull());
}

// Each format the toolkit writes, through its decoder, gives the toolkit's
// reader's picture: the same pixels (a JPEG's within a few steps of
// rounding), at its own size. (GIFs: by hand, in the tables above.)
void TestPictureLoader::decodedAsTheToolkitDecodesIt_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("imageFormat");  // QImage::Format written
    QTest::addColumn<int>("tolerance");
    QTest::newRow("JPEG, colour") << QByteArray("JPEG") << int(QImage::Format_RGB32) << 6;
    QTest::newRow("JPEG, grey") << QByteArray("JPEG") << int(QImage::Format_Grayscale8) << 6;
    QTest::newRow("PNG, transparent") << QByteArray("PNG") << int(QImage::Format_ARGB32) << 0;
    QTest::newRow("PNG, palette") << QByteArray("PNG") << int(QImage::Format_Indexed8) << 0;
    QTest::newRow("BMP") << QByteArray("BMP") << int(QImage::Format_RGB32) << 0;
}

void TestPictureLoader::decodedAsTheToolkitDecodesIt() {
    QFETCH(QByteArray, format);
    QFETCH(int, imageFormat);
    QFETCH(int, tolerance);
    QImage source(61, 37, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            source.setPixel(x, y, qRgba(x * 4, y * 6, (x * y) % 256, 255 - x));
        }
    }
    source = source.convertToFormat(QImage::Format(imageFormat));
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(source.save(&buffer, format.constData()));
    }
    const QString path =
        write(QStringLiteral("same.") + QString::fromLatin1(format).toLower(), bytes);
    const QImage expected = QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
    const CDecodedPicture picture =
        decodePicture(CPictureRequest{path, QSize(), PictureFit::Inside, false});
    QCOMPARE(picture.image.size(), expected.size());
    const QImage decoded = picture.image.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            const QRgb got = decoded.pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                 std::abs(qBlue(want) - qBlue(got)), std::abs(qAlpha(want) - qAlpha(got))});
        }
    }
    QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("%1 steps apart").arg(worst)));
}

// libpng's decode, every colour type and depth, interlaced or not, gives
// the toolkit's reader's pixels (16-bit samples within one step); so does a
// picture whose image data comes in many small chunks, each 12 bytes of
// framing around a few bytes of data (none of them compressed data).
void TestPictureLoader::pngDecodedAsTheToolkitDecodesIt_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<int>("chunkBytes");  // of image data a chunk; 0: one chunk
    const struct {
        int colour;
        QVector<int> depths;
    } layouts[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto& layout : layouts) {
        for (const int depth : layout.depths) {
            for (const bool interlaced : {false, true}) {
                const QByteArray name =
                    QStringLiteral("colour type %1, %2 bits%3")
                        .arg(layout.colour)
                        .arg(depth)
                        .arg(interlaced ? QStringLiteral(", interlaced") : QString())
                        .toUtf8();
                QTest::newRow(name.constData())
                    << QSize(37, 21) << layout.colour << depth << interlaced << 0;
            }
        }
    }
    // Pictures whose interlaced passes leave some empty: the last row still
    // ends the decode.
    for (const QSize& size : {QSize(1, 1), QSize(1, 9), QSize(9, 1), QSize(3, 2), QSize(5, 5)}) {
        const QByteArray name =
            QStringLiteral("%1 x %2, interlaced").arg(size.width()).arg(size.height()).toUtf8();
        QTest::newRow(name.constData()) << size << 6 << 8 << true << 0;
    }
    QTest::newRow("150 x 150 in 4-byte chunks (16,900 of them)")
        << QSize(150, 150) << 2 << 8 << false << 4;
    QTest::newRow("300 x 100 in 4-byte chunks (22,600 of them)")
        << QSize(300, 100) << 2 << 8 << false << 4;
    QTest::newRow("16 x 20,000 in a chunk a row") << QSize(16, 20000) << 2 << 8 << false << 49;
    QTest::newRow("1,000 x 1,000 in 64-byte chunks") << QSize(1000, 1000) << 2 << 8 << false << 64;
}

void TestPictureLoader::pngDecodedAsTheToolkitDecodesIt() {
    QFETCH(QSize, size);
    QFETCH(int, colour);
    QFETCH(int, depth);
    QFETCH(bool, interlaced);
    QFETCH(int, chunkBytes);
    QByteArray bytes = layoutPng(size, colour, depth, interlaced);
    if (chunkBytes > 0) {
        bytes = pngWithImageData(bytes, pngImageData(bytes), chunkBytes);
    }
    const QImage expected = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(expected.size(), size);
    CDecodeLimits limits(1024 * 1024, kAmpleDecodeMs);
    const QImage decoded =
        decodePngPicture(bytes, size, limits).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(decoded.size(), size);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            const QRgb got = decoded.pixel(x, y);
            const int step = std::max(
                {std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                 std::abs(qBlue(want) - qBlue(got)), std::abs(qAlpha(want) - qAlpha(got))});
            if (step > (depth == 16 ? 1 : 0)) {
                QFAIL(qPrintable(QStringLiteral("(%1, %2): %3 for %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got, 8, 16)
                                     .arg(want, 8, 16)));
            }
        }
    }
    // Through the loader, as a file; and as a download, judged whole by its
    // checksums (its compressed rows make all its rows, every pass's).
    const QString path = write(QStringLiteral("layout.png"), bytes);
    QCOMPARE(decodePicture(CPictureRequest{path, QSize(), PictureFit::Inside, false}).image.size(),
             size);
    QVERIFY(isUsableDownload(toUnicode(path)));
}

// A JPEG shown smaller than libjpeg decodes it (the fewest eighths still at
// least the size shown) is scaled row by row as it is decoded: the picture
// looks as the toolkit's own scaled read of the file shows it, pixel for
// pixel within a few steps (the two average the same areas, rounded apart).
void TestPictureLoader::scaledAsTheToolkitScalesIt_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<bool>("cover");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("camera picture in the viewer (3/8, then 9/10)")
        << QSize(1200, 800) << false << QSize(480, 270) << false << QSize(405, 270);
    QTest::newRow("camera picture in a row (1/4, then 16/25)")
        << QSize(1200, 800) << false << kRow << false << QSize(192, 128);
    QTest::newRow("camera picture as a head (1/4, then 7/10)")
        << QSize(1200, 800) << false << kHead << true << QSize(210, 140);
    QTest::newRow("upright picture of odd sides (3/8, then 4/5)")
        << QSize(601, 1003) << false << QSize(300, 300) << false << QSize(179, 300);
    QTest::newRow("grey picture (1/8, then 3/4)")
        << QSize(1600, 1000) << true << QSize(150, 150) << false << QSize(150, 93);
}

void TestPictureLoader::scaledAsTheToolkitScalesIt() {
    QFETCH(QSize, picture);
    QFETCH(bool, grey);
    QFETCH(QSize, bound);
    QFETCH(bool, cover);
    QFETCH(QSize, shown);
    QImage image = cameraLikeImage(picture);
    if (grey) {
        image = image.convertToFormat(QImage::Format_Grayscale8);
    }
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "JPEG", 90));
    }
    const QString path = write(QStringLiteral("scaled.jpg"), bytes);
    QVERIFY(!path.isEmpty());
    const CDecodedPicture decoded = decodePicture(
        CPictureRequest{path, bound, cover ? PictureFit::Cover : PictureFit::Inside, false});
    QCOMPARE(decoded.image.size(), shown);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setScaledSize(shown);
    const QImage expected = reader.read().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(expected.size(), shown);
    const QImage got = decoded.image.convertToFormat(QImage::Format_RGB32);
    qint64 total = 0;
    int worst = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            const QRgb have = got.pixel(x, y);
            for (const int step :
                 {std::abs(qRed(want) - qRed(have)), std::abs(qGreen(want) - qGreen(have)),
                  std::abs(qBlue(want) - qBlue(have))}) {
                total += step;
                worst = std::max(worst, step);
            }
        }
    }
    const double mean = double(total) / (3.0 * shown.width() * shown.height());
    qInfo("%s: %.2f steps apart on average, %d at most", QTest::currentDataTag(), mean, worst);
    QVERIFY2(mean <= 1.0 && worst <= 4,
             qPrintable(QStringLiteral("%1 on average, %2 at most").arg(mean).arg(worst)));
}

// The program's end stops a running decode at its next check instead of
// waiting for it, and every decode after it is null: a JPEG's held at its
// first check until decodes are stopped (or a minute), a PNG's going on
// inflating, and a sound PNG's whose rows take seconds, when the
// application ends. The end takes no longer than a check.
void TestPictureLoader::quitWaitsForNoDecode_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("check");  // at which the application ends
    QTest::addColumn<bool>("hold");  // the decode there until decodes are stopped
    QTest::newRow("JPEG held at its first check")
        << write(QStringLiteral("quit.jpg"),
                 handMadeJpeg(QSize(6000, 4000), HandJpegCoding::Baseline, true))
        << 1 << true;
    QTest::newRow("PNG inflating") << emptyBlocksPng() << 3 << false;
    // A sound picture whose decode takes seconds, given a net of many more.
    QTest::newRow("sound PNG of 7,000,000 rows decoding")
        << write(QStringLiteral("quitrows.png"), handMadePng(QSize(1, 7000000))) << 3 << false;
}

void TestPictureLoader::quitWaitsForNoDecode() {
    QFETCH(QString, path);
    QFETCH(int, check);
    QFETCH(bool, hold);
    QVERIFY(!path.isEmpty());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kQuitChild),
                       QStringLiteral("%1|%2|%3").arg(path).arg(check).arg(hold ? 1 : 0));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer took;
    took.start();
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(120000));
    qInfo("the child quit %lld ms after it started", took.elapsed());
    QCOMPARE(child.exitCode(), 0);
    const QStringList words =
        QString::fromUtf8(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    QCOMPARE(words.size(), 4);
    QCOMPARE(words[1], QStringLiteral("null"));
    qInfo("the application took %s ms to end", qPrintable(words[3]));
    QVERIFY2(words[3].toLongLong() < 3000, "the end waited for the decode");
}

// A decode whose time is spent (each check of its limits here taking 10 ms
// of its thread's own work, eight times that under the sanitizer, as its
// net is) ends at its next check, near the net its plan gives it,
// whichever decoder: a PNG's inflating, a JPEG's rows, and the toolkit's
// GIF and BMP readers reading (every 4 KB). Each picture is within its plan
// and would take twice its net or more.
void TestPictureLoader::stoppedOnceItsTimeIsSpent_data() {
    QTest::addColumn<QString>("path");
    QImage bmp(1000, 800, QImage::Format_RGB32);
    bmp.fill(Qt::darkBlue);
    QByteArray bmpBytes;
    {
        QBuffer buffer(&bmpBytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(bmp.save(&buffer, "BMP"));
    }
    QTest::newRow("PNG of 2.9 MB stored")
        << write(QStringLiteral("stored.png"), layoutPng(QSize(1200, 800), 2, 8, false));
    QTest::newRow("JPEG of 4,000 rows") << write(
        QStringLiteral("rows.jpg"), handMadeJpeg(QSize(600, 4000), HandJpegCoding::Baseline, true));
    QTest::newRow("GIF of 2.3 MB of codes")
        << write(QStringLiteral("codes.gif"),
                 gifHeader(QSize(2000, 2000)) + gifImage(QRect(0, 0, 2000, 2000)) + ';');
    QTest::newRow("BMP of 2.4 MB") << write(QStringLiteral("rows.bmp"), bmpBytes);
}

void TestPictureLoader::stoppedOnceItsTimeIsSpent() {
    QFETCH(QString, path);
    QVERIFY(!path.isEmpty());
    const CPictureRequest request{path, QSize(), PictureFit::Inside, false};
    const qint64 netMs = pictureDecodeCpuMs(request);
    QVERIFY(netMs >= kMinDecodeCpuMs);
    static const qint64 burn = 10 * QIRO_DECODE_CPU_SCALE;
    setPictureDecodeCheckHookForTests([] { burnThreadMs(burn); });
    const int cutBefore = pictureDecodesCutByTime();
    const qint64 before = threadUserMs();
    const CDecodedPicture picture = decodePicture(request);
    const qint64 spent = threadUserMs() - before;
    setPictureDecodeCheckHookForTests(nullptr);
    qInfo("%lld ms of its own work against a net of %lld ms, %s", spent, netMs,
          picture.isNull() ? "cut" : "shown");
    QVERIFY(!picture.fullSize.isEmpty());
    QVERIFY(picture.isNull());
    QCOMPARE(pictureDecodesCutByTime(), cutBefore + 1);
    QVERIFY2(spent >= netMs && spent <= netMs * 5 / 4 + burn,
             qPrintable(QStringLiteral("%1 ms").arg(spent)));
}

// A decode's time is its own thread's: other threads of the process
// (another decode, the window's) working all the while cut nothing. The
// decode waits at its first check until the process's threads have spent
// more than its whole net.
void TestPictureLoader::timedByItsOwnThread() {
    const QSize size(37, 21);
    const QString path = write(QStringLiteral("own.png"), layoutPng(size, 2, 8, false));
    const CPictureRequest request{path, QSize(), PictureFit::Inside, false};
    const qint64 netMs = pictureDecodeCpuMs(request);
    QVERIFY(netMs > 0);
    std::atomic<bool> busy{true};
    std::vector<std::thread> burners;
    for (int i = 0; i < 2; ++i) {
        burners.emplace_back([&busy] {
            while (busy) {
                burnThreadMs(5);
            }
        });
    }
    static qint64 processUntil = 0;
    static std::atomic<bool> spent{false};
    processUntil = userMs() + netMs + 500;
    spent = false;
    setPictureDecodeCheckHookForTests([] {
        QDeadlineTimer deadline(120000);
        while (!spent && userMs() < processUntil && !deadline.hasExpired()) {
            QThread::msleep(5);
        }
        spent = true;
    });
    const CDecodedPicture picture = decodePicture(request);
    setPictureDecodeCheckHookForTests(nullptr);
    busy = false;
    for (std::thread& thread : burners) {
        thread.join();
    }
    QVERIFY2(userMs() >= processUntil, "the other threads did not spend the time");
    QCOMPARE(picture.image.size(), size);
}

// A decode whose time goes to the kernel (its source's every read costs
// kernel time: here each check reads 1 MB pieces of /dev/zero for 10 ms of
// its thread's kernel time) is cut once its thread's whole time passes
// three times its own net, long before its own work does.
void TestPictureLoader::cutByItsWholeTimeInTheKernel() {
    const QSize size(1200, 800);
    const QByteArray bytes = layoutPng(size, 2, 8, false);
    static int zero = -1;
    zero = ::open("/dev/zero", O_RDONLY);
    QVERIFY(zero >= 0);
    setPictureDecodeCheckHookForTests([] {
        static std::vector<char> piece(1 << 20);
        const auto kernelUs = [] {
            rusage usage{};
            ::getrusage(RUSAGE_THREAD, &usage);
            return qint64(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec;
        };
        const qint64 until = kernelUs() + 10000;
        while (kernelUs() < until) {
            if (::read(zero, piece.data(), piece.size()) <= 0) {
                break;
            }
        }
    });
    const auto threadMs = [] {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return std::pair<qint64, qint64>(ms(usage.ru_utime), ms(usage.ru_stime));
    };
    const qint64 netMs = 200;
    const auto before = threadMs();
    CDecodeLimits limits(1024 * 1024, netMs);
    const QImage image = decodePngPicture(bytes, size, limits);
    const auto after = threadMs();
    setPictureDecodeCheckHookForTests(nullptr);
    ::close(zero);
    const qint64 userSpent = after.first - before.first;
    const qint64 allSpent = userSpent + after.second - before.second;
    qInfo("%s after %lld ms of its thread's time, %lld ms of it its own work",
          image.isNull() ? "cut" : "shown", allSpent, userSpent);
    QVERIFY(image.isNull());
    QCOMPARE(limits.cut(), CDecodeLimits::Cut::Time);
    // The kernel splits a thread's time between its own work and the
    // kernel's by sampling at its ticks; on a busy machine much of the
    // hook's kernel time was booked as its own work (463 of 473 ms), and
    // the own-work net cut first. Which net cuts varies with that split;
    // the whole time stays within the whole net either way (without that
    // net, the decode ran on to 2,090 ms).
    QVERIFY2(allSpent >= netMs && allSpent <= netMs * kDecodeThreadTimeFactor * 5 / 4 + 20,
             qPrintable(QStringLiteral("%1 ms").arg(allSpent)));
}

// A PNG whose rows come many to a piece of compressed data (a few KB stand
// for millions of rows: in fixed codes 159 bytes of rows a byte, densely
// coded 1,032) has its limits looked at between its rows too, not only
// between the pieces it is fed: the rows handed out between two looks stay
// a few milliseconds' worth (a densely coded piece's 2 million rows of a
// pixel took 144 ms), so a quit or a spent net ends it at once. Counted,
// row by row, whatever the machine.
void TestPictureLoader::limitsLookedAtBetweenRows_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("mostRows");  // between two looks
    const QSize strip(1, 7000000);
    QTest::newRow("a pixel a row, in fixed codes") << handMadePng(strip) << strip << 20000;
    QTest::newRow("a pixel a row, densely coded") << denselyCompressedPng(strip) << strip << 20000;
    const QSize wide(4000, 3000);
    QTest::newRow("4,000 pixels a row, densely coded") << denselyCompressedPng(wide) << wide << 100;
}

void TestPictureLoader::limitsLookedAtBetweenRows() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(int, mostRows);
    static std::atomic<int> rowsSinceLook{0};
    static std::atomic<int> mostSinceLook{0};
    rowsSinceLook = 0;
    mostSinceLook = 0;
    setPngRowHookForTests([] {
        const int rows = ++rowsSinceLook;
        if (rows > mostSinceLook) {
            mostSinceLook = rows;
        }
    });
    setPictureDecodeCheckHookForTests([] { rowsSinceLook = 0; });
    CDecodeLimits limits(1024 * 1024, kAmpleDecodeMs);
    const QImage image = decodePngPicture(bytes, size, limits);
    setPictureDecodeCheckHookForTests(nullptr);
    setPngRowHookForTests(nullptr);
    qInfo("at most %d rows between two looks", mostSinceLook.load());
    QCOMPARE(image.size(), size);
    QVERIFY2(mostSinceLook <= mostRows, qPrintable(QString::number(mostSinceLook)));
}

// A JPEG whose decoder holds the coefficients of the whole picture
// (progressive, or one scan a component, or one scan leaving components to
// scans that never come) is decoded only while they fit in the budget (144
// MB), however small it is shown, and then decoded whole (flat mid-grey);
// in one sequential scan the same picture is decoded reduced.
void TestPictureLoader::coefficientsHeldWholeWithinTheBudget_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("image");    // empty: refused
    const QSize grey8000(8000, 8000);    // 1,000² blocks: 128 MB
    const QSize grey8500(8500, 8500);    // 1,063² blocks: 145 MB
    const QSize colour6800(6800, 6800);  // 850² + 2 × 425² blocks: 139 MB
    const QSize colour7200(7200, 7200);  // 900² + 2 × 450² blocks: 156 MB
    QTest::newRow("progressive grey, 128 MB of coefficients")
        << handMadeJpeg(grey8000, HandJpegCoding::Progressive) << QSize(128, 128);
    QTest::newRow("progressive grey, 145 MB of coefficients")
        << handMadeJpeg(grey8500, HandJpegCoding::Progressive) << QSize();
    QTest::newRow("baseline grey of the same size")
        << handMadeJpeg(grey8500, HandJpegCoding::Baseline) << QSize(128, 128);
    QTest::newRow("a scan a colour component, 139 MB of coefficients")
        << handMadeJpeg(colour6800, HandJpegCoding::ScanPerComponent, true) << QSize(128, 128);
    QTest::newRow("a scan a colour component, 156 MB of coefficients")
        << handMadeJpeg(colour7200, HandJpegCoding::ScanPerComponent, true) << QSize();
    QTest::newRow("the same colour picture in one scan")
        << handMadeJpeg(colour7200, HandJpegCoding::Baseline, true) << QSize(128, 128);
    QTest::newRow("one scan of one colour component, 12 MB of coefficients")
        << oneComponentScanJpeg(QSize(2000, 2000), 2000) << QSize(128, 128);
}

void TestPictureLoader::coefficientsHeldWholeWithinTheBudget() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, image);
    const QString path = write(QStringLiteral("coefficients.jpg"), bytes);
    QVERIFY(!path.isEmpty());
    const CDecodedPicture picture =
        decodePicture(CPictureRequest{path, kRow, PictureFit::Inside, false});
    QVERIFY(!picture.fullSize.isEmpty());
    QCOMPARE(picture.isNull(), image.isEmpty());
    QCOMPARE(picture.image.size(), image.isEmpty() ? QSize(0, 0) : image);
    if (!image.isEmpty()) {
        const QRgb middle = picture.image.pixel(image.width() / 2, image.height() / 2);
        for (const int channel : {qRed(middle), qGreen(middle), qBlue(middle)}) {
            QVERIFY2(std::abs(channel - 128) <= 2, qPrintable(QString::number(middle, 16)));
        }
    }
}

// A GIF is animated while its screen times its frames (what decoding them
// costs: every frame is drawn on the whole screen) stays within 100 MP and
// its frames at the shown size within 64 MB; past either it is shown still.
// The frames themselves are single pixels: only the screen counts.
void TestPictureLoader::animatedWithinItsBudget_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<int>("frames");  // 0: still
    QTest::newRow("500² screen in 400 frames (100 MP) in a row")
        << QSize(500, 500) << 400 << kRow << 400;
    QTest::newRow("500² screen in 401 frames in a row") << QSize(500, 500) << 401 << kRow << 0;
    QTest::newRow("1,000² screen in 16 frames (61 MB shown) in the viewer")
        << QSize(1000, 1000) << 16 << kViewer << 16;
    QTest::newRow("1,000² screen in 17 frames (65 MB shown) in the viewer")
        << QSize(1000, 1000) << 17 << kViewer << 0;
}

void TestPictureLoader::animatedWithinItsBudget() {
    QFETCH(QSize, screen);
    QFETCH(int, count);
    QFETCH(QSize, bound);
    QFETCH(int, frames);
    QByteArray gif = gifHeader(screen);
    for (int i = 0; i < count; ++i) {
        gif += gifImage(QRect(i % screen.width(), 0, 1, 1), 7);
    }
    const QString path = write(QStringLiteral("animation.gif"), gif + ';');
    QVERIFY(!path.isEmpty());
    const CDecodedPicture picture =
        decodePicture(CPictureRequest{path, bound, PictureFit::Inside, true});
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.frames.size(), frames);
    QCOMPARE(picture.delays.size(), frames);
    if (frames > 0) {
        QCOMPARE(picture.delays.first(), 70);
        QCOMPARE(picture.loopCount, -1);
        QCOMPARE(picture.frames.last().size(), picture.image.size());
    }
}

// An animation whose processor time runs out once its first frame is read
// whole (at the first check after it, on a slower machine than this) shows
// that frame, still, in a row as in the viewer; one cut within its first
// frame shows nothing (what it drew is partial). The checks are counted on
// a still decode of the same file: its first frame alone.
void TestPictureLoader::cutAnimationShowsItsFirstFrame_data() {
    QTest::addColumn<QSize>("bound");
    // Past the checks the first frame takes: -1 within it, 1 the first after
    // it, 0 never.
    QTest::addColumn<int>("spentAfterFirstFrame");
    QTest::addColumn<QString>("shown");  // "animated", "first frame" or "null"
    QTest::newRow("row, time enough") << kRow << 0 << "animated";
    QTest::newRow("row, time spent after the first frame") << kRow << 1 << "first frame";
    QTest::newRow("row, time spent in the first frame") << kRow << -1 << "null";
    QTest::newRow("viewer, time enough") << kViewer << 0 << "animated";
    QTest::newRow("viewer, time spent after the first frame") << kViewer << 1 << "first frame";
    QTest::newRow("viewer, time spent in the first frame") << kViewer << -1 << "null";
}

void TestPictureLoader::cutAnimationShowsItsFirstFrame() {
    QFETCH(QSize, bound);
    QFETCH(int, spentAfterFirstFrame);
    QFETCH(QString, shown);
    const int frameCount = 8;
    QByteArray gif = gifHeader(QSize(400, 300));
    for (int i = 0; i < frameCount; ++i) {
        gif += gifPatternImage(QRect(0, 0, 400, 300), i);
    }
    const QString path = write(QStringLiteral("cut.gif"), gif + ';');
    QVERIFY(!path.isEmpty());
    const CPictureRequest still{path, bound, PictureFit::Inside, false};
    const CPictureRequest animated{path, bound, PictureFit::Inside, true};

    g_checks = 0;
    g_spentFrom = 0;
    setPictureDecodeCheckHookForTests(countCheck);
    const CDecodedPicture first = decodePicture(still);
    const int firstFrameChecks = g_checks;
    QVERIFY(!first.isNull());
    QVERIFY2(firstFrameChecks >= 4, qPrintable(QString::number(firstFrameChecks)));

    g_checks = 0;
    g_spentFrom =
        spentAfterFirstFrame == 0 ? 0 : firstFrameChecks + std::max(spentAfterFirstFrame, 0);
    const CDecodedPicture picture = decodePicture(animated);
    setPictureDecodeCheckHookForTests(nullptr);
    setPictureDecodeTimeSpentForTests(false);
    qInfo("%d checks in the first frame, %d in all", firstFrameChecks, int(g_checks));

    if (shown == QLatin1String("null")) {
        QVERIFY(picture.isNull());
        return;
    }
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.image, first.image);
    QCOMPARE(picture.fullSize, QSize(400, 300));
    if (shown == QLatin1String("animated")) {
        QCOMPARE(picture.frames.size(), frameCount);
        QCOMPARE(picture.frames.first(), first.image);
        QVERIFY(picture.frames.at(1) != first.image);
    } else {
        QVERIFY(!picture.isAnimated());
        QVERIFY(picture.frames.isEmpty());
    }
}

// A file that shows nothing still tells what its content is, and a whole
// picture in a file too large to be read tells its size: callers judge a
// download by the one decode. Nothing but a regular file is opened (a pipe
// would hold the decode until something writes to it).
void TestPictureLoader::judgedWithoutDecoding_data() {
    QTest::addColumn<QString>("name");
    // "<none>": no file; "<dir>": a folder; "<pipe>": a named pipe.
    QTest::addColumn<QByteArray>("bytes");
    // Where the file is made that large (sparse), after the bytes; 0: not.
    QTest::addColumn<qint64>("grownTo");
    QTest::addColumn<QSize>("fullSize");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("shown");
    QImage small(30, 20, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    QByteArray png;
    QByteArray jpeg;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(small.save(&buffer, "PNG"));
    }
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(small.save(&buffer, "JPG"));
    }
    const qint64 tooLarge = 129LL * 1024 * 1024;
    QTest::newRow("no file") << "a.png" << QByteArray("<none>") << qint64(0) << QSize()
                             << QByteArray() << false;
    QTest::newRow("folder") << "d.png" << QByteArray("<dir>") << qint64(0) << QSize()
                            << QByteArray() << false;
    QTest::newRow("named pipe") << "p.png" << QByteArray("<pipe>") << qint64(0) << QSize()
                                << QByteArray() << false;
    QTest::newRow("other content")
        << "r.png" << QByteArray("%PDF-1.4") << qint64(0) << QSize() << QByteArray() << false;
    QTest::newRow("PNG") << "p.png" << png << qint64(0) << QSize(30, 20) << QByteArray("png")
                         << true;
    QTest::newRow("PNG named jpg")
        << "p.jpg" << png << qint64(0) << QSize(30, 20) << QByteArray("png") << true;
    QTest::newRow("JPEG cut short") << "j.jpg" << jpeg.left(jpeg.size() - 20) << qint64(0)
                                    << QSize() << QByteArray("jpeg") << false;
    QTest::newRow("whole PNG in a file too large to read")
        << "big.png" << png << tooLarge << QSize(30, 20) << QByteArray("png") << false;
    QTest::newRow("cut PNG in a file too large to read")
        << "big.png" << png.left(png.size() / 2) << tooLarge << QSize() << QByteArray("png")
        << false;
}

void TestPictureLoader::judgedWithoutDecoding() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, grownTo);
    QFETCH(QSize, fullSize);
    QFETCH(QByteArray, format);
    QFETCH(bool, shown);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (bytes == "<dir>") {
        QVERIFY(QDir().mkpath(path));
    } else if (bytes == "<pipe>") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (bytes != "<none>") {
        QVERIFY(writeBytes(path, bytes));
        if (grownTo > 0) {
            QVERIFY(QFile::resize(path, grownTo));
        }
    }

    std::promise<CDecodedPicture> decoded;
    std::future<CDecodedPicture> result = decoded.get_future();
    std::thread decoding([&decoded, &path] {
        CPictureRequest request;
        request.path = path;
        decoded.set_value(decodePicture(request));
    });
    const bool ended = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) {
        // A decode waiting to open a pipe for reading goes on once a writer
        // has opened it.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    decoding.join();
    QVERIFY2(ended, "the decode waited on the file");
    const CDecodedPicture picture = result.get();
    QCOMPARE(!picture.isNull(), shown);
    QCOMPARE(picture.fullSize, fullSize);
    QCOMPARE(picture.format, format);
    if (shown) {
        QCOMPARE(picture.image.size(), fullSize);
    }
}

void TestPictureLoader::decodedOnAWorkerAndHandedBackOnTheContextsThread() {
    QImage source(300, 200, QImage::Format_RGB32);
    source.fill(Qt::darkCyan);
    const QString path = m_dir.filePath(QStringLiteral("plain.png"));
    QVERIFY(source.save(path));
    g_decodedOn = nullptr;
    QObject context;
    QThread* handedBackOn = nullptr;
    CDecodedPicture picture;
    CPictureRequest request{path, QSize(150, 150), PictureFit::Inside, false};
    loadPictureAsync(request, &context, [&](const CDecodedPicture& decoded) {
        handedBackOn = QThread::currentThread();
        picture = decoded;
    });
    QVERIFY(waitForPictureLoads(30000));
    QVERIFY(g_decodedOn.load() != nullptr);
    QVERIFY(g_decodedOn.load() != QThread::currentThread());
    QCOMPARE(handedBackOn, QThread::currentThread());
    QCOMPARE(picture.image.size(), QSize(150, 100));
    QCOMPARE(picture.fullSize, QSize(300, 200));
    QCOMPARE(picture.image.pixel(75, 50), QColor(Qt::darkCyan).rgb());
}

// The context goes while the worker holds its decoded picture: the result
// is dropped, and the request still counts as done.
void TestPictureLoader::nothingHandedBackToADestroyedContext() {
    QImage source(40, 40, QImage::Format_RGB32);
    source.fill(Qt::red);
    const QString path = m_dir.filePath(QStringLiteral("small.png"));
    QVERIFY(source.save(path));
    auto context = std::make_unique<QObject>();
    bool handedBack = false;
    g_decoded.arm();
    loadPictureAsync(CPictureRequest{path, QSize(), PictureFit::Inside, false}, context.get(),
                     [&](const CDecodedPicture&) { handedBack = true; });
    QVERIFY(g_decoded.waitHeld());
    QCOMPARE(pendingPictureLoads(), 1);
    context.reset();
    g_decoded.release();
    QVERIFY(waitForPictureLoads(30000));
    QVERIFY(!handedBack);

    // A context that lives is handed its picture.
    context = std::make_unique<QObject>();
    loadPictureAsync(CPictureRequest{path, QSize(), PictureFit::Inside, false}, context.get(),
                     [&](const CDecodedPicture&) { handedBack = true; });
    QVERIFY(waitForPictureLoads(30000));
    QVERIFY(handedBack);
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kQuitChild)) {
        return runQuitChild(argc, argv);
    }
    if (!qEnvironmentVariableIsEmpty(kChildRequest)) {
        // A loader that decodes a picture whole fails its allocations here
        // instead of taking the machine's memory.
        limitAddressSpace(3);
        return runChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestPictureLoader test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pictureloader.moc"
