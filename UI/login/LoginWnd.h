#pragma once
// Placeholder until the login window is built: a closable window that never
// logs in, so start-up ends when the user closes it.
#include "UI/Core/Frame.h"

class QLabel;

class CBaseLoginWnd : public CFrame {
    Q_OBJECT
public:
    explicit CBaseLoginWnd(QWidget* parent = nullptr);
    ~CBaseLoginWnd() override;

    // True when the window closed after a successful login.
    bool isLoginSucceeded() const { return m_loginSucceeded; }

protected:
    // The window closes itself after a successful login.
    void loginSucceeded();

private:
    bool m_loginSucceeded = false;
};

class CLoginWnd : public CBaseLoginWnd {
    Q_OBJECT
public:
    CLoginWnd();
    ~CLoginWnd() override;

private:
    QLabel* m_title = nullptr;
};
