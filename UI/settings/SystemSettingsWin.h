#pragma once
// Temporary stand-in for the system settings window until the settings
// windows are built: only its "退出登录" and version buttons work.
#include "UI/Core/Frame.h"

class QPushButton;

class CSystemSettingsWin : public CFrame {
    Q_OBJECT
public:
    CSystemSettingsWin(QWidget* parent, int flag);

    QPushButton* logoutButton() const { return m_logout; }
    QPushButton* versionButton() const { return m_version; }

private:
    QPushButton* m_logout = nullptr;
    QPushButton* m_version = nullptr;
};
