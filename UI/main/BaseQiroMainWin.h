#pragma once
// The main window's frame: the left guide bar (head, five page buttons, unread
// badge, message manager and settings), an empty content area the concrete
// window fills with one page per button, the tray icon's menu, and the two
// flags through which start-up learns whether to quit or to log in again.
#include <QSystemTrayIcon>

#include <functional>

#include "UI/Core/Frame.h"

class QAbstractButton;
class CHeadWidget;
class CNewMsgTipBox;
class CPushButton;
class CRedDot;
class CVBoxLayout;
class CVRadioGroupBar;
class CQiroTrayIconMenu;

class CBaseQiroMainWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseQiroMainWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBaseQiroMainWin() override;

    // The main window while one exists.
    static CBaseQiroMainWin* instance();

    bool isQuit() const { return m_quit; }
    bool isRelogin() const { return m_relogin; }
    // After a logout or a forced offline: asks for a new login window.
    void closeForRelogin();
    // Closes every top-level window, then this one, for good.
    void quitApplication();

    // A null icon changes nothing.
    void setTrayIcon(QSystemTrayIcon* icon);
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    // The tray's context menu, made on first need (also without a tray host,
    // where the guide bar's right click opens it).
    CQiroTrayIconMenu* trayMenu();

    CHeadWidget* headButton() const { return m_headButton; }
    void setHeadToolTip(const QString& text);
    void setUnreadCount(int n);
    void setMenuRedDot(int id, bool visible);
    void setSettingsRedDotVisible(bool visible);
    int checkedLeftMenuId() const;
    void selectLeftMenu(int id);
    QWidget* contentBoxById(int id) const;
    QWidget* currentContentBox() const;
    static int leftMenuIdByName(const QString& name);
    QAbstractButton* leftMenuButtonByName(const QString& name) const;
    QList<QAbstractButton*> leftMenuButtons() const;
    void insertLeftMenuButton(int index, QWidget* button);

    CVBoxLayout* contentArea() const { return m_contentArea; }
    CNewMsgTipBox* unreadBadge() const { return m_unreadBadge; }
    CRedDot* settingsRedDot() const { return m_settingsRedDot; }

    void updateSkin() override;

    // Whether a tray host exists; tests answer it without a desktop.
    static void setTrayAvailability(std::function<bool()> available);
    static bool isTrayAvailable();

public slots:
    virtual void onAboutTrayMenuClicked();
    virtual void onModefyPsdTrayMenuClicked();
    virtual void onQuitTrayMenuClicked();
    virtual void onMyHeadBtnClicked(QString id);
    virtual bool onLeftMenuButtonClicked(int id);
    virtual void onSysConfigBtnClicked(bool checked);
    virtual void onTrayIconActive(QSystemTrayIcon::ActivationReason reason);
    virtual void onMsgManagerBtnClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void buildGuideBar(CVBoxLayout* leftPanel);

    CVRadioGroupBar* m_leftMenuBar = nullptr;
    CVBoxLayout* m_contentArea = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    CNewMsgTipBox* m_unreadBadge = nullptr;
    CHeadWidget* m_headButton = nullptr;
    CRedDot* m_settingsRedDot = nullptr;
    bool m_quit = false;
    bool m_relogin = false;
    CQiroTrayIconMenu* m_trayMenu = nullptr;
    CVBoxLayout* m_guideBar = nullptr;
};
