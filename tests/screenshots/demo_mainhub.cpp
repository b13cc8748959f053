// Demo of the main window as the hub sees it: conversations with unread
// messages in the core's list, so the badge counts them, the address-book and
// settings buttons carry their red dots, and the unread popup is open over
// the desktop. The popup is a window of its own: the picture is the screen.
#include <QGuiApplication>
#include <QCursor>
#include <QLabel>
#include <QTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/Session.h"
#include "Screenshots.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/main/NewMsgPreviewWin.h"
#include "UI/main/QiroMainWin.h"

namespace {

// The core with a private data root, once per run of the program.
void coreWithUnreadConversations() {
    if (!orvel()->isInitialised()) {
        static QTemporaryDir root;
        qputenv("XDG_DATA_HOME", root.path().toLocal8Bit());
        orvel()->init();
    }
    if (!CMsgShowWinManager::instance()) {
        new CMsgShowWinManager;
    }
    struct Row {
        const wchar_t* id;
        const wchar_t* name;
        int belong;
        int unread;
        const wchar_t* desc;
    };
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int minutes = 0;
    for (const Row& row : {Row{L"u1002", L"李娜", 0, 2, L"下午的评审改到三点"},
                           Row{L"g3001", L"产品研发群", 1, 57, L"王强：今晚八点发版"},
                           Row{L"u1003", L"王强", 0, 1, L"[图片]"}}) {
        CSession entry;
        entry.id = row.id;
        entry.name = row.name;
        entry.belong = row.belong;
        entry.unread = row.unread;
        entry.desc = row.desc;
        entry.time = now - 60000LL * (minutes += 7);
        orvel()->openSession(entry);
    }
    orvel()->config()->userConfig.update([](CUserSettings& s) { s.existNewFriend = true; });
}

QWidget* hubWindow() {
    CSkinManager::instance()->setProjectName(QStringLiteral("启络"));
    coreWithUnreadConversations();
    auto* win = new CQiroMainWin;
    win->move(60, 60);
    // What event 38 does first: the settings button's dot.
    win->setSettingsRedDotVisible(true);
    return win;
}

QWidget* withUnreadPopup(QWidget* shown) {
    auto* win = static_cast<CQiroMainWin*>(shown);
    // The badge follows the list as on every conversation event.
    win->setUnreadCount(orvel()->getTotalUnread());
    // Without a tray host the popup goes where the pointer is: the corner
    // where a panel's tray would be. It would close once the pointer is
    // neither on the tray nor on it; for the picture it stays.
    QCursor::setPos(shown->screen()->geometry().bottomRight() - QPoint(20, 10));
    win->showNewMsgPreview();
    auto* popup = qobject_cast<CNewMsgPreviewWin*>(
        findWidgetByAccessibleName(QStringLiteral("CNewMsgPreviewWin")));
    if (popup) {
        popup->closeTimer()->stop();
        QTest::qWaitForWindowExposed(popup);
    }
    QTest::qWait(300);
    auto* picture = new QLabel(shown);
    picture->hide();
    picture->setPixmap(shown->screen()->grabWindow(0));
    picture->resize(picture->pixmap()->size());
    return picture;
}

}  // namespace

QIRO_SCREENSHOT(QStringLiteral("main_hub_unread"), hubWindow, withUnreadPopup);
