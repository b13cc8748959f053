#pragma once
// The add-friend dialog for one person: prefilled with "我是" and the own
// name (the name selected, so typing replaces it), it sends the friend
// request when it closes after "发送验证", and never otherwise.
#include "BaseAddNewFriendWin.h"

class CAddNewFriendWin : public CBaseAddNewFriendWin {
    Q_OBJECT
public:
    explicit CAddNewFriendWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // A person the store lacks leaves the dialog empty.
    void setUser(const QString& userId);
    void sendRequest();

protected:
    void closeEvent(QCloseEvent* event) override;
};
