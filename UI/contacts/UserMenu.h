#pragma once
// Placeholder until the contacts windows are built: the one user context menu
// and the small owner through which windows reach it.
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>

class QAction;

class CUserMenu : public QMenu {
    Q_OBJECT
public:
    explicit CUserMenu(QWidget* parent = nullptr);
    ~CUserMenu() override;

    // Pops up the user menu at the mouse pointer: "查看资料" with showData,
    // "加为好友" with allowAddFriend for a stored user who is neither the
    // logged-in user nor a friend, "发送消息" with sendMessage, then the extra
    // actions (not owned).
    static void showMenu(const QString& userId, bool showData, bool allowAddFriend,
                         bool sendMessage, const QList<QAction*>& extra = {});

    QString userId() const { return m_userId; }
    void setUserId(const QString& userId) { m_userId = userId; }

private:
    QString m_userId;
};

// Created once by start-up; destroying it only schedules the menu for deletion.
class CUserMenuOwner {
public:
    CUserMenuOwner();
    ~CUserMenuOwner();

    CUserMenuOwner(const CUserMenuOwner&) = delete;
    CUserMenuOwner& operator=(const CUserMenuOwner&) = delete;

    static CUserMenuOwner* instance();
    CUserMenu* menu() const { return m_menu; }

private:
    QPointer<CUserMenu> m_menu;
};
