// The selection surface offscreen: which handle a point hits, the drag modes
// with their flips and clamps, presses far outside ignored without a signal,
// circle mode, right presses, a click without a drag followed by a new
// selection, and what it shows: the dimmed picture, the selection in its own
// colours with frame and handles, the magnifier and the size box.
#include <QTest>

#include <QPainter>
#include <QSignalSpy>

#include "CaptureTestKit.h"
#include "UI/capture/GrabLabel.h"

using namespace capturekit;

// Drives a CGrabLabel through simulated presses, moves and releases, then checks what it reports
// (drag mode, selection rectangle, signal counts, cursor) and the pixels it renders. Most cases
// build a fresh label and call setPixmapAndSelection before any event, because that sets the
// picture, the selection and the starting mode. The drag mode is the thread through the tests:
// positive while a drag runs, its negative after the release, and 0 when there is no selection or
// after a right press. Pixel checks compare a snapshot of the label's pixmap with the plain fill
// colour, its dimmed grey or the frame blue. The expected rectangles follow QRect's inclusive
// corners, so 100 to 200 is 101 pixels wide.
Q_DECLARE_METATYPE(QMouseEvent*)

namespace {

// Three different channels, so the undimmed fill can never pass for a grey. Its dimmed value is
// 64.
const QColor kFill(0x33, 0x66, 0x99);
// Compared exactly with QImage::pixel, which returns the alpha byte as well, so the leading ff has
// to stay.
const QRgb kFrameBlue = 0xff0a7cca;

// The 400 x 300 default is built into the expected values of the clamp and magnifier rows (399 and
// 299 are the last column and row), so changing it means recomputing them.
QPixmap uniformPicture(int w = 400, int h = 300, QColor colour = kFill) {
    QPixmap picture(w, h);
    picture.fill(colour);
    return picture;
}

// The dimmed grey of a colour: its grey level (11 R + 16 G + 5 B) / 32 at 70 %.
int dimmedGrey(const QColor& c) {
    // The sum is divided as integers and the product is cut, not rounded. For kFill: 561 + 1632 +
    // 765 = 2958, / 32 = 92, * 0.7 = 64.4, so 64. Pure red gives 87 and then 60, pure green 127
    // and then 88.
    return int(float((11 * c.red() + 16 * c.green() + 5 * c.blue()) / 32) * 0.7f);
}

// A snapshot of what the label shows at this moment. Take a new one after each event, since an
// image fetched earlier does not follow later redraws.
QImage shown(const CGrabLabel& label) {
    return label.pixmap(Qt::ReturnByValue).toImage();
}

// Allows the grey level to be off by one for rounding, but requires three equal channels. The
// undimmed kFill (51, 102, 153) therefore fails, which lets the tests also use the negated result
// as proof that a spot is not dimmed.
bool isDimmed(const QImage& image, QPoint at, const QColor& original) {
    const int grey = dimmedGrey(original);
    const QColor c = image.pixelColor(at);
    return qAbs(c.red() - grey) <= 1 && c.red() == c.green() && c.green() == c.blue();
}

}  // namespace

// Each slot builds its own label, so the order of the tests does not matter. Slots ending in _data
// fill the table that Qt Test feeds row by row to the slot of the same name without the suffix.
class TestGrabLabel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots. QSignalSpy stores signal arguments by their
    // metatype, so the event pointer type has to be registered before a spy is created. The tests
    // read just the number of recorded signals and never follow a recorded pointer.
    void initTestCase() { qRegisterMetaType<QMouseEvent*>(); }
    void hitTestHandle_data();
    void hitTestHandle();
    void dragModes_data();
    void dragModes();
    void circleMode_data();
    void circleMode();
    void clickWithoutDragThenNewSelection();
    void rightPress();
    void rightPressWhenNotMovableClosesParent();
    void hoverCursors_data();
    void hoverCursors();
    void moveNeedsMovable();
    void dimmedPictureFrameAndHandles();
    void magnifierPlacement_data();
    void magnifierPlacement();
    void magnifierOnlyWhileCreatingOrResizing();
    void magnifierTexts_data();
    void magnifierTexts();
    void sizeBox_data();
    void sizeBox();
    void cutOuts();
    void updatePixmapKeepsSelectionAndDimmedCopy();
};

// The expected number names the handle that was hit, 0 meaning none. A point hits when its
// distance to the handle, cut to a whole number, is below 5.
void TestGrabLabel::hitTestHandle_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("handle");
    const QRect r(QPoint(100, 100), QPoint(200, 160));  // middles at x 150, y 130
    // Corners are 1 to 4 and edge middles 5 to 8. In the drag tests, gripping a corner gives mode
    // 1, the top or bottom middle mode 2, and the left or right middle mode 3.
    QTest::newRow("top left") << QPoint(100, 100) << r << 1;
    QTest::newRow("top right") << QPoint(200, 100) << r << 2;
    QTest::newRow("bottom left") << QPoint(100, 160) << r << 3;
    QTest::newRow("bottom right") << QPoint(200, 160) << r << 4;
    QTest::newRow("top middle") << QPoint(150, 100) << r << 5;
    QTest::newRow("bottom middle") << QPoint(150, 160) << r << 6;
    QTest::newRow("left middle") << QPoint(100, 130) << r << 7;
    QTest::newRow("right middle") << QPoint(200, 130) << r << 8;
    // The distance is truncated: 4.24 hits, exactly 5 does not.
    QTest::newRow("distance 4.24") << QPoint(103, 103) << r << 1;
    // 4 across and 3 down give exactly 5, the first distance that misses.
    QTest::newRow("distance 5") << QPoint(104, 103) << r << 0;
    QTest::newRow("distance 5 vertical") << QPoint(150, 95) << r << 0;
    QTest::newRow("inside") << QPoint(150, 130) << r << 0;
    QTest::newRow("on the border between handles") << QPoint(120, 100) << r << 0;
    // Overlapping handles of a tiny rectangle: the right middle is tried first.
    QTest::newRow("first in order wins") << QPoint(0, 0) << QRect(QPoint(0, 0), QPoint(4, 4)) << 8;
    // With inclusive corners, a right edge of 99 against a left edge of 100 means width 0. An
    // empty rectangle has no handles, even for a point exactly on its corner.
    QTest::newRow("empty width") << QPoint(100, 100) << QRect(QPoint(100, 100), QPoint(99, 160))
                                 << 0;
    QTest::newRow("empty height") << QPoint(100, 100) << QRect(QPoint(100, 100), QPoint(200, 99))
                                  << 0;
    // All eight handles fall on (50, 50) here, and the point is 2 px away. The rectangle is not
    // empty, so it still hits, and the right middle wins as the first one tried.
    QTest::newRow("one pixel") << QPoint(52, 50) << QRect(QPoint(50, 50), QPoint(50, 50)) << 8;
}

void TestGrabLabel::hitTestHandle() {
    QFETCH(QPoint, point);
    QFETCH(QRect, rect);
    QFETCH(int, handle);
    QCOMPARE(CGrabLabel::hitTestHandle(point.x(), point.y(), rect.left(), rect.top(), rect.right(),
                                       rect.bottom()),
             handle);
}

// Rectangle mode on a 400 x 300 picture with the selection (100, 100)-(200, 160).
void TestGrabLabel::dragModes_data() {
    // Each row gives the press, the moves in order, the mode during the drag, the final selection,
    // the number of press signals and the mode after the release.
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<int>("pressMode");
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("modeAfterRelease");
    auto r = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };
    // Two moves of 5 px and then 5 px add up to 10, so the offset must not be applied twice.
    QTest::newRow("move inside") << QPoint(150, 130) << QList<QPoint>{{155, 135}, {160, 140}} << 4
                                 << r(110, 110, 210, 170) << 1 << -4;
    // The point is 4 px above the top border but 20 px from the nearest handle, so the press grips
    // the selection as a whole instead of resizing it.
    QTest::newRow("near the border, off the handles, moves")
        << QPoint(120, 96) << QList<QPoint>{{130, 106}} << 4 << r(110, 110, 210, 170) << 1 << -4;
    QTest::newRow("top left corner")
        << QPoint(100, 100) << QList<QPoint>{{90, 80}} << 1 << r(90, 80, 200, 160) << 1 << -1;
    QTest::newRow("top right corner")
        << QPoint(200, 100) << QList<QPoint>{{250, 90}} << 1 << r(100, 90, 250, 160) << 1 << -1;
    QTest::newRow("bottom left corner")
        << QPoint(100, 160) << QList<QPoint>{{110, 200}} << 1 << r(110, 100, 200, 200) << 1 << -1;
    // The opposite corner (100, 100) stays fixed while the pointer passes it, and the result is
    // put back in order, so left stays below right and top below bottom.
    QTest::newRow("bottom right past top left flips")
        << QPoint(200, 160) << QList<QPoint>{{50, 40}} << 1 << r(50, 40, 100, 100) << 1 << -1;
    // An edge handle follows one axis: the pointer also goes 20 px to the right here, and that is
    // ignored.
    QTest::newRow("top edge") << QPoint(150, 100) << QList<QPoint>{{170, 90}} << 2
                              << r(100, 90, 200, 160) << 1 << -2;
    QTest::newRow("bottom edge past top flips")
        << QPoint(150, 160) << QList<QPoint>{{150, 60}} << 2 << r(100, 60, 200, 100) << 1 << -2;
    QTest::newRow("left edge") << QPoint(100, 130) << QList<QPoint>{{80, 250}} << 3
                               << r(80, 100, 200, 160) << 1 << -3;
    QTest::newRow("right edge past left flips")
        << QPoint(200, 130) << QList<QPoint>{{40, 130}} << 3 << r(40, 100, 100, 160) << 1 << -3;
    QTest::newRow("corner clamped at right and bottom")
        << QPoint(200, 160) << QList<QPoint>{{500, 400}} << 1 << r(100, 100, 399, 299) << 1 << -1;
    QTest::newRow("corner clamped at left and top")
        << QPoint(100, 100) << QList<QPoint>{{-20, -30}} << 1 << r(0, 0, 200, 160) << 1 << -1;
    QTest::newRow("edge clamped") << QPoint(150, 100) << QList<QPoint>{{150, -50}} << 2
                                  << r(100, 0, 200, 160) << 1 << -2;
    // The pointer goes 150 px left, but there are just 100 px of room. The selection stops at 0
    // and keeps its 101 px width instead of being cut.
    QTest::newRow("move stops at the left edge, size kept")
        << QPoint(150, 130) << QList<QPoint>{{0, 130}} << 4 << r(0, 100, 100, 160) << 1 << -4;
    // The last possible left edge is 399 - 100 = 299 and the last top edge 299 - 60 = 239.
    QTest::newRow("move stops at the right and bottom edges")
        << QPoint(150, 130) << QList<QPoint>{{400, 300}} << 4 << r(299, 239, 399, 299) << 1 << -4;
    // Shows that each step counts from the previous pointer position. After stopping at 0, moving
    // the pointer from 0 to 10 shifts the selection by 10. Counted from the press, the offset
    // would be 10 - 150 = -140 and the selection would still be stuck at 0.
    QTest::newRow("move back from the edge follows the pointer")
        << QPoint(150, 130) << QList<QPoint>{{0, 130}, {10, 130}} << 4 << r(10, 100, 110, 160) << 1
        << -4;
    // More than 5 px outside: nothing changes and nobody hears of the press.
    QTest::newRow("far outside ignored")
        << QPoint(94, 130) << QList<QPoint>{{60, 60}} << -4 << r(100, 100, 200, 160) << 0 << -4;
    QTest::newRow("far below ignored")
        << QPoint(150, 166) << QList<QPoint>{{150, 200}} << -4 << r(100, 100, 200, 160) << 0 << -4;
    // At exactly 5 px the bottom middle handle is already missed, yet the press still counts as on
    // the selection, so it moves it. One pixel further down is the ignored case above.
    QTest::newRow("5 px outside still grips")
        << QPoint(150, 165) << QList<QPoint>{{150, 175}} << 4 << r(100, 110, 200, 170) << 1 << -4;
}

// Runs one whole drag per row. The mode is checked while the button is down and again after the
// release, since its sign changes in between.
void TestGrabLabel::dragModes() {
    QFETCH(QPoint, pressAt);
    QFETCH(QList<QPoint>, moves);
    QFETCH(int, pressMode);
    QFETCH(QRect, selection);
    QFETCH(int, presses);
    QFETCH(int, modeAfterRelease);
    CGrabLabel label(nullptr);
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 100, 100, 200, 160);
    // Setting a non-empty selection leaves the label in -4, the same state as after a finished
    // move.
    QCOMPARE(label.dragMode(), -4);
    QCOMPARE(label.size(), QSize(400, 300));
    QSignalSpy pressed(&label, &CGrabLabel::grab_mousepress);
    QSignalSpy moved(&label, &CGrabLabel::grab_mousemove);
    QSignalSpy released(&label, &CGrabLabel::grab_mouserelease);

    press(&label, pressAt);
    QCOMPARE(label.dragMode(), pressMode);
    QCOMPARE(pressed.count(), presses);
    for (const QPoint& p : moves) {
        move(&label, p);
    }
    QCOMPARE(label.selectionRect(), selection);
    // Moves are reported even when the press was ignored, and so is the release below. Only the
    // press signal is withheld.
    QCOMPARE(moved.count(), moves.size());
    release(&label, moves.last());
    QCOMPARE(label.dragMode(), modeAfterRelease);
    QCOMPARE(released.count(), 1);
}

void TestGrabLabel::circleMode_data() {
    QTest::addColumn<QRect>("start");
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<QPoint>("moveTo");
    QTest::addColumn<QRect>("selection");
    // The corners are inclusive, so equal differences on both axes give a square.
    auto r = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };
    const QRect none = r(0, 0, -1, -1);
    // 120 px right and 80 px down: the shorter extent wins, 81 x 81.
    QTest::newRow("new square") << none << QPoint(50, 50) << QPoint(170, 130)
                                << r(50, 50, 130, 130);
    // 40 px across and 200 px down: the 40 wins, which gives 41 x 41.
    QTest::newRow("new square, taller drag")
        << none << QPoint(50, 50) << QPoint(90, 250) << r(50, 50, 90, 90);
    // Centre (130, 130) at the press: the square grows evenly to both sides.
    QTest::newRow("bottom edge grows around the centre")
        << r(100, 100, 160, 160) << QPoint(130, 160) << QPoint(130, 180) << r(90, 100, 170, 180);
    QTest::newRow("right edge grows around the centre")
        << r(100, 100, 160, 160) << QPoint(160, 130) << QPoint(200, 130) << r(100, 80, 200, 180);
    // Clamped at the top, then made square by the shorter side.
    QTest::newRow("edge clamped at the top")
        << r(100, 0, 160, 60) << QPoint(160, 30) << QPoint(260, 30) << r(100, 0, 210, 110);
    // The pointer is 130 px right of and 90 px below the fixed corner, so the shorter 90 sets both
    // sides.
    QTest::newRow("corner drag stays square")
        << r(100, 100, 160, 160) << QPoint(160, 160) << QPoint(230, 190) << r(100, 100, 190, 190);
}

// Starts from an empty or an existing square selection, drags once and checks that the result has
// equal sides as well as the expected place.
void TestGrabLabel::circleMode() {
    QFETCH(QRect, start);
    QFETCH(QPoint, pressAt);
    QFETCH(QPoint, moveTo);
    QFETCH(QRect, selection);
    CGrabLabel label(nullptr);
    label.setPixmapAndSelection(uniformPicture(), 1, 1, start.left(), start.top(), start.right(),
                                start.bottom());
    press(&label, pressAt);
    move(&label, moveTo);
    QCOMPARE(label.selectionRect(), selection);
    QCOMPARE(label.selectionRect().width(), label.selectionRect().height());
    release(&label, moveTo);

    // A right press in circle mode changes nothing, but is still reported.
    QSignalSpy pressed(&label, &CGrabLabel::grab_mousepress);
    const int mode = label.dragMode();
    press(&label, QPoint(5, 5), Qt::RightButton);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(label.dragMode(), mode);
    QCOMPARE(label.selectionRect(), selection);
}

// A click without a drag leaves no selection and mode 0, so the next press
// starts a new selection instead of being ignored.
void TestGrabLabel::clickWithoutDragThenNewSelection() {
    CGrabLabel label(nullptr);
    // Corners (0, 0) and (-1, -1) make QRect's empty rectangle, the way these tests say that there
    // is no selection. The label then starts in mode 0.
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 0, 0, -1, -1);
    QCOMPARE(label.dragMode(), 0);
    press(&label, QPoint(200, 150));
    QCOMPARE(label.dragMode(), 1);
    release(&label, QPoint(200, 150));
    QVERIFY(label.selectionRect().isEmpty());
    QCOMPARE(label.dragMode(), 0);

    QSignalSpy pressed(&label, &CGrabLabel::grab_mousepress);
    drag(&label, QPoint(50, 50), {QPoint(70, 60), QPoint(90, 80)});
    QCOMPARE(pressed.count(), 1);
    // The last move decides the far corner. The point in between leaves no trace.
    QCOMPARE(label.selectionRect(), QRect(QPoint(50, 50), QPoint(90, 80)));
    QCOMPARE(label.dragMode(), -1);
}

// A right press in rectangle mode hides the selection without forgetting it: the mode falls to 0
// and the plain dimmed picture is shown, while the rectangle is still there for the next redraw.
void TestGrabLabel::rightPress() {
    CGrabLabel label(nullptr);
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 100, 100, 200, 160);
    QVERIFY(!isDimmed(shown(label), QPoint(150, 130), kFill));
    QSignalSpy pressed(&label, &CGrabLabel::grab_mousepress);
    press(&label, QPoint(300, 250), Qt::RightButton);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(label.dragMode(), 0);
    // Only the dimmed picture shows; the selection's values stay.
    const QImage image = shown(label);
    QVERIFY(isDimmed(image, QPoint(150, 130), kFill));
    // The corner normally carries a handle, so finding plain grey here proves that frame and
    // handles are gone too, not just the bright inside.
    QCOMPARE(image.pixel(100, 100), qRgb(dimmedGrey(kFill), dimmedGrey(kFill), dimmedGrey(kFill)));
    QCOMPARE(label.selectionRect(), QRect(QPoint(100, 100), QPoint(200, 160)));
    QCOMPARE(label.size(), QSize(400, 300));
    // The next move draws the old selection again (unless the owner resets it).
    move(&label, QPoint(300, 250), Qt::NoButton);
    QVERIFY(!isDimmed(shown(label), QPoint(150, 130), kFill));
    // Other buttons are only reported.
    press(&label, QPoint(150, 130), Qt::MiddleButton);
    QCOMPARE(pressed.count(), 2);
    QCOMPARE(label.dragMode(), 0);
}

// The movable flag decides what a right press does to the window around the label: with it set the
// parent stays open, and with it cleared the parent closes.
void TestGrabLabel::rightPressWhenNotMovableClosesParent() {
    QWidget parent;
    // Owned by the parent, which deletes it when the stack object goes out of scope.
    auto* label = new CGrabLabel(&parent);
    label->setPixmapAndSelection(uniformPicture(), 0, 0, 100, 100, 200, 160);
    parent.show();
    // Without this wait the visibility checks could run before the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    press(label, QPoint(150, 130), Qt::RightButton);
    QVERIFY(parent.isVisible());
    label->movable = false;
    press(label, QPoint(150, 130), Qt::RightButton);
    QVERIFY(!parent.isVisible());
}

void TestGrabLabel::hoverCursors_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("movable");
    QTest::addColumn<int>("shape");
    QTest::newRow("inside") << QPoint(150, 130) << true << int(Qt::SizeAllCursor);
    QTest::newRow("inside, not movable") << QPoint(150, 130) << false << int(Qt::ArrowCursor);
    QTest::newRow("top left") << QPoint(101, 101) << true << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom right") << QPoint(200, 160) << true << int(Qt::SizeFDiagCursor);
    QTest::newRow("top right") << QPoint(200, 100) << true << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom left") << QPoint(100, 160) << true << int(Qt::SizeBDiagCursor);
    QTest::newRow("top middle") << QPoint(150, 98) << true << int(Qt::SizeVerCursor);
    // Clearing movable removes the move cursor inside, but the resize cursors at the handles
    // remain.
    QTest::newRow("left middle") << QPoint(102, 130) << false << int(Qt::SizeHorCursor);
    // 3 px inside the border, and still an arrow: the move cursor needs more distance from the
    // border than a press does, since a press this close grips the selection.
    QTest::newRow("near the border off the handles")
        << QPoint(120, 103) << true << int(Qt::ArrowCursor);
    QTest::newRow("outside") << QPoint(300, 250) << true << int(Qt::ArrowCursor);
}

void TestGrabLabel::hoverCursors() {
    QFETCH(QPoint, at);
    QFETCH(bool, movable);
    QFETCH(int, shape);
    CGrabLabel label(nullptr);
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 100, 100, 200, 160);
    label.movable = movable;
    move(&label, at, Qt::NoButton);
    QCOMPARE(int(label.cursor().shape()), shape);
    // Whatever cursor the hover has set, a press and release in the middle must put the arrow
    // back.
    press(&label, QPoint(150, 130));
    release(&label, QPoint(150, 130));
    QCOMPARE(int(label.cursor().shape()), int(Qt::ArrowCursor));
}

void TestGrabLabel::moveNeedsMovable() {
    CGrabLabel label(nullptr);
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 100, 100, 200, 160);
    label.movable = false;
    drag(&label, QPoint(150, 130), {QPoint(200, 200)});
    QCOMPARE(label.selectionRect(), QRect(QPoint(100, 100), QPoint(200, 160)));
    // Its handles still resize it.
    drag(&label, QPoint(200, 160), {QPoint(220, 180)});
    QCOMPARE(label.selectionRect(), QRect(QPoint(100, 100), QPoint(220, 180)));
}

void TestGrabLabel::dimmedPictureFrameAndHandles() {
    // Left half red, right half green.
    QPixmap picture = uniformPicture(400, 300, Qt::red);
    {
        QPainter painter(&picture);
        painter.fillRect(200, 0, 200, 300, Qt::green);
    }
    CGrabLabel label(nullptr);
    // 100 x 100 pixels across the colour change at x 200, so both halves can be checked inside and
    // outside the selection.
    label.setPixmapAndSelection(picture, 0, 0, 150, 100, 249, 199);
    const QImage image = shown(label);
    QCOMPARE(image.size(), QSize(400, 300));
    // Outside: grey at 70 % of the grey level; inside: the picture itself.
    QVERIFY(isDimmed(image, QPoint(20, 20), Qt::red));
    QVERIFY(isDimmed(image, QPoint(380, 280), Qt::green));
    QCOMPARE(image.pixel(170, 150), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(230, 150), qRgb(0, 255, 0));
    // The blue frame on the selection's border, the handles 4 px square around
    // the corners and edge middles.
    QCOMPARE(image.pixel(170, 100), kFrameBlue);
    QCOMPARE(image.pixel(249, 170), kFrameBlue);
    // A handle reaches from 2 px before its point to 1 px after it. The top left one covers 148 to
    // 151, and the bottom right one, at (249, 199), ends at (250, 200). The dimmed checks below
    // lie one pixel beyond these two.
    QCOMPARE(image.pixel(148, 98), kFrameBlue);
    QCOMPARE(image.pixel(250, 200), kFrameBlue);
    QCOMPARE(image.pixel(148, 149), kFrameBlue);  // left middle at y 149
    QCOMPARE(image.pixel(199, 98), kFrameBlue);   // top middle at x 199
    QVERIFY(isDimmed(image, QPoint(147, 97), Qt::red));
    QVERIFY(isDimmed(image, QPoint(251, 201), Qt::green));

    // No selection: all dimmed, no frame.
    label.setPixmapAndSelection(picture, 0, 0, 0, 0, -1, -1);
    QCOMPARE(countNear(shown(label), QRect(0, 0, 400, 300), QColor(kFrameBlue), 0), 0);
    QVERIFY(isDimmed(shown(label), QPoint(0, 0), Qt::red));

    // Grid mode: dashed white thirds inside the selection.
    label.setPixmapAndSelection(picture, 0, 1, 150, 100, 249, 199);
    // The first third lies at 150 + 100 / 3 = 183. The line is dashed, so a minimum number of
    // white pixels is asked for instead of a full column. The second check looks at the same
    // column above the selection, where no line may appear.
    QVERIFY(countNear(shown(label), QRect(183, 101, 1, 98), Qt::white, 0) > 20);
    QCOMPARE(countNear(shown(label), QRect(183, 0, 1, 98), Qt::white, 0), 0);
}

// During a drag creating the selection, the magnifier sits 10 px right of and
// below the pointer, or 170 px left of and 130 px above it near the edges.
void TestGrabLabel::magnifierPlacement_data() {
    // Box and strip together are 160 x 120. In each row the magnifier lies clear of the selection,
    // so the bright fill colour found in it can come from nowhere but the zoom.
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QPoint>("corner");
    QTest::addColumn<bool>("zoomed");
    QTest::newRow("right and below")
        << QPoint(50, 50) << QPoint(100, 100) << QPoint(110, 110) << true;
    // Right of the pointer it would end at 260 + 160 = 420, past the width of 400, so it goes to
    // 250 - 170 = 80. With the pointer at 220 in the next row it ends at 390 and stays on the
    // right.
    QTest::newRow("left near the right edge")
        << QPoint(50, 30) << QPoint(250, 60) << QPoint(80, 70) << true;
    QTest::newRow("last column right of the pointer")
        << QPoint(50, 30) << QPoint(220, 60) << QPoint(230, 70) << true;
    // Below the pointer it would end at 210 + 120 = 330, past the height of 300, so the top goes
    // to 200 - 130 = 70.
    QTest::newRow("above near the bottom")
        << QPoint(30, 30) << QPoint(60, 200) << QPoint(70, 70) << true;
    QTest::newRow("within 12 px of the left edge: no zoom")
        << QPoint(50, 60) << QPoint(5, 100) << QPoint(15, 110) << false;
    QTest::newRow("within 12 px of the top edge: no zoom")
        << QPoint(20, 100) << QPoint(60, 12) << QPoint(70, 22) << false;
}

void TestGrabLabel::magnifierPlacement() {
    QFETCH(QPoint, anchor);
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, corner);
    QFETCH(bool, zoomed);
    CGrabLabel label(nullptr);
    label.showMagnifier = true;
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 0, 0, -1, -1);
    // The button stays down on purpose: the magnifier belongs to a running drag, so the snapshot
    // is taken before any release.
    press(&label, anchor);
    move(&label, pointer);
    const QImage image = shown(label);
    const int l = corner.x();
    const int t = corner.y();
    // The grey box (2 px pen on its sides) and the cross through its middle.
    auto greyNear = [&](int x, int y) {
        return countNear(image, QRect(x - 1, y - 1, 3, 3), QColor(0xc0, 0xc0, 0xc0), 0) > 0;
    };
    // Top, left and right side of the box, then the vertical line of the cross at x 80 and the
    // horizontal one at y 40, each probed away from where they meet.
    QVERIFY(greyNear(l + 40, t));
    QVERIFY(greyNear(l, t + 20));
    QVERIFY(greyNear(l + 159, t + 60));
    QVERIFY(greyNear(l + 80, t + 20));
    QVERIFY(greyNear(l + 20, t + 40));
    // The 160 x 40 black strip below it carries white text in two lines.
    QCOMPARE(image.pixel(l + 158, t + 81), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(l + 1, t + 118), qRgb(0, 0, 0));
    QVERIFY(countNear(image, QRect(l + 2, t + 84, 120, 16), Qt::white, 60) > 5);
    QVERIFY(countNear(image, QRect(l + 2, t + 101, 150, 16), Qt::white, 60) > 5);
    // The zoom shows the undimmed picture five times enlarged.
    const QColor inZoom = image.pixelColor(l + 20, t + 20);
    QCOMPARE(inZoom == kFill, zoomed);
}

void TestGrabLabel::magnifierOnlyWhileCreatingOrResizing() {
    CGrabLabel label(nullptr);
    label.showMagnifier = true;
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 0, 0, -1, -1);
    drag(&label, QPoint(50, 50), {QPoint(100, 100)});
    // Hovering (mode -1) and moving the selection (mode 4) show no magnifier.
    move(&label, QPoint(200, 100), Qt::NoButton);
    // A spot in the black text strip, if a magnifier stood 10 px from the pointer at (200, 100).
    // Dimmed grey there means that none was drawn. The later checks use the same offsets.
    QCOMPARE(shown(label).pixel(210 + 158, 110 + 82),
             qRgb(dimmedGrey(kFill), dimmedGrey(kFill), dimmedGrey(kFill)));
    press(&label, QPoint(75, 75));
    move(&label, QPoint(80, 80));
    QCOMPARE(label.dragMode(), 4);
    QCOMPARE(shown(label).pixel(90 + 158, 90 + 82),
             qRgb(dimmedGrey(kFill), dimmedGrey(kFill), dimmedGrey(kFill)));
    release(&label, QPoint(80, 80));
    // Resizing at a handle shows it again.
    press(&label, QPoint(105, 105));
    move(&label, QPoint(120, 120));
    QCOMPARE(label.dragMode(), 1);
    QCOMPARE(shown(label).pixel(130 + 158, 130 + 82), qRgb(0, 0, 0));
    // Off by default.
    CGrabLabel plain(nullptr);
    plain.setPixmapAndSelection(uniformPicture(), 0, 0, 0, 0, -1, -1);
    press(&plain, QPoint(50, 50));
    move(&plain, QPoint(100, 100));
    QCOMPARE(shown(plain).pixel(110 + 158, 110 + 82),
             qRgb(dimmedGrey(kFill), dimmedGrey(kFill), dimmedGrey(kFill)));
}

void TestGrabLabel::magnifierTexts_data() {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("text");
    // The text lists red, blue, green in that order, matching its RBG prefix. The mixed row has
    // three different values so that a swap of any two shows up.
    QTest::newRow("pure green") << QColor(Qt::green) << "RBG(0,0,255)";
    QTest::newRow("pure red") << QColor(Qt::red) << "RBG(255,0,0)";
    QTest::newRow("mixed: red, blue, green") << QColor(10, 20, 30) << "RBG(10,30,20)";
}

void TestGrabLabel::magnifierTexts() {
    QFETCH(QColor, colour);
    QFETCH(QString, text);
    QPixmap picture = uniformPicture(100, 80, Qt::white);
    {
        QPainter painter(&picture);
        // A single coloured pixel on white: reading even one pixel beside it would give white.
        painter.fillRect(40, 30, 1, 1, colour);
    }
    CGrabLabel label(nullptr);
    label.setPixmapAndSelection(picture, 0, 0, 0, 0, -1, -1);
    QCOMPARE(CGrabLabel::colourText(label.colourAt(40, 30)), text);
    QCOMPARE(label.colourAt(41, 30), QColor(Qt::white));
    // Outside the picture: black.
    QCOMPARE(label.colourAt(100, 30), QColor(Qt::black));
    QCOMPARE(label.colourAt(-1, 0), QColor(Qt::black));
    // Both corners count: 209 - 10 + 1 = 200 and 109 - 10 + 1 = 100. The empty rectangle in the
    // next check gives 0 for both by the same sum.
    QCOMPARE(CGrabLabel::sizeText(QRect(QPoint(10, 10), QPoint(209, 109))), QString("200*100"));
    QCOMPARE(CGrabLabel::sizeText(QRect(QPoint(0, 0), QPoint(-1, -1))), QString("0*0"));
}

// The 80 x 20 grey size box sits just above the selection, or inside its top
// when the selection starts within 25 px of the top.
void TestGrabLabel::sizeBox_data() {
    QTest::addColumn<int>("y1");
    QTest::addColumn<int>("boxTop");
    // Above, the box top is the selection's top minus 21, so 20 rows and a gap of one: 100 gives
    // 79, and 25 gives 4. Inside, it is the top plus 4.
    QTest::newRow("above") << 100 << 79;
    QTest::newRow("at 25 still above") << 25 << 4;
    QTest::newRow("at 10 inside") << 10 << 14;
    QTest::newRow("at 0 inside") << 0 << 4;
}

void TestGrabLabel::sizeBox() {
    QFETCH(int, y1);
    QFETCH(int, boxTop);
    CGrabLabel label(nullptr);
    label.showSizeText = true;
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 60, y1, 259, y1 + 99);
    // Drawn from the next move on: the mode is set after the first picture.
    QCOMPARE(countNear(shown(label), QRect(0, 0, 400, 300), QColor(0x80, 0x80, 0x80), 0), 0);
    move(&label, QPoint(350, 280), Qt::NoButton);
    const QImage image = shown(label);
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    // Probes the first and last row and the last column of the box, and the checks that follow
    // look one pixel beyond them.
    QCOMPARE(image.pixel(62, boxTop), grey);
    QCOMPARE(image.pixel(139, boxTop + 19), grey);
    QVERIFY(image.pixel(62, boxTop - 1) != grey);
    QVERIFY(image.pixel(62, boxTop + 20) != grey);
    QVERIFY(image.pixel(140, boxTop + 10) != grey);
    QVERIFY(countNear(image, QRect(65, boxTop, 70, 20), Qt::white, 60) > 5);

    // Not with mode 0 (no selection), nor when switched off.
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 0, 0, -1, -1);
    move(&label, QPoint(350, 280), Qt::NoButton);
    QCOMPARE(countNear(shown(label), QRect(0, 0, 400, 300), QColor(grey), 0), 0);
    CGrabLabel plain(nullptr);
    plain.setPixmapAndSelection(uniformPicture(), 0, 0, 60, y1, 259, y1 + 99);
    move(&plain, QPoint(350, 280), Qt::NoButton);
    QCOMPARE(countNear(shown(plain), QRect(0, 0, 400, 300), QColor(grey), 0), 0);
}

// Compares the two ways to take the selection out: plainSelection gives the rectangle whatever the
// mode, while selectedPixmap follows circle mode and returns a disc.
void TestGrabLabel::cutOuts() {
    QPixmap picture = uniformPicture(400, 300, Qt::red);
    CGrabLabel label(nullptr);
    // Empty selection: the whole picture, in circle mode nothing.
    label.setPixmapAndSelection(picture, 0, 0, 0, 0, -1, -1);
    QCOMPARE(label.plainSelection().size(), QSize(400, 300));
    QCOMPARE(label.selectedPixmap().size(), QSize(400, 300));
    label.setPixmapAndSelection(picture, 1, 0, 0, 0, -1, -1);
    QCOMPARE(label.plainSelection().size(), QSize(400, 300));
    QVERIFY(label.selectedPixmap().isNull());

    // An odd width gives a disc one pixel narrower; corners are transparent.
    label.setPixmapAndSelection(picture, 1, 0, 100, 100, 160, 160);
    QCOMPARE(label.plainSelection().size(), QSize(61, 61));
    const QImage disc = label.selectedPixmap().toImage();
    QCOMPARE(disc.size(), QSize(60, 60));
    QCOMPARE(qAlpha(disc.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(disc.pixel(59, 59)), 0);
    QCOMPARE(disc.pixel(30, 30), qRgb(255, 0, 0));
    QCOMPARE(disc.pixel(30, 1), qRgb(255, 0, 0));
    // Circle mode shows the disc: the selection's corner stays dimmed.
    QVERIFY(isDimmed(shown(label), QPoint(103, 103), Qt::red));
    QCOMPARE(shown(label).pixel(130, 130), qRgb(255, 0, 0));

    // No picture or a radius of 0 gives a null pixmap. The size of a valid cut is twice the
    // radius.
    QVERIFY(CGrabLabel::circleCut(QPixmap(), 10).isNull());
    QVERIFY(CGrabLabel::circleCut(picture, 0).isNull());
    QCOMPARE(CGrabLabel::circleCut(picture, 10).size(), QSize(20, 20));
}

void TestGrabLabel::updatePixmapKeepsSelectionAndDimmedCopy() {
    CGrabLabel label(nullptr);
    label.setPixmapAndSelection(uniformPicture(), 0, 0, 100, 100, 200, 160);
    // Painting on this copy detaches it from the label's pixmap, so the label sees the yellow
    // squares only once updatePixmap is called.
    QPixmap drawn = label.currentPixmap();
    {
        QPainter painter(&drawn);
        painter.fillRect(120, 120, 10, 10, Qt::yellow);
        painter.fillRect(10, 10, 10, 10, Qt::yellow);
    }
    label.updatePixmap(drawn);
    QCOMPARE(label.dragMode(), -4);
    QCOMPARE(label.selectionRect(), QRect(QPoint(100, 100), QPoint(200, 160)));
    QCOMPARE(label.currentPixmap().toImage().pixel(125, 125), qRgb(255, 255, 0));
    // Coordinates are relative to the selection: 125 - 100 = 25.
    QCOMPARE(label.selectedPixmap().toImage().pixel(25, 25), qRgb(255, 255, 0));
    // Outside the selection the dimmed grab of the original picture stays.
    QVERIFY(isDimmed(shown(label), QPoint(15, 15), kFill));
    QCOMPARE(shown(label).pixel(125, 125), qRgb(255, 255, 0));
}

QTEST_MAIN(TestGrabLabel)
#include "tst_grablabel.moc"
