#pragma once
// The time separator: a centred grey time text between messages. Its label
// is built when the row comes near view (or label() asks for it).
#include "SessionItem.h"

class QLabel;

class CSessionTimeItem : public CSessionItem {
    Q_OBJECT
public:
    explicit CSessionTimeItem(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString timeText() const { return m_text; }
    // Kept in the property "timestamp".
    void setTimestamp(qint64 stamp);
    QLabel* label();

    void ensureBuilt() override;
    bool isBuilt() const override { return m_label != nullptr; }

protected:
    int measuredHeight() const override { return kHeight; }

private:
    static const int kHeight = 25;
    QLabel* m_label = nullptr;
    QString m_text;
};
