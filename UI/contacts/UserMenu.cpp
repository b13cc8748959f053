/*
 * Shows a context menu for a user id and passes the chosen entry to the window hub. showMenu()
 * stores the id in m_userId before the menu opens, and the action slots read it from there.
 * CUserMenuHolder owns the shared menu object, and CUserMenu::instance() finds it through
 * g_holder.
 */
#include "UserMenu.h"

#include <QAction>
#include <QCursor>

#include "Orvel/Orvel.h"
#include "Orvel/data/User.h"
#include "UI/Core/Menu.h"
#include "UI/Core/WindowHub.h"

namespace {
// Set by the holder's constructor and cleared by its destructor; not an owning pointer.
CUserMenuHolder* g_holder = nullptr;
}

CUserMenu::CUserMenu(QObject* parent) : QObject(parent) {}

CUserMenu* CUserMenu::instance() {
    return g_holder ? g_holder->menu() : nullptr;
}

void CUserMenu::showMenu(const QString& userId, bool showUserData, bool addFriend,
                         bool sendMessage, const QList<QAction*>* actions) {
    m_userId = userId;
    CMenu menu;
    CMenu::setCopyMenuPadding(&menu);
    if (showUserData) {
        connect(menu.addAction(tr("查看资料")), &QAction::triggered, this,
                &CUserMenu::onActionShowUserData);
    }
    CUser me;
    orvel()->getCurrentUser(me);
    // One's own entry offers neither adding nor messaging.
    if (toQString(me.id) != userId) {
        const UnicodeString id = toUnicode(userId);
        // The talk permission is asked only when the entry could show: for a
        // person missing from the store it starts a request.
        if (addFriend && !orvel()->isFriend(id) && orvel()->isTalkAllowed(id)) {
            connect(menu.addAction(tr("加为好友")), &QAction::triggered, this,
                    &CUserMenu::onActionAddFriend);
        }
        if (sendMessage) {
            connect(menu.addAction(tr("发送消息")), &QAction::triggered, this,
                    &CUserMenu::onActionSendMsg);
        }
    }
    if (actions) {
        // Borrowed: the menu lists them but does not own them.
        menu.addActions(*actions);
    }
    if (!menu.isEmpty()) {
        // Blocks until the menu closes, so the local menu object outlives the choice.
        menu.exec(QCursor::pos());
    }
}

void CUserMenu::onActionShowUserData(bool) {
    if (IWindowHub* hub = windowHub()) {
        hub->showUserData(m_userId, nullptr);
    }
}

void CUserMenu::onActionAddFriend(bool) {
    if (IWindowHub* hub = windowHub()) {
        hub->showAddFriend(m_userId);
    }
}

void CUserMenu::onActionSendMsg(bool) {
    if (IWindowHub* hub = windowHub()) {
        hub->openSession(m_userId, 0, false);
    }
}

CUserMenuHolder::CUserMenuHolder() : m_menu(new CUserMenu(nullptr)) {
    g_holder = this;
}

CUserMenuHolder::~CUserMenuHolder() {
    // The QPointer is null if the menu has already been destroyed elsewhere.
    if (m_menu) {
        m_menu->deleteLater();
    }
    // A holder made later has taken over the pointer, and destroying the earlier one must not
    // clear it.
    if (g_holder == this) {
        g_holder = nullptr;
    }
}

CUserMenuHolder* CUserMenuHolder::instance() {
    return g_holder;
}
