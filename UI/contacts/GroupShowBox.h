#pragma once
// The address book's group panel ("群组"): the user's groups, a group card on
// click, the group chat on double click, and "发送消息" / "编辑信息" in the
// list's menu. Rows follow the server: new groups are appended, renamed
// ones keep their place, dissolved or left ones go.
#include "BaseGroupShowBox.h"
#include "Orvel/core/UIObservable.h"

class CDataList;
class CGroup;
class CGroupPreViewWinEx;

class CGroupShowBox : public CBaseGroupShowBox, public CUIObservable {
    Q_OBJECT
public:
    explicit CGroupShowBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CGroupShowBox() override;

    // With a group: its row is appended when missing, and takes the group's
    // name. Without: every stored group, and the list is asked of the server.
    void addGroupRow(CGroup* group = nullptr, CBaseListItemEx* row = nullptr);
    void addGroupRows(CDataList* groups);
    CGroupPreViewWinEx* groupCard() const { return m_card; }

    void initUI() override;
    void showListMenu() override;
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onItemClicked(QString id) override;
    void onItemDoubleClicked(CBaseListItemEx* row) override;
    void onSendMsg();
    void onEditMsg();

private:
    // The group of the row the menu was opened on, if it is still listed.
    QString menuGroupId() const;

    CGroupPreViewWinEx* m_card = nullptr;
    QString m_menuGroupId;
};
