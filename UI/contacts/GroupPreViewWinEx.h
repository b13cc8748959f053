#pragma once
// The group card filled from the store: a group by id (asking the server for
// fresh data each time) or by record, and the group chat opened by "发消息".
#include "GroupPreViewWin.h"
#include "Orvel/core/UIObservable.h"

class CGroup;

class CGroupPreViewWinEx : public CGroupPreViewWin, public CUIObservable {
    Q_OBJECT
public:
    explicit CGroupPreViewWinEx(QWidget* parent = nullptr);
    ~CGroupPreViewWinEx() override;

    // A non-empty id becomes the card's group. Without a record the store's
    // copy is shown; a group the store lacks empties the card until event 6
    // brings the server's answer.
    void setGroup(const QString& groupId, CGroup* group = nullptr);
    QString groupId() const { return m_groupId; }

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void Clicked() override;

private:
    void clearCard();

    QString m_groupId;
};

// The names of a group's administrators (every role but 0) and of its other
// members, each joined by "," in member order.
void splitGroupMemberNames(const CGroup& group, QString& admins, QString& members);
