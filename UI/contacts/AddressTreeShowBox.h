#pragma once
// The organisation tree of the address book ("通讯录"): departments and their
// people loaded level by level from the store as departments are opened (and
// again when the server's answer arrives), each person's presence ("在线",
// "离线" with a grey head) and each department's online count, a user card for
// the clicked person, a one-to-one chat on a double click and "添加好友" on a
// person's context menu. Presence is subscribed while the tree is shown and
// cancelled while it is hidden.
#include <QSet>

#include <functional>

#include "BaseAddressTreeShowBox.h"
#include "Orvel/core/UIObservable.h"

class CDataList;
class CDepartment;
class CState;
class CUserPreViewWinEx;

class CAddressTreeShowBox : public CBaseAddressTreeShowBox, public CUIObservable {
    Q_OBJECT
public:
    explicit CAddressTreeShowBox(QWidget* parent = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~CAddressTreeShowBox() override;

    CUserPreViewWinEx* userCard() const { return m_userCard; }

    // Null dept: the organisation's top level from the store. An empty id
    // loads each child; otherwise the department's rows (under parentRow, or
    // under its parent's row, which must exist) are rebuilt below it.
    void loadDepartment(CDepartment* dept, CBaseListItemEx* parentRow);
    void setDeptRow(CDepartment* dept, CBaseListItemEx* row);
    // Null row: the first row of the id.
    void updateDeptLabel(const QString& departmentId, CBaseListItemEx* row);
    // Null row: every row of the user.
    void setUserState(const QString& userId, CBaseListItemEx* row);
    void applyUserState(CState* state);

    // "name(online/total)", or "name(total)" without the online count.
    static QString departmentLabel(const QString& name, int online, int total, bool showOnline);
    // Whether a row's menu offers "添加好友": a person's row that is neither
    // the user nor a friend, who may be talked to (asked last, as it may ask
    // the server).
    static bool offersAddFriend(int rowType, const QString& rowId, const QString& selfId,
                                bool isFriend, const std::function<bool()>& talkAllowed);

    void initUI() override;
    void showListMenu() override;
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onItemClicked(CBaseListItemEx* row) override;
    void onItemDoubleClicked(CBaseListItemEx* row) override;
    void onAddFriend();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Event 30: every named user's rows, then each department on their paths
    // or showing online users relabelled once; users shown online whom the
    // list no longer holds turn offline.
    void applyStates(CDataList* states);
    CBaseListItemEx* newDepartmentRow(const QString& id);

    const QString m_onlineText;
    const QString m_offlineText;
    CUserPreViewWinEx* m_userCard = nullptr;
    // The person whose row the open menu belongs to.
    // Users whose rows read "在线", departments whose label counts online users.
    QSet<QString> m_onlineShown;
    QSet<QString> m_departmentsWithOnline;
};
