// The two global hot keys and the screen-capture entry of the main window.
#include <QDir>
#include <QFile>

#include "HotKeyRegistration.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "QiroMainWin.h"
#include "UI/Core/GlobalShortcut.h"
#include "UI/Core/TempPath.h"
#include "UI/Core/WindowHelpers.h"
#include "UI/capture/GrabForm.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/chat/SessionWin.h"
#include "UI/chat/TextEdit.h"

namespace {
CQiroMainWin::CaptureRunner g_captureRunner;

// The screenshot editor's picture; null when the user cancelled.
QPixmap runScreenshotEditor() {
    if (g_captureRunner) {
        return g_captureRunner();
    }
    CGrabForm editor(nullptr, 0);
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
    CSessionWin* target = qobject_cast<CSessionWin*>(targetWin);
    // The hot key pressed again, or the button clicked, during a capture.
    if (property("catchingWin").toBool()) {
        return;
    }
    setProperty("catchingWin", true);

    QWidget* mayHide = hideWin ? hideWin : target ? target->topWidget() : this;
    QWidget* hidden = nullptr;
    const bool hideOnCapture =
        orvel()->isInitialised() && orvel()->config()->userConfig.values().ScreensHideWindows;
    if (hideOnCapture && mayHide && mayHide->isActiveWindow()) {
        mayHide->hide();
        hidden = mayHide;
    }

    const QString file =
        QDir(tempPath())
            .filePath(QStringLiteral("Qiro_CatchTempPic_") + createUuidString() + ".jpg");
    m_lastCaptureFile = file;
    const QPixmap picture = runScreenshotEditor();
    if (!picture.isNull() && picture.save(file, nullptr, 100)) {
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
