#pragma once
// The one user context menu of the client: wherever a list shows people (the
// search results of the conversation list and of the address book, a group
// chat's member list) it offers "查看资料", "加为好友" and "发送消息" for a
// user id, followed by the caller's own actions, and acts through the hub.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;

class CUserMenu : public QObject {
    Q_OBJECT
public:
    explicit CUserMenu(QObject* parent = nullptr);

    // Builds the menu for the user and runs it at the mouse cursor; returns
    // once it has closed and the chosen entry has run. The caller's actions
    // are only borrowed. No entry, no menu.
    void showMenu(const QString& userId, bool showUserData, bool addFriend, bool sendMessage,
                  const QList<QAction*>* actions = nullptr);
    // The person of the menu shown last.
    QString userId() const { return m_userId; }

    // The process-wide menu (made by start-up); null when none exists.
    static CUserMenu* instance();

public slots:
    void onActionShowUserData(bool checked = false);
    void onActionAddFriend(bool checked = false);
    void onActionSendMsg(bool checked = false);

private:
    QString m_userId;
};

// Keeps the one menu: made once by start-up after the head registry;
// destroying it leaves the menu to the toolkit's deferred deletion.
class CUserMenuHolder {
public:
    CUserMenuHolder();
    ~CUserMenuHolder();

    CUserMenuHolder(const CUserMenuHolder&) = delete;
    CUserMenuHolder& operator=(const CUserMenuHolder&) = delete;

    static CUserMenuHolder* instance();
    CUserMenu* menu() const { return m_menu; }

private:
    QPointer<CUserMenu> m_menu;
};
