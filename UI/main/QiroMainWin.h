#pragma once
// Placeholder until the main window is built: the relogin and quit requests
// that start-up's login/main cycle reads.
#include "UI/Core/Frame.h"

class CBaseQiroMainWin : public CFrame {
    Q_OBJECT
public:
    explicit CBaseQiroMainWin(QWidget* parent = nullptr);
    ~CBaseQiroMainWin() override;

    bool isRelogin() const { return m_relogin; }
    bool isQuit() const { return m_quit; }

    // After a logout or a forced-offline notice: asks for a new login window
    // and closes this one.
    void closeForRelogin();
    // Closes every visible top-level window, then this one.
    void quitApplication();

protected:
    // While neither request is set, closing only hides the window.
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_relogin = false;
    bool m_quit = false;
};

class CQiroMainWin : public CBaseQiroMainWin {
    Q_OBJECT
public:
    CQiroMainWin();
    ~CQiroMainWin() override;

    // The process-wide main window; null while none exists.
    static CQiroMainWin* instance();
};
