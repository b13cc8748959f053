#pragma once
// The yellow bar of the message view with a short text and a close button.
#include "UI/Core/BoxLayout.h"

class CLabel;
class CPushButton;

class CSessionOperTip : public CHBoxLayout {
    Q_OBJECT
public:
    explicit CSessionOperTip(QWidget* parent = nullptr);

    CLabel* label() const { return m_label; }
    CPushButton* closeButton() const { return m_close; }

private:
    CLabel* m_label;
    CPushButton* m_close;
};
