#pragma once
// The user card filled from the store: a person by id (asking the server for
// fresh data each time) or by record, the server's card configuration applied
// once, the department and posts of the chosen company tab, the chat opened
// by "发消息", and fresh data taken from event 2.
#include "Orvel/core/UIObservable.h"
#include "UserPreViewWin.h"

class CUser;

class CUserPreViewWinEx : public CUserPreViewWin, public CUIObservable {
    Q_OBJECT
public:
    explicit CUserPreViewWinEx(QWidget* parent = nullptr);
    ~CUserPreViewWinEx() override;

    // A non-empty id becomes the card's person. Without a record the store's
    // copy is shown; a person the store lacks empties the card until event 2
    // brings the server's answer.
    void setUser(const QString& userId, CUser* user = nullptr);
    QString userId() const { return m_userId; }
    void applyClientConfig();

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override;

public slots:
    void Clicked() override;
    void onCorpTabClicked(QString companyId) override;

private:
    void showUser(CUser& user);
    // No one's head: the default picture, and no later picture of anyone.
    void clearHead();

    QString m_userId;
};
