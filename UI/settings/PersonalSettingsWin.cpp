#include "PersonalSettingsWin.h"

#include "UI/Core/StandInWindow.h"

CPersonalSettingsWin::CPersonalSettingsWin(QWidget* parent, int /*flag*/) : CFrame(parent) {
    buildStandInWindow(this, QStringLiteral("个人设置"), QSize(500, 460));
}
