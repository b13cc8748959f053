/*
 * Answers the questions and requests of the client's windows by passing them on to the facade, the
 * main window and the conversation-window registry. Ids are converted from QString on the way to
 * the facade. The main window, the user menu and the registry are looked up on each call and may
 * be absent; a request then does nothing, and a question gets null, false or an empty value.
 * Callers reach all this through conversationServices(), which hands out one shared ClientServices
 * unless setConversationServices has put another object in its place.
 */
#include "ConversationServices.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/Session.h"
#include "Orvel/data/User.h"
#include "QiroMainWin.h"
#include "SystemTrayIcon.h"
#include "WorkAssistantWin.h"
#include "UI/contacts/UserMenu.h"
#include "UI/Core/Menu.h"
#include "UI/chat/MsgShowWin.h"
#include "UI/chat/MsgShowWinManager.h"

namespace {

// The client's own services: the facade, the main window and the registry.
class ClientServices : public IConversationServices {
public:
    void sessions(std::vector<CSession>& out) override { orvel()->getSessions(out); }
    bool session(const QString& id, CSession& out) override {
        return orvel()->getSession(toUnicode(id), out);
    }
    int totalUnread() override { return orvel()->getTotalUnread(); }
    void removeSession(const QString& id) override { orvel()->removeSession(toUnicode(id)); }
    bool setSessionUnread(const QString& id, int count) override {
        return orvel()->setSessionUnread(toUnicode(id), count);
    }
    bool isFriend(const QString& userId) override { return orvel()->isFriend(toUnicode(userId)); }
    bool isTalkAllowed(const QString& userId) override {
        return orvel()->isTalkAllowed(toUnicode(userId));
    }
    void loadEarlierMessages(const QString& id, const QString& messageId, int type) override {
        orvel()->loadEarlierMessages(toUnicode(id), toUnicode(messageId), type);
    }
    bool setMessageStatus(const QString& id, const QString& messageId, int status) override {
        return orvel()->setMessageStatus(toUnicode(id), toUnicode(messageId), status);
    }
    QString currentUserName() override {
        CUser user;
        orvel()->getCurrentUser(user);
        return toQString(user.name);
    }
    // Looks for the saved account with the logged-in user's id, then falls back to the first saved
    // one; without a configuration or saved accounts the answer is false.
    bool currentAccountAutoLogin() override {
        CConfigService* config = orvel()->config();
        if (!config) {
            return false;
        }
        CUser user;
        orvel()->getCurrentUser(user);
        const std::vector<CSavedAccount> accounts = config->globalConfig.accounts();
        // The account of this login carries the user's id once it succeeded;
        // the newest saved account is the one just used.
        for (const CSavedAccount& account : accounts) {
            // The empty test keeps a user without an id from matching a saved account whose uid is
            // empty too.
            if (!user.id.empty() && account.uid == user.id) {
                return account.autoLogin;
            }
        }
        return !accounts.empty() && accounts.front().autoLogin;
    }
    bool splitScreen() override {
        CConfigService* config = orvel()->config();
        return config && config->userConfig.values().splitScreen;
    }

    void openSession(const QString& id, int type, bool split) override {
        if (CQiroMainWin* hub = CQiroMainWin::instance()) {
            hub->openSession(id, type, split);
        }
    }
    // The leading :: picks the free function; without it the name would resolve to this member,
    // which would call itself without end.
    void openSessionByBelong(const QString& id, const QString& belong) override {
        ::openSessionByBelong(id, belong);
    }
    void showConversation(CSession& conversation, bool split) override {
        if (CQiroMainWin* hub = CQiroMainWin::instance()) {
            hub->showConversation(conversation, split);
        }
    }
    void showUserData(const QString& userId) override {
        if (CQiroMainWin* hub = CQiroMainWin::instance()) {
            hub->showUserData(userId, nullptr);
        }
    }
    void showAddFriend(const QString& userId) override {
        if (CQiroMainWin* hub = CQiroMainWin::instance()) {
            hub->showAddFriend(userId);
        }
    }
    void showGroupSettings(const QString& groupId) override {
        if (CQiroMainWin* hub = CQiroMainWin::instance()) {
            hub->showGroupSettings(groupId);
        }
    }
    void startCreateGroup() override {
        if (CQiroMainWin* hub = CQiroMainWin::instance()) {
            hub->startCreateGroup();
        }
    }
    void showAndActiveMainWin() override {
        if (CQiroMainWin* hub = CQiroMainWin::instance()) {
            hub->showAndActive();
        }
    }
    QWidget* mainWindow() override { return CQiroMainWin::instance(); }
    bool isCursorOnTrayIcon() override {
        CQiroMainWin* hub = CQiroMainWin::instance();
        return hub && hub->isCursorOnTrayIcon();
    }
    QRect trayIconRect() override {
        CQiroMainWin* hub = CQiroMainWin::instance();
        // qobject_cast gives null both for a missing icon and for one that is not a
        // CSystemTrayIcon, so both cases end in an empty rectangle.
        auto* tray = hub ? qobject_cast<CSystemTrayIcon*>(hub->trayIcon()) : nullptr;
        return tray ? tray->iconRect() : QRect();
    }
    void showUserMenu(const QString& userId) override {
        if (CUserMenu* menu = CUserMenu::instance()) {
            menu->showMenu(userId, true, true, true, nullptr);
        }
    }
    // exec runs its own event loop until the menu closes, so callers may build the menu on their
    // stack.
    void execMenu(QMenu* menu, const QPoint& at) override { menu->exec(at); }

    QWidget* findWin(const QString& id) override {
        CMsgShowWinManager* registry = CMsgShowWinManager::instance();
        return registry ? registry->findWin(id) : nullptr;
    }
    QString draftText(const QString& id) override {
        CMsgShowWinManager* registry = CMsgShowWinManager::instance();
        // A missing registry and a missing window both read as an empty draft, on which the
        // conversation list leaves the row's text as it is.
        CMsgShowWin* win = registry ? registry->findWin(id) : nullptr;
        return win ? win->draftText() : QString();
    }
    bool isSplit(const QString& id) override {
        CMsgShowWinManager* registry = CMsgShowWinManager::instance();
        return registry && registry->isSplit(id);
    }
    void hideWin(const QString& id) override {
        if (CMsgShowWinManager* registry = CMsgShowWinManager::instance()) {
            registry->hideWin(id);
        }
    }
    // Chat and assistant windows get the same pane. It is not remembered here, so a call made
    // before the registry exists has no effect and must be repeated.
    void setConversationPane(CVBoxLayout* pane) override {
        if (CMsgShowWinManager* registry = CMsgShowWinManager::instance()) {
            registry->setSessionContainer(pane);
            registry->setAssistantContainer(pane);
            CWorkAssistantWin::registerWith(registry);
        }
    }
};

// Built on first use and kept until the program ends, so the pointer handed out stays valid while
// the client runs.
ClientServices& clientServices() {
    static ClientServices services;
    return services;
}

IConversationServices* g_services = nullptr;

}  // namespace

// The choice is made on each call, so a replacement reaches code that asks again, but not code
// that kept the earlier pointer.
IConversationServices* conversationServices() {
    return g_services ? g_services : &clientServices();
}

// The installed object must outlive its use: install null or another one before destroying it, or
// conversationServices() returns a dangling pointer.
void setConversationServices(IConversationServices* services) {
    g_services = services;
}
