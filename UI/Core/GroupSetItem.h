#pragma once
// The rows of the group-settings and system-settings pages: 1 a row with
// 20 px indent (41 px), 2 a gap (20 px), 3 an indented 1 px line, 4 an empty
// row (41 px), 5 a section title with a line (25 px).
#include "BoxLayout.h"
#include "Skin.h"

class CLabelEx;

class GroupSetItem : public CHBoxLayout, public CSkin {
public:
    // The parent is not used: the caller puts the row into a layout.
    GroupSetItem(int type, QWidget* parent = nullptr);

    void setText(const QString& text);
    void updateSkin() override;

    int type() const { return m_type; }
    QWidget* line() const { return m_line; }
    CLabelEx* title() const { return m_title; }

private:
    QWidget* m_line = nullptr;
    CLabelEx* m_title = nullptr;
    int m_type = 0;
};
