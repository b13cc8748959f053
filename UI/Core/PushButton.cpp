/*
 * Gives each mouse event to the button first and then to QWidget's handler, which ignores the
 * event, so that Qt offers it to the parent as well.
 */
#include "PushButton.h"

CPushButton::CPushButton(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

CPushButton::CPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void CPushButton::mousePressEvent(QMouseEvent* event) {
    QPushButton::mousePressEvent(event);
    if (!isBlockMousePress()) {
        QWidget::mousePressEvent(event);
    }
}

void CPushButton::mouseReleaseEvent(QMouseEvent* event) {
    QPushButton::mouseReleaseEvent(event);
    QWidget::mouseReleaseEvent(event);
}

void CPushButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // QWidget's default calls mousePressEvent, so the second press of a double click runs the
    // override above before the signal goes out.
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}
