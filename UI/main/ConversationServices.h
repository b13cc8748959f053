#pragma once
// What the conversation list, the tray icon, the new-message popup and the
// work assistant ask of the rest of the client: the facade's conversation
// list and settings, the main window's hub and the conversation-window
// registry. One small interface, so tests answer it without a login and count
// what the windows asked for; the client uses the real one.
#include <QRect>
#include <QString>

#include <vector>

class CSession;
class CVBoxLayout;
class QMenu;
class QPoint;
class QWidget;

class IConversationServices {
public:
    virtual ~IConversationServices() = default;

    // ---- The facade ----
    // The conversation list, newest first.
    virtual void sessions(std::vector<CSession>& out) = 0;
    virtual bool session(const QString& id, CSession& out) = 0;
    // Unread messages of the conversations that notify.
    virtual int totalUnread() = 0;
    virtual void removeSession(const QString& id) = 0;
    virtual bool setSessionUnread(const QString& id, int count) = 0;
    virtual bool isFriend(const QString& userId) = 0;
    virtual bool isTalkAllowed(const QString& userId) = 0;
    virtual void loadEarlierMessages(const QString& id, const QString& messageId, int type) = 0;
    virtual bool setMessageStatus(const QString& id, const QString& messageId, int status) = 0;
    // The logged-in user's display name.
    virtual QString currentUserName() = 0;
    // The auto-login setting of the account logged in now.
    virtual bool currentAccountAutoLogin() = 0;
    // The per-user setting: conversations from the tray open split.
    virtual bool splitScreen() = 0;

    // ---- The main window (each does nothing while there is none) ----
    virtual void openSession(const QString& id, int type, bool split) = 0;
    virtual void openSessionByBelong(const QString& id, const QString& belong) = 0;
    virtual void showConversation(CSession& conversation, bool split) = 0;
    virtual void showUserData(const QString& userId) = 0;
    virtual void showAddFriend(const QString& userId) = 0;
    virtual void showGroupSettings(const QString& groupId) = 0;
    virtual void startCreateGroup() = 0;
    virtual void showAndActiveMainWin() = 0;
    virtual QWidget* mainWindow() = 0;
    virtual bool isCursorOnTrayIcon() = 0;
    // Where the tray icon is on the screen; empty when unknown.
    virtual QRect trayIconRect() = 0;
    // The user menu ("查看资料", "加为好友", "发送消息") at the pointer.
    virtual void showUserMenu(const QString& userId) = 0;
    // Runs a context menu at a point until it closes.
    virtual void execMenu(QMenu* menu, const QPoint& at) = 0;

    // ---- The conversation-window registry ----
    virtual QWidget* findWin(const QString& id) = 0;
    // The window's draft for the conversation row; empty without window.
    virtual QString draftText(const QString& id) = 0;
    virtual bool isSplit(const QString& id) = 0;
    virtual void hideWin(const QString& id) = 0;
    // Chat and work-assistant windows are embedded in this pane.
    virtual void setConversationPane(CVBoxLayout* pane) = 0;
};

// The services in use; never null.
IConversationServices* conversationServices();
// Installs services (not owned); null brings back the client's own.
void setConversationServices(IConversationServices* services);
