#include "ConversationServices.h"

#include <QMenu>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/data/Session.h"
#include "Orvel/data/User.h"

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

    void openSession(const QString&, int, bool) override {}
    void openSessionByBelong(const QString&, const QString&) override {}
    void showConversation(CSession&, bool) override {}
    void showUserData(const QString&) override {}
    void showAddFriend(const QString&) override {}
    void showGroupSettings(const QString&) override {}
    void startCreateGroup() override {}
    void showAndActiveMainWin() override {}
    QWidget* mainWindow() override { return nullptr; }
    bool isCursorOnTrayIcon() override { return false; }
    QRect trayIconRect() override { return QRect(); }
    void showUserMenu(const QString&) override {}
    void execMenu(QMenu* menu, const QPoint& at) override { menu->exec(at); }

    QWidget* findWin(const QString&) override { return nullptr; }
    QString draftText(const QString&) override { return QString(); }
    bool isSplit(const QString&) override { return false; }
    void hideWin(const QString&) override {}
    void setConversationPane(CVBoxLayout*) override {}
};

ClientServices& clientServices() {
    static ClientServices services;
    return services;
}

IConversationServices* g_services = nullptr;

}  // namespace

IConversationServices* conversationServices() {
    return g_services ? g_services : &clientServices();
}

void setConversationServices(IConversationServices* services) {
    g_services = services;
}
