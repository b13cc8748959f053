#pragma once
// The message manager ("消息管理器"): a contact tree with three entries,
// "通讯录" (departments and their people), "群组" and "好友", each filled
// from the local store when first opened, and the history show box, which
// shows the conversation of the colleague, group or friend clicked. The
// organisation follows the server's answers (event 3) while the window is
// open.
#include <QList>

#include "BaseMsgHistoryWin.h"
#include "Orvel/core/UIObservable.h"

class CDepartment;
class CGroup;
class CMsgHistoryShowBox;
class CUser;

class CMsgHistoryWin : public CBaseMsgHistoryWin, public CUIObservable {
    Q_OBJECT
public:
    explicit CMsgHistoryWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CMsgHistoryWin() override;

    void initUI() override;
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

    // Null department: the organisation's root from the store. The rows of
    // the department (under parentRow, "通讯录" for a top-level one, or its
    // parent's row, which must exist) are added or renamed with its people
    // and child departments; rows are never removed.
    void addDepartment(CDepartment* department, CBaseListItemEx* parentRow);
    // Null record: every group (friend) from the store. With a row: that
    // row's name; otherwise the row under the entry is renamed or made.
    void addGroupRow(CGroup* group, CBaseListItemEx* row);
    void addFriendRow(CUser* user, CBaseListItemEx* row);

    // By id, compared code unit by code unit (UTF-16), a prefix first.
    static bool idLessThan(const CUser* a, const CUser* b);
    static void sortById(QList<CUser*>& users);

    CBaseListItemEx* contactsRoot() const { return m_contactsRoot; }
    CBaseListItemEx* groupsRoot() const { return m_groupsRoot; }
    CBaseListItemEx* friendsRoot() const { return m_friendsRoot; }
    CMsgHistoryShowBox* historyShowBox() const;

public slots:
    void onItemClicked(CBaseListItemEx* row) override;

private:
    bool isRoot(const CBaseListItemEx* row) const;
    // Department rows with the id (never a person's row or an entry).
    QList<CBaseListItemEx*> departmentRows(const QString& id) const;
    CBaseListItemEx* newDepartmentRow(const QString& id, const QString& name);
    // The group's or friend's row under its entry: renamed, or made.
    void putHeadRow(CBaseListItemEx* root, CBaseListItemEx* row, const QString& id,
                    const QString& name, bool group);

    CBaseListItemEx* m_contactsRoot = nullptr;
    CBaseListItemEx* m_groupsRoot = nullptr;
    CBaseListItemEx* m_friendsRoot = nullptr;
};
