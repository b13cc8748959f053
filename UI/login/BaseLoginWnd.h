#pragma once
// The login window's widgets and its own states: the login page and the server
// page that slides over it, idle and logging-in, the field check, Return, and
// the success flag read by start-up. The slots that reach the core or the
// saved accounts are virtual; CLoginWnd gives them their behaviour.
#include "UI/Core/Frame.h"

class CEditBox;
class CGifControl;
class CHeadWidget;
class CLabel;
class CPushButton;
class QCheckBox;
class QPropertyAnimation;
class QToolButton;

class CBaseLoginWnd : public CWndBaseQiro {
    Q_OBJECT
public:
    explicit CBaseLoginWnd(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseLoginWnd() override;

    // The four fields as typed, untrimmed; setting emits no textEdited.
    QString userName() const;
    void setUserName(const QString& text);
    QString password() const;
    void setPassword(const QString& text);
    QString serverHost() const;
    void setServerHost(const QString& text);
    QString serverPort() const;
    void setServerPort(const QString& text);
    bool isAutoLogin() const;
    void setAutoLogin(bool on);

    CHeadWidget* headButton() const { return m_headButton; }
    QWidget* userNameEdit() const;
    // Shows a picture on the head button, masked round at the button's size.
    void setHeadImage(const QString& path);

    // A hidden link stays hidden after a login attempt; the separator shows
    // only while both links do.
    void setForgetPasswordHidden(bool hidden);
    void setRegisterHidden(bool hidden);

    // Clicks the login button; its slot has run when this returns.
    void clickLogin();
    bool isLoggingIn() const { return m_loggingIn; }
    void setLoggingIn(bool on);

    // Stores the result; true also closes the window, ending its modal run.
    void closeWithResult(bool success);
    bool isLoginSucceeded() const { return m_loginSucceeded; }

    // The widgets, for tests and screenshots.
    CPushButton* loginButton() const { return m_loginButton; }
    QCheckBox* autoLoginBox() const { return m_autoLogin; }
    CPushButton* forgetLink() const { return m_forgetLink; }
    CPushButton* registerLink() const { return m_registerLink; }
    CLabel* linkSeparator() const { return m_separator; }
    CLabel* loggingInLabel() const { return m_loggingInLabel; }
    CGifControl* loadingAnimation() const { return m_loading; }
    QWidget* loginPage() const { return m_loginPage; }
    // The server page is built when first shown or asked for: most starts
    // never open it.
    QWidget* serverPage() const;
    CEditBox* passwordEdit() const { return m_password; }
    CEditBox* hostEdit() const;
    CEditBox* portEdit() const;
    QToolButton* settingsButton() const { return m_settingsButton; }

public slots:
    virtual void onReturnLogin(bool checked);
    virtual bool onLoginBtnCliced(bool checked);
    virtual void onConfigBtnClicked(bool checked);
    virtual void onForgetBtnClicked(bool checked);
    virtual void onRegisteBtnClicked(bool checked);
    virtual void onAutoLoginStateChanged(int state);
    virtual void onUserNamEdited(QString text);
    virtual void onUserNameIconClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLoginPage();
    QWidget* buildLoginTitleBar();
    void buildServerPage();
    void ensureServerPage() const;
    QWidget* buildServerTitleBar();
    void slideServerPage(int x);
    void updateLinks();

    bool m_loggingIn = false;
    bool m_loginSucceeded = false;
    bool m_forgetHidden = false;
    bool m_registerHidden = false;

    QWidget* m_loginPage = nullptr;
    QWidget* m_serverPage = nullptr;
    CHeadWidget* m_headButton = nullptr;
    CGifControl* m_loading = nullptr;
    CLabel* m_loggingInLabel = nullptr;
    CEditBox* m_userName = nullptr;
    CEditBox* m_password = nullptr;
    CPushButton* m_loginButton = nullptr;
    QCheckBox* m_autoLogin = nullptr;
    CPushButton* m_forgetLink = nullptr;
    CLabel* m_separator = nullptr;
    CPushButton* m_registerLink = nullptr;
    QToolButton* m_settingsButton = nullptr;
    CEditBox* m_host = nullptr;
    CEditBox* m_port = nullptr;
    // The server fields' texts until the page exists.
    QString m_hostText;
    QString m_portText;
    QPropertyAnimation* m_slide = nullptr;
};
