#pragma once
// The time separator: a centred grey time text between messages. A view of
// thousands of rows holds as many separators: the text is drawn, and the
// label is built only when label() asks for it.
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

    // Drawn from its text, it needs nothing built to be shown.
    void ensureBuilt() override {}
    bool isBuilt() const override { return true; }

protected:
    int measuredHeight() const override { return kHeight; }
    void paintEvent(QPaintEvent* event) override;

private:
    static const int kHeight = 25;
    QLabel* m_label = nullptr;
    QString m_text;
};
