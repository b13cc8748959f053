#pragma once
// The kit's push button: reports double clicks and passes mouse events on to
// its parent (unless presses are blocked).
#include <QPushButton>

#include "CustomWidget.h"

class CPushButton : public QPushButton, public CCustomWidget {
    Q_OBJECT
public:
    explicit CPushButton(QWidget* parent = nullptr);
    CPushButton(const QString& text, QWidget* parent);

signals:
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
