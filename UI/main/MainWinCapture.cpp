// The two global hot keys and the screen-capture entry of the main window.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "HotKeyRegistration.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/Utility.h"
#include "QiroMainWin.h"
#include "UI/Core/GlobalShortcut.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/TempPath.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/capture/GrabForm.h"
#include "UI/capture/ScreenSource.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/TextEdit.h"

namespace {
CQiroMainWin::CaptureRunner g_captureRunner;

// A window just hidden may still be on the screen: the grab waits until the
// window system has unmapped it and what lay below is drawn again.
const int kUnmapSettleMs = 150;
const int kUnmapLimitMs = 1000;

void showNoScreenshotBox() {
    CMessageBox::showMessage(QObject::tr("提示"), QObject::tr("当前桌面不允许截图!"), nullptr, true,
                             false, true);
}

void waitUntilUnmapped(QWidget* hidden) {
    const QPointer<QWidget> window(hidden);
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        QWindow* handle = window ? window->windowHandle() : nullptr;
        const bool unmapped = !handle || !handle->isExposed();
        if ((unmapped && elapsed.elapsed() >= kUnmapSettleMs) ||
            elapsed.elapsed() >= kUnmapLimitMs) {
            loop.quit();
        }
    });
    poll.start(10);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The screenshot editor's picture; null when the user cancelled or the
// desktop cannot be grabbed.
QPixmap runScreenshotEditor() {
    if (g_captureRunner) {
        return g_captureRunner();
    }
    CGrabForm editor(nullptr, Qt::WindowFlags());
    if (editor.screenGrab().isNull()) {
        showNoScreenshotBox();
        return QPixmap();
    }
    editor.exec();
    QPixmap* result = editor.resultPixmap();
    return result ? *result : QPixmap();
}
}  // namespace

void CQiroMainWin::setCaptureRunner(CaptureRunner runner) {
    g_captureRunner = std::move(runner);
}

CGlobalShortcut* CQiroMainWin::ensureShortcut(CGlobalShortcut*& shortcut, const char* slot) {
    if (!shortcut) {
        shortcut = new CGlobalShortcut(this);
        connect(shortcut, SIGNAL(activated()), this, slot);
    }
    return shortcut;
}

QString CQiroMainWin::registerCatchScreenHotKey(int key, int modifiers) {
    return registerHotKey(key, modifiers,
                          ensureShortcut(m_catchScreenShortcut, SLOT(onCatchScreen())));
}

QString CQiroMainWin::registerShowMainWinHotKey(int key, int modifiers) {
    return registerHotKey(key, modifiers,
                          ensureShortcut(m_showMainWinShortcut, SLOT(showAndActive())));
}

QString CQiroMainWin::registerHotKey(int key, int modifiers, CGlobalShortcut* shortcut) {
    return registerGlobalHotKey(key, modifiers, shortcut);
}

void CQiroMainWin::onCatchScreen() {
    CMsgShowWinManager* chats = CMsgShowWinManager::instance();
    catchScreen(chats ? qobject_cast<CSessionWin*>(chats->focusedWin()) : nullptr, nullptr);
}

void CQiroMainWin::catchScreen(QWidget* targetWin, QWidget* hideWin) {
    const QPointer<CSessionWin> target = qobject_cast<CSessionWin*>(targetWin);
    // The hot key pressed again, or the button clicked, during a capture.
    if (property("catchingWin").toBool()) {
        return;
    }
    // Wayland and offscreen desktops give no picture: say so before hiding anything.
    if (!g_captureRunner && !screenGrabSupported()) {
        showNoScreenshotBox();
        return;
    }
    setProperty("catchingWin", true);

    QWidget* mayHide = hideWin ? hideWin : target ? target->topWidget() : this;
    // The window may go away while the editor runs.
    QPointer<QWidget> hidden;
    const bool hideOnCapture =
        orvel()->isInitialised() && orvel()->config()->userConfig.values().ScreensHideWindows;
    if (hideOnCapture && mayHide && mayHide->isActiveWindow()) {
        mayHide->hide();
        hidden = mayHide;
        waitUntilUnmapped(hidden);
    }

    const QString file =
        QDir(tempPath())
            .filePath(QStringLiteral("Qiro_CatchTempPic_") + createUuidString() + ".jpg");
    m_lastCaptureFile = file;
    const QPixmap picture = runScreenshotEditor();
    if (!picture.isNull() && saveImageFile(picture.toImage(), toUnicode(file), toUnicode(file))) {
        copyImageToClipboard(file);
    }
    // Every capture has a new name, so an existing file is this capture's.
    if (target && QFile::exists(file)) {
        target->textEdit()->insertImage(file);
    }
    if (hidden) {
        if (auto* frame = qobject_cast<CFrame*>(hidden)) {
            frame->showAndActive();
        } else {
            hidden->show();
            hidden->activateWindow();
        }
    }
    setProperty("catchingWin", false);
}
