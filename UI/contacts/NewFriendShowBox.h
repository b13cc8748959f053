#pragma once
// The address book's friend-request panel ("新的好友"): one row per requester
// with "接受" (or the disabled "已验证" once accepted), the requester's card
// on click and the chat on double click. A row turns "已验证" only when the
// server confirms (event 29).
#include "BaseNewFriendShowBox.h"
#include "Orvel/core/UIObservable.h"

class CHello;
class CUserPreViewWinEx;

class CNewFriendShowBox : public CBaseNewFriendShowBox, public CUIObservable {
    Q_OBJECT
public:
    explicit CNewFriendShowBox(QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~CNewFriendShowBox() override;

    // With a request: its row is added, or the listed row takes the request's
    // message id, name and accepted state. Without: every stored request.
    void addHelloRow(CHello* hello = nullptr);
    CUserPreViewWinEx* userCard() const { return m_card; }

    void initUI() override;
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void onItemClicked(QString id) override;
    void onItemDoubleClicked(CBaseListItemEx* row) override;
    void onAccpetClicked(QString id) override;

private:
    CUserPreViewWinEx* m_card = nullptr;
};
