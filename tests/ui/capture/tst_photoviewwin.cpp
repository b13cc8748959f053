// The picture viewer offscreen on a fixed 1280 × 800 screen: the fit of
// small, large and tall pictures and of a larger one after a smaller one,
// the default size, the wheel's limits and refused steps, the middle kept in
// place, a square picture's crop, the pan and the top band that drags the
// window, four rotations and the fit after them, a GIF playing, the load
// states, saving a copy and its failure box, the maximize toggle, and the
// tool bar's pictures and signals. Pictures a camera or a hostile sender
// makes (a 6,000 × 4,000 JPEG, a PNG with a 20 MB text chunk, a GIF whose
// screen is 6,000²) are shown without the window's thread waiting on them,
// and the window closes at once while they load. The arithmetic behind them
// is tested as tables of its own.
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <limits>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/pictures/KeptPictures.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "PhotoTestPictures.h"
#include "UI/capture/PhotoViewRules.h"
#include "UI/capture/PhotoViewWin.h"
#include "UI/Core/SessionWinDialogs.h"
#include "fixtures/Sanitized.h"
#include "fixtures/TestFiles.h"
#include "fixtures/HugePictures.h"
#include "ui/LoginWndFixture.h"

namespace {

const QRect kScreen(0, 0, 1280, 800);
const QColor kTopLeft(220, 40, 40);
const QColor kTopRight(40, 180, 60);
const QColor kBottomLeft(40, 60, 220);
const QColor kBottomRight(240, 210, 30);

// Four coloured quarters, so that turns and crops can be told apart.
QImage quarters(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const int hw = width / 2;
    const int hh = height / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor c =
                y < hh ? (x < hw ? kTopLeft : kTopRight) : (x < hw ? kBottomLeft : kBottomRight);
            image.setPixel(x, y, c.rgb());
        }
    }
    return image;
}

void wheel(QWidget* w, int delta, const QPoint& at) {
    QWheelEvent event(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

void mouse(QWidget* w, QEvent::Type type, const QPoint& at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

QColor labelPixel(CPhotoViewWin& win, int x, int y) {
    return QColor(win.pictureLabel()->pixmap(Qt::ReturnByValue).toImage().pixel(x, y));
}

// Within one picture pixel.
bool isNear(const QPointF& a, const QPointF& b) {
    return qAbs(a.x() - b.x()) <= 1.0 && qAbs(a.y() - b.y()) <= 1.0;
}

bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 &&
           qAbs(a.blue() - b.blue()) < 40;
}

// Asks for the picture and waits until it came (true) or cannot be shown.
bool showAndWait(CPhotoViewWin& win, const QString& path) {
    QSignalSpy loaded(&win, &CPhotoViewWin::pictureLoaded);
    if (!win.showPicture(path) || !(loaded.count() > 0 || loaded.wait(30000))) {
        return false;
    }
    return loaded.last().at(0).toBool();
}

// The address sanitizer makes every step of the window's thread slower.
const qint64 kMaxStallMs = kSanitized ? 300 : 100;

// What the window's thread spent without coming back to its loop, in ms:
// busy is its own work (its CPU time), waited also counts its sleeps and
// waits for locks and the disk, wall also the time it stood ready while
// other programs had every core (not the window's doing).
struct Stall {
    qint64 busy = 0;
    qint64 waited = 0;
    qint64 wall = 0;
    // A decode on the thread makes it busy; a wait behind a worker's decode
    // takes seconds. A busy machine adds waits of a hundred ms or so.
    bool isShort() const { return busy < kMaxStallMs && waited < 5 * kMaxStallMs; }
    // Short beside a decode of the picture on the same thread measured in
    // the same run: other programs on the cores slow the thread's own work
    // too (its CPU time grew from 60 ms to 150 ms with two tests a core),
    // while a decode on the thread costs at least a whole decode.
    bool isShortBeside(const Stall& decode) const {
        return busy < std::max(kMaxStallMs, decode.busy) && waited < 5 * kMaxStallMs;
    }
    QByteArray text() const {
        return QStringLiteral("busy %1 ms, waited %2 ms, wall %3 ms")
            .arg(busy)
            .arg(waited)
            .arg(wall)
            .toUtf8();
    }
};

// Ticks every 10 ms on the window's thread and keeps the longest stall
// between two ticks, by the kernel's account of the thread.
class StallWatch {
public:
    StallWatch() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(10);
        m_sinceTick.start();
        m_last = threadTimes();
    }
    // With the time since the last tick.
    Stall longest() {
        tick();
        return m_longest;
    }
    // What running run cost the thread.
    static Stall measure(const std::function<void()>& run) {
        QElapsedTimer wall;
        wall.start();
        const Times before = threadTimes();
        run();
        return stallOf(wall.elapsed(), before, threadTimes());
    }

private:
    struct Times {
        qint64 cpuNs = 0;
        qint64 readyNs = 0;
        bool known = false;
    };
    // Of this thread, read on it.
    static Times threadTimes() {
        Times times;
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = stat.readAll().split(' ');
            if (fields.size() >= 2) {
                times = Times{fields[0].toLongLong(), fields[1].toLongLong(), true};
            }
        }
        return times;
    }
    static Stall stallOf(qint64 wallMs, const Times& before, const Times& after) {
        Stall stall;
        stall.wall = wallMs;
        // Without the kernel's account all of it counts.
        stall.busy = after.known ? (after.cpuNs - before.cpuNs) / 1000000 : wallMs;
        const qint64 ready = after.known ? (after.readyNs - before.readyNs) / 1000000 : 0;
        stall.waited = wallMs - qMin(wallMs, ready);
        return stall;
    }
    void tick() {
        const Times now = threadTimes();
        const Stall gap = stallOf(m_sinceTick.restart(), m_last, now);
        m_last = now;
        m_longest.busy = qMax(m_longest.busy, gap.busy);
        m_longest.waited = qMax(m_longest.waited, gap.waited);
        m_longest.wall = qMax(m_longest.wall, gap.wall);
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    Times m_last;
    Stall m_longest;
};

// Closes the window by its button and deletes it: what that cost the
// thread; a window that stays visible costs for ever.
Stall closeAndDelete(std::unique_ptr<CPhotoViewWin>& win) {
    bool hidden = false;
    Stall took = StallWatch::measure([&] {
        QTest::mouseClick(win->closeButton(), Qt::LeftButton);
        hidden = !win->isVisible();
        win.reset();
    });
    if (!hidden) {
        took.busy = std::numeric_limits<qint64>::max();
    }
    return took;
}

// The files the loader decoded while the hook below is installed.
QMutex g_decodedLock;
QStringList g_decoded;

void noteDecode(const QString& path) {
    QMutexLocker hold(&g_decodedLock);
    g_decoded << path;
}

int decodesOf(const QString& path) {
    QMutexLocker hold(&g_decodedLock);
    return g_decoded.count(path);
}

enum class LargePicture { CameraJpeg, PngWithText, GifOnLargeScreen };

}  // namespace

Q_DECLARE_METATYPE(LargePicture)

class TestPhotoViewWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { m_fixture.clearRecords(); }
    void cleanup() { SessionWinDialogs::setSaveAnswer({}); }

    void viewRules_data();
    void viewRules();
    void spanPlacement_data();
    void spanPlacement();
    void saveNames_data();
    void saveNames();
    void partTransforms_data();
    void partTransforms();
    void picturesThatCannotBeShown_data();
    void picturesThatCannotBeShown();
    void largePicturesDoNotStallTheWindow_data();
    void largePicturesDoNotStallTheWindow();
    void closesWhileThePictureLoads();
    void framePlayerPlays_data();
    void framePlayerPlays();
    void zoomUsesThePictureAtItsOwnSize();
    void heldCopiesCountInTheBudget();

    void fit_data();
    void fit();
    void largerPictureAfterSmallerKeepsTheView();
    void defaultSize();
    void toolBarLooksAndSignals();
    void zoomLimits();
    void zoomKeepsTheMiddle();
    void squarePictureIsCropped();
    void panFollowsTheMouse();
    void pressesOfAFittedPicture();
    void rotations();
    void gifPlays();
    void loadStates();
    void saveCopy();
    void failedSaveShowsTheBox();
    void maximizeToggle();
    void resizesDecodeOnce_data();
    void resizesDecodeOnce();

private:
    QString writePicture(const QString& name, const QImage& image);
    QString writeLargePicture(LargePicture kind);
    // A shown viewer with the picture fitted.
    std::unique_ptr<CPhotoViewWin> viewer(const QString& path);

    LoginWndFixture m_fixture;
    QTemporaryDir m_dir;
};

void TestPhotoViewWin::initTestCase() {
    m_fixture.setUp();
    CPhotoViewWin::setAvailableAreaForTests(kScreen);
    QVERIFY(m_dir.isValid());
}

void TestPhotoViewWin::cleanupTestCase() {
    CPhotoViewWin::setAvailableAreaForTests(QRect());
    // Loads of closed viewers still running end before the application.
    QVERIFY(waitForPictureLoads(120000));
    m_fixture.tearDown();
}

QString TestPhotoViewWin::writePicture(const QString& name, const QImage& image) {
    const QString path = m_dir.filePath(name);
    image.save(path, "PNG");
    return path;
}

std::unique_ptr<CPhotoViewWin> TestPhotoViewWin::viewer(const QString& path) {
    auto win = std::make_unique<CPhotoViewWin>();
    win->show();
    if (!QTest::qWaitForWindowExposed(win.get())) {
        return nullptr;
    }
    win->setLoadState(0);
    if (!showAndWait(*win, path)) {
        return nullptr;
    }
    return win;
}

QString TestPhotoViewWin::writeLargePicture(LargePicture kind) {
    QString name;
    QByteArray bytes;
    switch (kind) {
        case LargePicture::CameraJpeg:
            name = QStringLiteral("camera.jpg");
            bytes = handMadeJpeg(QSize(6000, 4000), HandJpegCoding::Baseline);
            break;
        case LargePicture::PngWithText:
            name = QStringLiteral("text.png");
            bytes = handMadePng(
                QSize(5000, 5000),
                pngChunk("tEXt", QByteArray("Comment", 8) + QByteArray(20 * 1024 * 1024, 'x')));
            break;
        case LargePicture::GifOnLargeScreen:
            name = QStringLiteral("screen.gif");
            bytes = wideScreenGif();
            break;
    }
    const QString path = m_dir.filePath(name);
    if (!QFileInfo::exists(path) && !writeBytes(path, bytes)) {
        return QString();
    }
    return path;
}

// ---- the arithmetic ----

void TestPhotoViewWin::viewRules_data() {
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("adapted");
    QTest::addColumn<QSize>("fitted");
    QTest::newRow("small: the minimum view")
        << QSize(1279, 729) << QSize(300, 200) << QSize(600, 430) << QSize(300, 200);
    QTest::newRow("wide and large")
        << QSize(1279, 729) << QSize(3000, 1500) << QSize(1279, 729) << QSize(1279, 639);
    QTest::newRow("tall: width follows")
        << QSize(1279, 729) << QSize(1000, 2000) << QSize(600, 729) << QSize(364, 729);
    QTest::newRow("wide: height follows")
        << QSize(1279, 729) << QSize(2000, 500) << QSize(1279, 430) << QSize(1279, 319);
    QTest::newRow("a line of pixels keeps one")
        << QSize(600, 430) << QSize(100000, 1) << QSize(600, 430) << QSize(600, 1);
}

void TestPhotoViewWin::viewRules() {
    QFETCH(QSize, view);
    QFETCH(QSize, picture);
    QFETCH(QSize, adapted);
    QFETCH(QSize, fitted);
    const QSize newView = PhotoView::adaptView(view, picture);
    QCOMPARE(newView, adapted);
    QCOMPARE(PhotoView::fittedSize(newView, picture), fitted);
}

void TestPhotoViewWin::spanPlacement_data() {
    QTest::addColumn<double>("centre");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("start");
    QTest::newRow("near the start") << 10.0 << 40 << 400 << 0;
    QTest::newRow("middle") << 200.0 << 40 << 400 << 180;
    QTest::newRow("odd length truncates") << 200.0 << 41 << 400 << 179;
    QTest::newRow("ends at the end") << 380.0 << 40 << 400 << 360;
    QTest::newRow("beyond the end") << 395.0 << 40 << 400 << 360;
}

void TestPhotoViewWin::spanPlacement() {
    QFETCH(double, centre);
    QFETCH(int, length);
    QFETCH(int, axis);
    QFETCH(int, start);
    QCOMPARE(PhotoView::placeSpan(centre, length, axis), start);
}

void TestPhotoViewWin::saveNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("dashes go") << "/pictures/0f8a-11e6-b2c4.jpg"
                               << "0f8a11e6b2c4.jpg";
    QTest::newRow("the folder's dashes are not part of it") << "/my-pictures/a-b.png"
                                                            << "ab.png";
    QTest::newRow("nothing to remove") << "/p/photo.gif"
                                       << "photo.gif";
}

void TestPhotoViewWin::saveNames() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(PhotoView::saveCopyName(path), name);
}

// Turned clockwise: the corners of a 300 × 200 picture, held at half its
// size, land where the turned picture has them, scaled to the output.
void TestPhotoViewWin::partTransforms_data() {
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QPointF>("topLeft");
    QTest::addColumn<QPointF>("bottomRight");
    QTest::newRow("upright") << 0 << QPointF(0, 0) << QPointF(600, 400);
    QTest::newRow("a quarter: the top left goes to the top right")
        << 90 << QPointF(400, 0) << QPointF(0, 600);
    QTest::newRow("a half") << 180 << QPointF(600, 400) << QPointF(0, 0);
    QTest::newRow("three quarters") << 270 << QPointF(0, 600) << QPointF(400, 0);
    QTest::newRow("four quarters are upright") << 360 << QPointF(0, 0) << QPointF(600, 400);
}

void TestPhotoViewWin::partTransforms() {
    QFETCH(int, rotation);
    QFETCH(QPointF, topLeft);
    QFETCH(QPointF, bottomRight);
    const QSize picture(300, 200);
    const QSize turned = PhotoView::turnedSize(picture, rotation);
    // The whole turned picture at twice its size, from a copy held at half.
    const QTransform t = PhotoView::partTransform(picture, QSize(150, 100), rotation,
                                                  QRect(QPoint(0, 0), turned), turned * 2);
    QCOMPARE(t.map(QPointF(0, 0)), topLeft);
    QCOMPARE(t.map(QPointF(150, 100)), bottomRight);
    // A part: its corner at the output's origin, less the offset.
    const QTransform part = PhotoView::partTransform(picture, picture, 0, QRect(100, 50, 20, 10),
                                                     QSize(200, 100), QPoint(5, 7));
    QCOMPARE(part.map(QPointF(100, 50)), QPointF(-5, -7));
    QCOMPARE(part.map(QPointF(120, 60)), QPointF(195, 93));
}

// None of them is decoded on the window's thread, and each shows the failure:
// a BMP whose header promises 120 megapixels, a file that is no picture, no
// file at all. The window takes 600 × 500.
void TestPhotoViewWin::picturesThatCannotBeShown_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("120 megapixels announced") << "bomb.bmp" << bmpAnnouncing(20000, 6000);
    QTest::newRow("no picture") << "junk.jpg" << QByteArray("not a picture at all");
    QTest::newRow("no file") << "missing.png" << QByteArray();
}

void TestPhotoViewWin::picturesThatCannotBeShown() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(name);
    if (!bytes.isEmpty()) {
        QVERIFY(writeBytes(path, bytes));
    }
    CPhotoViewWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.setLoadState(0);
    QVERIFY(!showAndWait(win, path));
    QCOMPARE(win.loadState(), 2);
    QCOMPARE(win.tipLabel()->text(), QStringLiteral("图片加载失败"));
    QVERIFY(win.tipLabel()->isVisible());
    QVERIFY(win.pictureLabel()->isHidden());
    QVERIFY(win.loadingGif()->isHidden());
    QVERIFY(!win.hasPicture());
    QCOMPARE(win.size(), QSize(600, 500));
}

// A phone's camera picture, a PNG with a text chunk of 20 MB and a GIF of a
// 6,000² screen with a 10 × 10 first frame and 200 frames of a pixel: while
// each loads, shows, zooms in and turns, the window's thread never waits
// more than a few frames, and the window closes at once.
void TestPhotoViewWin::largePicturesDoNotStallTheWindow_data() {
    QTest::addColumn<LargePicture>("kind");
    QTest::addColumn<QSize>("own");
    QTest::addColumn<QSize>("label");
    QTest::newRow("camera JPEG 6,000 x 4,000")
        << LargePicture::CameraJpeg << QSize(6000, 4000) << QSize(1093, 729);
    QTest::newRow("PNG 5,000 squared, 20 MB of text")
        << LargePicture::PngWithText << QSize(5000, 5000) << QSize(729, 729);
    QTest::newRow("GIF of a 6,000 squared screen")
        << LargePicture::GifOnLargeScreen << QSize(6000, 6000) << QSize(729, 729);
}

void TestPhotoViewWin::largePicturesDoNotStallTheWindow() {
    QFETCH(LargePicture, kind);
    QFETCH(QSize, own);
    QFETCH(QSize, label);
    const QString path = writeLargePicture(kind);
    QVERIFY(!path.isEmpty());
    auto win = std::make_unique<CPhotoViewWin>();
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    win->setLoadState(0);

    StallWatch watch;
    QSignalSpy loaded(win.get(), &CPhotoViewWin::pictureLoaded);
    QVERIFY(win->showPicture(path));
    // Asked, not decoded: back at once, the loading picture until it comes.
    QVERIFY2(watch.longest().isShort(), watch.longest().text());
    QVERIFY(win->isLoadingPicture());
    QVERIFY(win->loadingGif()->isVisible());
    QVERIFY(win->pictureLabel()->isHidden());
    QVERIFY(loaded.count() > 0 || loaded.wait(120000));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.last().at(0).toBool(), true);
    QVERIFY(win->loadingGif()->isHidden());
    QVERIFY(win->loadState() != 2);
    if (kind == LargePicture::GifOnLargeScreen) {
        // Played, or shown still when its frames are over the budget: either
        // way at most the view's size.
        QVERIFY(win->gifPlayer()->isVisible());
        QVERIFY(win->pictureLabel()->isHidden());
        QVERIFY(win->gifPlayer()->frameCount() >= 1);
        const QImage frame = win->gifPlayer()->currentImage();
        QVERIFY(!frame.isNull());
        QVERIFY(frame.width() <= label.width() && frame.height() <= label.height());
        QCOMPARE(win->gifPlayer()->size(), frame.size());
        if (win->gifPlayer()->frameCount() > 1) {
            QSignalSpy frames(win->gifPlayer(), &CGifControl::frameChanged);
            QVERIFY(frames.wait(5000));
        }
    } else {
        QCOMPARE(win->pictureSize(), own);
        QCOMPARE(win->pictureLabel()->size(), label);
        QVERIFY(win->pictureLabel()->isVisible());
        // The copy for zooming, then zooming in and turning from it.
        QVERIFY(waitForPictureLoads(120000));
        QVERIFY(!win->fullPicture().isNull());
        for (int i = 0; i < 30; ++i) {
            wheel(win.get(), 120, QPoint(300, 200));
            // Each step on its own: the watch measures one at a time.
            QCoreApplication::processEvents();
        }
        QVERIFY(win->zoomSize().width() > 10 * label.width());
        QTest::mouseClick(win->rotateButton(), Qt::LeftButton);
        QCOMPARE(win->pictureSize(), own.transposed());
    }
    const Stall closing = closeAndDelete(win);
    QVERIFY2(closing.isShort(), closing.text());
    const Stall longest = watch.longest();
    const Stall decode = StallWatch::measure([&path] {
        QImageReader reader(path);
        reader.read();
    });
    qInfo("longest stall of the window's thread: %s; a decode on it: %s",
          longest.text().constData(), decode.text().constData());
    QVERIFY2(longest.isShortBeside(decode), longest.text() + " beside a decode, " + decode.text());
}

// Closed and gone while the loader still decodes: the window goes at once,
// and what the loader hands back later reaches nothing.
void TestPhotoViewWin::closesWhileThePictureLoads() {
    const QString path = writeLargePicture(LargePicture::CameraJpeg);
    QVERIFY(!path.isEmpty());
    StallWatch watch;
    auto win = std::make_unique<CPhotoViewWin>();
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QVERIFY(win->showPicture(path));
    QVERIFY2(watch.longest().isShort(), watch.longest().text());
    QVERIFY(win->isLoadingPicture());
    const Stall closing = closeAndDelete(win);
    QVERIFY2(closing.isShort(), closing.text());
    QVERIFY(waitForPictureLoads(120000));
    const Stall longest = watch.longest();
    QVERIFY2(longest.isShort(), longest.text());
}

// Three frames of no time (drawn at 20 ms each), played by the viewer's
// player once, twice or for ever: the last frame stays drawn when the plays
// are over.
void TestPhotoViewWin::framePlayerPlays_data() {
    QTest::addColumn<int>("plays");
    QTest::addColumn<int>("shown");
    QTest::newRow("once") << 1 << 3;
    QTest::newRow("twice") << 2 << 6;
    QTest::newRow("no plays count as one") << 0 << 3;
    QTest::newRow("for ever") << -1 << -1;
}

void TestPhotoViewWin::framePlayerPlays() {
    QFETCH(int, plays);
    QFETCH(int, shown);
    CGifControl player;
    player.setFixedSize(4, 4);
    QVector<QImage> frames;
    for (const QColor& colour : {kTopLeft, kTopRight, kBottomLeft}) {
        QImage frame(4, 4, QImage::Format_RGB32);
        frame.fill(colour);
        frames << frame;
    }
    QSignalSpy changes(&player, &CGifControl::frameChanged);
    player.setFrames(frames, {0, 0, 0}, plays);
    QCOMPARE(changes.count(), 1);
    if (shown < 0) {
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() > 10, 30000);
        QVERIFY(player.isPlayingFrames());
        player.stop(false);
        QVERIFY(!player.isPlayingFrames());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlayingFrames(), 30000);
    QCOMPARE(changes.count(), shown);
    QCOMPARE(player.currentFrame(), 2);
    QCOMPARE(QColor(player.grab().toImage().pixel(0, 0)), kBottomLeft);
}

// The viewer's two copies count in the budget of kept pictures: the fitted
// one, which it shows, stays; the one at full size goes when another holder
// needs its room, and the viewer goes on from the fitted copy.
void TestPhotoViewWin::heldCopiesCountInTheBudget() {
    CKeptPictures& budget = CKeptPictures::instance();
    const qint64 before = budget.keptBytes();
    auto win = viewer(writePicture("counted.png", quarters(3000, 1500)));
    QVERIFY(win);
    QVERIFY(waitForPictureLoads(30000));
    QCOMPARE(win->fullPicture().size(), QSize(3000, 1500));
    const qint64 full = win->fullPicture().sizeInBytes();
    const qint64 fitted = budget.keptBytes() - before - full;
    QVERIFY2(fitted > 0 && fitted < full, qPrintable(QString::number(fitted)));

    const CKeptPictures::Id other = budget.add(nullptr);
    QVERIFY(budget.claim(other, budget.budgetBytes() - before - fitted));
    QVERIFY(win->fullPicture().isNull());
    QVERIFY(win->hasPicture());
    QCOMPARE(budget.keptBytes(), budget.budgetBytes());
    budget.remove(other);
    win.reset();
    QCOMPARE(budget.keptBytes(), before);
}

// Fitted, the picture comes at the view's size; zoomed in past that, the
// label is drawn from the copy at the picture's own size: a thin line of
// one pixel, lost in the fitted copy, shows.
void TestPhotoViewWin::zoomUsesThePictureAtItsOwnSize() {
    QImage image(3000, 1500, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 1500; ++y) {
        image.setPixel(1500, y, qRgb(0, 0, 0));
    }
    auto win = viewer(writePicture("line.png", image));
    QVERIFY(win);
    QVERIFY(win->pictureLabel()->width() < 3000);
    QVERIFY(waitForPictureLoads(30000));
    QCOMPARE(win->fullPicture().size(), QSize(3000, 1500));
    while (win->zoomSize().width() < 3000 * 8) {
        wheel(win.get(), 120, QPoint(300, 200));
    }
    // The middle of the label is the middle of the picture: the line, dark.
    const QImage shown = win->pictureLabel()->pixmap(Qt::ReturnByValue).toImage();
    int darkest = 255;
    for (int x = 0; x < shown.width(); ++x) {
        darkest = qMin(darkest, qGray(shown.pixel(x, shown.height() / 2)));
    }
    QVERIFY2(darkest < 40, qPrintable(QString::number(darkest)));
}

// ---- the window ----

void TestPhotoViewWin::fit_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("label");
    QTest::newRow("300 x 200 unscaled")
        << QSize(300, 200) << QSize(600, 430) << QSize(602, 502) << QRect(151, 116, 300, 200);
    QTest::newRow("larger than the screen")
        << QSize(3000, 1500) << QSize(1279, 729) << QSize(1281, 801) << QRect(1, 46, 1278, 639);
    QTest::newRow("tall") << QSize(1000, 2000) << QSize(600, 729) << QSize(602, 801)
                          << QRect(119, 1, 364, 729);
}

void TestPhotoViewWin::fit() {
    QFETCH(QSize, picture);
    QFETCH(QSize, view);
    QFETCH(QSize, window);
    QFETCH(QRect, label);
    auto win = std::make_unique<CPhotoViewWin>();
    // From the screen: the first view and the desktop rectangle.
    QCOMPARE(win->viewSize(), QSize(1279, 729));
    QCOMPARE(win->desktopRect(), QRect(QPoint(0, 0), QPoint(1280, 800)));
    QCOMPARE(win->desktopRect().size(), QSize(1281, 801));
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    QVERIFY(
        showAndWait(*win, writePicture("fit.png", quarters(picture.width(), picture.height()))));
    QCOMPARE(win->viewSize(), view);
    QCOMPARE(win->size(), window);
    QCOMPARE(win->minimumSize(), window);
    QCOMPARE(win->maximumSize(), window);
    QVERIFY(win->width() <= win->desktopRect().width());
    QVERIFY(win->height() <= win->desktopRect().height());
    QCOMPARE(win->pictureLabel()->geometry(), label);
    QCOMPARE(win->zoomSize(), label.size());
    QCOMPARE(win->sourceRect(), QRect(QPoint(0, 0), picture));
    QCOMPARE(win->pictureSize(), picture);
    QCOMPARE(win->rotation(), 0);
    QVERIFY(win->pictureLabel()->isVisible());
    // Centred on the screen's available area.
    QCOMPARE(win->pos(), QPoint((1280 - window.width()) / 2 < 0 ? 0 : (1280 - window.width()) / 2,
                                (800 - window.height()) / 2 < 0 ? 0 : (800 - window.height()) / 2));
    // The default size is bounded by the fit's fixed size.
    win->resizeToDefault();
    QCOMPARE(win->size(), window);
}

void TestPhotoViewWin::largerPictureAfterSmallerKeepsTheView() {
    auto win = viewer(writePicture("small.png", quarters(300, 200)));
    QVERIFY(win);
    QVERIFY(showAndWait(*win, writePicture("large.png", quarters(3000, 1500))));
    QCOMPARE(win->viewSize(), QSize(600, 430));
    QCOMPARE(win->size(), QSize(602, 502));
    QCOMPARE(win->pictureLabel()->size(), QSize(600, 300));
}

void TestPhotoViewWin::defaultSize() {
    CPhotoViewWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    win.resizeToDefault();
    QCOMPARE(win.size(), QSize(600, 500));
    // A file that cannot be read changes nothing but the size.
    QVERIFY(!showAndWait(win, m_dir.filePath("missing.png")));
    QCOMPARE(win.size(), QSize(600, 500));
    QVERIFY(!win.hasPicture());
}

void TestPhotoViewWin::toolBarLooksAndSignals() {
    auto win = viewer(writePicture("bar.png", quarters(300, 200)));
    QVERIFY(win);
    QCOMPARE(win->toolBar()->size(), QSize(342, 50));
    QCOMPARE(win->closeButton()->size(), QSize(38, 38));
    const QList<CPushButton*> tools{win->fitButton(),           win->fullscreenButton(),
                                    win->beforePictureButton(), win->nextPictureButton(),
                                    win->saveButton(),          win->rotateButton()};
    int lastX = -1;
    for (CPushButton* button : tools) {
        QCOMPARE(button->size(), QSize(24, 24));
        QVERIFY(button->isVisible());
        QVERIFY(button->x() > lastX);
        lastX = button->x();
    }
    // The bar sits at the bottom, the close button at the top right.
    const QRect bar(win->toolBar()->mapTo(win.get(), QPoint(0, 0)), win->toolBar()->size());
    QVERIFY(bar.bottom() > win->height() - 20);
    QVERIFY(qAbs(bar.center().x() - win->width() / 2) <= 1);
    const QPoint close = win->closeButton()->mapTo(win.get(), QPoint(0, 0));
    QVERIFY(close.x() + 38 > win->width() - 20);
    QVERIFY(close.y() < 20);

    QSignalSpy before(win.get(), &CPhotoViewWin::before_picture);
    QSignalSpy next(win.get(), &CPhotoViewWin::next_picture);
    QTest::mouseClick(win->beforePictureButton(), Qt::LeftButton);
    QTest::mouseClick(win->nextPictureButton(), Qt::LeftButton);
    QTest::mouseClick(win->nextPictureButton(), Qt::LeftButton);
    QCOMPARE(before.count(), 1);
    QCOMPARE(next.count(), 2);
    // A click on a tool bar button starts no pan.
    QVERIFY(!win->isDragging());
    QTest::mouseClick(win->closeButton(), Qt::LeftButton);
    QVERIFY(!win->isVisible());
}

// 300 px wide: zooming in stops once the width is more than 50 times the
// picture's, zooming out once it is below 40 px; refused steps change
// nothing, not even the cursor.
void TestPhotoViewWin::zoomLimits() {
    auto win = viewer(writePicture("zoom.png", quarters(300, 200)));
    QVERIFY(win);
    const QPoint at(300, 200);
    int steps = 0;
    QSize last = win->zoomSize();
    while (steps < 200) {
        win->unsetCursor();
        wheel(win.get(), 120, at);
        if (win->zoomSize() == last) {
            break;
        }
        QCOMPARE(win->zoomSize().width(), int(last.width() * 1.1));
        QCOMPARE(win->cursor().shape(), Qt::PointingHandCursor);
        last = win->zoomSize();
        ++steps;
    }
    QVERIFY2(win->zoomSize().width() / 300 > 50, qPrintable(QString::number(steps)));
    QVERIFY(int(last.width() / 1.1) / 300 <= 50);
    QCOMPARE(win->cursor().shape(), Qt::ArrowCursor);
    const QRect source = win->sourceRect();
    wheel(win.get(), 120, at);
    QCOMPARE(win->sourceRect(), source);

    // Out again, down to the smallest allowed width.
    for (steps = 0; steps < 300 && win->zoomSize().width() >= 40; ++steps) {
        wheel(win.get(), -120, at);
    }
    QVERIFY(win->zoomSize().width() < 40);
    QVERIFY(win->zoomSize().width() >= 36);
    const QSize smallest = win->zoomSize();
    win->unsetCursor();
    wheel(win.get(), -120, at);
    QCOMPARE(win->zoomSize(), smallest);
    QCOMPARE(win->cursor().shape(), Qt::ArrowCursor);
    // Scaled keeping its ratio into the truncated zoom size.
    QCOMPARE(win->pictureLabel()->size(), QSize(300, 200).scaled(smallest, Qt::KeepAspectRatio));
    QCOMPARE(win->sourceRect(), QRect(0, 0, 300, 200));
}

// Wherever the mouse is, the middle of the visible part stays in place.
void TestPhotoViewWin::zoomKeepsTheMiddle() {
    auto win = viewer(writePicture("middle.png", quarters(600, 400)));
    QVERIFY(win);
    QCOMPARE(win->viewSize(), QSize(600, 430));
    const QList<QPoint> places{QPoint(10, 60), QPoint(590, 400), QPoint(300, 215)};
    for (int i = 0; i < 12; ++i) {
        wheel(win.get(), 120, places[i % places.size()]);
        QVERIFY2(isNear(PhotoView::middleOf(win->sourceRect()), QPointF(300, 200)),
                 qPrintable(QString::number(i)));
    }
    // Both sides overflow: the label covers the view.
    QCOMPARE(win->pictureLabel()->size(), QSize(600, 430));
    // Pan to the left part, then zoom: the new middle is the old one.
    mouse(win.get(), QEvent::MouseButtonPress, QPoint(200, 200));
    mouse(win.get(), QEvent::MouseMove, QPoint(300, 200));
    mouse(win.get(), QEvent::MouseButtonRelease, QPoint(300, 200));
    const QPointF moved = PhotoView::middleOf(win->sourceRect());
    QVERIFY(moved.x() < 280);
    for (int i = 0; i < 8; ++i) {
        wheel(win.get(), i < 4 ? 120 : -120, places[i % places.size()]);
        QVERIFY2(isNear(PhotoView::middleOf(win->sourceRect()), moved),
                 qPrintable(QString::number(i)));
    }
}

// A square picture zoomed in beyond the view is cropped around its middle:
// the frame at its edge is outside the crop, only its centre shows.
void TestPhotoViewWin::squarePictureIsCropped() {
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (x < 10 || y < 10 || x >= 390 || y >= 390) {
                image.setPixel(x, y, qRgb(0, 0, 0));
            } else if (qAbs(x - 200) < 10 && qAbs(y - 200) < 10) {
                image.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    auto win = viewer(writePicture("square.png", image));
    QVERIFY(win);
    for (int i = 0; i < 5; ++i) {
        wheel(win.get(), 120, QPoint(100, 100));
    }
    // 400 · 1.1⁵ truncated step by step.
    QCOMPARE(win->zoomSize(), QSize(643, 643));
    // Scale 400 / 643: a 373 × 267 crop around the middle (200, 200).
    QCOMPARE(win->sourceRect(), QRect(13, 66, 373, 267));
    QCOMPARE(win->pictureLabel()->size(), QSize(600, 430));
    QVERIFY(near(labelPixel(*win, 2, 215), Qt::white));
    QVERIFY(near(labelPixel(*win, 300, 2), Qt::white));
    QVERIFY(near(labelPixel(*win, 300, 215), Qt::red));
}

void TestPhotoViewWin::panFollowsTheMouse() {
    auto win = viewer(writePicture("pan.png", quarters(300, 200)));
    QVERIFY(win);
    for (int i = 0; i < 12; ++i) {
        wheel(win.get(), 120, QPoint(300, 200));
    }
    const QSize zoom = win->zoomSize();
    QVERIFY(zoom.width() > 600 && zoom.height() > 430);
    const QRect start = win->sourceRect();
    const QSize labelSize = win->pictureLabel()->size();
    const QPoint windowPos = win->pos();

    mouse(win.get(), QEvent::MouseButtonPress, QPoint(300, 200));
    QVERIFY(win->isDragging());
    // 40 px left and 30 px up move the source right and down.
    mouse(win.get(), QEvent::MouseMove, QPoint(260, 170));
    const int dx = int(40.0 * 300 / zoom.width());
    const int dy = int(30.0 * 200 / zoom.height());
    QCOMPARE(win->sourceRect(), start.translated(dx, dy));
    QCOMPARE(win->pictureLabel()->size(), labelSize);
    QCOMPARE(win->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(win->pos(), windowPos);
    // Far beyond the edge: held at the picture's corner.
    mouse(win.get(), QEvent::MouseMove, QPoint(-2000, -2000 + 2300));
    QCOMPARE(win->sourceRect().right(), 299);
    // Moves near the top belong to the window; the source stays.
    const QRect held = win->sourceRect();
    mouse(win.get(), QEvent::MouseMove, QPoint(400, 10));
    QCOMPARE(win->sourceRect(), held);
    mouse(win.get(), QEvent::MouseButtonRelease, QPoint(400, 10));
    QVERIFY(!win->isDragging());
    QCOMPARE(win->pictureLabel()->size(), labelSize);

    // The top 40 px drag the window even when the picture is zoomed.
    mouse(win.get(), QEvent::MouseButtonPress, QPoint(100, 20));
    QVERIFY(!win->isDragging());
    mouse(win.get(), QEvent::MouseMove, QPoint(150, 25));
    QCOMPARE(win->pos(), windowPos + QPoint(50, 5));
    mouse(win.get(), QEvent::MouseButtonRelease, QPoint(150, 25));
}

// A press in the picture area of a picture that fits does nothing at all;
// the top band still drags the window.
void TestPhotoViewWin::pressesOfAFittedPicture() {
    auto win = viewer(writePicture("fits.png", quarters(300, 200)));
    QVERIFY(win);
    const QPoint windowPos = win->pos();
    mouse(win.get(), QEvent::MouseButtonPress, QPoint(300, 200));
    QVERIFY(!win->isDragging());
    mouse(win.get(), QEvent::MouseMove, QPoint(350, 260));
    mouse(win.get(), QEvent::MouseButtonRelease, QPoint(350, 260));
    QCOMPARE(win->pos(), windowPos);
    QCOMPARE(win->sourceRect(), QRect(0, 0, 300, 200));

    mouse(win.get(), QEvent::MouseButtonPress, QPoint(100, 30));
    mouse(win.get(), QEvent::MouseMove, QPoint(90, 60));
    QCOMPARE(win->pos(), windowPos + QPoint(-10, 30));
    mouse(win.get(), QEvent::MouseButtonRelease, QPoint(90, 60));
}

// Each click turns by 90 degrees clockwise; four show the picture upright;
// the fit button shows it unrotated and the next turn starts from there.
void TestPhotoViewWin::rotations() {
    auto win = viewer(writePicture("turn.png", quarters(300, 200)));
    QVERIFY(win);
    const QColor corners[] = {kTopLeft, kBottomLeft, kBottomRight, kTopRight, kTopLeft};
    for (int turn = 1; turn <= 4; ++turn) {
        QTest::mouseClick(win->rotateButton(), Qt::LeftButton);
        QCOMPARE(win->rotation(), 90 * turn);
        const QSize expected = turn % 2 ? QSize(200, 300) : QSize(300, 200);
        QCOMPARE(win->pictureSize(), expected);
        QCOMPARE(win->pictureLabel()->size(), expected);
        QCOMPARE(win->pictureLabel()->pos(),
                 QPoint((600 - expected.width()) / 2, (430 - expected.height()) / 2));
        QVERIFY2(near(labelPixel(*win, 3, 3), corners[turn]), qPrintable(QString::number(turn)));
        // The window keeps its size.
        QCOMPARE(win->size(), QSize(602, 502));
    }
    QCOMPARE(win->rotation(), 360);
    QTest::mouseClick(win->rotateButton(), Qt::LeftButton);
    QSignalSpy fitted(win.get(), &CPhotoViewWin::pictureLoaded);
    QTest::mouseClick(win->fitButton(), Qt::LeftButton);
    QVERIFY(fitted.wait(30000));
    QCOMPARE(win->rotation(), 0);
    QCOMPARE(win->pictureSize(), QSize(300, 200));
    QVERIFY(near(labelPixel(*win, 3, 3), kTopLeft));
    QCOMPARE(win->pictureLabel()->pos(), QPoint(151, 116));
    QTest::mouseClick(win->rotateButton(), Qt::LeftButton);
    QCOMPARE(win->rotation(), 90);
    QVERIFY(near(labelPixel(*win, 3, 3), kBottomLeft));

    // A picture taller than the view after the turn is scaled into it.
    auto wide = viewer(writePicture("wideturn.png", quarters(1200, 400)));
    QVERIFY(wide);
    QCOMPARE(wide->viewSize(), QSize(1200, 430));
    QTest::mouseClick(wide->rotateButton(), Qt::LeftButton);
    QCOMPARE(wide->pictureLabel()->size(), QSize(143, 430));
    QCOMPARE(wide->zoomSize(), QSize(143, 430));

    // Turned from the picture held: the file is not read again.
    QVERIFY(QFile::remove(m_dir.filePath("wideturn.png")));
    QTest::mouseClick(wide->rotateButton(), Qt::LeftButton);
    QCOMPARE(wide->rotation(), 180);
    QCOMPARE(wide->pictureLabel()->size(), QSize(1200, 400));
    wheel(wide.get(), 120, QPoint(100, 100));
}

// ".gif" anywhere in the lower-case path plays the file as an animation:
// its frames decoded by the loader, played by a timer.
void TestPhotoViewWin::gifPlays() {
    QFile gif(QStringLiteral("://Image/SessionView/loading.gif"));
    QVERIFY(gif.open(QIODevice::ReadOnly));
    const QString path = m_dir.filePath("Photo.GIF.png");
    QVERIFY(writeBytes(path, gif.readAll()));

    auto win = viewer(writePicture("still.png", quarters(300, 200)));
    QVERIFY(win);
    QVERIFY(showAndWait(*win, path));
    QVERIFY(win->gifPlayer()->isVisible());
    QVERIFY(win->gifPlayer()->frameCount() > 1);
    QVERIFY(win->gifPlayer()->isPlayingFrames());
    // No movie reads the received file.
    QVERIFY(win->gifPlayer()->movie()->fileName().isEmpty());
    QVERIFY(win->pictureLabel()->isHidden());
    QVERIFY(!win->hasPicture());
    QCOMPARE(win->picturePath(), path);
    QSignalSpy frames(win->gifPlayer(), &CGifControl::frameChanged);
    QVERIFY(frames.wait(3000));
    // Zoom and turns act on still pictures only.
    wheel(win.get(), 120, QPoint(100, 100));
    QTest::mouseClick(win->rotateButton(), Qt::LeftButton);
    QVERIFY(!win->hasPicture());
    QVERIFY(win->pictureLabel()->isHidden());

    // A still picture again stops the animation.
    QVERIFY(showAndWait(*win, m_dir.filePath("still.png")));
    QVERIFY(win->gifPlayer()->isHidden());
    QVERIFY(!win->gifPlayer()->isPlayingFrames());
    QVERIFY(win->pictureLabel()->isVisible());

    // A ".gif" that is no picture does not play.
    const QString junk = m_dir.filePath("junk.gif");
    QVERIFY(writeBytes(junk, "GIF? no"));
    QVERIFY(!showAndWait(*win, junk));
    QVERIFY(win->gifPlayer()->isHidden());
    QCOMPARE(win->loadState(), 2);
}

void TestPhotoViewWin::loadStates() {
    auto win = viewer(writePicture("states.png", quarters(300, 200)));
    QVERIFY(win);
    QCOMPARE(win->loadState(), 0);
    QVERIFY(win->tipLabel()->isHidden());
    QVERIFY(win->loadingGif()->isHidden());

    win->setLoadState(1);
    QCOMPARE(win->loadState(), 1);
    QVERIFY(win->pictureLabel()->isHidden());
    QVERIFY(win->loadingGif()->isVisible());
    QCOMPARE(win->loadingGif()->movie()->state(), QMovie::Running);
    QCOMPARE(win->loadingGif()->size(), QSize(16, 16));
    QCOMPARE(win->tipLabel()->text(), QStringLiteral("0%"));
    QVERIFY(win->tipLabel()->isVisible());
    win->setProgress(45);
    QCOMPARE(win->tipLabel()->text(), QStringLiteral("45%"));
    // The state in force: "0%" is not written over the percentage.
    win->setLoadState(1);
    QCOMPARE(win->tipLabel()->text(), QStringLiteral("45%"));

    win->setLoadState(2);
    QCOMPARE(win->tipLabel()->text(), QStringLiteral("图片加载失败"));
    QVERIFY(win->tipLabel()->isVisible());
    QVERIFY(win->loadingGif()->isHidden());
    QCOMPARE(win->loadingGif()->movie()->state(), QMovie::NotRunning);
    QVERIFY(win->pictureLabel()->isHidden());

    win->setLoadState(0);
    QVERIFY(win->pictureLabel()->isVisible());
    QVERIFY(win->tipLabel()->isHidden());
    QVERIFY(win->loadingGif()->isHidden());
}

void TestPhotoViewWin::saveCopy() {
    const QString path = writePicture("0f8a-11e6-b2c4.jpg", quarters(300, 200));
    auto win = viewer(path);
    QVERIFY(win);
    QStringList asked;
    QString answer;
    SessionWinDialogs::setSaveAnswer(
        [&](const QString& caption, const QString& suggested, const QString& filter) {
            asked << caption << suggested << filter;
            return answer;
        });
    // Cancelled: nothing happens.
    QTest::mouseClick(win->saveButton(), Qt::LeftButton);
    QCOMPARE(asked, (QStringList{QStringLiteral("另存为"), QStringLiteral("0f8a11e6b2c4.jpg"),
                                 QStringLiteral("Images (*.png *.bmp *.jpg *.tif *.GIF )")}));
    QVERIFY(m_fixture.boxes.isEmpty());

    // A turned picture is saved as the file is: the bytes are copied.
    QTest::mouseClick(win->rotateButton(), Qt::LeftButton);
    answer = m_dir.filePath("copy.jpg");
    QFile old(answer);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.close();
    QTest::mouseClick(win->saveButton(), Qt::LeftButton);
    QFile source(path), copy(answer);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), source.readAll());
    QVERIFY(m_fixture.boxes.isEmpty());
}

void TestPhotoViewWin::failedSaveShowsTheBox() {
    auto win = viewer(writePicture("kept.png", quarters(300, 200)));
    QVERIFY(win);
    SessionWinDialogs::setSaveAnswer([&](const QString&, const QString&, const QString&) {
        return m_dir.filePath("no-such-folder/kept.png");
    });
    QTest::mouseClick(win->saveButton(), Qt::LeftButton);
    QCOMPARE(m_fixture.boxes.size(), 1);
    QCOMPARE(m_fixture.boxes[0].title, QStringLiteral("提示"));
    QCOMPARE(m_fixture.boxes[0].text, QStringLiteral("图片保存失败"));
    QCOMPARE(m_fixture.boxes[0].parent, static_cast<QWidget*>(win.get()));
    QVERIFY(m_fixture.boxes[0].showOk);
    QVERIFY(!m_fixture.boxes[0].showCancel);
    QVERIFY(!QFileInfo::exists(m_dir.filePath("no-such-folder")));
    // The shown picture is unaffected.
    QVERIFY(win->pictureLabel()->isVisible());
    QCOMPARE(win->pictureLabel()->size(), QSize(300, 200));
}

void TestPhotoViewWin::maximizeToggle() {
    auto win = viewer(writePicture("max.png", quarters(300, 200)));
    QVERIFY(win);
    QTest::mouseClick(win->fullscreenButton(), Qt::LeftButton);
    QTRY_VERIFY(win->isMaximized());
    QTRY_VERIFY(win->width() > 602);
    QCOMPARE(win->viewSize(), QSize(win->width(), win->height() - 70));
    QCOMPARE(win->pictureLabel()->size(), QSize(300, 200));
    QCOMPARE(win->pictureLabel()->pos(),
             QPoint((win->width() - 300) / 2, (win->height() - 70 - 200) / 2));
    QTest::mouseClick(win->fullscreenButton(), Qt::LeftButton);
    QTRY_VERIFY(!win->isMaximized());
    // Restored: fitted again.
    QTRY_COMPARE(win->viewSize(), QSize(600, 430));
    QTRY_COMPARE(win->size(), QSize(602, 502));
}

// A burst of resizes, as a drag of the window's edge makes, fits the picture
// again once, from the copy held when it has the pixels: no decode of the
// whole file is queued per step ahead of the chat's thumbnails. Restored
// from maximized, the view is the screen's and the copy held was fitted to
// 600 x 430: one decode at the view's size.
void TestPhotoViewWin::resizesDecodeOnce_data() {
    QTest::addColumn<bool>("restored");
    QTest::addColumn<int>("decodes");
    QTest::newRow("fitted copy has the pixels") << false << 0;
    QTest::newRow("view grown while maximized") << true << 1;
}

void TestPhotoViewWin::resizesDecodeOnce() {
    QFETCH(bool, restored);
    QFETCH(int, decodes);
    const QString path = writePicture("resized.png", quarters(3000, 1500));
    auto win = viewer(restored ? writePicture("first.png", quarters(300, 200)) : path);
    QVERIFY(win);
    if (restored) {
        QVERIFY(showAndWait(*win, path));
        QCOMPARE(win->pictureLabel()->size(), QSize(600, 300));
    }
    // The copy for zooming came too: nothing of this picture is on its way.
    QVERIFY(waitForPictureLoads(30000));
    QVERIFY(!win->fullPicture().isNull());
    const QSize fitted = win->size();
    const QRect label = win->pictureLabel()->geometry();
    if (restored) {
        QTest::mouseClick(win->fullscreenButton(), Qt::LeftButton);
        QTRY_VERIFY(win->isMaximized());
        QTRY_VERIFY(win->width() > fitted.width());
    }

    {
        QMutexLocker hold(&g_decodedLock);
        g_decoded.clear();
    }
    setPictureDecodedHookForTests(noteDecode);
    QSignalSpy loaded(win.get(), &CPhotoViewWin::pictureLoaded);
    if (restored) {
        QTest::mouseClick(win->fullscreenButton(), Qt::LeftButton);
    }
    win->setMinimumSize(0, 0);
    win->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    for (int step = 0; step < 20; ++step) {
        win->resize(640 + 10 * step, 520 + 5 * step);
    }
    const bool came = loaded.wait(30000);
    const bool settled = waitForPictureLoads(30000);
    setPictureDecodedHookForTests(nullptr);
    QVERIFY(came);
    QVERIFY(settled);
    QCOMPARE(decodesOf(path), decodes);
    QVERIFY(loaded.last().at(0).toBool());
    QVERIFY(!win->isMaximized());
    if (restored) {
        // Fitted into the screen's view: larger than the copy held before.
        QVERIFY2(win->pictureLabel()->width() > label.width(),
                 qPrintable(QString::number(win->pictureLabel()->width())));
        QCOMPARE(win->viewSize(), QSize(win->width() - 2, win->height() - 72));
    } else {
        QTRY_COMPARE(win->size(), fitted);
        QCOMPARE(win->pictureLabel()->geometry(), label);
    }
    QCOMPARE(win->minimumSize(), win->size());
    QCOMPARE(win->maximumSize(), win->size());
    QVERIFY(win->pictureLabel()->isVisible());
}

QTEST_MAIN(TestPhotoViewWin)
#include "tst_photoviewwin.moc"
