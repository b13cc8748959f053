// Demos of the main window: each page (conversations with a few rows and an
// open search, address book, work assistant, app centre), the tip for local
// storage over the foot of the list, and the tray menu over it. The menu is a
// window of its own, so that picture is taken from the screen.
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "Screenshots.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/BaseContentBox.h"
#include "UI/main/QiroMainWin.h"
#include "UI/main/QiroTrayIconMenu.h"

namespace {

QWidget* mainWindow() {
    CSkinManager::instance()->setProjectName(QStringLiteral("启络"));
    auto* win = new CQiroMainWin;
    // The pages are made on the first show.
    win->show();
    QTest::qWaitForWindowExposed(win);
    auto* box = static_cast<CBaseContentBox*>(win->contentBoxById(0));
    const QStringList names = {QStringLiteral("产品研发群"), QStringLiteral("张三"),
                               QStringLiteral("市场部通知"), QStringLiteral("李四")};
    const QStringList texts = {QStringLiteral("王五：今晚八点发版"), QStringLiteral("好的，明天见"),
                               QStringLiteral("[图片]"), QStringLiteral("收到")};
    for (int i = 0; i < names.size(); ++i) {
        auto* row = new CBaseListItemEx(3);
        row->setId(QString::number(i));
        row->setName(names[i]);
        row->setSubText(texts[i]);
        row->setTime(QStringLiteral("12:3%1").arg(i));
        row->setHead(i % 2 ? CSkinManager::instance()->defaultUserHead()
                           : CSkinManager::instance()->defaultGroupHead(),
                     true);
        row->setUnreadCount(i == 0 ? 3 : 0);
        box->listWidget()->addRow(row);
    }
    win->setUnreadCount(3);
    win->setSettingsRedDotVisible(true);
    win->setMenuRedDot(1, true);
    return win;
}

std::function<QWidget*(QWidget*)> page(int id) {
    return [id](QWidget* shown) -> QWidget* {
        static_cast<CBaseQiroMainWin*>(shown)->selectLeftMenu(id);
        return nullptr;
    };
}

QWidget* searching(QWidget* shown) {
    auto* win = static_cast<CBaseQiroMainWin*>(shown);
    auto* box = static_cast<CBaseContentBox*>(win->contentBoxById(0));
    box->searchBar()->setText(QStringLiteral("张"));
    QMap<QString, QList<CSearchResultItem>> results;
    CSearchResultItem one;
    one.id = QStringLiteral("u1");
    one.name = QStringLiteral("张三");
    one.headPath = CSkinManager::instance()->defaultUserHead();
    one.headImage = QImage(one.headPath);
    CSearchResultItem two = one;
    two.id = QStringLiteral("u2");
    two.name = QStringLiteral("张小明 <b>");
    CSearchResultItem group = one;
    group.id = QStringLiteral("g1");
    group.name = QStringLiteral("张家口项目组");
    group.headPath = CSkinManager::instance()->defaultGroupHead();
    group.headImage = QImage(group.headPath);
    results[QStringLiteral("联系人")] = {one, two};
    results[QStringLiteral("群聊")] = {group};
    const QStringList titles = {QStringLiteral("联系人"), QStringLiteral("群聊")};
    box->showSearchResults(results, &titles);
    return nullptr;
}

// The disk full since the login, and a damaged store set aside at it.
QWidget* storageTip(QWidget* shown) {
    auto* win = static_cast<CQiroMainWin*>(shown);
    win->update(NT_LOCAL_STORAGE, NS_FAILURE, UnicodeString(), L"磁盘空间不足，消息暂未保存到本地",
                nullptr);
    win->update(NT_LOCAL_STORAGE, NS_STARTED, UnicodeString(),
                L"本地消息记录已损坏，已另存并重新同步", nullptr);
    QTest::qWait(100);
    return nullptr;
}

QWidget* trayMenu(QWidget* shown) {
    auto* win = static_cast<CBaseQiroMainWin*>(shown);
    QMenu* menu = win->trayMenu();
    menu->popup(shown->mapToGlobal(QPoint(60, 420)));
    QTest::qWaitForWindowExposed(menu);
    menu->setActiveAction(menu->actions().at(1));
    QTest::qWait(200);
    return grabScreenAround(shown);
}

}  // namespace

QIRO_SCREENSHOT(QStringLiteral("main_conversations"), mainWindow, page(0));
QIRO_SCREENSHOT(QStringLiteral("main_search"), mainWindow, searching);
QIRO_SCREENSHOT(QStringLiteral("main_address"), mainWindow, page(1));
QIRO_SCREENSHOT(QStringLiteral("main_assistant"), mainWindow, page(2));
QIRO_SCREENSHOT(QStringLiteral("main_apps"), mainWindow, page(3));
QIRO_SCREENSHOT(QStringLiteral("main_traymenu"), mainWindow, trayMenu);
QIRO_SCREENSHOT(QStringLiteral("main_storage_tip"), mainWindow, storageTip);
