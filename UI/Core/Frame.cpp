/*
 * Handles the moving, resizing and modal running of a frameless window itself. A mouse press
 * records the grab point, moves then drag or resize the window, and a release may maximize it. The
 * title-area test chooses between dragging and resizing, and it relies on the cursor shape that
 * edge detection sets while no button is down. The first show event builds the contents and then
 * applies the skin. exec adds a local event loop around showing, which closing or destroying the
 * frame ends.
 */
#include "Frame.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "BoxLayout.h"
#include "CustomTitleBar.h"
#include "SkinManager.h"
#include "WindowHelpers.h"
#include "WindowAlert.h"

namespace {
const int kFlashCount = 20;
const int kFlashPeriodMs = 400;
const Qt::WindowFlags kFrameFlags = Qt::Window | Qt::FramelessWindowHint |
                                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                    Qt::WindowMaximizeButtonHint;
}  // namespace

CFrame::CFrame(QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags), CStyleManager(), CCustomWidget(), CSkin() {
    // QRect counts its bottom row, so 0 to 46 is 47 px, the height createTitleBar gives its strip.
    m_titleRect = QRect(QPoint(0, 0), QPoint(width() - 1, 46));
    setObjectName(QStringLiteral("MainFrame"));
    // Qt::Window is among these flags, so a frame built with a parent still starts as a separate
    // window; reparenting it with QWidget::setParent clears the flag and makes it a panel.
    setWindowFlags(kFrameFlags);
    // Without tracking, Qt sends moves only while a button is down, and the edge cursor could not
    // follow a hovering mouse.
    setMouseTracking(true);
    CStyleManager::setWidget(this);
    CCustomWidget::setWidget(this);
}

CFrame::~CFrame() {
    // A running exec returns when its frame goes away.
    if (m_modalLoop) {
        m_modalLoop->quit();
    }
}

void CFrame::setTitleBar(CCustomTitleBar* bar) {
    m_titleBar = bar;
    if (bar) {
        bar->installEventFilter(this);
        bar->setMouseTracking(true);
    }
}

CCustomTitleBar* CFrame::createTitleBar() {
    auto* bar = new CCustomTitleBar(this);
    bar->setFixedHeight(47);
    auto* column = new QVBoxLayout;
    column->setMargin(0);
    column->setSpacing(0);
    auto* row = new CHBoxLayout;
    row->setFixedHeight(37);
    row->addStretch();
    row->addWidget(bar->createMinButton(nullptr));
    row->addWidget(bar->createMaxButton(nullptr));
    row->addWidget(bar->createRestoreButton(nullptr));
    row->addWidget(bar->createCloseButton(nullptr));
    bar->restoreButton()->hide();
    column->addWidget(row, 0, Qt::AlignTop);
    column->addStretch();
    bar->setLayout(column);
    CStyleManager naming;
    naming.setWidget(row);
    naming.setWidget(bar);
    return bar;
}

void CFrame::setTitleRect(int left, int top, int right, int bottom) {
    m_titleRect = QRect(QPoint(left, top), QPoint(right, bottom));
}

void CFrame::setPlaceMode(int mode) {
    m_placeMode = mode;
}

void CFrame::showWindow() {
    placeWindow();
    show();
}

void CFrame::updateSkin() {}

void CFrame::initUI() {}

void CFrame::setFixed(bool fixed) {
    m_fixed = fixed;
}

void CFrame::setDeleteOnClose(bool on) {
    setAttribute(Qt::WA_DeleteOnClose, on);
}

bool CFrame::isFixed() const {
    return m_fixed;
}

void CFrame::applyStyleSheet(const QString& css) {
    CStyleManager::applyStyleSheet(css);
}

bool CFrame::showMaxRestore() {
    return toggleMaxRestore();
}

// The two buttons are set to opposite states; one that the bar does not have is skipped.
void CFrame::syncTitleButtons(bool maxVisible) {
    if (!m_titleBar) {
        return;
    }
    if (QToolButton* max = m_titleBar->maxButton()) {
        max->setVisible(maxVisible);
    }
    if (QToolButton* restore = m_titleBar->restoreButton()) {
        restore->setVisible(!maxVisible);
    }
}

// True means only that the request was passed on to the frame around this panel. A window returns
// false even after it has toggled, as it does when it is fixed.
bool CFrame::toggleMaxRestore() {
    if (isWindow() && isFixed()) {
        return false;
    }
    QWidget* window = topWidget();
    if (!window) {
        return false;
    }
    // The buttons show the state after the toggle.
    syncTitleButtons(window->isMaximized());
    if (isWindow()) {
        if (isMaximized()) {
            showNormal();
        } else {
            showMaximized();
        }
        return false;
    }
    if (window->inherits("CFrame")) {
        // inherits has checked the class, which makes the cast valid. The frame reached this way
        // applies its own fixed state.
        static_cast<CFrame*>(window)->toggleMaxRestore();
        return true;
    }
    return false;
}

bool CFrame::isInTitleArea(int x, int y) const {
    (void)x;
    const int titleHeight = m_titleRect.bottom() - m_titleRect.top() + 1;
    // With a border of 5 and the default title rectangle, y from 6 to 47 passes. The arrow test
    // keeps a press on a side edge, where a resize cursor is showing, from starting a drag.
    return m_borderWidth < y && y <= titleHeight && cursor().shape() == Qt::ArrowCursor;
}

void CFrame::startFlash() {
    if (isWindow()) {
        windowAlert()->start(this, kFlashCount, kFlashPeriodMs);
    }
}

void CFrame::stopFlash() {
    if (isWindow()) {
        windowAlert()->stop(this);
    }
}

void CFrame::placeWindow() {
    // The default mode is 2, so a frame on which no mode was set keeps its position.
    if (!isWindow() || (m_placeMode != 0 && m_placeMode != 1)) {
        return;
    }
    // Beside the point, turned to its left or above it where the screen
    // under it ends, and never off that screen.
    if (m_placeMode == 1) {
        const QPoint here = pos();
        const QRect area = availableAreaAt(here);
        // An unchanged corner is taken to mean that the window fits where it is.
        if (fitRectToScreen(here.x(), here.y(), width(), height(), area).topLeft() == here) {
            moveOnScreen(this, here, here);
            return;
        }
    }
    const QPoint cursor = QCursor::pos();
    const QRect area = availableAreaAt(cursor);
    moveOnScreen(this, fitRectToScreen(cursor.x(), cursor.y(), width(), height(), area).topLeft(),
                 cursor);
}

int CFrame::exec() {
    placeWindow();
    // Both modality settings are saved because the frame may be shown again without exec, and
    // should then behave as it did before.
    const bool wasShowModal = testAttribute(Qt::WA_ShowModal);
    const Qt::WindowModality modality = windowModality();
    setAttribute(Qt::WA_ShowModal, true);
    setWindowModality(Qt::ApplicationModal);
    showWindow();

    // The frame can be deleted while the loop runs, for example through WA_DeleteOnClose. The
    // destructor then quits the loop, and this guard keeps the code below from touching members
    // that are gone.
    QPointer<CFrame> self(this);
    QEventLoop loop;
    m_modalLoop = &loop;
    const int result = loop.exec(QEventLoop::DialogExec);
    if (!self) {
        return result;
    }
    // The loop lives on this call's stack, so the pointer must not outlast it; isInModalLoop reads
    // it too.
    m_modalLoop = nullptr;
    setAttribute(Qt::WA_ShowModal, wasShowModal);
    setWindowModality(modality);
    return result;
}

void CFrame::showAndActive() {
    // A minimized window may still count as active; it must come back.
    if (isActiveWindow() && !isMinimized()) {
        return;
    }
    showWindow();
    // This replaces the whole window state, which is what clears the minimized flag.
    setWindowState(Qt::WindowActive);
    activateWindow();
}

void CFrame::updateRoundMask() {
    const int r = radiusValue();
    if (r <= 0) {
        return;
    }
    QBitmap bitmap(size());
    // In a mask, white pixels are cut away and black ones stay, so the black rounded rectangle is
    // what remains of the window.
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(0, 0, width(), height(), r, r, Qt::AbsoluteSize);
    painter.end();
    setMask(bitmap);
}

void CFrame::paintEvent(QPaintEvent* event) {
    (void)event;
    // Rebuilding the mask at each paint keeps it in step with the current size.
    updateRoundMask();
}

void CFrame::mousePressEvent(QMouseEvent* event) {
    // The press point is kept twice: m_pressX and m_pressY stay until the next press for the test
    // at release, while m_lastX and m_lastY move along during a resize.
    m_lastX = m_pressX = qRound(event->localPos().x());
    m_lastY = m_pressY = qRound(event->localPos().y());
    m_leftDown = event->button() == Qt::LeftButton;
    m_pressInTitle = isInTitleArea(m_pressX, m_pressY);
    QFrame::mousePressEvent(event);
}

void CFrame::mouseMoveEvent(QMouseEvent* event) {
    if (!isWindow()) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    // A drag that began in the title area goes on when a fast move puts the
    // pointer outside it before the window has caught up.
    if (m_leftDown && (m_pressInTitle || isInTitleArea(x, y))) {
        if (!isMaximized()) {
            const QPoint global = event->globalPos();
            // The grab point stays fixed during a drag, so the window keeps its offset from the
            // pointer: grabbed at x 120 with the pointer at global x 500, its left edge goes to
            // 380.
            move(global.x() - m_lastX, global.y() - m_lastY);
            return;
        }
        // A maximized window is restored first, unless it is fixed; dragging goes on with the next
        // move.
        toggleMaxRestore();
        QFrame::mouseMoveEvent(event);
        return;
    }
    // Being fixed rules out resizing and maximizing, but not the drag above.
    if (!isFixed()) {
        resizeByMouse(event);
    }
    QFrame::mouseMoveEvent(event);
}

// Works in two phases. While the button is up, the distance to each edge sets the four side flags;
// while it is down, the flags left by the last hover decide which edges move.
void CFrame::resizeByMouse(QMouseEvent* event) {
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    if (m_leftDown) {
        const int dx = x - m_lastX;
        const int dy = y - m_lastY;
        QRect rect = geometry();
        if (m_left) {
            rect.setLeft(rect.left() + dx);
        }
        if (m_right) {
            rect.setRight(rect.right() + dx);
        }
        if (m_top) {
            rect.setTop(rect.top() + dy);
        }
        if (m_bottom) {
            rect.setBottom(rect.bottom() + dy);
        }
        if (rect.height() < minimumHeight() || rect.width() < minimumWidth()) {
            // A refused step leaves m_lastX and m_lastY alone, so the next difference still
            // includes it.
            return;
        }
        setGeometry(rect);
        m_lastX = x;
        m_lastY = y;
        return;
    }
    const int b = m_borderWidth;
    if (b < 1) {
        return;
    }
    const int w = width();
    const int h = height();
    // With b = 5 and w = 400, x from -5 to 5 marks the left side and x from 394 to 404 the right.
    // The second condition leaves both unmarked where the bands of a very narrow window overlap.
    m_left = qAbs(x) <= b && qAbs(x - (w - 1)) > b;
    m_right = qAbs(x - (w - 1)) <= b && qAbs(x) > b;
    m_top = qAbs(y) <= b && qAbs(y - (h - 1)) > b;
    m_bottom = qAbs(y - (h - 1)) <= b && qAbs(y) > b;
    setEdgeCursor();
}

void CFrame::setEdgeCursor() {
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Corners come first, because a corner sets two flags and would also match the tests for a
    // single side.
    if ((m_top && m_left) || (m_bottom && m_right)) {
        shape = Qt::SizeFDiagCursor;
    } else if ((m_top && m_right) || (m_bottom && m_left)) {
        shape = Qt::SizeBDiagCursor;
    } else if (m_top || m_bottom) {
        shape = Qt::SizeVerCursor;
    } else if (m_left || m_right) {
        shape = Qt::SizeHorCursor;
    }
    setCursor(shape);
}

void CFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (isWindow()) {
        const int x = qRound(event->localPos().x());
        const int y = qRound(event->localPos().y());
        // This is the top edge the drag asked for, even if the window was not put there: released
        // at global y 10 after a press at y 30, it is -20, above a desktop that starts at 0.
        const int windowTop = event->globalPos().y() - m_pressY;
        if ((m_pressInTitle || isInTitleArea(x, y)) && m_leftDown &&
            windowTop < QApplication::desktop()->geometry().y() && topWidget() == this &&
            !isFixed()) {
            showMaximized();
        }
    }
    // Cleared only now, since the test above needs to know that the left button was held.
    m_leftDown = false;
    QFrame::mouseReleaseEvent(event);
}

void CFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    // toggleMaxRestore returns false for a window, so unless showMaxRestore is overridden the
    // event still goes on to QFrame after the toggle.
    if (isInTitleArea(x, y) && isWindow() && showMaxRestore()) {
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}

void CFrame::resizeEvent(QResizeEvent* event) {
    // Size changes that did not start at the buttons also arrive here, so the buttons are set
    // again from the window's real state.
    QWidget* window = topWidget();
    if (window && m_titleBar) {
        QToolButton* max = m_titleBar->maxButton();
        if (max && max->isEnabled()) {
            max->setVisible(!window->isMaximized());
        }
        if (QToolButton* restore = m_titleBar->restoreButton()) {
            restore->setVisible(window->isMaximized());
        }
    }
    QFrame::resizeEvent(event);
}

void CFrame::closeEvent(QCloseEvent* event) {
    QFrame::closeEvent(event);
    // Sent before the loop is told to end, so directly connected slots run before exec returns.
    emit winClose(this);
    if (m_modalLoop) {
        m_modalLoop->exit(0);
    }
}

void CFrame::showEvent(QShowEvent* event) {
    if (!m_firstShown) {
        // Done at the first show because virtual calls in the constructor would not reach a
        // subclass. initUI goes first, so updateSkin can style what it has built.
        initUI();
        updateSkin();
        m_firstShown = true;
    }
    QFrame::showEvent(event);
}

bool CFrame::event(QEvent* event) {
    // Activating the window ends its taskbar attention.
    if (event->type() == QEvent::WindowActivate && isWindow()) {
        stopFlash();
    }
    return QFrame::event(event);
}

bool CFrame::eventFilter(QObject* watched, QEvent* event) {
    return QFrame::eventFilter(watched, event);
}

void CFrame::childEvent(QChildEvent* event) {
    QFrame::childEvent(event);
}

CWndBaseQiro::CWndBaseQiro(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {}

QWidget* findWidgetByAccessibleName(const QString& name) {
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (widget->accessibleName() == name) {
            return widget;
        }
    }
    return nullptr;
}

CSkinManager* CFrame::applySubWindowSkin(const QString& group, const QString& backgroundKey) {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return nullptr;
    }
    skin->beginGroup(QStringLiteral("public"));
    setBorderWidth(1);
    setRadius(2);
    setBorderColor(QColor(skin->stringValue(QStringLiteral("SubWindowBorderColor"))));
    // The border colour belongs to "public", so it has to be read before the group changes.
    skin->beginGroup(group);
    setBackgroundColor(QColor(skin->stringValue(backgroundKey)));
    return skin;
}
