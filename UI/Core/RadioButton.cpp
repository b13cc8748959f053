/*
 * Lets the radio button react to the mouse first and then has QWidget's handler ignore the event,
 * so it also reaches the parent. The dot is a child widget built on demand.
 */
#include "RadioButton.h"

#include "StyleManager.h"
#include "Widget.h"

CRadioButton::CRadioButton(QWidget* parent) : QRadioButton(parent) {
    CCustomWidget::setWidget(this);
    setFocusPolicy(Qt::NoFocus);
}

void CRadioButton::setRedDotVisible(bool visible) {
    // Even a first call with false builds the dot; until then redDot() is null. Later calls only
    // switch its visibility.
    if (!m_redDot) {
        m_redDot = new CWidget(this);
        m_redDot->setFixedSize(6, 6);
        m_redDot->move(22, 0);
        CStyleManager style(m_redDot);
        style.setBackgroundColor(QColor(QStringLiteral("#fff43e3e")));
        style.setRadius(3);
    }
    m_redDot->setVisible(visible);
}

void CRadioButton::mousePressEvent(QMouseEvent* event) {
    QRadioButton::mousePressEvent(event);
    QWidget::mousePressEvent(event);
}

void CRadioButton::mouseReleaseEvent(QMouseEvent* event) {
    QRadioButton::mouseReleaseEvent(event);
    QWidget::mouseReleaseEvent(event);
}
