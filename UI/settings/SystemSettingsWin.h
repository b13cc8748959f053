#pragma once
// The settings window the client opens: filled from the logged-in user and
// the settings, every change written at once (per-user settings through
// CUserConfig, autostart through CGlobalConfig), hot keys registered through
// the window hub before they are stored.
#include "BaseSystemSettingsWin.h"

class CSystemSettingsWin : public CBaseSystemSettingsWin {
    Q_OBJECT
public:
    explicit CSystemSettingsWin(QWidget* parent = nullptr,
                                Qt::WindowFlags flags = Qt::WindowFlags());

public slots:
    void onSavePath() override;
    void onbtnQuit() override;
    void onbtnVersion() override;
    void onbtnClear() override;
    void onbtnScreenShot() override;
    void onbtnHome() override;
    void onbtnSendMsg(int index) override;
    void onckNewMsg(bool checked) override;
    void onckAutoStart(bool checked) override;
    void onckSplitScreen(bool checked) override;

private:
    // Capture, register through the hub, then remember and store the pair.
    void changeHotKey(bool screenShot);
};
