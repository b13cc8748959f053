// The order in which the picture loader answers: the program's own pictures
// at once, whatever the decoding budget holds; small decodes (thumbnails,
// heads) while slow ones hold the general workers; a request whose
// requester is gone never decoded; a picture cut to cover its bound kept
// around its middle. Slow decodes are held on their worker by the decode
// hook, so the order is the same on any machine.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Orvel/core/pictures/PictureDecoders.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/Utility.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/Sanitized.h"
#include "fixtures/TestFiles.h"

namespace {

// Holds every worker that decoded a file whose name holds "held" until
// released, and counts the decodes of each file.
class DecodeHold {
public:
    void arm() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = false;
        m_held = 0;
        m_decoded.clear();
    }
    void passed(const QString& path) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_decoded[path] += 1;
        if (!path.contains(QLatin1String("held"))) {
            return;
        }
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_released; });
        --m_held;
    }
    bool waitHeld(int count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30),
                                  [this, count] { return m_held >= count; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }
    int decodes(const QString& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_decoded.value(path);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = true;
    int m_held = 0;
    QHash<QString, int> m_decoded;
};

DecodeHold g_hold;

void onDecoded(const QString& path) {
    g_hold.passed(path);
}

const QSize kRow(256, 128);

// A GIF of a 6,000² screen: each frame is drawn on the whole screen, so its
// decode is a slow one whatever its file's size.
QByteArray largeScreenGif() {
    QByteArray gif = gifHeader(QSize(6000, 6000));
    for (int i = 0; i < 4; ++i) {
        gif += gifImage(QRect(i, i, 10, 10));
    }
    return gif + ';';
}

// Asks for each picture at a row's size: back counts the answers, shown
// those with a picture.
void askAll(const QStringList& paths, QObject* context, int& back, int& shown) {
    for (const QString& path : paths) {
        loadPictureAsync(CPictureRequest{path, kRow, PictureFit::Inside, false}, context,
                         [&back, &shown](const CDecodedPicture& picture) {
                             ++back;
                             shown += picture.isNull() ? 0 : 1;
                         });
    }
}

}  // namespace

class TestPictureQueue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void programPictureNeverWaitsForTheBudget_data();
    void programPictureNeverWaitsForTheBudget();
    void smallDecodesAnsweredWhileSlowOnesRun();
    void smallDecodesAnsweredWhileTheBudgetIsHeld();
    void smallDecodesSlowByTheirWorkHandedOn();
    void gifSlowByItsCodesNeverTakenAsSmall();
    void requestDroppedBeforeItsTurnIsNotDecoded();
    void coverKeepsTheMiddle_data();
    void coverKeepsTheMiddle();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QString writePicture(const QString& name, const QSize& size, Qt::GlobalColor colour);
    bool holdGeneralWorkers(const QString& name, QObject* context);
    QTemporaryDir m_dir;
};

QString TestPictureQueue::write(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    return writeBytes(path, bytes) ? path : QString();
}

QString TestPictureQueue::writePicture(const QString& name, const QSize& size,
                                       Qt::GlobalColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = m_dir.filePath(name);
    return image.save(path) ? path : QString();
}

// Both general workers held on a slow decode each (GIFs named after name),
// asked for by context, until g_hold is released.
bool TestPictureQueue::holdGeneralWorkers(const QString& name, QObject* context) {
    g_hold.arm();
    for (int i = 0; i < 2; ++i) {
        const QString held =
            write(QStringLiteral("held-%1%2.gif").arg(name).arg(i), largeScreenGif());
        if (held.isEmpty()) {
            return false;
        }
        loadPictureAsync(CPictureRequest{held, kRow, PictureFit::Inside, true}, context,
                         [](const CDecodedPicture&) {});
    }
    return g_hold.waitHeld(2);
}

void TestPictureQueue::initTestCase() {
    QVERIFY(m_dir.isValid());
    setPictureDecodedHookForTests(onDecoded);
}

void TestPictureQueue::cleanup() {
    g_hold.release();
    holdDecodingBudgetForTests(0);
    QVERIFY(waitForPictureLoads(60000));
}

// The whole decoding budget is held, as a 6,000² picture decoded at its own
// size on a worker holds it (its pixels and the copy scaled from them): a
// program picture asked for on the window's thread is read at once. Were it
// to wait for a share, it would wait until the watchdog gives the budget
// back.
void TestPictureQueue::programPictureNeverWaitsForTheBudget_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<bool>("cover");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("default head, as held")
        << ":/Image/heads/user_blue.png" << QSize() << false << QSize();
    QTest::newRow("skin placeholder, as a resource address")
        << "qrc:/Image/SessionView/defualt_img.png" << QSize() << false << QSize(71, 100);
    QTest::newRow("skin placeholder cut to cover a 30² head")
        << "://Image/SessionView/defualt_img.png" << QSize(30, 30) << true << QSize(30, 42);
}

void TestPictureQueue::programPictureNeverWaitsForTheBudget() {
    QFETCH(QString, path);
    QFETCH(QSize, bound);
    QFETCH(bool, cover);
    QFETCH(QSize, shown);
    QVERIFY(isProgramPicture(path));
    // Read once first: the toolkit loads its PNG reader on the first read.
    QVERIFY(!decodePicture(CPictureRequest{path, QSize(), PictureFit::Inside, false}).isNull());
    holdDecodingBudgetForTests(400LL * 1024 * 1024);

    std::mutex lock;
    std::condition_variable decoded;
    bool done = false;
    bool gaveBack = false;
    // Gives the budget back if the decode below waits for it, so a faulty
    // loader fails this test instead of hanging it.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!decoded.wait_for(hold, std::chrono::seconds(10), [&] { return done; })) {
            gaveBack = true;
            holdDecodingBudgetForTests(0);
        }
    });
    QElapsedTimer took;
    took.start();
    const CDecodedPicture picture = decodePicture(
        CPictureRequest{path, bound, cover ? PictureFit::Cover : PictureFit::Inside, false});
    const qint64 ms = took.elapsed();
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    decoded.notify_all();
    watchdog.join();
    qInfo("read in %lld ms while the budget was held", ms);
    QVERIFY2(!gaveBack, "the program picture waited for the decoding budget");
    QVERIFY(!picture.isNull());
    if (!shown.isEmpty()) {
        QCOMPARE(picture.image.size(), shown);
    }
    QVERIFY(!picture.fullSize.isEmpty());
    QCOMPARE(picture.format, QByteArray("png"));
}

// Two slow decodes hold the two general workers (held in the decode hook);
// 50 thumbnails asked after them are answered meanwhile, and the slow ones
// once they are let go.
void TestPictureQueue::smallDecodesAnsweredWhileSlowOnesRun() {
    QStringList thumbnails;
    for (int i = 0; i < 50; ++i) {
        thumbnails << writePicture(QStringLiteral("thumb%1.png").arg(i), QSize(400, 300), Qt::blue);
        QVERIFY(!thumbnails.last().isEmpty());
    }
    g_hold.arm();
    QObject context;
    int slowBack = 0;
    for (int i = 0; i < 2; ++i) {
        const QString slow = write(QStringLiteral("held-slow%1.gif").arg(i), largeScreenGif());
        QVERIFY(!slow.isEmpty());
        loadPictureAsync(CPictureRequest{slow, kRow, PictureFit::Inside, true}, &context,
                         [&](const CDecodedPicture&) { ++slowBack; });
    }
    QVERIFY(g_hold.waitHeld(2));

    QElapsedTimer took;
    took.start();
    int back = 0;
    int shown = 0;
    const QSize fitted = QSize(400, 300).scaled(kRow, Qt::KeepAspectRatio);
    for (const QString& thumbnail : thumbnails) {
        loadPictureAsync(CPictureRequest{thumbnail, kRow, PictureFit::Inside, false}, &context,
                         [&back, &shown, fitted](const CDecodedPicture& picture) {
                             ++back;
                             shown += picture.image.size() == fitted ? 1 : 0;
                         });
    }
    // Generous: 50 small decodes take well under a second (a few under the
    // sanitizers); behind the slow ones they would wait until those are let
    // go.
    QTRY_COMPARE_WITH_TIMEOUT(back, 50, kSanitized ? 25000 : 5000);
    qInfo("50 thumbnails back in %lld ms while two slow decodes ran", took.elapsed());
    QCOMPARE(shown, 50);
    QCOMPARE(slowBack, 0);
    g_hold.release();
    QVERIFY(waitForPictureLoads(60000));
    QCOMPARE(slowBack, 2);
}

// Large decodes on the general workers hold all the decoding budget they may
// (held here by the test itself, as such decodes would): thumbnails are
// still answered, from the room kept for small decodes.
void TestPictureQueue::smallDecodesAnsweredWhileTheBudgetIsHeld() {
    QStringList thumbnails;
    for (int i = 0; i < 10; ++i) {
        thumbnails << writePicture(QStringLiteral("kept%1.png").arg(i), QSize(400, 300), Qt::green);
        QVERIFY(!thumbnails.last().isEmpty());
    }
    holdDecodingBudgetForTests(400LL * 1024 * 1024);
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool gaveBack = false;
    // Gives the budget back if the thumbnails wait for it, so a faulty loader
    // fails this test instead of hanging it.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!finished.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) {
            gaveBack = true;
            holdDecodingBudgetForTests(0);
        }
    });
    QObject context;
    int back = 0;
    int shown = 0;
    askAll(thumbnails, &context, back, shown);
    const bool allBack =
        QTest::qWaitFor([&back] { return back == 10; }, kSanitized ? 50000 : 20000);
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    QVERIFY2(!gaveBack, "the thumbnails waited for the budget the large decodes held");
    QVERIFY(allBack);
    QCOMPARE(back, 10);
    QCOMPARE(shown, 10);
}

// Three PNGs small by their file and their plan, yet slow by their work
// alone (7 million rows of one pixel: about 2 s of decoding), are asked
// while both general workers are held: the small-decode worker gives each a
// short slice and hands it on, so 20 thumbnails asked after them are
// answered meanwhile; the slow ones are answered once the general workers
// are let go, each once, decoded or refused by its own limits.
void TestPictureQueue::smallDecodesSlowByTheirWorkHandedOn() {
    QStringList thumbnails;
    for (int i = 0; i < 20; ++i) {
        thumbnails << writePicture(QStringLiteral("lane%1.png").arg(i), QSize(200, 150), Qt::cyan);
        QVERIFY(!thumbnails.last().isEmpty());
    }
    QStringList slow;
    const QByteArray rows = handMadePng(QSize(1, 7000000));
    for (int i = 0; i < 3; ++i) {
        slow << write(QStringLiteral("rows%1.png").arg(i), rows);
        QVERIFY(!slow.last().isEmpty());
    }
    QObject context;
    QVERIFY(holdGeneralWorkers(QStringLiteral("lane"), &context));

    QElapsedTimer took;
    took.start();
    int slowBack = 0;
    int slowShown = 0;
    askAll(slow, &context, slowBack, slowShown);
    int back = 0;
    int shown = 0;
    askAll(thumbnails, &context, back, shown);
    // Three slices of 250 ms (1 s under the sanitizers, where the slow
    // decodes take longer still) and 20 small decodes: under a second here,
    // a few on a busy machine. The slow decodes one after the other on the
    // small-decode worker took 6 s here, and answered them before the
    // thumbnails on any machine.
    QTRY_COMPARE_WITH_TIMEOUT(back, 20, kSanitized ? 60000 : 15000);
    qInfo("20 thumbnails back in %lld ms after three slow small decodes", took.elapsed());
    QCOMPARE(shown, 20);
    // Handed on, not decoded by the small-decode worker.
    QCOMPARE(slowBack, 0);
    g_hold.release();
    QVERIFY(waitForPictureLoads(kSanitized ? 300000 : 60000));
    QCOMPARE(slowBack, 3);
    for (const QString& path : slow) {
        QCOMPARE(g_hold.decodes(path), 1);
    }
    qInfo("slow ones back after %lld ms, %d of 3 shown", took.elapsed(), slowShown);
}

// A GIF small by its file (15 KB) and its screen (200²), whose codes stand
// for 41 million pixels (the toolkit's reader goes through each), is asked
// while both general workers are held: the small-decode worker hands it on
// at once, without a look at its limits (a decode begun there would make
// them), and it is shown once the general workers are let go.
void TestPictureQueue::gifSlowByItsCodesNeverTakenAsSmall() {
    const QString codes =
        write(QStringLiteral("codes.gif"),
              gifHeader(QSize(200, 200)) + gifLongStringsImage(QRect(0, 0, 200, 200), 10000) + ';');
    QVERIFY(!codes.isEmpty());
    QObject context;
    QVERIFY(holdGeneralWorkers(QStringLiteral("codes"), &context));
    static std::atomic<int> looks{0};
    looks = 0;
    setPictureDecodeCheckHookForTests([] { ++looks; });
    bool shown = false;
    loadPictureAsync(CPictureRequest{codes, kRow, PictureFit::Inside, true}, &context,
                     [&shown](const CDecodedPicture& picture) { shown = !picture.isNull(); });
    // A program picture goes to the small-decode worker alone, after the
    // GIF: once it is back, that worker has had its turn at the GIF.
    bool programBack = false;
    loadPictureAsync(CPictureRequest{QStringLiteral(":/Image/heads/user_blue.png"), kRow,
                                     PictureFit::Inside, false},
                     &context, [&programBack](const CDecodedPicture&) { programBack = true; });
    QTRY_VERIFY_WITH_TIMEOUT(programBack, 30000);
    const int looksOnTheSmallWorker = looks;
    g_hold.release();
    QVERIFY(waitForPictureLoads(kSanitized ? 300000 : 60000));
    setPictureDecodeCheckHookForTests(nullptr);
    qInfo("%d looks at its limits on the small-decode worker, %d in all", looksOnTheSmallWorker,
          int(looks));
    QCOMPARE(looksOnTheSmallWorker, 0);
    QVERIFY(shown);
    QCOMPARE(g_hold.decodes(codes), 1);
}

// Every worker busy (two slow decodes and a small one held): requests whose
// requester goes before a worker takes them are never decoded, small or
// slow.
void TestPictureQueue::requestDroppedBeforeItsTurnIsNotDecoded() {
    QObject busy;
    QVERIFY(holdGeneralWorkers(QStringLiteral("busy"), &busy));
    const QString heldSmall =
        writePicture(QStringLiteral("held-small.png"), QSize(40, 40), Qt::red);
    loadPictureAsync(CPictureRequest{heldSmall, kRow, PictureFit::Inside, false}, &busy,
                     [](const CDecodedPicture&) {});
    QVERIFY(g_hold.waitHeld(3));

    const QString small = writePicture(QStringLiteral("gone-small.png"), QSize(40, 40), Qt::red);
    const QString slow = write(QStringLiteral("gone-slow.gif"), largeScreenGif());
    bool handedBack = false;
    {
        QObject row;
        for (const QString& path : {small, slow}) {
            loadPictureAsync(CPictureRequest{path, kRow, PictureFit::Inside, true}, &row,
                             [&](const CDecodedPicture&) { handedBack = true; });
        }
    }
    // A request still wanted, asked after them, is decoded: the workers went
    // past the dropped ones.
    const QString wanted = writePicture(QStringLiteral("wanted.png"), QSize(40, 40), Qt::red);
    bool wantedBack = false;
    QObject live;
    loadPictureAsync(CPictureRequest{wanted, kRow, PictureFit::Inside, false}, &live,
                     [&](const CDecodedPicture&) { wantedBack = true; });
    g_hold.release();
    QVERIFY(waitForPictureLoads(60000));
    QVERIFY(wantedBack);
    QVERIFY(!handedBack);
    QCOMPARE(g_hold.decodes(small), 0);
    QCOMPARE(g_hold.decodes(slow), 0);
    QCOMPARE(g_hold.decodes(wanted), 1);
}

// A picture far longer than its bound is cut to twice the bound around its
// middle: the band across its middle (green) is what is kept, not its start
// (red) or its end (blue). A received picture and one of the program's own.
void TestPictureQueue::coverKeepsTheMiddle_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("tall head") << QSize(100, 1000) << QSize(50, 50) << QSize(50, 100);
    QTest::newRow("wide head") << QSize(1200, 120) << QSize(30, 30) << QSize(60, 30);
}

void TestPictureQueue::coverKeepsTheMiddle() {
    QFETCH(QSize, size);
    QFETCH(QSize, bound);
    QFETCH(QSize, shown);
    const bool tall = size.height() > size.width();
    const int length = tall ? size.height() : size.width();
    QImage source(size, QImage::Format_RGB32);
    source.fill(Qt::blue);
    for (int at = 0; at < length; ++at) {
        // Start red, the middle tenth green, the rest blue.
        const QColor colour = at < length * 45 / 100   ? QColor(Qt::red)
                              : at < length * 55 / 100 ? QColor(Qt::green)
                                                       : QColor(Qt::blue);
        for (int across = 0; across < (tall ? size.width() : size.height()); ++across) {
            source.setPixelColor(tall ? across : at, tall ? at : across, colour);
        }
    }
    const QString path = m_dir.filePath(QStringLiteral("strip%1.png").arg(length));
    QVERIFY(source.save(path));

    const CDecodedPicture picture =
        decodePicture(CPictureRequest{path, bound, PictureFit::Cover, false});
    QCOMPARE(picture.image.size(), shown);
    const QImage image = picture.image.convertToFormat(QImage::Format_RGB32);
    const QPoint middle(image.width() / 2, image.height() / 2);
    const QPoint start = tall ? QPoint(middle.x(), 0) : QPoint(0, middle.y());
    const QPoint end =
        tall ? QPoint(middle.x(), image.height() - 1) : QPoint(image.width() - 1, middle.y());
    // What is kept is the picture's middle fifth: green in the middle, the
    // red before the band at its start and the blue after it at its end.
    const auto near = [](const QColor& a, Qt::GlobalColor b) {
        const QColor c(b);
        return qAbs(a.red() - c.red()) < 40 && qAbs(a.green() - c.green()) < 40 &&
               qAbs(a.blue() - c.blue()) < 40;
    };
    QVERIFY2(near(image.pixelColor(middle), Qt::green),
             qPrintable(image.pixelColor(middle).name()));
    QVERIFY2(near(image.pixelColor(start), Qt::red), qPrintable(image.pixelColor(start).name()));
    QVERIFY2(near(image.pixelColor(end), Qt::blue), qPrintable(image.pixelColor(end).name()));
}

QTEST_GUILESS_MAIN(TestPictureQueue)
#include "tst_picturequeue.moc"
