#pragma once
// Temporary stand-in for the personal settings window until the settings
// windows are built.
#include "UI/Core/Frame.h"

class CPersonalSettingsWin : public CFrame {
    Q_OBJECT
public:
    CPersonalSettingsWin(QWidget* parent, int flag);
};
