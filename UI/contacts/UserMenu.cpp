#include "UserMenu.h"

#include <QCursor>

#include "Orvel/Orvel.h"
#include "Orvel/data/User.h"
#include "UI/Core/WindowHub.h"

namespace {
CUserMenuOwner* g_userMenuOwner = nullptr;
}

CUserMenu::CUserMenu(QWidget* parent) : QMenu(parent) {}

CUserMenu::~CUserMenu() = default;

void CUserMenu::showMenu(const QString& userId, bool showData, bool allowAddFriend,
                         bool sendMessage, const QList<QAction*>& extra) {
    CUserMenu menu;
    menu.setUserId(userId);
    const UnicodeString id = toUnicode(userId);
    if (showData) {
        menu.addAction(tr("查看资料"), [userId] {
            if (IWindowHub* main = windowHub()) {
                main->showUserData(userId, nullptr);
            }
        });
    }
    if (allowAddFriend) {
        CUser me;
        CUser stored;
        orvel()->getCurrentUser(me);
        if (me.id != id && !orvel()->isFriend(id) && orvel()->getUser(stored, id, false)) {
            menu.addAction(tr("加为好友"), [userId] {
                if (IWindowHub* main = windowHub()) {
                    main->showAddFriend(userId);
                }
            });
        }
    }
    if (sendMessage) {
        menu.addAction(tr("发送消息"), [userId] {
            if (IWindowHub* main = windowHub()) {
                main->openSession(userId, 0, false);
            }
        });
    }
    menu.addActions(extra);
    if (!menu.isEmpty()) {
        menu.exec(QCursor::pos());
    }
}

CUserMenuOwner::CUserMenuOwner() : m_menu(new CUserMenu(nullptr)) {
    g_userMenuOwner = this;
}

CUserMenuOwner::~CUserMenuOwner() {
    if (m_menu) {
        m_menu->deleteLater();
    }
    if (g_userMenuOwner == this) {
        g_userMenuOwner = nullptr;
    }
}

CUserMenuOwner* CUserMenuOwner::instance() {
    return g_userMenuOwner;
}
