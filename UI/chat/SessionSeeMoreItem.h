#pragma once
// The first row of every message view: the link "查看更多消息" (state 0),
// nothing (1) or a loading animation (2).
#include "SessionItem.h"

class CGifControl;
class CLabel;

class CSessionSeeMoreItem : public CSessionItem {
    Q_OBJECT
public:
    // The row never has a parent of its own: the view's list takes it.
    explicit CSessionSeeMoreItem(QWidget* parent = nullptr, int state = 1);

    void setState(int state);
    int state() const { return m_state; }
    void bindView(QObject* view) override;

    CLabel* linkLabel() const { return m_link; }
    CGifControl* loadingAnimation() const { return m_loading; }

private:
    int m_state = -1;
    CLabel* m_link = nullptr;
    CGifControl* m_loading = nullptr;
};
