/*
 * Ties a date click to close(), which also deletes the widget because of WA_DeleteOnClose.
 */
#include "CalendarWidget.h"

CCalendarWidget::CCalendarWidget(QWidget* parent) : QCalendarWidget(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    connect(this, SIGNAL(clicked(QDate)), this, SLOT(OnClicked(QDate)));
}

void CCalendarWidget::OnClicked(QDate) {
    close();
}
