// Screen capture on a real X server (the test re-runs itself under xvfb-run):
// the grab of a window with known colours has those pixels, in the screen
// source and in the editor; the capture hot key registered by the main
// window and fired by a synthetic key press opens the editor, and Escape
// closes it; with "hide the chat window" set, the chat window is gone from
// the screen (and from the grab) during the capture and back afterwards.
// Without an X server these cases skip.
#include <QTest>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <functional>

#include "Orvel/core/ConfigService.h"
#include "UI/Core/TempPath.h"
#include "UI/capture/GrabForm.h"
#include "UI/capture/ScreenSource.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionWin.h"
#include "UI/main/QiroMainWin.h"
#include "fixtures/XvfbTestMain.h"
#include "ui/LoginWndFixture.h"

namespace {

QString g_skipReason;

bool xdotoolKey(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {"key", keys}) == 0;
}

// Runs check on the screenshot editor once the modal run has shown it.
class EditorWatch : public QObject {
public:
    explicit EditorWatch(std::function<void(CGrabForm*)> check) : m_check(std::move(check)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* editor = qobject_cast<CGrabForm*>(QApplication::activeModalWidget());
            if (editor && editor->isVisible() && !seen) {
                seen = true;
                m_check(editor);
            }
        });
        m_timer.start(10);
    }
    bool seen = false;

private:
    QTimer m_timer;
    std::function<void(CGrabForm*)> m_check;
};

QPoint centreOf(const QWidget& w) {
    return w.frameGeometry().center();
}

}  // namespace

class TestCaptureX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void realGrabOfKnownColours();
    void hotKeyOpensTheEditorAndEscapeClosesIt();
    void chatWindowHiddenDuringCapture();

private:
    bool needX11();
    LoginWndFixture m_fixture;
    QTemporaryDir m_temp;
    CFaceManager* m_faces = nullptr;
};

void TestCaptureX11::initTestCase() {
    m_fixture.setUp();
    QVERIFY(m_temp.isValid());
    setTempPath(m_temp.path() + "/");
    new CMsgShowWinManager;
    m_faces = new CFaceManager;
    CBaseQiroMainWin::setTrayAvailability([] { return true; });
}

void TestCaptureX11::cleanupTestCase() {
    CBaseQiroMainWin::setTrayAvailability(nullptr);
    delete m_faces;
    delete CMsgShowWinManager::instance();
    m_fixture.tearDown();
}

bool TestCaptureX11::needX11() {
    if (!g_skipReason.isEmpty()) {
        QTest::qSkip(qPrintable(g_skipReason), __FILE__, __LINE__);
        return false;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QTest::qSkip("not on X11", __FILE__, __LINE__);
        return false;
    }
    return true;
}

void TestCaptureX11::realGrabOfKnownColours() {
    if (!needX11()) {
        return;
    }
    QVERIFY(screenGrabSupported());
    QPixmap colours(200, 100);
    colours.fill(Qt::red);
    {
        QPainter painter(&colours);
        painter.fillRect(100, 0, 100, 100, Qt::green);
        painter.fillRect(0, 50, 100, 50, QColor(0x12, 0x34, 0x56));
    }
    QLabel window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setPixmap(colours);
    window.setGeometry(100, 120, 200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kExposeTimeoutMs));
    QTRY_COMPARE(grabPrimaryScreen().toImage().pixel(150, 140), qRgb(255, 0, 0));

    const QImage grab = grabPrimaryScreen().toImage();
    QCOMPARE(grab.size(), QGuiApplication::primaryScreen()->geometry().size());
    QCOMPARE(grab.pixel(250, 140), qRgb(0, 255, 0));
    QCOMPARE(grab.pixel(150, 200), qRgb(0x12, 0x34, 0x56));
    QCOMPARE(grab.pixel(100, 120), qRgb(255, 0, 0));
    QCOMPARE(grab.pixel(299, 219), qRgb(0, 255, 0));
    QVERIFY(grab.pixel(300, 219) != qRgb(0, 255, 0));

    // The editor freezes the same picture and covers the screen.
    CGrabForm editor(nullptr, Qt::WindowFlags());
    const QImage frozen = editor.screenGrab().toImage();
    QCOMPARE(frozen.size(), grab.size());
    QCOMPARE(frozen.pixel(150, 140), qRgb(255, 0, 0));
    QCOMPARE(frozen.pixel(250, 140), qRgb(0, 255, 0));
    QCOMPARE(editor.size(), grab.size());
    QCOMPARE(editor.pos(), QGuiApplication::primaryScreen()->geometry().topLeft());
}

void TestCaptureX11::hotKeyOpensTheEditorAndEscapeClosesIt() {
    if (!needX11()) {
        return;
    }
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        QSKIP("xdotool missing: run scripts/setup.sh");
    }
    CQiroMainWin win;
    // The stored default, Ctrl+Shift+A.
    QCOMPARE(win.registerCatchScreenHotKey(0x41, 0x06000000), QString());
    QSize grabbed;
    bool escapeSent = false;
    bool active = false;
    bool fellBack = false;
    EditorWatch watch([&](CGrabForm* editor) {
        grabbed = editor->screenGrab().size();
        active = QTest::qWaitFor([editor] { return editor->isActiveWindow(); }, 5000);
        escapeSent = xdotoolKey("Escape");
        // Should the key go astray, the test fails instead of hanging.
        QTimer::singleShot(10000, editor, [editor, &fellBack] {
            fellBack = true;
            editor->close();
        });
    });
    QVERIFY(xdotoolKey("ctrl+shift+a"));
    QTRY_VERIFY_WITH_TIMEOUT(watch.seen, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!win.property("catchingWin").toBool(), 30000);
    QVERIFY(active);
    QVERIFY(escapeSent);
    QCOMPARE(grabbed, QGuiApplication::primaryScreen()->geometry().size());
    // Escape gave no picture and left no editor.
    QVERIFY(!QFile::exists(win.lastCaptureFile()));
    QVERIFY(!fellBack);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY(!qobject_cast<CGrabForm*>(w));
    }
}

void TestCaptureX11::chatWindowHiddenDuringCapture() {
    if (!needX11()) {
        return;
    }
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.ScreensHideWindows = true; });
    CQiroMainWin win;
    CSessionWin chat(QStringLiteral("u-x11"));
    chat.move(300, 100);
    chat.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chat, kExposeTimeoutMs));
    chat.activateWindow();
    QTRY_VERIFY(chat.isActiveWindow());
    const QPoint centre = centreOf(chat);
    const QRgb root = qRgb(0, 0, 0);
    QTRY_VERIFY(grabPrimaryScreen().toImage().pixel(centre) != root);
    const QRgb shownColour = grabPrimaryScreen().toImage().pixel(centre);

    bool hiddenDuring = false;
    QRgb grabbedColour = shownColour;
    EditorWatch watch([&](CGrabForm* editor) {
        hiddenDuring = !chat.isVisible();
        grabbedColour = editor->screenGrab().toImage().pixel(centre);
        editor->close();
    });
    chat.onBtnCatchScreenClicked();
    QVERIFY(watch.seen);
    QVERIFY(hiddenDuring);
    // What lay below the chat window was grabbed, not the window.
    QVERIFY(grabbedColour != shownColour);
    QCOMPARE(grabbedColour, root);
    QVERIFY(chat.isVisible());
    QVERIFY(!win.property("catchingWin").toBool());
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.ScreensHideWindows = false; });
}

int main(int argc, char** argv) {
    return xvfbTestMain<TestCaptureX11>(argc, argv, g_skipReason);
}

#include "tst_capturex11.moc"
