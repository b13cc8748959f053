// The screenshot editor offscreen on an injected screen picture: its widget
// tree and skin, where the tool bar goes, the arrow's geometry, each tool
// drawing into the picture (rubber bands keep their last shape, strokes
// accumulate, presses near the border draw nothing), the text burned in,
// every exit with or without a result, Save through the file-dialog seam
// (chosen, cancelled, failing), and a whole capture from the main window
// with the real editor.
#include <QTest>

#include <QCheckBox>
#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <cmath>
#include <functional>

#include "CaptureTestKit.h"
#include "Orvel/core/ConfigService.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/TempPath.h"
#include "UI/capture/CatchScreenOption.h"
#include "UI/capture/GrabForm.h"
#include "UI/capture/GrabLabel.h"
#include "UI/capture/ScreenSource.h"
#include "UI/capture/ShowGrab.h"
#include "UI/chat/SessionWin.h"
#include "UI/Core/SessionWinDialogs.h"
#include "UI/chat/TextEdit.h"
#include "UI/main/QiroMainWin.h"
#include "ui/LoginWndFixture.h"

using namespace capturekit;

namespace {

// The injected screen. Expected values further down depend on it, such as the 700 px height that
// decides whether the tool bar goes below or above a selection, and the 1000 px wide rows counted
// in toolsDraw.
const QSize kScreen(1000, 700);
// One flat colour, so that a count with tolerance 0 over an area proves that no pixel in it was
// touched.
const QColor kBackground(0xe0, 0xe0, 0xe0);
const QColor kRed(255, 0, 0);
const QColor kMosaicGrey(0xc0, 0xc0, 0xc0);
// The selection most tests work on.
const QRect kSelection(QPoint(100, 100), QPoint(500, 400));

// A function and not a constant, because a QPixmap may only be made once the application object
// exists.
QPixmap screenPicture() {
    QPixmap picture(kScreen);
    picture.fill(kBackground);
    return picture;
}

// The values are the indexes passed to toolButton() and follow the button order from left to
// right. The tool number reported by currentTool() is one higher: Rect is button 0 and tool 1,
// Text is button 5 and tool 6, and 0 means no tool chosen.
enum Button { Rect, Ellipse, Arrow, Brush, Mosaic, Text, Cancel, Save, Finish };

// An editor shown on the injected screen, with kSelection selected by a drag.
struct Editor {
    // Takes its screen picture from the source set in initTestCase, so that source has to be in
    // place before an Editor is built.
    CGrabForm form{nullptr, Qt::WindowFlags()};

    // Pass false to start without a selection, either to drag one by hand or to set it directly
    // with setPixmapAndSelection().
    explicit Editor(bool select = true) {
        form.show();
        if (select) {
            // QRect corners are inclusive: the drag ends at (500, 400) and the selection measures
            // 401 x 301, not 400 x 300.
            drag(label(), kSelection.topLeft(), {kSelection.bottomRight()});
        }
    }
    CGrabLabel* label() const { return form.label(); }
    // The whole screen picture with everything drawn so far, so positions in it are screen
    // positions and need no shift by the selection's corner. The pixmap the label displays also
    // has the selection frame painted on it.
    QImage picture() const { return label()->currentPixmap().toImage(); }
    void click(Button b) { form.toolButton(b)->click(); }
    // The text tool, an edit opened at (200, 200) and text typed into it.
    void typeText(const QString& text) {
        // The tool has to be chosen before the press, since the press opens the edit only with the
        // text tool active. The keys then go straight to the input widget, so the typing does not
        // depend on which widget has the focus. An empty text just opens the edit.
        click(Text);
        press(label(), QPoint(200, 200));
        release(label(), QPoint(200, 200));
        QTest::keyClicks(form.textInput(), text);
    }
    // Counts the pixels of area that are close to colour. Callers compare with 0 for "none", with
    // the full area for "all", or with a minimum where the exact shape is not fixed.
    int near(const QRect& area, QColor colour, int tolerance = 40) const {
        return countNear(picture(), area, colour, tolerance);
    }
};

// A square of side 2r + 1 centred on p: 3 x 3 pixels by default, which forgives a line landing one
// pixel off, and the single pixel p for r = 0.
QRect around(QPoint p, int r = 1) {
    return QRect(p.x() - r, p.y() - r, 2 * r + 1, 2 * r + 1);
}

}  // namespace

// Most cases build their own Editor on the stack, so drawing and selection never carry over
// between them. What they share is the login fixture with its recorded message boxes, the
// temporary folder, the user settings and the replaceable hooks for screen, save dialog and
// capture run; a case that changes a setting or a hook has to leave it as the next one expects.
class TestGrabForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void widgetTreeAndSkin();
    void toolChoice();
    void placeToolBar_data();
    void placeToolBar();
    void toolBarFollowsTheMouse();
    void rotatePoint();
    void arrowGeometry_data();
    void arrowGeometry();
    void toolsDraw_data();
    void toolsDraw();
    void rubberBandsKeepTheirLastShape();
    void strokesAccumulate();
    void pressesNearTheBorderDrawNothing();
    void textBurnIn();
    void exits_data();
    void exits();
    void rightPressDropsTheSelection();
    void escapeEndsTheModalRun();
    void finishBurnsInOpenText();
    void save_data();
    void save();
    void saveCancelledKeepsTheTextOpen();
    void captureFromTheMainWindow();
    void optionToggleStoresAndCaptures();
    void windowsClosedDuringCapture();
    void showGrab();

private:
    LoginWndFixture m_fixture;
    QTemporaryDir m_temp;
    QStringList m_dialogs;
};

void TestGrabForm::initTestCase() {
    m_fixture.setUp();
    QVERIFY(m_temp.isValid());
    // QTemporaryDir::path() has no trailing separator, hence the added slash.
    // captureFromTheMainWindow relies on this folder when it looks for the capture file.
    setTempPath(m_temp.path() + "/");
    // Replaces the real screen for the whole run, so the editors work on the flat picture.
    setScreenSource([] { return screenPicture(); });
}

void TestGrabForm::cleanupTestCase() {
    setScreenSource({});
    m_fixture.tearDown();
}

// Runs before each data row as well as before each plain test, so a count such as "one box" in
// save() concerns that row alone.
void TestGrabForm::init() {
    m_fixture.clearRecords();
    m_dialogs.clear();
}

// A failed check returns from the test at once, and the answers and runners set there hold
// references to its local variables. Resetting them here, which also happens after a failure,
// keeps later tests from calling into a dead stack frame.
void TestGrabForm::cleanup() {
    SessionWinDialogs::setSaveAnswer({});
    CQiroMainWin::setCaptureRunner({});
}

void TestGrabForm::widgetTreeAndSkin() {
    Editor e(false);
    CGrabForm& form = e.form;
    QCOMPARE(form.screenGrab().size(), kScreen);
    QCOMPARE(form.size(), kScreen);
    // Equal minimum and maximum pin the editor to the size of the grabbed screen.
    QCOMPARE(form.minimumSize(), kScreen);
    QCOMPARE(form.maximumSize(), kScreen);
    QCOMPARE(e.label()->geometry(), QRect(QPoint(0, 0), kScreen));
    QVERIFY(e.label()->showMagnifier);
    QVERIFY(e.label()->showSizeText);
    QVERIFY(e.label()->movable);
    // 0 means that no drag is running; a selection being moved gives 4, as toolBarFollowsTheMouse
    // checks.
    QCOMPARE(e.label()->dragMode(), 0);
    QVERIFY(e.label()->selectionRect().isEmpty());
    QVERIFY(form.toolBar()->isHidden());
    QCOMPARE(form.toolBar()->size(), QSize(300, 30));
    QVERIFY(form.textFrameWidget()->isHidden());
    QCOMPARE(form.textInput()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(form.textInput()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(form.currentTool(), 0);
    QVERIFY(!form.resultPixmap());
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);

    // Nine 25 x 22 buttons side by side in the middle of the 300 px bar (the
    // two stretches share the 75 px left over).
    const QStringList files{"menu_rect.png",   "menu_ecllipse.png", "menu_arrow.png",
                            "menu_brush.png",  "menu_mosaic.png",   "menu_font.png",
                            "menu_cancel.png", "menu_save.png",     "menu_ok.png"};
    // Sets the selection directly; the last four numbers are its left, top, right and bottom. It
    // has to come before placeToolBar(), which works out the bar's position from it and shows the
    // bar.
    form.label()->setPixmapAndSelection(form.screenGrab(), 0, 0, 300, 200, 600, 400);
    form.placeToolBar();
    QVERIFY(form.toolBar()->isVisible());
    for (int i = 0; i < 9; ++i) {
        CPushButton* button = form.toolButton(i);
        QVERIFY(button);
        QCOMPARE(button->size(), QSize(25, 22));
        // The space left of the buttons is (300 - 9 * 25) / 2 = 37.5, rounded to 38, and above
        // them (30 - 22) / 2 = 4. The last button therefore starts at 38 + 25 * 8 = 238.
        QCOMPARE(button->geometry().topLeft(), QPoint(38 + 25 * i, 4));
        QVERIFY2(button->styleSheet().contains("/GrabPicture/" + files[i]),
                 qPrintable(button->styleSheet()));
        // The hover picture has the same name with a suffix: menu_rect.png goes with
        // menu_rect_hot.png.
        QVERIFY2(button->styleSheet().contains(QString(files[i]).replace(".png", "_hot.png")),
                 qPrintable(button->styleSheet()));
    }
    QVERIFY(form.toolButton(0)->styleSheet().contains("menu_rect_press.png"));
}

void TestGrabForm::toolChoice() {
    Editor e;
    // The Rect button names its pressed picture from the start, as widgetTreeAndSkin checks, but
    // this one does not. Finding the picture after the click is therefore due to the click.
    QCOMPARE(e.form.toolButton(Ellipse)->styleSheet().count("menu_ecllipse_press.png"), 0);
    e.click(Ellipse);
    QCOMPARE(e.form.currentTool(), 2);
    QVERIFY(!e.label()->movable);
    // The chosen button shows its pressed picture as its normal look.
    QVERIFY(e.form.toolButton(Ellipse)->styleSheet().contains("menu_ecllipse_press.png"));
    // Ellipse is missing because it was clicked just above. Text comes last, so the tool number
    // has moved on from the buttons whose pressed look is checked afterwards.
    const QList<QPair<Button, int>> tools{
        {Rect, 1}, {Arrow, 3}, {Brush, 4}, {Mosaic, 5}, {Text, 6}};
    for (const auto& t : tools) {
        e.click(t.first);
        QCOMPARE(e.form.currentTool(), t.second);
    }
    // Every tool chosen once keeps its pressed look.
    QVERIFY(e.form.toolButton(Ellipse)->styleSheet().contains("menu_ecllipse_press.png"));
    QVERIFY(e.form.toolButton(Mosaic)->styleSheet().contains("menu_mosaic_press.png"));
    // The selection no longer moves; its handles still resize it.
    drag(e.label(), QPoint(300, 250), {QPoint(350, 300)});
    // The drag started well inside the selection. While the label was still movable it would have
    // shifted the selection by (50, 50), to (150, 150) - (550, 450).
    QCOMPARE(e.label()->selectionRect(), kSelection);
}

// The rule behind the rows: x is the selection's right edge minus 260, but at least 0; y is its
// bottom edge, or its top edge minus 30 when 34 px or less remain below it. For the whole screen
// that gives 999 - 260 = 739 and, with 700 - 699 = 1 px left, 0 - 30 = -30; nothing holds y at 0.
void TestGrabForm::placeToolBar_data() {
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QPoint>("barAt");
    // Built from two corners so that right() and bottom() are exactly the numbers in the row. The
    // width and height form of QRect would make them one less than x + width and y + height.
    auto r = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };
    QTest::newRow("below, right edge 40 px beyond") << r(300, 200, 600, 400) << QPoint(340, 400);
    QTest::newRow("right edge below 260: at the screen's left")
        << r(10, 10, 200, 100) << QPoint(0, 100);
    QTest::newRow("right edge at 260") << r(10, 10, 260, 100) << QPoint(0, 100);
    QTest::newRow("bottom within 34 px: above") << r(300, 500, 600, 666) << QPoint(340, 470);
    QTest::newRow("bottom 35 px from the end: below") << r(300, 500, 600, 665) << QPoint(340, 665);
    QTest::newRow("whole screen") << r(0, 0, 999, 699) << QPoint(739, -30);
}

void TestGrabForm::placeToolBar() {
    QFETCH(QRect, selection);
    QFETCH(QPoint, barAt);
    Editor e(false);
    // Bypasses the mouse handling, so the rows test the position arithmetic alone;
    // toolBarFollowsTheMouse covers the way there through real drags.
    e.label()->setPixmapAndSelection(e.form.screenGrab(), 0, 0, selection.left(), selection.top(),
                                     selection.right(), selection.bottom());
    e.form.placeToolBar();
    QVERIFY(e.form.toolBar()->isVisible());
    QCOMPARE(e.form.toolBar()->pos(), barAt);
}

// Shown while a selection exists and no drag runs, or while it is moved;
// hidden while it is created or resized.
void TestGrabForm::toolBarFollowsTheMouse() {
    Editor e(false);
    QWidget* bar = e.form.toolBar();
    press(e.label(), QPoint(100, 100));
    move(e.label(), QPoint(300, 200));
    QVERIFY(bar->isHidden());
    release(e.label(), QPoint(300, 200));
    QVERIFY(bar->isVisible());
    // Right edge 300 - 260 = 40, bottom edge 200.
    QCOMPARE(bar->pos(), QPoint(40, 200));
    // A press well inside the selection starts a move, not a new selection.
    press(e.label(), QPoint(200, 150));
    move(e.label(), QPoint(250, 170));
    QCOMPARE(e.label()->dragMode(), 4);
    QVERIFY(bar->isVisible());
    // The mouse went (50, 20) further, so the selection is now (150, 120) - (350, 220) and the bar
    // follows to 350 - 260 = 90 and 220 while the button is still down.
    QCOMPARE(bar->pos(), QPoint(90, 220));
    release(e.label(), QPoint(250, 170));
    press(e.label(), QPoint(350, 220));  // bottom right corner
    move(e.label(), QPoint(380, 240));
    QVERIFY(bar->isHidden());
    release(e.label(), QPoint(380, 240));
    QVERIFY(bar->isVisible());
    // The corner was dropped at (380, 240), which puts the bar at 380 - 260 = 120 and 240.
    QCOMPARE(bar->pos(), QPoint(120, 240));
    // A click without a drag on a fresh editor leaves no bar.
    Editor fresh(false);
    press(fresh.label(), QPoint(100, 100));
    release(fresh.label(), QPoint(100, 100));
    QVERIFY(fresh.form.toolBar()->isHidden());
}

// The arguments are the centre, the point to turn and the angle in radians. A quarter turn takes
// (1, 0) to (0, 1), and a negative angle turns the other way: (2, 1) about (1, 1) ends at (1, 0).
void TestGrabForm::rotatePoint() {
    const QPointF quarter = CGrabForm::rotatePoint(0, 0, 1, 0, 1.5707962513f);
    // The float angle is not exactly a quarter turn, so x comes out as a tiny value and not 0.
    // qFuzzyCompare is no use against 0, hence the absolute bound.
    QVERIFY(qAbs(quarter.x()) < 1e-6);
    QVERIFY(qFuzzyCompare(quarter.y(), 1.0));
    const QPointF back = CGrabForm::rotatePoint(1, 1, 2, 1, -1.5707962513f);
    QVERIFY(qAbs(back.x() - 1) < 1e-6);
    QVERIFY(qAbs(back.y()) < 1e-6);
    // The offset from the centre is (3, 4); half a turn makes it (-3, -4), which gives (7, 16).
    const QPointF half = CGrabForm::rotatePoint(10, 20, 13, 24, 3.14159265f);
    QVERIFY(qAbs(half.x() - 7) < 1e-4);
    QVERIFY(qAbs(half.y() - 16) < 1e-4);
}

// A horizontal arrow of length L from (10, 20): the head's base and the two
// half widths, a for the shaft's end and b for the head.
void TestGrabForm::arrowGeometry_data() {
    // Rows on both sides of each change of rule. The head takes 90 % of the length up to the 15 px
    // row and a fixed 15 px from the 16 px row on. The half widths are a tenth and a fifth of the
    // length up to the 55 px row, then stay at 5 and 10, so a 56 px arrow is slightly thinner than
    // a 55 px one.
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("head");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::newRow("10 px: 90 % head") << 10.0 << 9.0 << 1.0 << 2.0;
    QTest::newRow("15 px") << 15.0 << 13.5 << 1.5 << 3.0;
    QTest::newRow("16 px: 15 px head") << 16.0 << 15.0 << 1.6 << 3.2;
    QTest::newRow("50 px") << 50.0 << 15.0 << 5.0 << 10.0;
    QTest::newRow("55 px") << 55.0 << 15.0 << 5.5 << 11.0;
    QTest::newRow("56 px") << 56.0 << 15.0 << 5.0 << 10.0;
    QTest::newRow("300 px") << 300.0 << 15.0 << 5.0 << 10.0;
}

void TestGrabForm::arrowGeometry() {
    QFETCH(double, length);
    QFETCH(double, head);
    QFETCH(double, a);
    QFETCH(double, b);
    const QPointF s(10, 20);
    const QPointF end(10 + length, 20);
    const QPolygonF arrow = CGrabForm::arrowPolygon(s, end);
    QCOMPARE(arrow.size(), 6);
    // For the 50 px row the tip is at x = 60 and the base at 10 + 50 - 15 = 45.
    const double base = 10 + length - head;
    // The order of the corners matters: the start, out along one side, the tip, and back along the
    // other side. The start is a single corner, so the shaft widens from a point to 2a at the
    // head's base. For 50 px: (10, 20), (45, 15), (45, 10), (60, 20), (45, 30), (45, 25).
    const QList<QPointF> expected{s,   {base, 20 - a}, {base, 20 - b},
                                  end, {base, 20 + b}, {base, 20 + a}};
    for (int i = 0; i < 6; ++i) {
        QVERIFY2(
            qAbs(arrow[i].x() - expected[i].x()) < 1e-3 &&
                qAbs(arrow[i].y() - expected[i].y()) < 1e-3,
            qPrintable(QString("corner %1: (%2, %3)").arg(i).arg(arrow[i].x()).arg(arrow[i].y())));
    }
    // Any direction: the same distances.
    const QPolygonF slanted =
        CGrabForm::arrowPolygon(QPointF(0, 0), QPointF(0.6 * length, 0.8 * length));
    auto distance = [](QPointF p, QPointF q) { return std::hypot(p.x() - q.x(), p.y() - q.y()); };
    // The end (0.6 L, 0.8 L) lies exactly L from the origin, as 0.36 + 0.64 = 1, so the row's
    // numbers hold here too. Corner 3 is the tip, 1 and 5 are the two sides of the shaft's end,
    // and 2 and 4 the two sides of the head.
    QVERIFY(qAbs(distance(slanted[3], QPointF(0, 0)) - length) < 1e-3);
    QVERIFY(qAbs(distance(slanted[1], slanted[5]) - 2 * a) < 1e-3);
    QVERIFY(qAbs(distance(slanted[2], slanted[4]) - 2 * b) < 1e-3);
    // Without a length there is no direction to build the head along, so the result is an empty
    // polygon.
    QVERIFY(CGrabForm::arrowPolygon(s, s).isEmpty());
}

// A drag inside the selection from (200, 200) through the moves: red (or the
// mosaic's grey) where the shape runs, the background elsewhere and outside
// the selection.
void TestGrabForm::toolsDraw_data() {
    // The points in "drawn" may be off by a pixel, those in "untouched" are checked exactly. For
    // the shapes dragged out as a rubber band, only the last move counts.
    QTest::addColumn<int>("tool");
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QList<QPoint>>("drawn");
    QTest::addColumn<QList<QPoint>>("untouched");
    QTest::addColumn<bool>("grey");
    // The final rectangle is (200, 200) - (300, 260), and one point is taken on each of its edges.
    // (250, 230), the corner of the first move, must be background again.
    QTest::newRow("rectangle") << int(Rect) << QList<QPoint>{{250, 230}, {300, 260}}
                               << QList<QPoint>{{250, 200}, {300, 230}, {200, 240}, {250, 260}}
                               << QList<QPoint>{{250, 230}, {220, 220}, {310, 270}} << false;
    // The move to (700, 600) is cut to the selection's corner (500, 400), so the right edge runs
    // at x = 500 and the bottom edge at y = 400.
    QTest::newRow("rectangle clamped to the selection")
        << int(Rect) << QList<QPoint>{{700, 600}} << QList<QPoint>{{500, 300}, {300, 400}}
        << QList<QPoint>{{550, 300}, {300, 450}} << false;
    // The drawn points are where the ellipse touches the middle of each side of its box (200, 200)
    // - (300, 260). Points at the box's corners and its centre stay background, so neither a
    // rectangle nor a filled shape would pass.
    QTest::newRow("ellipse") << int(Ellipse) << QList<QPoint>{{300, 260}}
                             << QList<QPoint>{{250, 200}, {200, 230}, {300, 230}, {250, 260}}
                             << QList<QPoint>{{201, 201}, {299, 259}, {250, 230}} << false;
    // The last move makes a level arrow of 100 px, so the head's base is at x = 285: (290, 200)
    // and (297, 200) lie in the head and (250, 200) in the shaft. (260, 250) was the tip after the
    // first move and must be clear again.
    QTest::newRow("arrow") << int(Arrow) << QList<QPoint>{{260, 250}, {300, 200}}
                           << QList<QPoint>{{290, 200}, {250, 200}, {297, 200}}
                           << QList<QPoint>{{260, 250}, {250, 215}, {200, 260}} << false;
    // One point in the middle of each of the three legs, since the brush keeps the whole path and
    // not just its last part.
    QTest::newRow("brush") << int(Brush) << QList<QPoint>{{250, 200}, {250, 300}, {350, 300}}
                           << QList<QPoint>{{225, 200}, {250, 250}, {300, 300}}
                           << QList<QPoint>{{300, 250}, {225, 230}} << false;
    // The stroke runs along y = 200: 4 px to either side is still grey, 10 px away is not, and
    // neither is (320, 200), beyond its end at x = 300.
    QTest::newRow("mosaic, 10 px wide") << int(Mosaic) << QList<QPoint>{{300, 200}}
                                        << QList<QPoint>{{250, 200}, {250, 204}, {250, 196}}
                                        << QList<QPoint>{{250, 210}, {320, 200}} << true;
    QTest::newRow("text draws nothing on moves")
        << int(Text) << QList<QPoint>{{300, 260}} << QList<QPoint>{}
        << QList<QPoint>{{250, 230}, {300, 260}} << false;
}

void TestGrabForm::toolsDraw() {
    QFETCH(int, tool);
    QFETCH(QList<QPoint>, moves);
    QFETCH(QList<QPoint>, drawn);
    QFETCH(QList<QPoint>, untouched);
    QFETCH(bool, grey);
    Editor e;
    e.click(Button(tool));
    drag(e.label(), QPoint(200, 200), moves);
    // The mosaic's grey is close to the background: it must match exactly.
    const QColor ink = grey ? kMosaicGrey : kRed;
    // The mosaic grey is 0xe0 - 0xc0 = 32 per channel from the background, so a tolerance of 60
    // would take untouched background for ink.
    const int tolerance = grey ? 0 : 60;
    for (const QPoint& p : drawn) {
        QVERIFY2(e.near(around(p), ink, tolerance) > 0,
                 qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
    }
    for (const QPoint& p : untouched) {
        QVERIFY2(e.near(around(p, 0), kBackground, 0) == 1,
                 qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
    }
    // Nothing outside the selection changes.
    const QImage picture = e.picture();
    // Full rows above and below the selection, which spans y 100 to 400: rows 0 to 98 here and
    // rows 402 to 699 next, leaving out the row directly beside each border.
    QCOMPARE(countNear(picture, QRect(0, 0, 1000, 99), kBackground, 0), 1000 * 99);
    QCOMPARE(countNear(picture, QRect(0, 402, 1000, 298), kBackground, 0), 1000 * 298);
    // The label shows what was drawn (its frame covers the selection's border).
    const QImage shown = e.label()->pixmap(Qt::ReturnByValue).toImage();
    // Points within 2 px of the selection's border are skipped. That concerns the clamped
    // rectangle, whose points (500, 300) and (300, 400) lie under the frame.
    for (const QPoint& p : drawn) {
        if (kSelection.adjusted(2, 2, -2, -2).contains(p)) {
            QVERIFY(countNear(shown, around(p), ink, tolerance) > 0);
        }
    }
}

void TestGrabForm::rubberBandsKeepTheirLastShape() {
    Editor e;
    e.click(Rect);
    drag(e.label(), QPoint(200, 200), {QPoint(400, 350), QPoint(300, 260)});
    // (400, 300) was on the right edge of the first, larger rectangle and (350, 350) on its bottom
    // edge. Both are background again because each move draws on the picture as it was at the
    // press, not on the result of the move before.
    QCOMPARE(e.near(around(QPoint(400, 300), 0), kBackground, 0), 1);
    QCOMPARE(e.near(around(QPoint(350, 350), 0), kBackground, 0), 1);
    QVERIFY(e.near(around(QPoint(300, 230)), kRed) > 0);
    // A new press starts from the picture as it then is: the first rectangle stays.
    e.click(Ellipse);
    // The top of this ellipse is at (400, 300), the middle of the upper side of its box (350, 300)
    // - (450, 380).
    drag(e.label(), QPoint(350, 300), {QPoint(450, 380)});
    QVERIFY(e.near(around(QPoint(300, 230)), kRed) > 0);
    QVERIFY(e.near(around(QPoint(400, 300)), kRed) > 0);
}

void TestGrabForm::strokesAccumulate() {
    Editor e;
    e.click(Brush);
    drag(e.label(), QPoint(150, 150), {QPoint(200, 150), QPoint(200, 200)});
    // A straight line from the end of the first stroke at (200, 200) to this start at (300, 300)
    // would pass through (250, 250), the point checked below.
    drag(e.label(), QPoint(300, 300), {QPoint(350, 300)});
    for (const QPoint& p : {QPoint(175, 150), QPoint(200, 175), QPoint(325, 300)}) {
        QVERIFY(e.near(around(p), kRed) > 0);
    }
    // No line joins the two strokes.
    QCOMPARE(e.near(around(QPoint(250, 250), 0), kBackground, 0), 1);
    e.click(Mosaic);
    // Two moves along one line: the point at x = 175 belongs to the first and the one at x = 225
    // to the second, so both parts must have stayed.
    drag(e.label(), QPoint(150, 350), {QPoint(200, 350), QPoint(250, 350)});
    QVERIFY(e.near(around(QPoint(175, 350)), kMosaicGrey, 0) > 0);
    QVERIFY(e.near(around(QPoint(225, 350)), kMosaicGrey, 0) > 0);
    QVERIFY(e.near(around(QPoint(175, 150)), kRed) > 0);
}

void TestGrabForm::pressesNearTheBorderDrawNothing() {
    Editor e;
    e.click(Rect);
    const QImage before = e.picture();
    // Within 5 px inside the border, within 5 px outside it, and far outside.
    for (const QPoint& p : {QPoint(104, 200), QPoint(200, 396), QPoint(97, 200), QPoint(60, 60)}) {
        // The first two points lie 4 px inside the left and bottom borders and the third 3 px
        // outside the left one. Each drag ends well inside the selection, so only the place of the
        // press can keep the tool from drawing.
        drag(e.label(), p, {QPoint(300, 300)});
        QCOMPARE(e.picture(), before);
    }
    QCOMPARE(e.label()->selectionRect().size(), kSelection.size());
    // 6 px inside the left border at x = 100, just past the 5 px band, so here the tool does draw.
    drag(e.label(), QPoint(106, 200), {QPoint(300, 300)});
    QVERIFY(e.picture() != before);
}

void TestGrabForm::textBurnIn() {
    Editor e;
    // Opens the edit without typing, so that its geometry and look can be checked while it is
    // still empty.
    e.typeText(QString());
    QVERIFY(e.form.isTextEditOpen());
    QWidget* frame = e.form.textFrameWidget();
    QVERIFY(frame->isVisible());
    // Given by inclusive corners, so the frame is 295 x 200; the areas checked below use these
    // numbers.
    QCOMPARE(frame->geometry(), QRect(QPoint(200, 200), QPoint(494, 399)));
    QTextEdit* edit = e.form.textInput();
    // One pixel larger than the frame on every side: it starts at -1 and is 2 px wider and higher
    // than 295 x 200.
    QCOMPARE(edit->geometry(), QRect(-1, -1, 297, 202));
    QCOMPARE(edit->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(edit->font().pointSize(), 16);
    QVERIFY(edit->styleSheet().contains("dashed"));
    QTest::keyClicks(edit, "HHHH");
    QCOMPARE(edit->toPlainText(), QString("HHHH"));
    // Nothing is in the picture while typing.
    QCOMPARE(e.near(QRect(200, 200, 295, 200), kRed), 0);

    // The next press inside the selection burns the text in and closes the edit.
    press(e.label(), QPoint(150, 150));
    QVERIFY(!e.form.isTextEditOpen());
    QVERIFY(frame->isHidden());
    QCOMPARE(edit->toPlainText(), QString());
    // The frame less 3 px on each side: 200 + 3 = 203, 494 - 3 = 491 and 399 - 3 = 396. The text
    // has to show up in here, while the strips along the top and left sides must stay background.
    const QRect inset = QRect(QPoint(203, 203), QPoint(491, 396));
    // The shape of the letters depends on the installed font, so only a minimum of reddish pixels
    // is asked for, with a wide tolerance that also takes in smoothed edges.
    QVERIFY(e.near(inset, kRed, 80) > 40);
    // Only the text: the transparent edit shows the picture, the dashed
    // border stays out, and nothing lands outside the frame.
    QCOMPARE(e.near(QRect(400, 300, 90, 90), kBackground, 0), 90 * 90);
    QCOMPARE(e.near(QRect(200, 200, 295, 3), kBackground, 0), 295 * 3);
    QCOMPARE(e.near(QRect(200, 200, 3, 200), kBackground, 0), 3 * 200);
    QCOMPARE(e.near(QRect(100, 100, 100, 300), kRed, 80), 0);
    // Moves with the button still held keep the burned text.
    move(e.label(), QPoint(300, 300));
    release(e.label(), QPoint(300, 300));
    QVERIFY(e.near(inset, kRed, 80) > 40);
    // The following press opens a new edit.
    press(e.label(), QPoint(300, 300));
    QVERIFY(e.form.isTextEditOpen());
    QCOMPARE(frame->geometry().topLeft(), QPoint(300, 300));
}

// An invalid QSize() stands for "closed without a result". In the other rows it is the size of the
// returned picture, 401 x 301 for the standard selection.
void TestGrabForm::exits_data() {
    QTest::addColumn<QString>("exit");
    QTest::addColumn<QSize>("result");
    QTest::newRow("finish button") << "finish" << kSelection.size();
    QTest::newRow("left double click") << "double click" << kSelection.size();
    QTest::newRow("double click on a fresh editor: the whole screen")
        << "fresh double click" << kScreen;
    QTest::newRow("cancel button") << "cancel" << QSize();
    QTest::newRow("escape") << "escape" << QSize();
    QTest::newRow("escape in the text edit") << "escape in text" << QSize();
    QTest::newRow("right press without a selection") << "right press, fresh" << QSize();
    QTest::newRow("right press after choosing a tool") << "right press, tool" << QSize();
}

void TestGrabForm::exits() {
    QFETCH(QString, exit);
    QFETCH(QSize, result);
    // Both fresh cases need an editor without a selection, but only one of the names begins with
    // "fresh", so the other is compared in full.
    Editor e(!exit.startsWith("fresh") && exit != "right press, fresh");
    // Connected before the exit is played, because the signal comes while the editor closes.
    QSignalSpy finished(&e.form, &CGrabForm::GetGrabPixmap);
    if (exit == "finish") {
        e.click(Finish);
    } else if (exit == "double click") {
        doubleClick(e.label(), QPoint(300, 300));
        release(e.label(), QPoint(300, 300));
    } else if (exit == "fresh double click") {
        // A real double click arrives as press, release, double click, release. The first click
        // must not leave a selection behind, or the result would not be the whole screen.
        press(e.label(), QPoint(300, 300));
        release(e.label(), QPoint(300, 300));
        doubleClick(e.label(), QPoint(300, 300));
        release(e.label(), QPoint(300, 300));
    } else if (exit == "cancel") {
        e.click(Cancel);
    } else if (exit == "escape") {
        QTest::keyClick(e.label(), Qt::Key_Escape);
    } else if (exit == "escape in text") {
        e.typeText("ab");
        // Sent to the text input, which would have the focus while someone types; Escape has to
        // close the editor from there too, and the typed text is given up.
        QTest::keyClick(e.form.textInput(), Qt::Key_Escape);
    } else if (exit == "right press, fresh") {
        press(e.label(), QPoint(300, 300), Qt::RightButton);
    } else if (exit == "right press, tool") {
        e.click(Arrow);
        // Outside the selection, which ends at (500, 400). With a tool chosen a single right press
        // closes the editor; without one, the first press would only drop the selection.
        press(e.label(), QPoint(700, 600), Qt::RightButton);
    }
    QVERIFY(!e.form.isVisible());
    QCOMPARE(finished.count(), result.isValid() ? 1 : 0);
    QCOMPARE(e.form.resultPixmap() != nullptr, result.isValid());
    if (result.isValid()) {
        QCOMPARE(e.form.resultPixmap()->size(), result);
    }
}

// Before a tool is chosen, a right press with a selection only drops it.
void TestGrabForm::rightPressDropsTheSelection() {
    Editor e;
    QVERIFY(e.form.toolBar()->isVisible());
    press(e.label(), QPoint(300, 300), Qt::RightButton);
    release(e.label(), QPoint(300, 300), Qt::RightButton);
    QVERIFY(e.form.isVisible());
    QVERIFY(e.label()->selectionRect().isEmpty());
    QCOMPARE(e.label()->dragMode(), 0);
    // The bar stays until the next move.
    move(e.label(), QPoint(310, 310), Qt::NoButton);
    QVERIFY(e.form.toolBar()->isHidden());
    // A new selection can be made at once.
    drag(e.label(), QPoint(50, 50), {QPoint(150, 120)});
    QCOMPARE(e.label()->selectionRect(), QRect(QPoint(50, 50), QPoint(150, 120)));
    // The first press drops the new selection, the second finds none and closes the editor.
    press(e.label(), QPoint(300, 300), Qt::RightButton);
    press(e.label(), QPoint(300, 300), Qt::RightButton);
    QVERIFY(!e.form.isVisible());
    QVERIFY(!e.form.resultPixmap());
}

void TestGrabForm::escapeEndsTheModalRun() {
    CGrabForm form(nullptr, Qt::WindowFlags());
    bool shownDuringRun = false;
    // exec() blocks until the form closes, so the key press is queued beforehand and runs from the
    // event loop that exec() starts. The result is stored and checked later, once the modal run is
    // over.
    QTimer::singleShot(0, &form, [&] {
        shownDuringRun = form.isVisible() && form.isModal();
        QTest::keyClick(form.label(), Qt::Key_Escape);
    });
    // 0 is QDialog::Rejected.
    QCOMPARE(form.exec(), 0);
    QVERIFY(shownDuringRun);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.resultPixmap());
}

// Text still being typed when Finish is pressed is part of the result.
void TestGrabForm::finishBurnsInOpenText() {
    Editor e;
    e.typeText("HHHH");
    e.click(Finish);
    QVERIFY(e.form.resultPixmap());
    const QImage result = e.form.resultPixmap()->toImage();
    QCOMPARE(result.size(), kSelection.size());
    // The result is cut to the selection, so positions shift by (100, 100): the inset starting at
    // (203, 203) in the screen picture starts at (103, 103) here, with the same size of 289 x 194.
    QVERIFY(countNear(result, QRect(103, 103, 289, 194), kRed, 80) > 40);
}

void TestGrabForm::save_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("format");
    QTest::newRow("png") << "shot.png" << true << "png";
    QTest::newRow("bmp") << "shot.bmp" << true << "bmp";
    QTest::newRow("jpg") << "shot.jpg" << true << "jpg";
    // The folder is not created by the test, so writing fails although the suffix is a known one.
    // The next row fails for the opposite reason.
    QTest::newRow("folder missing") << "missing/shot.png" << false << "";
    QTest::newRow("no known suffix") << "shot.xyz" << false << "";
}

void TestGrabForm::save() {
    QFETCH(QString, name);
    QFETCH(bool, saved);
    QFETCH(QString, format);
    // Only the folder the dialog should suggest. The file itself goes where the answer below says,
    // directly under the temporary folder.
    const QString folder = m_temp.filePath("files");
    QDir().mkpath(folder);
    orvel()->config()->userConfig.update(
        [&](CUserSettings& s) { s.fileSavePath = toUnicode(folder); });
    const QString path = m_temp.filePath(name);
    // A file left over from earlier must not pass for a saved one, nor spoil the check that a
    // failed save left none.
    QFile::remove(path);
    QString caption, suggested, filter;
    // Stands in for the file dialog: it notes what the editor asked for and returns the row's path
    // as the user's choice. An empty string means cancelled.
    SessionWinDialogs::setSaveAnswer([&](const QString& c, const QString& s, const QString& f) {
        caption = c;
        suggested = s;
        filter = f;
        return path;
    });
    Editor e;
    e.click(Brush);
    drag(e.label(), QPoint(150, 150), {QPoint(200, 150)});
    e.click(Save);
    QCOMPARE(caption, QString("保存图像"));
    QCOMPARE(filter, QString("Images (*.png *.bmp *.jpg *.tif *.GIF )"));
    QCOMPARE(QFileInfo(suggested).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QVERIFY2(
        QRegularExpression("^20\\d{12}\\.bmp$").match(QFileInfo(suggested).fileName()).hasMatch(),
        qPrintable(suggested));
    // Saving never hands a picture to the caller, not even when it succeeds.
    QVERIFY(!e.form.resultPixmap());
    if (saved) {
        QVERIFY(!e.form.isVisible());
        QImage file(path, format.toLatin1().constData());
        QCOMPARE(file.size(), kSelection.size());
        // The stroke, reddish also after JPEG's colour smoothing.
        bool red = false;
        // The file holds only the selection, so the stroke from (150, 150) to (200, 150) runs from
        // x = 50 to 100 at y = 50. The samples stay 10 px clear of its ends.
        for (int x = 60; x < 90; ++x) {
            const QColor c = file.pixelColor(x, 50);
            // The grey background has equal red and green, a difference of 0, while pure red gives
            // 255; 80 leaves room for lossy colours.
            red = red || c.red() - c.green() > 80;
        }
        QVERIFY(red);
        QVERIFY(m_fixture.boxes.isEmpty());
    } else {
        // A box says so and the editor stays open for another try.
        QVERIFY(e.form.isVisible());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(m_fixture.boxes.size(), 1);
        QCOMPARE(m_fixture.boxes[0].title, QString("提示"));
        QCOMPARE(m_fixture.boxes[0].text, QString("保存图像失败!"));
        QCOMPARE(m_fixture.boxes[0].parent, static_cast<QWidget*>(&e.form));
    }

    // Without a files folder the dialog starts at home.
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.fileSavePath.clear(); });
    SessionWinDialogs::setSaveAnswer([&](const QString&, const QString& s, const QString&) {
        suggested = s;
        return QString();
    });
    // A new editor, because in the rows that saved the first one has already closed.
    Editor other;
    other.click(Save);
    QCOMPARE(QFileInfo(suggested).absolutePath(), QDir::homePath());
}

// A cancelled dialog leaves the editor open, the text edit still open and
// its text already burned in.
void TestGrabForm::saveCancelledKeepsTheTextOpen() {
    int asked = 0;
    SessionWinDialogs::setSaveAnswer([&](const QString&, const QString&, const QString&) {
        ++asked;
        return QString();
    });
    Editor e;
    e.typeText("HHHH");
    e.click(Save);
    QCOMPARE(asked, 1);
    QVERIFY(e.form.isVisible());
    QVERIFY(e.form.isTextEditOpen());
    QCOMPARE(e.form.textInput()->toPlainText(), QString("HHHH"));
    // The text is burned in before the dialog opens, so cancelling does not take it out of the
    // picture again.
    QVERIFY(e.near(QRect(QPoint(203, 203), QPoint(491, 396)), kRed, 80) > 40);
    QVERIFY(m_fixture.boxes.isEmpty());
}

// The main window runs the real editor on the injected screen: the finished
// selection becomes the temporary JPEG, the clipboard picture and the
// picture in the chat input.
void TestGrabForm::captureFromTheMainWindow() {
    CQiroMainWin win;
    CSessionWin target(QStringLiteral("u-capture"));
    bool ran = false;
    QTimer poll;
    // catchScreen() does not return until the editor closes, so the mouse work has to come from a
    // timer that fires inside its event loop.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* editor = qobject_cast<CGrabForm*>(QApplication::activeModalWidget());
        // The poll also fires before the editor is up, when there is no modal widget or it is not
        // visible yet.
        if (!editor || !editor->isVisible() || ran) {
            return;
        }
        // Set before the drag, so that a further tick during the mouse work does not start it a
        // second time.
        ran = true;
        // Inclusive corners: 299 - 100 + 1 = 200 wide and 199 - 100 + 1 = 100 high, the size
        // expected of the file.
        drag(editor->label(), QPoint(100, 100), {QPoint(299, 199)});
        editor->toolButton(Finish)->click();
    });
    poll.start(10);
    win.catchScreen(&target, nullptr);
    poll.stop();
    QVERIFY(ran);
    QVERIFY(!win.property("catchingWin").toBool());
    const QString file = win.lastCaptureFile();
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(m_temp.path()).absoluteFilePath());
    QCOMPARE(QImage(file).size(), QSize(200, 100));
    QVERIFY(target.textEdit()->toHtml().contains("<img"));
    QVERIFY(m_fixture.boxes.isEmpty());
    // No editor is left behind.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY(!qobject_cast<CGrabForm*>(w));
    }
}

// Each toggle of the chat window's option stores the flag at once and
// starts a capture.
void TestGrabForm::optionToggleStoresAndCaptures() {
    CQiroMainWin win;
    CSessionWin chat(QStringLiteral("u-option"));
    int captures = 0;
    // Takes the place of the editor run. The null pixmap means that no picture was taken, so only
    // the number of captures started is observed.
    CQiroMainWin::setCaptureRunner([&captures] {
        ++captures;
        return QPixmap();
    });
    // The order matters: the option is expected to open with the stored flag, off at first, and
    // each pass must really change the box, since setChecked() to the same state emits no toggle.
    for (bool tick : {true, false}) {
        chat.onOpenCatchScreenOption();
        QPointer<CCatchScreenOption> option = chat.catchScreenOption();
        QVERIFY(option);
        QCOMPARE(option->checkBox()->isChecked(), !tick);
        option->checkBox()->setChecked(tick);
        QCOMPARE(orvel()->config()->userConfig.values().ScreensHideWindows, tick);
        QCOMPARE(captures, tick ? 1 : 2);
        // Waits with the event loop running, as the option may be deleted only after control
        // returns there. The QPointer turns null when it is.
        QTRY_VERIFY(!option);
    }
}

// The chat window that was to receive the picture, and the window hidden for
// the capture, may be closed and deleted while the editor runs.
void TestGrabForm::windowsClosedDuringCapture() {
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.ScreensHideWindows = true; });
    CQiroMainWin win;
    // Both windows live on the heap because the runner deletes them.
    auto* target = new CSessionWin(QStringLiteral("u-gone"));
    auto* hidden = new QWidget;
    hidden->show();
    QVERIFY(QTest::qWaitForWindowExposed(hidden));
    hidden->activateWindow();
    QTRY_VERIFY(hidden->isActiveWindow());
    bool hiddenDuring = false;
    // Runs in the middle of catchScreen(), which therefore must not touch either window through a
    // plain pointer afterwards. The hidden state is read first, while the window still exists.
    CQiroMainWin::setCaptureRunner([&] {
        hiddenDuring = hidden->isHidden();
        delete target;
        delete hidden;
        QPixmap shot(20, 10);
        shot.fill(Qt::red);
        return shot;
    });
    win.catchScreen(target, hidden);
    // Switched back before the checks, because a failing one would leave the function and pass the
    // setting on to the next test.
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.ScreensHideWindows = false; });
    QVERIFY(hiddenDuring);
    // With the receiving window gone, the picture still reaches the temporary file.
    QCOMPARE(QImage(win.lastCaptureFile()).size(), QSize(20, 10));
    QVERIFY(!win.property("catchingWin").toBool());
}

void TestGrabForm::showGrab() {
    QPixmap picture(30, 20);
    picture.fill(Qt::red);
    CShowGrab label;
    // The factor scales what is shown, 30 x 20 times 3 giving 90 x 60, while picture() keeps the
    // original size.
    label.showPixmap(picture, 3);
    QCOMPARE(label.size(), QSize(90, 60));
    QCOMPARE(label.minimumSize(), label.maximumSize());
    QCOMPARE(label.pixmap(Qt::ReturnByValue).size(), QSize(90, 60));
    QCOMPARE(label.picture().size(), QSize(30, 20));
    // Going back to a smaller size checks that the fixed size of the first call does not hold the
    // label at 90 x 60.
    label.showPixmap(picture, 1);
    QCOMPARE(label.size(), QSize(30, 20));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included below it.
QTEST_MAIN(TestGrabForm)
#include "tst_grabform.moc"
