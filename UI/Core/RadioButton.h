#pragma once
// The kit's radio button: no keyboard focus, an optional red unread dot, and
// mouse events passed on to its parent.
#include <QRadioButton>

#include "CustomWidget.h"

class CWidget;

class CRadioButton : public QRadioButton, public CCustomWidget {
    Q_OBJECT
public:
    explicit CRadioButton(QWidget* parent = nullptr);

    // The first call creates the 6 x 6 px dot at (22, 0).
    void setRedDotVisible(bool visible);
    CWidget* redDot() const { return m_redDot; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CWidget* m_redDot = nullptr;
};
