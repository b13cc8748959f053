#pragma once
// The time separator: a centred grey time text between messages.
#include "SessionItem.h"

class QLabel;

class CSessionTimeItem : public CSessionItem {
    Q_OBJECT
public:
    explicit CSessionTimeItem(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString timeText() const;
    // Kept in the property "timestamp".
    void setTimestamp(qint64 stamp);
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};
