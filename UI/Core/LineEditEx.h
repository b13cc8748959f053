#pragma once
// A line edit that follows skin loads (it takes no skin values itself).
#include "LineEdit.h"
#include "Skin.h"

class CLineEditEx : public CLineEdit, public CSkin {
    Q_OBJECT
public:
    CLineEditEx();
    void updateSkin() override;
    void setText(const QString& text);

public slots:
    // Shows the beginning of a long name.
    void onEditTitle();
};
