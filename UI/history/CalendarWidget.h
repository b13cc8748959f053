#pragma once
// The popup calendar of the history show box's date jump: frameless, closed
// (and deleted) by a click on a date or anywhere outside it.
#include <QCalendarWidget>

class CCalendarWidget : public QCalendarWidget {
    Q_OBJECT
public:
    explicit CCalendarWidget(QWidget* parent = nullptr);

public slots:
    void OnClicked(QDate date);
};
