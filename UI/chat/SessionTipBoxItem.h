#pragma once
// A centred notice in a small rounded grey box (window shakes, withdrawn
// messages).
#include "SessionItem.h"

class QLabel;

class CSessionTipBoxItem : public CSessionItem {
    Q_OBJECT
public:
    explicit CSessionTipBoxItem(QWidget* parent = nullptr);

    // Plain text: notices carry other users' names.
    void setText(const QString& text);
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};
