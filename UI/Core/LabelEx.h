#pragma once
// A label in the settings pages' font and text colour, following skin loads.
#include "Label.h"
#include "Skin.h"

class CLabelEx : public CLabel, public CSkin {
    Q_OBJECT
public:
    // 0: no context menu; 1: text selectable by mouse and keyboard; 2:
    // selectable by mouse, links usable by mouse and keyboard.
    explicit CLabelEx(int type);
    void updateSkin() override;
};
