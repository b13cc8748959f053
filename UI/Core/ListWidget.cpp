/*
 * Handles each mouse event twice: first as a list, then through QWidget, whose handler ignores it
 * so that it travels on to the parent.
 */
#include "ListWidget.h"

CListWidget::CListWidget(QWidget* parent) : QListWidget(parent) {
    setAcceptDrops(true);
}

void CListWidget::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    QWidget::mousePressEvent(event);
}

void CListWidget::mouseMoveEvent(QMouseEvent* event) {
    QListWidget::mouseMoveEvent(event);
    QWidget::mouseMoveEvent(event);
}

void CListWidget::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    QWidget::mouseReleaseEvent(event);
}
