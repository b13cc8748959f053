#pragma once
// The placeholder panel of right-hand panes while nothing is selected: a
// light grey area with the start logo a little above its centre.
#include "UI/Core/Frame.h"

class CLogoWin : public CFrame {
    Q_OBJECT
public:
    explicit CLogoWin(QWidget* parent = nullptr, bool withTitleBar = false);

    void updateSkin() override;
};
