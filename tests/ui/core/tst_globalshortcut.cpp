// Global hot keys: which key sequence a stored hot key grabs and which
// registrations are refused with the failure text; then, under a real X
// server (xvfb-run), a key grabbed and fired by a synthetic key press, a key
// another client holds reported as failed, and keys released on change and
// destruction. Without an X server only the first part runs.
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

#if __has_include(<QX11Info>)
#define QIRO_HOTKEY_X11 1
#include <QX11Info>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#endif

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "UI/Core/GlobalShortcut.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/PushButton.h"
#include "UI/settings/BaseHotKeys.h"
#include "UI/settings/SystemSettingsWin.h"
#include "UI/main/HotKeyRegistration.h"
#include "UI/main/QiroMainWin.h"
#include "fixtures/XvfbTestMain.h"

namespace {

QString g_skipReason;

const int kCtrl = Qt::ControlModifier;
const int kAlt = Qt::AltModifier;
const int kShift = Qt::ShiftModifier;

bool onX11() {
#ifdef QIRO_HOTKEY_X11
    return QX11Info::isPlatformX11();
#else
    return false;
#endif
}

bool xdotoolKey(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {"key", keys}) == 0;
}

#ifdef QIRO_HOTKEY_X11
// A second X client of the same server, holding keys the way another program would.
class COtherClient {
public:
    COtherClient() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~COtherClient() { xcb_disconnect(m_c); }
    bool usable() const { return m_c && !xcb_connection_has_error(m_c); }

    // Grabs the letter (lower case keysym) with the X modifier mask; false on BadAccess.
    bool grab(char letter, quint16 mods) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(letter));
        const xcb_keycode_t code = codes ? codes[0] : 0;
        free(codes);
        xcb_key_symbols_free(symbols);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_generic_error_t* error =
            xcb_request_check(m_c, xcb_grab_key_checked(m_c, 1, root, mods, code,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(error);
        return code != 0 && !error;
    }

private:
    xcb_connection_t* m_c;
};
const quint16 kXCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
#endif

}  // namespace

class TestGlobalShortcut : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void refusals_data();
    void refusals();
    void failsWithoutX11();

    void firedBySyntheticKeyPress();
    void keyHeldByOtherClientFails();
    void releasedOnChangeAndDestruction();
    void oneOwnerPerKeyInProcess();
    void mainWindowHotKeys();
    void settingsWindowChangesTheCaptureKey();

private:
    bool needX11();
};

void TestGlobalShortcut::sequences_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QKeySequence>("expected");
    QTest::newRow("ctrl alt A") << int('A') << (kCtrl | kAlt) << QKeySequence("Ctrl+Alt+A");
    QTest::newRow("lower case letter") << int('a') << kCtrl << QKeySequence("Ctrl+A");
    QTest::newRow("digit") << int('1') << (kCtrl | kShift)
                           << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1);
    // Shift + Alt has no display prefix but is still grabbed with both.
    QTest::newRow("shift alt") << int('b') << (kShift | kAlt) << QKeySequence("Shift+Alt+B");
    QTest::newRow("function key as itself")
        << int(Qt::Key_F2) << kCtrl << QKeySequence(Qt::CTRL | Qt::Key_F2);
    QTest::newRow("keypad bit dropped")
        << int('Z') << (kCtrl | int(Qt::KeypadModifier)) << QKeySequence("Ctrl+Z");
}

void TestGlobalShortcut::sequences() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QKeySequence, expected);
    QCOMPARE(hotKeySequence(key, modifiers), expected);
}

void TestGlobalShortcut::refusals_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("withShortcut");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no modifier") << int('A') << 0 << true << QString("热键注册失败!");
    // A bare key is never taken from the whole desktop, Shift or not.
    QTest::newRow("shift only") << int('A') << kShift << true << QString("热键A注册失败!");
    QTest::newRow("no shortcut") << int('A') << (kCtrl | kAlt) << false
                                 << QString("热键Ctrl + Alt + A注册失败!");
    // A modifier alone, as the capture dialog's "Ctrl +" gives it.
    QTest::newRow("control key") << int(Qt::Key_Control) << kCtrl << true
                                 << QString("热键Ctrl + !注册失败!");
    QTest::newRow("shift key") << int(Qt::Key_Shift) << (kCtrl | kShift) << true
                               << QString("热键Ctrl + Shift +  注册失败!");
}

void TestGlobalShortcut::refusals() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, withShortcut);
    QFETCH(QString, expected);
    CGlobalShortcut shortcut;
    QCOMPARE(registerGlobalHotKey(key, modifiers, withShortcut ? &shortcut : nullptr), expected);
    QVERIFY(shortcut.shortcut().isEmpty());
}

void TestGlobalShortcut::failsWithoutX11() {
    if (onX11()) {
        QSKIP("runs on a platform without global keys only");
    }
    CGlobalShortcut shortcut;
    QCOMPARE(registerGlobalHotKey('A', kCtrl | kAlt, &shortcut),
             QString("热键Ctrl + Alt + A注册失败!"));
    QVERIFY(shortcut.shortcut().isEmpty());
}

bool TestGlobalShortcut::needX11() {
    if (!g_skipReason.isEmpty()) {
        QTest::qSkip(qPrintable(g_skipReason), __FILE__, __LINE__);
        return false;
    }
    if (!onX11()) {
        QTest::qSkip("not on X11", __FILE__, __LINE__);
        return false;
    }
    return true;
}

void TestGlobalShortcut::firedBySyntheticKeyPress() {
    if (!needX11()) {
        return;
    }
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        QSKIP("xdotool missing: run scripts/setup.sh");
    }
    CGlobalShortcut shortcut;
    QSignalSpy activated(&shortcut, &CGlobalShortcut::activated);
    QCOMPARE(registerGlobalHotKey('Q', kCtrl | kAlt, &shortcut), QString());
    QCOMPARE(shortcut.shortcut(), QKeySequence("Ctrl+Alt+Q"));

    QVERIFY(xdotoolKey("ctrl+alt+q"));
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.count(), 1);

    // NumLock on must not disable the key.
    QVERIFY(xdotoolKey("Num_Lock"));
    QVERIFY(xdotoolKey("ctrl+alt+q"));
    QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 2, 30000);
    QVERIFY(xdotoolKey("Num_Lock"));

    // Another modifier set is another key.
    QVERIFY(xdotoolKey("ctrl+q"));
    QVERIFY(xdotoolKey("ctrl+alt+q"));
    QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 3, 30000);
    QCoreApplication::processEvents();
    QCOMPARE(activated.count(), 3);
}

void TestGlobalShortcut::keyHeldByOtherClientFails() {
    if (!needX11()) {
        return;
    }
#ifdef QIRO_HOTKEY_X11
    COtherClient other;
    QVERIFY(other.usable());
    QVERIFY(other.grab('w', kXCtrlAlt));
    CGlobalShortcut shortcut;
    QCOMPARE(registerGlobalHotKey('W', kCtrl | kAlt, &shortcut),
             QString("热键Ctrl + Alt + W注册失败!"));
    QVERIFY(shortcut.shortcut().isEmpty());
    // The failed attempt left none of its lock variants behind: a free key
    // with the same shortcut object still works.
    QCOMPARE(registerGlobalHotKey('W', kCtrl | kAlt | kShift, &shortcut), QString());
#endif
}

void TestGlobalShortcut::releasedOnChangeAndDestruction() {
    if (!needX11()) {
        return;
    }
#ifdef QIRO_HOTKEY_X11
    {
        CGlobalShortcut shortcut;
        QVERIFY(shortcut.setShortcut(QKeySequence("Ctrl+Alt+E")));
        QVERIFY(shortcut.setShortcut(QKeySequence("Ctrl+Alt+R")));
        COtherClient other;
        QVERIFY(other.grab('e', kXCtrlAlt));   // dropped on change
        QVERIFY(!other.grab('r', kXCtrlAlt));  // held now
    }
    COtherClient later;
    QVERIFY(later.grab('r', kXCtrlAlt));  // dropped with the object
#endif
}

void TestGlobalShortcut::oneOwnerPerKeyInProcess() {
    if (!needX11()) {
        return;
    }
    CGlobalShortcut first;
    CGlobalShortcut second;
    QVERIFY(first.setShortcut(QKeySequence("Ctrl+Alt+T")));
    QVERIFY(!second.setShortcut(QKeySequence("Ctrl+Alt+T")));
    // A refused shortcut never takes the key away from its owner.
    QCOMPARE(first.shortcut(), QKeySequence("Ctrl+Alt+T"));
}

// The main window's two keys: the show-window key brings the hidden window
// back, the capture key starts a capture; a key another client holds gives
// the settings' failure text.
void TestGlobalShortcut::mainWindowHotKeys() {
    if (!needX11()) {
        return;
    }
#ifdef QIRO_HOTKEY_X11
    CBaseQiroMainWin::setTrayAvailability([] { return true; });
    int captures = 0;
    CQiroMainWin::setCaptureRunner([&captures] {
        ++captures;
        return QPixmap();
    });
    {
        CQiroMainWin win;
        QCOMPARE(win.registerShowMainWinHotKey('J', kCtrl | kAlt), QString());
        QCOMPARE(win.registerCatchScreenHotKey('K', kCtrl | kAlt), QString());
        win.hide();
        QVERIFY(xdotoolKey("ctrl+alt+j"));
        QTRY_VERIFY(win.isVisible());
        QVERIFY(xdotoolKey("ctrl+alt+k"));
        QTRY_COMPARE(captures, 1);

        COtherClient other;
        QVERIFY(other.usable());
        QVERIFY(other.grab('y', kXCtrlAlt));
        QCOMPARE(win.registerCatchScreenHotKey('Y', kCtrl | kAlt),
                 QString("热键Ctrl + Alt + Y注册失败!"));
        // The failed registration took the earlier key of that shortcut back:
        // it still starts a capture.
        QCOMPARE(win.catchScreenShortcut()->shortcut(), QKeySequence("Ctrl+Alt+K"));
        QVERIFY(xdotoolKey("ctrl+alt+k"));
        QTRY_COMPARE(captures, 2);
    }
    CQiroMainWin::setCaptureRunner({});
    CBaseQiroMainWin::setTrayAvailability(nullptr);
#endif
}

// The settings window's capture key: a new combination is grabbed for real
// and starts a capture; one another client holds is refused, with the box,
// and the earlier one still works.
void TestGlobalShortcut::settingsWindowChangesTheCaptureKey() {
    if (!needX11()) {
        return;
    }
#ifdef QIRO_HOTKEY_X11
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        QSKIP("xdotool missing: run scripts/setup.sh");
    }
    orvel()->init();
    QVERIFY(orvel()->config()->switchUser(L"u1"));
    orvel()->config()->userConfig.update([](CUserSettings& s) {
        s.screensHotKey.key = 'G';
        s.screensHotKey.modifierKey = kCtrl | kAlt;
    });
    QStringList boxes;
    CMessageBox::setAnswerer([&boxes](const QString&, const QString& text, QWidget*, bool, bool) {
        boxes << text;
        return true;
    });
    CBaseQiroMainWin::setTrayAvailability([] { return true; });
    int captures = 0;
    CQiroMainWin::setCaptureRunner([&captures] {
        ++captures;
        return QPixmap();
    });
    // Types the combination into the next capture dialog and confirms it.
    const auto typeInDialog = [](int key) {
        QTimer::singleShot(0, [key] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CBaseHotKeys*>(w);
                if (dialog && dialog->isVisible()) {
                    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier | Qt::AltModifier);
                    QApplication::sendEvent(dialog, &press);
                    dialog->okButton()->click();
                }
            }
        });
    };
    {
        CQiroMainWin win;
        QCOMPARE(win.registerCatchScreenHotKey('G', kCtrl | kAlt), QString());
        CSystemSettingsWin settings;
        settings.show();
        QCOMPARE(settings.screenShotButton()->text(), QString("Ctrl + Alt + G"));

        typeInDialog(Qt::Key_L);
        settings.screenShotButton()->click();
        QCOMPARE(settings.screenShotButton()->text(), QString("Ctrl + Alt + L"));
        QCOMPARE(orvel()->config()->userConfig.values().screensHotKey.key, int('L'));
        QVERIFY(xdotoolKey("ctrl+alt+l"));
        QTRY_COMPARE(captures, 1);

        COtherClient other;
        QVERIFY(other.usable());
        QVERIFY(other.grab('y', kXCtrlAlt));
        typeInDialog(Qt::Key_Y);
        settings.screenShotButton()->click();
        QCOMPARE(boxes, QStringList{"热键Ctrl + Alt + Y注册失败!"});
        QCOMPARE(settings.screenShotButton()->text(), QString("Ctrl + Alt + L"));
        QCOMPARE(orvel()->config()->userConfig.values().screensHotKey.key, int('L'));
        // The earlier key still starts a capture.
        QVERIFY(xdotoolKey("ctrl+alt+l"));
        QTRY_COMPARE(captures, 2);
    }
    CQiroMainWin::setCaptureRunner({});
    CBaseQiroMainWin::setTrayAvailability(nullptr);
    CMessageBox::setAnswerer({});
#endif
}

int main(int argc, char** argv) {
    return xvfbTestMain<TestGlobalShortcut>(argc, argv, g_skipReason);
}

#include "tst_globalshortcut.moc"
