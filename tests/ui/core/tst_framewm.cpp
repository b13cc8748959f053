// A real frameless window under an X server with a window manager (Xvfb and
// openbox), driven with xdotool: dragged by its title area, resized from its
// right edge, maximized by a drop above the desktop and restored by a double
// click. The test starts its own X server through xvfb-run and skips with a
// message when none can start.
#include <QTest>

#include <QProcess>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QStandardPaths>

#if __has_include(<QX11Info>)
#define QIRO_FRAMEWM_X11 1
#include <QX11Info>
#include <xcb/xcb.h>
#endif

#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Frame.h"
#include "fixtures/XvfbTestMain.h"
#include "ui/WindowManagerReady.h"

namespace {

QString g_skipReason;

bool xdotool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

QString num(int v) {
    return QString::number(v);
}

#ifdef QIRO_FRAMEWM_X11
xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = QX11Info::connection();
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}
#endif

// Whether the window manager shows the window as asking for attention.
bool demandsAttention(QWidget* window) {
#ifdef QIRO_FRAMEWM_X11
    xcb_connection_t* c = QX11Info::connection();
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, xcb_window_t(window->winId()),
                                                atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32),
                               nullptr);
    bool found = false;
    if (reply) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        const xcb_atom_t wanted = atom("_NET_WM_STATE_DEMANDS_ATTENTION");
        for (int i = 0; i < n; ++i) {
            found = found || atoms[i] == wanted;
        }
        free(reply);
    }
    return found;
#else
    (void)window;
    return false;
#endif
}

}  // namespace

class TestFrameWm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dragResizeMaximize();
    void flashUntilStopped();

private:
    QProcess m_wm;
};

void TestFrameWm::initTestCase() {
    if (!g_skipReason.isEmpty()) {
        QSKIP(qPrintable(g_skipReason));
    }
    if (QStandardPaths::findExecutable("openbox").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty()) {
        QSKIP("openbox or xdotool missing: run scripts/setup.sh");
    }
    m_wm.setProgram("openbox");
    m_wm.setArguments({"--sm-disable"});
    m_wm.start();
    QVERIFY(m_wm.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), 30000);
}

void TestFrameWm::cleanupTestCase() {
    if (m_wm.state() != QProcess::NotRunning) {
        m_wm.terminate();
        m_wm.waitForFinished(5000);
    }
}

void TestFrameWm::dragResizeMaximize() {
    CFrame frame;
    frame.setMinimumSize(300, 200);
    auto* layout = new QVBoxLayout(&frame);
    layout->setMargin(0);
    CCustomTitleBar* bar = frame.createTitleBar();
    frame.setTitleBar(bar);
    layout->addWidget(bar);
    layout->addStretch();
    frame.setGeometry(200, 150, 500, 350);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame, kExposeTimeoutMs));
    frame.activateWindow();
    QTRY_VERIFY(frame.isActiveWindow());
    QTRY_VERIFY(frame.geometry().topLeft() != QPoint());

    // Drag by the title bar: the window follows the pointer.
    QPoint start = frame.geometry().topLeft();
    QPoint grip = start + QPoint(150, 20);
    QVERIFY(xdotool({"mousemove", num(grip.x()), num(grip.y())}));
    QVERIFY(xdotool({"mousedown", "1"}));
    QVERIFY(xdotool({"mousemove", num(grip.x() + 40), num(grip.y() + 30)}));
    QVERIFY(xdotool({"mousemove", num(grip.x() + 80), num(grip.y() + 60)}));
    QTRY_COMPARE(frame.geometry().topLeft(), start + QPoint(80, 60));
    QVERIFY(xdotool({"mouseup", "1"}));
    QCOMPARE(frame.size(), QSize(500, 350));

    // Resize from the right edge.
    start = frame.geometry().topLeft();
    const QPoint edge = start + QPoint(498, 200);
    QVERIFY(xdotool({"mousemove", num(edge.x() - 20), num(edge.y())}));
    QVERIFY(xdotool({"mousemove", num(edge.x()), num(edge.y())}));
    QTRY_COMPARE(frame.cursor().shape(), Qt::SizeHorCursor);
    QVERIFY(xdotool({"mousedown", "1"}));
    QVERIFY(xdotool({"mousemove", num(edge.x() + 20), num(edge.y())}));
    QVERIFY(xdotool({"mousemove", num(edge.x() + 60), num(edge.y())}));
    QTRY_COMPARE(frame.width(), 560);
    QVERIFY(xdotool({"mouseup", "1"}));
    QCOMPARE(frame.geometry().topLeft(), start);
    QCOMPARE(frame.height(), 350);

    // A title drag dropped with the window's top above the desktop maximizes.
    const QRect normal = frame.geometry();
    grip = normal.topLeft() + QPoint(150, 30);
    QVERIFY(xdotool({"mousemove", num(grip.x()), num(grip.y())}));
    QTRY_COMPARE(frame.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(xdotool({"mousedown", "1"}));
    QVERIFY(xdotool({"mousemove", num(grip.x()), num(grip.y() - 60)}));
    QVERIFY(xdotool({"mousemove", num(grip.x()), "10"}));
    QTRY_VERIFY(frame.geometry().top() < 0 || frame.y() < normal.y());
    QVERIFY(xdotool({"mouseup", "1"}));
    QTRY_VERIFY(frame.isMaximized());
    const QRect screen = frame.screen()->availableGeometry();
    QTRY_COMPARE(frame.geometry(), screen);
    QTRY_VERIFY(bar->restoreButton()->isVisible());
    QVERIFY(!bar->maxButton()->isVisible());

    // A double click on the title area restores the earlier size.
    const QPoint title = frame.geometry().topLeft() + QPoint(300, 25);
    QVERIFY(xdotool({"mousemove", num(title.x()), num(title.y())}));
    QTRY_COMPARE(frame.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    QTRY_VERIFY(!frame.isMaximized());
    QTRY_COMPARE(frame.size(), normal.size());
    QTRY_VERIFY(bar->maxButton()->isVisible());
}

void TestFrameWm::flashUntilStopped() {
    CFrame frame;
    frame.setGeometry(100, 100, 300, 200);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame, kExposeTimeoutMs));
    QWidget other;
    other.setGeometry(500, 100, 200, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other, kExposeTimeoutMs));
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());

    frame.startFlash();
    QTRY_VERIFY(demandsAttention(&frame));
    frame.stopFlash();
    QTRY_VERIFY(!demandsAttention(&frame));

    // A second flash after a stop is shown again; activating the window
    // ends it too.
    frame.startFlash();
    QTRY_VERIFY(demandsAttention(&frame));
    frame.activateWindow();
    QTRY_VERIFY(frame.isActiveWindow());
    QTRY_VERIFY(!demandsAttention(&frame));
}

// Re-runs itself under xvfb-run with the xcb platform; without an X server
// the tests run offscreen and skip.
int main(int argc, char** argv) {
    return xvfbTestMain<TestFrameWm>(argc, argv, g_skipReason);
}

#include "tst_framewm.moc"
