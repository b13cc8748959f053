#pragma once
// The login window: fills the form from the global settings and the saved
// accounts, starts the login through the facade and follows its progress on
// the UI bus (event 0), offers the saved-account popup and opens the
// forgot-password and register pages.
#include "BaseLoginWnd.h"
#include "Orvel/core/UIObservable.h"

class CSavedAccount;

class CLoginWnd : public CBaseLoginWnd, public CUIObservable {
    Q_OBJECT
public:
    explicit CLoginWnd(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CLoginWnd() override;

public slots:
    bool onLoginBtnCliced(bool checked) override;
    void onForgetBtnClicked(bool checked) override;
    void onRegisteBtnClicked(bool checked) override;
    void onAutoLoginStateChanged(int state) override;
    void onUserNamEdited(QString text) override;
    void onUserNameIconClicked() override;

public:
    virtual void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1,
                        UnicodeString text2, CDataBase* data) override;

private:
    // Check box, name, password and head from one saved account.
    void fillFrom(const CSavedAccount& account);
    void showUserHead(const QString& uid);
};
