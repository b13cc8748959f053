// Forty animated GIF rows in an open chat, each at a row's limits (a
// 512 × 256 screen shown at 255 × 127, 510 frames: 63 MB of frames a row).
// Opened at the end, scrolled to the top and back to the end, the frames the
// rows hold never pass the budget of kept pictures, and the budget's count is
// what they hold; rows off the screen hold none; the process's peak memory
// grows by no more than the budget and what the loader's two decodes hold;
// and the rows in sight still play.
#include <QCoreApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "Orvel/core/KeptPictures.h"
#include "Orvel/core/PictureLoader.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionView.h"
#include "fixtures/HugePictures.h"
#include "fixtures/PeakMemory.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/Sanitized.h"

namespace {

constexpr int kRows = 40;
constexpr int kFrames = 510;
const QSize kScreen(512, 256);
// Beside the budget: the loader's two workers each decoding an animation
// (at most 64 MB of frames and two screens), one decoded animation on its
// way to its row, the pages the allocator keeps of frames freed on another
// thread than the one that decoded them, and the rows' widgets. Without the
// budget the rows hold 600 MB of frames when opened and 1.1 GB after the
// scroll, and the peak grows by 1.5 GB.
constexpr qint64 kBesideBudgetBytes = 320LL * 1024 * 1024;

QByteArray rowLimitGif() {
    QByteArray gif = gifHeader(kScreen);
    for (int i = 0; i < kFrames; ++i) {
        gif += gifImage(QRect(i % kScreen.width(), (i * 7) % kScreen.height(), 1, 1), 2);
    }
    return gif + ';';
}

struct Held {
    qint64 bytes = 0;
    int playing = 0;
    int offScreenHolding = 0;
};

// What the rows' animations hold in frames, counted from the frames.
Held heldByRows(const QList<CSessionImageItem*>& rows) {
    Held held;
    for (CSessionImageItem* row : rows) {
        if (!row->isBuilt()) {
            continue;
        }
        const CGifControl* animation = row->pictureAnimation();
        if (animation->frameCount() < 2) {
            continue;
        }
        held.bytes += qint64(animation->frameCount()) * animation->currentImage().sizeInBytes();
        held.playing += animation->isPlayingFrames() ? 1 : 0;
        held.offScreenHolding += animation->isVisible() ? 0 : 1;
    }
    return held;
}

// Until every picture asked for came and no row asks again.
bool settle() {
    for (int round = 0; round < 20; ++round) {
        if (!waitForPictureLoads(120000)) {
            return false;
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (pendingPictureLoads() == 0) {
            return true;
        }
    }
    return false;
}

qint64 mb(qint64 bytes) {
    return bytes / (1024 * 1024);
}

}  // namespace

class TestSessionGifBudget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void gifRowsStayWithinTheBudget();

private:
    CSkinManager* m_skin = nullptr;
};

void TestSessionGifBudget::initTestCase() {
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
}

void TestSessionGifBudget::cleanupTestCase() {
    delete m_skin;
}

void TestSessionGifBudget::gifRowsStayWithinTheBudget() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("limit.gif"));
    QVERIFY(writePictureFile(path, rowLimitGif()));
    CKeptPictures& budget = CKeptPictures::instance();

    CSessionView view;
    view.resize(600, 600);
    QList<CSessionImageItem*> rows;
    for (int i = 0; i < kRows; ++i) {
        auto* row = new CSessionImageItem(i % 2);
        row->setId(QStringLiteral("gif%1").arg(i));
        row->setImage(path);
        QCOMPARE(row->displaySize(), QSize(255, 127));
        view.addSessionItem(row, true);
        rows.append(row);
    }
    resetPeakMemory();
    const qint64 startKb = peakMemoryKb();
    QVERIFY(startKb > 0);
    budget.resetPeak();

    const auto check = [&](const char* step) {
        const Held held = heldByRows(rows);
        qInfo("%s: rows hold %lld MB of frames (%d playing), kept %lld MB; "
              "resident +%lld MB, peak +%lld MB",
              step, mb(held.bytes), held.playing, mb(budget.keptBytes()),
              (residentMemoryKb() - startKb) / 1024, (peakMemoryKb() - startKb) / 1024);
        QVERIFY2(held.bytes <= budget.budgetBytes(), step);
        QVERIFY2(held.bytes <= budget.keptBytes(), step);
        QVERIFY2(budget.keptBytes() <= budget.budgetBytes(), step);
        QVERIFY2(held.offScreenHolding == 0, step);
        QVERIFY2(held.playing > 0, step);
    };

    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.forceToEnd();
    QTRY_VERIFY(rows.last()->isBuilt());
    QVERIFY(settle());
    check("opened");
    if (QTest::currentTestFailed()) {
        return;
    }

    // To the top, a screen at a time as the wheel goes, each screen's
    // pictures come; then back to the end the same way.
    QScrollBar* bar = view.verticalScrollBar();
    const int screen = view.viewport()->height();
    while (bar->value() > 0) {
        bar->setValue(qMax(0, bar->value() - screen));
        QVERIFY(settle());
    }
    check("at the top");
    if (QTest::currentTestFailed()) {
        return;
    }
    while (bar->value() < bar->maximum()) {
        bar->setValue(qMin(bar->maximum(), bar->value() + screen));
        QVERIFY(settle());
    }
    check("back at the end");

    QVERIFY2(budget.peakBytes() <= budget.budgetBytes(),
             qPrintable(QString::number(mb(budget.peakBytes()))));
    // The sanitizer's quarantine keeps what was freed: its peak says nothing.
    const qint64 grownBytes = (peakMemoryKb() - startKb) * 1024;
    if (!kSanitized) {
        QVERIFY2(grownBytes <= budget.budgetBytes() + kBesideBudgetBytes,
                 qPrintable(QStringLiteral("peak +%1 MB").arg(mb(grownBytes))));
    }
}

QTEST_MAIN(TestSessionGifBudget)
#include "tst_sessiongifbudget.moc"
