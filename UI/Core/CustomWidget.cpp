/*
 * Finds the window that contains the bound widget.
 */
#include "CustomWidget.h"

#include <QWidget>

QWidget* CCustomWidget::topWidget() {
    return m_widget ? m_widget->window() : nullptr;
}
