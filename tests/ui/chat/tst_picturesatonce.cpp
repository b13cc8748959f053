// Every kind of kept picture at once: an open chat of forty animated rows at
// a row's limits, 600 heads shown, and the viewer zoomed in on a 6,000²
// picture, then the chat scrolled to the top and back. Once everything
// settled, what the process holds beyond what the budget of kept pictures
// counts is no more than after the same steps with small pictures, but for
// what the windows show at their own sizes: what it holds follows what is
// counted. And once the windows are closed and their pictures let go, it
// holds what it held after the small pictures. Measured as the running
// program holds it: nothing here hands the allocator's free pages back.
// A head once held a copy of its picture at the size it was decoded at,
// counted nowhere once the held heads let theirs go: 600 of them held 56 MB
// more than was counted; and the allocator kept the pages freed frames
// left, 15 MB once all was closed, up to 50 MB in the program.
#include <QApplication>
#include <QBuffer>
#include <QGridLayout>
#include <QImageWriter>
#include <QMap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

#include "Orvel/business/HeldHeads.h"
#include "Orvel/core/pictures/FreedPages.h"
#include "Orvel/core/pictures/KeptPictures.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/core/UnicodeString.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/capture/PhotoViewWin.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionView.h"
#include "fixtures/HugePictures.h"
#include "fixtures/PeakMemory.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/Sanitized.h"
#include "ui/SettledPictureLoads.h"

namespace {

constexpr int kRows = 40;
constexpr int kHeads = 600;
constexpr int kHeadSide = 40;
const QRect kScreen(0, 0, 1280, 800);
// What the windows show beside what is counted, larger with larger pictures:
// the rows' stills and the viewer's picture at their sizes, and the heads'
// own pictures at head size (14 to 20 MB here), with what the allocator
// keeps between its pages. With a copy of each head at the size it was
// decoded at, 45 MB; with the pages freed frames leave kept, 30 MB.
constexpr qint64 kShownBytes = 26LL * 1024 * 1024;
// What closed windows may leave beside what the small pictures left.
constexpr qint64 kLeftBytes = 6LL * 1024 * 1024;

qint64 mb(qint64 bytes) {
    return bytes / (1024 * 1024);
}

// The pictures of one run: the rows' animation, the heads' files, the
// viewer's picture.
struct Pictures {
    QString animation;
    QStringList heads;
    QString viewed;
};

QByteArray rowGif(const QSize& screen, int frames) {
    QByteArray gif = gifHeader(screen);
    for (int i = 0; i < frames; ++i) {
        gif += gifImage(QRect(i % screen.width(), (i * 7) % screen.height(), 1, 1), 2);
    }
    return gif + ';';
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// A picture of its own for each head, as small or as large as asked.
QByteArray headPicture(int side, int seed) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(seed * 7 % 360, 160, 200));
    for (int y = 0; y < side; y += 3) {
        for (int x = (y + seed) % 5; x < side; x += 5) {
            image.setPixel(x, y, qRgba(x * 3 + seed, y * 5, seed % 200, 255));
        }
    }
    return encoded(image, "png");
}

Pictures makePictures(const QString& folder, bool large) {
    Pictures pictures;
    pictures.animation = folder + QStringLiteral("/row.gif");
    // A row's limits: a 512 × 256 screen shown at 255 × 127, 510 frames.
    writePictureFile(pictures.animation,
                     large ? rowGif(QSize(512, 256), 510) : rowGif(QSize(64, 32), 4));
    for (int i = 0; i < kHeads; ++i) {
        const QString path = folder + QStringLiteral("/head%1.png").arg(i);
        writePictureFile(path, headPicture(large ? 300 : 12, i));
        pictures.heads.append(path);
    }
    pictures.viewed = folder + QStringLiteral("/viewed.png");
    writePictureFile(pictures.viewed,
                     large ? handMadePng(QSize(6000, 6000)) : handMadePng(QSize(300, 300)));
    return pictures;
}

void wheel(QWidget* widget, int delta, const QPoint& at) {
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// What the process holds beside what is counted, as it is.
qint64 uncountedBytes(const char* step) {
    const qint64 resident = residentMemoryKb() * 1024;
    const qint64 kept = CKeptPictures::instance().keptBytes();
    qInfo("%s: resident %lld MB, kept %lld MB, %lld MB beside", step, mb(resident), mb(kept),
          mb(resident - kept));
    return resident - kept;
}

}  // namespace

class TestPicturesAtOnce : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void settlesWithinTheKeptBudget();

private:
    // What the process holds beside what is counted once the steps settled
    // with these pictures, everything still open; -1 when a step failed.
    qint64 settledAfterSteps(const Pictures& pictures, const char* name);
    // What it holds beside what is counted once those windows are closed
    // and their loads done; -1 when they did not settle.
    qint64 afterClosing(const char* name);

    std::unique_ptr<CUIObserverManager> m_bus;
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    QMap<QString, QString> m_headFiles;
};

void TestPicturesAtOnce::initTestCase() {
    m_bus = std::make_unique<CUIObserverManager>();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource([this](const QString& id, int, CPhoto* photo) {
        const QString path = m_headFiles.value(id);
        photo->path = toUnicode(path);
        photo->image = CHeldHeads::instance().find(path);
    });
    CPhotoViewWin::setAvailableAreaForTests(kScreen);
}

void TestPicturesAtOnce::cleanupTestCase() {
    m_heads.reset();
    m_skin.reset();
    m_bus.reset();
}

qint64 TestPicturesAtOnce::settledAfterSteps(const Pictures& pictures, const char* name) {
    // The heads, decoded and held as the core's head worker does.
    QThread* worker = QThread::create([&pictures] {
        for (const QString& path : pictures.heads) {
            const CDecodedPicture head =
                decodePicture(CPictureRequest{path, QSize(140, 140), PictureFit::Cover, false});
            CHeldHeads::instance().keep(path, head.image);
        }
    });
    worker->start();
    const bool decoded = worker->wait(300000);
    delete worker;
    if (!decoded) {
        return -1;
    }
    m_headFiles.clear();
    QWidget heads;
    auto* grid = new QGridLayout(&heads);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < pictures.heads.size(); ++i) {
        const QString id = QStringLiteral("u%1").arg(i);
        m_headFiles.insert(id, pictures.heads[i]);
        auto* head = new CHeadWidget(&heads);
        grid->addWidget(head, i / 30, i % 30);
        head->setHeadSize(kHeadSide, kHeadSide);
        m_heads->setHead(head, id, 0);
    }
    heads.show();
    if (!QTest::qWaitForWindowExposed(&heads)) {
        return -1;
    }

    CSessionView view;
    view.resize(600, 600);
    for (int i = 0; i < kRows; ++i) {
        auto* row = new CSessionImageItem(i % 2);
        row->setId(QStringLiteral("gif%1").arg(i));
        row->setImage(pictures.animation);
        view.addSessionItem(row, true);
    }
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        return -1;
    }
    view.forceToEnd();
    if (!settlePictureLoads()) {
        return -1;
    }

    CPhotoViewWin viewer;
    viewer.show();
    if (!QTest::qWaitForWindowExposed(&viewer)) {
        return -1;
    }
    QSignalSpy loaded(&viewer, &CPhotoViewWin::pictureLoaded);
    if (!viewer.showPicture(pictures.viewed) || !(loaded.count() > 0 || loaded.wait(120000)) ||
        !loaded.last().at(0).toBool() || !settlePictureLoads()) {
        qWarning("%s: the viewer showed no picture", name);
        return -1;
    }
    for (int step = 0; step < 6; ++step) {
        wheel(&viewer, 120, QPoint(300, 200));
    }

    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(0);
    if (!settlePictureLoads()) {
        return -1;
    }
    bar->setValue(bar->maximum());
    if (!settlePictureLoads()) {
        return -1;
    }
    return uncountedBytes(name);
}

qint64 TestPicturesAtOnce::afterClosing(const char* name) {
    // The rows' widgets go on the next turn, and with them their pictures.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!settlePictureLoads()) {
        return -1;
    }
    QCoreApplication::processEvents();
    return uncountedBytes(name);
}

void TestPicturesAtOnce::settlesWithinTheKeptBudget() {
    // The sanitizer's quarantine keeps what was freed: its memory says
    // nothing of what the process would hold.
    if (kSanitized) {
        QSKIP("resident memory is not judged under the address sanitizer");
    }
    QTemporaryDir smallDir;
    QTemporaryDir largeDir;
    QVERIFY(smallDir.isValid() && largeDir.isValid());
    const Pictures small = makePictures(smallDir.path(), false);
    const Pictures large = makePictures(largeDir.path(), true);

    const qint64 base = settledAfterSteps(small, "small pictures");
    QVERIFY(base > 0);
    const qint64 baseLeft = afterClosing("small pictures closed");
    QVERIFY(baseLeft > 0);
    const int handBacks = CFreedPages::handBacks();
    const qint64 settled = settledAfterSteps(large, "large pictures");
    QVERIFY(settled > 0);
    const qint64 left = afterClosing("large pictures closed");
    QVERIFY(left > 0);
    qInfo("free pages handed back %d times", CFreedPages::handBacks() - handBacks);
    QVERIFY2(settled - base <= kShownBytes,
             qPrintable(QStringLiteral("%1 MB beside what is counted, over the small pictures' "
                                       "%2 MB")
                            .arg(mb(settled - base))
                            .arg(mb(base))));
    QVERIFY2(left - baseLeft <= kLeftBytes,
             qPrintable(QStringLiteral("%1 MB left once closed, over the small pictures' %2 MB")
                            .arg(mb(left - baseLeft))
                            .arg(mb(baseLeft))));
}

QTEST_MAIN(TestPicturesAtOnce)
#include "tst_picturesatonce.moc"
