#pragma once
// The kit's line edit: a styled copy/paste/cut menu, and mouse events passed
// on to its parent.
#include <QLineEdit>

#include "CustomWidget.h"

class CLineEdit : public QLineEdit, public CCustomWidget {
    Q_OBJECT
public:
    explicit CLineEdit(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
