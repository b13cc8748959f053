#pragma once
// The kit's list widget: accepts drops and passes mouse events on to its
// parent.
#include <QListWidget>

#include "CustomWidget.h"

class CListWidget : public QListWidget, public CCustomWidget {
    Q_OBJECT
public:
    explicit CListWidget(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
