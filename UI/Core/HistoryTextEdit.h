#pragma once
// The text of an entry in the message history: a read-only rich-text view
// that keeps the size its row gives it and tells the row after every resize.
// Clicks reach the row as well, and the wheel scrolls the list.
#include <QTextBrowser>

#include "CustomWidget.h"

class CHistoryTextEdit : public QTextBrowser, public CCustomWidget {
    Q_OBJECT
public:
    explicit CHistoryTextEdit(QWidget* parent = nullptr);

signals:
    // Emitted after every resize.
    void sigResize();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
