#include "Startup.h"

#include <QApplication>
#include <QFont>
#include <QThreadPool>
#include <QTranslator>

#include "Orvel/Orvel.h"
#include "Orvel/ProgramEnd.h"
#include "Orvel/core/ConfigService.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/TempPath.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/contacts/UserMenu.h"
#include "UI/login/LoginWnd.h"
#include "UI/main/QiroMainWin.h"
#include "UI/main/SoundPlayer.h"

void initApplication(QApplication& app) {
    // 1. The toolkit's own texts in Chinese, for the life of the process. A
    //    translation that does not load leaves the English texts.
    auto* translator = new QTranslator(&app);
    translator->load(QStringLiteral("://qt_zh_CN.qm"));
    app.installTranslator(translator);

    // 2. The core.
    orvel()->init();

    // 3. Skin settings. Every sheet names "Microsoft YaHei"; the CJK face the
    //    set-up installs stands in for it, so texts are measured with real
    //    Chinese glyphs.
    QFont::insertSubstitution(QStringLiteral("Microsoft YaHei"),
                              QStringLiteral("WenQuanYi Micro Hei"));
    auto* skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));

    // 4. Window-level singletons; each constructor makes itself the
    //    process-wide instance.
    new CMsgShowWinManager;
    new CFaceManager;
    new CHeadWidgetManagerEx;
    new CUserMenuHolder;

    // 5. Default head images, in the core's text type.
    orvel()->setDefaultHeadImages(toUnicode(skin->defaultUserHead()),
                                  toUnicode(skin->defaultGroupHead()),
                                  toUnicode(skin->systemGroupHead()), toUnicode(skin->appHead()));

    // 6. Product texts the windows read from the skin manager.
    const CAppSettings& settings = orvel()->config()->settings;
    skin->setProjectName(toQString(settings.appName));
    skin->setCompanyName(toQString(settings.corpName));
    skin->setCopyRight(toQString(settings.copyright));

    // 7. The temporary folder, emptied of what an earlier run left behind.
    const QString temp = toQString(orvel()->config()->paths.tempDir);
    setTempPath(temp);
    removeDirRecursively(temp);
}

namespace {
// GUI thread only.
bool g_quitRequested = false;
}  // namespace

void requestQuit() {
    if (g_quitRequested) {
        return;
    }
    g_quitRequested = true;
    if (CBaseQiroMainWin* window = CBaseQiroMainWin::instance()) {
        window->onQuitTrayMenuClicked();
    } else {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                window->close();
            }
        }
    }
    // Also a modal box's or menu's loop; the cycle sees the request.
    QCoreApplication::exit(0);
}

void runUiLoop(QApplication& app) {
    UiLoopWindows windows;
    windows.newLoginWindow = []() -> CBaseLoginWnd* { return new CLoginWnd; };
    windows.newMainWindow = []() -> CBaseQiroMainWin* { return new CQiroMainWin; };
    runUiLoop(app, windows);
}

void runUiLoop(QApplication& app, const UiLoopWindows& windows) {
    for (;;) {
        if (g_quitRequested) {
            return;
        }
        CBaseLoginWnd* login = windows.newLoginWindow();
        login->exec();
        const bool loggedIn = login->isLoginSucceeded();
        login->deleteLater();
        if (!loggedIn || g_quitRequested) {
            return;
        }

        CBaseQiroMainWin* mainWin = windows.newMainWindow();
        mainWin->showAndActive();
        // The event loop also ends when the main window only hid itself;
        // then the same window stays.
        while (!mainWin->isQuit() && !mainWin->isRelogin() && !g_quitRequested) {
            app.exec();
        }
        const bool quit = mainWin->isQuit() || g_quitRequested;
        mainWin->deleteLater();
        if (quit) {
            return;
        }
    }
}

void stopWorkers() {
    // Bounded: a mend's thread that the disk holds ends the process instead.
    CProgramEnd::begin(0);
    // Under the quit's watch, a second at most: a sound server that stops
    // answering leaves the sound thread behind.
    const bool soundsEnded = endSounds();
    // The cache clearing of the settings runs there and uses the core.
    QThreadPool::globalInstance()->waitForDone();
    orvel()->shutdown();
    // Nothing of the program's end runs under a thread still at work.
    CProgramEnd::finish();
    if (!soundsEnded) {
        CProgramEnd::endPastHeldThread();
    }
}

void deleteWindowSingletons() {
    delete CSkinManager::instance();
    delete CMsgShowWinManager::instance();
    delete CFaceManager::instance();
    delete CHeadWidgetManagerEx::instance();
    delete CUserMenuHolder::instance();
}
