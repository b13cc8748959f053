// The frameless window: title area, edge band and cursors, dragging, resizing,
// maximizing, the modal loop, placement, the mask, flashing and the title bar,
// driven with synthetic mouse events offscreen.
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <QBitmap>
#include <QLabel>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Frame.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowAlert.h"

namespace {

// Delivers the event straight to w and returns when it has been handled. The global point is
// worked out from where w is now, so after w has moved the same local point gives another global
// one. button is the one that caused the event, buttons are those held down after it.
void sendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    const QPoint global = w->mapToGlobal(local);
    QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}
void hover(QWidget* w, QPoint p) {
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
}
void press(QWidget* w, QPoint p) {
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
}
// A move with the left button held, to a point given in frame coordinates
// before the move.
void drag(QWidget* w, QPoint p) {
    // No button causes a move, so the first argument is NoButton and the held one stands only in
    // the set.
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
}
// The left button causes the event and is no longer held, hence the empty set.
void release(QWidget* w, QPoint p) {
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}
// The press, a move and the release at global positions, as a real drag
// delivers them while the window moves under the pointer.
// The pressed point stays under the pointer, so its local position does not
// change.
void dragGlobal(QWidget* w, QPoint localPress, QPoint globalTo) {
    press(w, localPress);
    // The global point is given directly and not mapped from the local one, which would follow the
    // window as it moves.
    QMouseEvent move(QEvent::MouseMove, localPress, globalTo, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, localPress, globalTo, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
}

// A frame of 400 by 300 at (100, 100) with a minimum of 200 by 150. The expected positions and
// sizes in the tests are counted from these numbers.
struct ShownFrame {
    explicit ShownFrame(QSize size = QSize(400, 300)) {
        frame.setMinimumSize(200, 150);
        frame.setGeometry(QRect(QPoint(100, 100), size));
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
    }
    CFrame frame;
};

// Replaces both hooks with a log, so a test can check how often and in which order the frame calls
// them.
class CountingFrame : public CFrame {
public:
    QStringList calls;
    void initUI() override { calls << "initUI"; }
    void updateSkin() override { calls << "updateSkin"; }
};

// Installed for its own lifetime.
class RecordingAlert : public IWindowAlert {
public:
    RecordingAlert() { setWindowAlert(this); }
    // Taken out again so that no later call reaches a dead object.
    ~RecordingAlert() override { setWindowAlert(nullptr); }
    QStringList calls;
    void start(QWidget* window, int count, int periodMs) override {
        // The arguments become one text, such as "start win 20 400", so a whole sequence can be
        // compared as a list.
        calls << QString("start %1 %2 %3").arg(window->objectName()).arg(count).arg(periodMs);
    }
    void stop(QWidget* window) override { calls << "stop " + window->objectName(); }
};

}  // namespace

// A press in the outer band resizes, a press in the title area below that band moves the window,
// and other places do neither. Most checks after a change of window state wait with QTRY_, because
// the state can arrive through the event loop.
class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void fixedSettings();
    void edgeCursor_data();
    void edgeCursor();
    void resizeFromEdge_data();
    void resizeFromEdge();
    void belowMinimumKeepsLastPosition();
    void titleAreaRows_data();
    void titleAreaRows();
    void fastDragKeepsFollowing();
    void dragMaximizedRestores();
    void releaseAboveDesktopMaximizes_data();
    void releaseAboveDesktopMaximizes();
    void doubleClickToggles();
    void execReturnsZeroAndRestoresModality();
    void execEndsWhenFrameIsDeleted();
    void showAndActive();
    void firstShowHooks();
    void roundMask();
    void embeddedFrame();
    void placement_data();
    void placement();
    void flashing();
    void findByAccessibleName();
    void standardTitleBar();
    void maxHiddenStaysHidden();
    void titleBarSlots();
};

void TestFrame::fixedSettings() {
    CFrame frame(nullptr, Qt::Tool);
    QCOMPARE(frame.objectName(), QString("MainFrame"));
    // Qt::Tool is passed in, yet the flags equal those of a plain CWndBaseQiro, checked at the
    // end: the argument does not show in the result.
    QCOMPARE(int(frame.windowFlags()), 0xE801);
    QVERIFY(frame.hasMouseTracking());
    // QRect::bottom() is the last row inside, so the rectangle covers rows up to 46. Row 47 still
    // counts for dragging, as titleAreaRows() checks.
    QCOMPARE(frame.titleRect().bottom(), 46);
    QCOMPARE(frame.placeMode(), 2);
    QVERIFY(!frame.isFixed());
    CWndBaseQiro base;
    QCOMPARE(int(base.windowFlags()), 0xE801);
}

void TestFrame::edgeCursor_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("shape");
    // Columns count from 0, so in a frame 400 wide the last one is 399. Near a corner both
    // directions apply and the diagonal cursor wins over the straight ones.
    QTest::newRow("left edge, halfway down") << QPoint(3, 150) << int(Qt::SizeHorCursor);
    QTest::newRow("right edge") << QPoint(395, 150) << int(Qt::SizeHorCursor);
    QTest::newRow("top-left corner") << QPoint(2, 4) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right corner") << QPoint(399, 299) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right corner") << QPoint(398, 1) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left corner") << QPoint(0, 296) << int(Qt::SizeBDiagCursor);
    // Row 294 of 300 is the sixth from the bottom and still in the band.
    QTest::newRow("bottom edge") << QPoint(200, 294) << int(Qt::SizeVerCursor);
    // Column 6 is the first one outside the band on the left.
    QTest::newRow("just inside the band") << QPoint(6, 150) << int(Qt::ArrowCursor);
    QTest::newRow("middle") << QPoint(200, 150) << int(Qt::ArrowCursor);
}

void TestFrame::edgeCursor() {
    QFETCH(QPoint, at);
    QFETCH(int, shape);
    ShownFrame f;
    hover(&f.frame, at);
    QCOMPARE(int(f.frame.cursor().shape()), shape);
}

void TestFrame::resizeFromEdge_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("right +30") << QPoint(398, 150) << QPoint(30, 0) << QRect(100, 100, 430, 300);
    // The opposite edge stays where it is: x drops by 20 and the width grows by 20, so the right
    // side remains at 500.
    QTest::newRow("left -20") << QPoint(1, 150) << QPoint(-20, 0) << QRect(80, 100, 420, 300);
    QTest::newRow("bottom +25") << QPoint(200, 299) << QPoint(0, 25) << QRect(100, 100, 400, 325);
    // Moving the top edge down shrinks the frame: 110 + 290 is still 400.
    QTest::newRow("top +10") << QPoint(200, 2) << QPoint(0, 10) << QRect(100, 110, 400, 290);
    QTest::newRow("bottom-right") << QPoint(399, 299) << QPoint(10, 20)
                                  << QRect(100, 100, 410, 320);
}

void TestFrame::resizeFromEdge() {
    QFETCH(QPoint, at);
    QFETCH(QPoint, by);
    QFETCH(QRect, expected);
    ShownFrame f;
    // The pointer hovers over the edge before the press, as a real one would.
    hover(&f.frame, at);
    press(&f.frame, at);
    drag(&f.frame, at + by);
    // For "left -20" the frame has moved by now, so this release maps to x = 61 where the drag was
    // at 81. The geometry must not follow it.
    release(&f.frame, at + by);
    QCOMPARE(f.frame.geometry(), expected);
}

void TestFrame::belowMinimumKeepsLastPosition() {
    ShownFrame f;
    const QPoint edge(398, 150);
    hover(&f.frame, edge);
    press(&f.frame, edge);
    drag(&f.frame, edge + QPoint(-250, 0));  // would leave 150 < 200
    QCOMPARE(f.frame.width(), 400);
    // Measured from the last applied position (the press), not the refused one.
    drag(&f.frame, edge + QPoint(-100, 0));
    // 100 back from the press gives 300. Measured from the refused point, the same move would be
    // 150 to the right and give 550.
    QCOMPARE(f.frame.width(), 300);
}

void TestFrame::titleAreaRows_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QSize>("size");
    // Row 5 belongs to the resize band although it lies near the top of the title area: the top
    // edge moves and the window is not dragged.
    QTest::newRow("band row 5 resizes")
        << 5 << QPoint(0, 10) << QPoint(100, 110) << QSize(400, 290);
    QTest::newRow("row 47 drags") << 47 << QPoint(10, 0) << QPoint(110, 100) << QSize(400, 300);
    QTest::newRow("row 48 does nothing")
        << 48 << QPoint(10, 0) << QPoint(100, 100) << QSize(400, 300);
}

void TestFrame::titleAreaRows() {
    QFETCH(int, y);
    QFETCH(QPoint, by);
    QFETCH(QPoint, pos);
    QFETCH(QSize, size);
    ShownFrame f;
    const QPoint at(200, y);
    hover(&f.frame, at);
    // Band rows do not count as title area, so at this column it runs from row 6 to row 47.
    QCOMPARE(f.frame.isInTitleArea(200, y), y > 5 && y <= 47);
    press(&f.frame, at);
    // The window follows the pointer: the pressed point stays under it.
    const QPoint global = f.frame.mapToGlobal(at) + by;
    QMouseEvent move(QEvent::MouseMove, at + by, global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&f.frame, &move);
    QCOMPARE(f.frame.pos(), pos);
    QCOMPARE(f.frame.size(), size);
}

void TestFrame::fastDragKeepsFollowing() {
    ShownFrame f;
    // One coarse move whose position lies below the title area before the
    // window has followed it.
    press(&f.frame, QPoint(200, 20));
    // The pointer ends at (340, 180). Less the pressed point (200, 20), that puts the window at
    // (140, 160).
    const QPoint global = f.frame.mapToGlobal(QPoint(200, 20)) + QPoint(40, 60);
    // Local row 80 is below the title area. The press decides that this is a drag; testing the
    // area again on each move would lose the window here.
    QMouseEvent move(QEvent::MouseMove, QPoint(240, 80), global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&f.frame, &move);
    QCOMPARE(f.frame.pos(), QPoint(140, 160));
    QCOMPARE(f.frame.size(), QSize(400, 300));
}

void TestFrame::dragMaximizedRestores() {
    ShownFrame f;
    f.frame.showMaximized();
    QTRY_VERIFY(f.frame.isMaximized());
    press(&f.frame, QPoint(300, 20));
    // A move of a few pixels is enough to leave the maximized state, and the window gets back the
    // size it had before.
    drag(&f.frame, QPoint(310, 25));
    QTRY_VERIFY(!f.frame.isMaximized());
    QTRY_COMPARE(f.frame.size(), QSize(400, 300));
}

void TestFrame::releaseAboveDesktopMaximizes_data() {
    QTest::addColumn<bool>("fixed");
    QTest::newRow("normal window") << false;
    QTest::newRow("fixed window") << true;
}

void TestFrame::releaseAboveDesktopMaximizes() {
    QFETCH(bool, fixed);
    ShownFrame f;
    // A fixed window can still be dragged, but must not maximize on release.
    f.frame.setFixed(fixed);
    // Pressed at row 20; released where the window's top is above the desktop.
    dragGlobal(&f.frame, QPoint(200, 20), QPoint(300, 10));
    // Global row 10 less the pressed row 20 gives -10. It is read before the event loop runs
    // again, so the window must still be at the dragged position when the release returns.
    QCOMPARE(f.frame.pos().y(), -10);
    QTRY_COMPARE(f.frame.isMaximized(), !fixed);
}

void TestFrame::doubleClickToggles() {
    ShownFrame f;
    QTest::mouseDClick(&f.frame, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    QTRY_VERIFY(f.frame.isMaximized());
    QTest::mouseDClick(&f.frame, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    QTRY_VERIFY(!f.frame.isMaximized());
    // The position has to come back as well as the size.
    QTRY_COMPARE(f.frame.geometry(), QRect(100, 100, 400, 300));

    f.frame.setFixed(true);
    QTest::mouseDClick(&f.frame, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    // Lets pending events run, so that a late change of state would be seen by the next check.
    QTest::qWait(0);
    QVERIFY(!f.frame.isMaximized());
    // Below the title area nothing happens either.
    f.frame.setFixed(false);
    QTest::mouseDClick(&f.frame, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QVERIFY(!f.frame.isMaximized());
}

void TestFrame::execReturnsZeroAndRestoresModality() {
    CFrame frame;
    frame.resize(300, 200);
    // The signal comes while exec() is running, so the spy has to exist before that.
    QSignalSpy closed(&frame, SIGNAL(winClose(QWidget*)));
    bool modalWhileRunning = false;
    // The timer can fire only once exec() runs its event loop, so the lambda sees the frame in its
    // modal state. Its references stay valid because exec() does not return before the loop ends.
    QTimer::singleShot(0, &frame, [&] {
        modalWhileRunning = frame.isInModalLoop() && frame.isModal() &&
                            frame.windowModality() == Qt::ApplicationModal;
        // Closing the window is what ends the loop.
        frame.close();
    });
    QCOMPARE(frame.exec(), 0);
    QVERIFY(modalWhileRunning);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).value<QWidget*>(), static_cast<QWidget*>(&frame));
    // The modality is put back, so that a later plain show() of the same frame does not block the
    // other windows.
    QCOMPARE(frame.windowModality(), Qt::NonModal);
    QVERIFY(!frame.testAttribute(Qt::WA_ShowModal));
    QVERIFY(!frame.isInModalLoop());
}

// The frame goes away inside its own modal loop. exec() must still return 0, and after the loop it
// may not touch the frame's members. QPointer turns null when the object is destroyed, which
// proves that the timer ran.
void TestFrame::execEndsWhenFrameIsDeleted() {
    auto* frame = new CFrame;
    QPointer<CFrame> watch(frame);
    QTimer::singleShot(0, [frame] { delete frame; });
    QCOMPARE(frame->exec(), 0);
    QVERIFY(!watch);
}

void TestFrame::showAndActive() {
    ShownFrame f;
    f.frame.showMinimized();
    QTRY_VERIFY(f.frame.isMinimized());
    // One call both restores the minimized window and activates it.
    f.frame.showAndActive();
    QTRY_VERIFY(f.frame.isActiveWindow());
    QVERIFY(!f.frame.isMinimized());
    QVERIFY(!f.frame.isMaximized());
    // Already active: nothing changes, not even the state.
    f.frame.showMaximized();
    QTRY_VERIFY(f.frame.isMaximized());
    QTRY_VERIFY(f.frame.isActiveWindow());
    f.frame.showAndActive();
    QVERIFY(f.frame.isMaximized());
}

void TestFrame::firstShowHooks() {
    // Made before the frame, so a skin is loaded by the time the first show calls updateSkin().
    CSkinManager skin(QStringLiteral("://Image/skin.ini"));
    CountingFrame frame;
    frame.show();
    // Both hooks run inside show(), initUI() first, so updateSkin() can rely on widgets built
    // there.
    QCOMPARE(frame.calls, (QStringList{"initUI", "updateSkin"}));
    frame.hide();
    frame.show();
    // Showing again calls neither hook.
    QCOMPARE(frame.calls.size(), 2);
    skin.loadSkin(QStringLiteral("://Image/skin.ini"));
    // A newly loaded skin reaches the frame through updateSkin() alone; initUI() is not repeated.
    QCOMPARE(frame.calls, (QStringList{"initUI", "updateSkin", "updateSkin"}));
}

void TestFrame::roundMask() {
    ShownFrame f;
    f.frame.updateRoundMask();
    // No radius has been set yet, so no mask is applied.
    QVERIFY(f.frame.mask().isEmpty());
    f.frame.setRadius(6);
    f.frame.updateRoundMask();
    const QRegion mask = f.frame.mask();
    QVERIFY(!mask.contains(QPoint(0, 0)));
    // (399, 299) is the last pixel of the 400 by 300 frame.
    QVERIFY(!mask.contains(QPoint(399, 299)));
    QVERIFY(mask.contains(QPoint(6, 6)));
    // The middles of the edges stay in the mask: only the corners are cut.
    QVERIFY(mask.contains(QPoint(200, 0)));
    QVERIFY(mask.contains(QPoint(0, 150)));
}

void TestFrame::embeddedFrame() {
    ShownFrame outer;
    auto* layout = new QVBoxLayout(&outer.frame);
    auto* panel = new CFrame;
    layout->addWidget(panel);
    QTRY_VERIFY(panel->isVisible());
    // The panel is built without a parent and has window flags at first. The layout makes it a
    // child, and from then on it must not act as a window.
    QVERIFY(!panel->isWindow());
    const QPoint before = outer.frame.pos();
    const QSize panelSize = panel->size();
    // No drag, no edge resize, no double-click toggle from the panel itself
    // (pressed below the window's own title area).
    press(panel, QPoint(20, 60));
    drag(panel, QPoint(60, 100));
    release(panel, QPoint(60, 100));
    hover(panel, QPoint(1, 10));
    // Column 1 would lie in the resize band of a top-level frame; an embedded one keeps the arrow.
    QCOMPARE(panel->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(outer.frame.pos(), before);
    QCOMPARE(panel->size(), panelSize);

    {
        // The inner block limits how long the recorder is installed.
        RecordingAlert alert;
        panel->startFlash();
        panel->stopFlash();
        QVERIFY(alert.calls.isEmpty());
    }

    // Called on the panel, this acts on the window around it.
    QVERIFY(panel->showMaxRestore());
    QTRY_VERIFY(outer.frame.isMaximized());
}

void TestFrame::placement_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("expected");
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Only 100 by 50 pixels are left to the right and below, too little for the 300 by 200 frame.
    const QPoint nearCorner(screen.width() - 100, screen.height() - 50);
    // The frame's far corner goes to the pointer instead of its near one. On an 800 by 600 screen
    // the pointer is at (700, 550) and the frame at (400, 350).
    const QPoint fitted = nearCorner - QPoint(300, 200);
    QTest::newRow("mode 0 near the corner") << 0 << QPoint(10, 10) << nearCorner << fitted;
    QTest::newRow("mode 0 at 100,100")
        << 0 << QPoint(10, 10) << QPoint(100, 100) << QPoint(100, 100);
    // The frame fits on the screen at its own position, so the pointer is ignored.
    QTest::newRow("mode 1 fits where it is")
        << 1 << QPoint(100, 100) << nearCorner << QPoint(100, 100);
    // From 120 pixels before the right edge a width of 300 sticks out by 180, so the frame is
    // placed at the pointer.
    QTest::newRow("mode 1 past the right edge")
        << 1 << QPoint(screen.width() - 120, 100) << QPoint(100, 100) << QPoint(100, 100);
    QTest::newRow("mode 2 stays") << 2 << QPoint(30, 40) << nearCorner << QPoint(30, 40);
}

void TestFrame::placement() {
    QFETCH(int, mode);
    QFETCH(QPoint, start);
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, expected);
    CFrame frame;
    frame.setGeometry(QRect(start, QSize(300, 200)));
    frame.setPlaceMode(mode);
    // The pointer must be in place before showWindow(), which works out the position from it in
    // some modes.
    QCursor::setPos(cursor);
    // Makes sure that the platform really moved the pointer; without that the expected positions
    // mean nothing.
    QCOMPARE(QCursor::pos(), cursor);
    frame.showWindow();
    QCOMPARE(frame.pos(), expected);
}

void TestFrame::flashing() {
    // Declared before the frame, so it is still installed while the frame is being destroyed.
    RecordingAlert alert;
    ShownFrame f;
    f.frame.setObjectName("win");
    QWidget other;
    other.show();
    // Takes the activation away from the frame, so that the frame can gain it again at the end.
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    // Showing and activating the windows may already have recorded calls.
    alert.calls.clear();
    f.frame.startFlash();
    f.frame.stopFlash();
    QCOMPARE(alert.calls, (QStringList{"start win 20 400", "stop win"}));
    alert.calls.clear();
    f.frame.activateWindow();
    // Gaining the activation stops the flashing without a call to stopFlash().
    QTRY_VERIFY(alert.calls.contains("stop win"));
}

void TestFrame::findByAccessibleName() {
    QVERIFY(!findWidgetByAccessibleName("CNoSuchWindow"));
    CFrame a;
    CFrame b;
    // The name is a fixed part followed by an id. The search needs the whole name, so the fixed
    // part alone finds nothing below.
    b.setAccessibleName("CGroupShareWin" + QString("g1"));
    QCOMPARE(findWidgetByAccessibleName("CGroupShareWing1"), static_cast<QWidget*>(&b));
    QVERIFY(!findWidgetByAccessibleName("CGroupShareWin"));
}

void TestFrame::standardTitleBar() {
    ShownFrame f;
    auto* layout = new QVBoxLayout(&f.frame);
    // Without margins the bar starts at row 0, which the check of y() expects.
    layout->setMargin(0);
    CCustomTitleBar* bar = f.frame.createTitleBar();
    f.frame.setTitleBar(bar);
    layout->addWidget(bar);
    // The stretch takes the spare height and keeps the bar at the top.
    layout->addStretch();
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->objectName(), QString("CustomTitleBar"));
    QCOMPARE(bar->height(), 47);
    QCOMPARE(bar->y(), 0);
    const QList<QToolButton*> buttons{bar->minButton(), bar->maxButton(), bar->restoreButton(),
                                      bar->closeButton()};
    // Same order as the list of buttons, since the loop pairs them by index.
    const QStringList names{"minBtn", "maxBtn", "restoreBtn", "closeBtn"};
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->objectName(), names[i]);
        QCOMPARE(buttons[i]->size(), QSize(30, 30));
        QCOMPARE(buttons[i]->cursor().shape(), Qt::PointingHandCursor);
    }
    QVERIFY(bar->minButton()->isVisible());
    QVERIFY(bar->maxButton()->isVisible());
    QVERIFY(!bar->restoreButton()->isVisible());
    // At the right end of a 37 px row on top of the strip.
    QWidget* row = bar->closeButton()->parentWidget();
    QCOMPARE(row->height(), 37);
    QCOMPARE(row->y(), 0);
    // QRect::right() is the last column inside, so width - 1 means flush with the row's end.
    QCOMPARE(bar->closeButton()->geometry().right(), row->width() - 1);
    QVERIFY(!row->objectName().isEmpty());

    QTest::mouseClick(bar->maxButton(), Qt::LeftButton);
    QTRY_VERIFY(f.frame.isMaximized());
    // The two buttons swap when the window state changes, and only one of them shows at a time.
    QTRY_VERIFY(bar->restoreButton()->isVisible());
    QVERIFY(!bar->maxButton()->isVisible());
    QTest::mouseClick(bar->restoreButton(), Qt::LeftButton);
    QTRY_VERIFY(!f.frame.isMaximized());
    QTRY_VERIFY(bar->maxButton()->isVisible());
    QVERIFY(!bar->restoreButton()->isVisible());

    QTest::mouseClick(bar->minButton(), Qt::LeftButton);
    QTRY_VERIFY(f.frame.isMinimized());
}

void TestFrame::maxHiddenStaysHidden() {
    ShownFrame f;
    auto* layout = new QVBoxLayout(&f.frame);
    CCustomTitleBar* bar = f.frame.createTitleBar();
    f.frame.setTitleBar(bar);
    layout->addWidget(bar);
    bar->setMaxVisible(false);
    // Hiding the button also disables it.
    QVERIFY(!bar->maxButton()->isEnabled());
    f.frame.resize(500, 400);
    // The window can still be maximized by dragging its top above the desktop, which takes it
    // through both state changes without the button.
    dragGlobal(&f.frame, QPoint(200, 20), QPoint(300, 10));
    QTRY_VERIFY(f.frame.isMaximized());
    f.frame.showNormal();
    QTRY_VERIFY(!f.frame.isMaximized());
    // The swap of the maximize and restore buttons must not bring back a button that was switched
    // off.
    QVERIFY(!bar->maxButton()->isVisible());
}

void TestFrame::titleBarSlots() {
    // Close from a bar inside an embedded panel closes the window.
    ShownFrame f;
    auto* layout = new QVBoxLayout(&f.frame);
    auto* panel = new CFrame;
    auto* panelLayout = new QVBoxLayout(panel);
    // This bar is given only a close button, made by hand, and sits inside a panel that is not a
    // window itself.
    auto* bar = new CCustomTitleBar;
    panelLayout->addWidget(bar);
    auto* closeButton = bar->createCloseButton(bar);
    layout->addWidget(panel);
    QTRY_VERIFY(closeButton->isVisible());
    QTest::mouseClick(closeButton, Qt::LeftButton);
    // The outer window closes, not just the panel that holds the bar.
    QTRY_VERIFY(!f.frame.isVisible());

    // Minimize does nothing for a window that is no frame.
    QWidget plain;
    auto* plainBar = new CCustomTitleBar(&plain);
    QToolButton* min = plainBar->createMinButton(plainBar);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    QTest::mouseClick(min, Qt::LeftButton);
    // Gives a wrongly queued minimize the chance to happen before the check.
    QTest::qWait(0);
    QVERIFY(!plain.isMinimized());
    QCOMPARE(plainBar->createTitleLabel()->text(), QString("this is my titile"));
    delete plainBar->titleLabel();
}

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
