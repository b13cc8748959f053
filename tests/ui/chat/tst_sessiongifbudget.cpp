// Sixteen animated GIF rows in an open chat, each at a row's limits (a
// 512 × 256 screen shown at 255 × 127, 510 frames: 63 MB of frames a row).
// Opened at the end, scrolled to the top and back to the end, the frames the
// rows hold never pass the budget of kept pictures, and the budget's count is
// what they hold; rows off the screen hold none; the process's peak memory
// grows by no more than the budget and what the loader's two decodes hold;
// what it holds after the scroll is within the budget over a chat of text
// rows scrolled the same way; and the rows in sight still play. Animations
// decoded while the window's thread is busy count while their answers wait
// for it: what they hold stays within the budget.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "Orvel/core/pictures/KeptPictures.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "UI/Core/GifControl.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionTextItem.h"
#include "UI/chat/SessionView.h"
#include "fixtures/HugePictures.h"
#include "fixtures/PeakMemory.h"
#include "fixtures/PictureFiles.h"
#include "fixtures/Sanitized.h"
#include "ui/SettledPictureLoads.h"

namespace {

constexpr int kRows = 16;
constexpr int kFrames = 510;
const QSize kScreen(512, 256);
// Beside the budget: the loader's two workers each decoding an animation
// (at most 64 MB of frames and two screens), what the allocator keeps of
// their work, and the rows' widgets. Without the budget the rows hold 564 MB
// of frames, opened and after the scroll, and the peak grows by 818 MB. The
// sixteen rows are four screens and four budgets of frames: more rows only
// decode the same frames again on the way.
constexpr qint64 kBesideBudgetBytes = 320LL * 1024 * 1024;
// What the process may hold beside the kept frames once the pictures have
// come: the rows' stills and what the decodes left in the allocator's heaps.
// Frames let go on the window's thread once stayed in the decoding workers'
// heaps: after the scroll the process held 450 MB over the chat of text.
constexpr qint64 kBesideKeptBytes = 48LL * 1024 * 1024;
// Animations decoded while the window's thread does not run: 760 MB of
// frames, were they all kept.
constexpr int kHeldAnswers = 12;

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

qint64 mb(qint64 bytes) {
    return bytes / (1024 * 1024);
}

// To the top, a screen at a time as the wheel goes, each screen's pictures
// come, then back to the end the same way; after each way, check.
bool scrollTopAndBack(CSessionView& view, const std::function<void(const char*)>& check) {
    QScrollBar* bar = view.verticalScrollBar();
    const int screen = view.viewport()->height();
    while (bar->value() > 0) {
        bar->setValue(qMax(0, bar->value() - screen));
        if (!settlePictureLoads()) {
            return false;
        }
    }
    check("at the top");
    if (QTest::currentTestFailed()) {
        return true;
    }
    while (bar->value() < bar->maximum()) {
        bar->setValue(qMin(bar->maximum(), bar->value() + screen));
        if (!settlePictureLoads()) {
            return false;
        }
    }
    check("back at the end");
    return true;
}

// What the process holds after a chat of as many text rows as the animated
// one was opened at its end and scrolled the same way.
qint64 textChatResidentBytes() {
    CSessionView view;
    view.resize(600, 600);
    for (int i = 0; i < kRows; ++i) {
        auto* row = new CSessionTextItem(i % 2);
        row->setId(QStringLiteral("text%1").arg(i));
        row->setHtml(QStringLiteral("row %1<br>%2").arg(i).arg(QString(40, QLatin1Char('x'))));
        view.addSessionItem(row, true);
    }
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        return -1;
    }
    view.forceToEnd();
    if (!settlePictureLoads() || !scrollTopAndBack(view, [](const char*) {})) {
        return -1;
    }
    return residentMemoryKb() * 1024;
}

// Decodes handed over to their answers' way, counted by the loader's hook.
QSemaphore g_decoded;
void countDecoded(const QString&) {
    g_decoded.release();
}

}  // namespace

class TestSessionGifBudget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void gifRowsStayWithinTheBudget();
    void answersHeldByABusyWindowCount();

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
    const qint64 textChatBytes = textChatResidentBytes();
    QVERIFY(textChatBytes > 0);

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
        qInfo(
            "%s: rows hold %lld MB of frames (%d playing), kept %lld MB; "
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
    QVERIFY(settlePictureLoads());
    check("opened");
    if (QTest::currentTestFailed()) {
        return;
    }

    QVERIFY(scrollTopAndBack(view, check));
    if (QTest::currentTestFailed()) {
        return;
    }

    QVERIFY2(budget.peakBytes() <= budget.budgetBytes(),
             qPrintable(QString::number(mb(budget.peakBytes()))));
    const qint64 grownBytes = (peakMemoryKb() - startKb) * 1024;
    const qint64 overTextBytes = residentMemoryKb() * 1024 - textChatBytes;
    qInfo("resident %lld MB over the chat of text", mb(overTextBytes));
    // The sanitizer's quarantine keeps what was freed: its memory says
    // nothing of what the process would hold.
    if (kSanitized) {
        qInfo("resident and peak memory not judged under the address sanitizer");
        return;
    }
    QVERIFY2(grownBytes <= budget.budgetBytes() + kBesideBudgetBytes,
             qPrintable(QStringLiteral("peak +%1 MB").arg(mb(grownBytes))));
    QVERIFY2(
        overTextBytes <= budget.budgetBytes() + kBesideKeptBytes,
        qPrintable(QStringLiteral("resident +%1 MB over the chat of text").arg(mb(overTextBytes))));
}

void TestSessionGifBudget::answersHeldByABusyWindowCount() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("limit.gif"));
    QVERIFY(writePictureFile(path, rowLimitGif()));
    CKeptPictures& budget = CKeptPictures::instance();
    QVERIFY(settlePictureLoads());
    const qint64 keptBefore = budget.keptBytes();
    const qint64 residentBefore = residentMemoryKb() * 1024;

    struct Answer {
        qint64 frameBytes = 0;
        bool shown = false;
        bool framesLeftOut = false;
    };
    QVector<Answer> answers;
    QObject window;
    g_decoded.acquire(g_decoded.available());
    setPictureDecodedHookForTests(countDecoded);
    for (int i = 0; i < kHeldAnswers; ++i) {
        loadPictureAsync(CPictureRequest{path, QSize(255, 127), PictureFit::Inside, true}, &window,
                         [&answers](const CDecodedPicture& picture) {
                             Answer answer;
                             for (const QImage& frame : picture.frames) {
                                 answer.frameBytes += frame.sizeInBytes();
                             }
                             answer.shown = !picture.isNull();
                             answer.framesLeftOut = picture.framesLeftOut;
                             answers.append(answer);
                         });
    }
    // The window's thread runs no event meanwhile: every answer waits.
    const bool decoded = g_decoded.tryAcquire(kHeldAnswers, 300000);
    setPictureDecodedHookForTests(nullptr);
    QVERIFY(decoded);
    const qint64 countedWhileHeld = budget.keptBytes() - keptBefore;
    const qint64 residentWhileHeld = residentMemoryKb() * 1024 - residentBefore;
    qInfo("%d answers held: counted %lld MB, resident +%lld MB", kHeldAnswers, mb(countedWhileHeld),
          mb(residentWhileHeld));

    QVERIFY(waitForPictureLoads(120000));
    QCOMPARE(answers.size(), kHeldAnswers);
    qint64 handedBytes = 0;
    int animated = 0;
    for (const Answer& answer : answers) {
        QVERIFY(answer.shown);
        // An answer is its frames or, left out for want of room, its still.
        QVERIFY(answer.frameBytes > 0 || answer.framesLeftOut);
        handedBytes += answer.frameBytes;
        animated += answer.frameBytes > 0 ? 1 : 0;
    }
    qInfo("%d came with their frames, %lld MB", animated, mb(handedBytes));
    QVERIFY(animated > 0);
    QVERIFY2(handedBytes <= budget.budgetBytes(), qPrintable(QString::number(mb(handedBytes))));
    // What waited was counted, and what was counted waited.
    QCOMPARE(countedWhileHeld, handedBytes);
    QCOMPARE(budget.keptBytes(), keptBefore);
    if (kSanitized) {
        qInfo("resident memory not judged under the address sanitizer");
        return;
    }
    QVERIFY2(residentWhileHeld <= budget.budgetBytes() + kBesideKeptBytes,
             qPrintable(QStringLiteral("resident +%1 MB").arg(mb(residentWhileHeld))));
}

QTEST_MAIN(TestSessionGifBudget)
#include "tst_sessiongifbudget.moc"
