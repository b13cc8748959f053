#pragma once
// The date line between the days of the message list: centred, never
// clicked, no context menu.
#include "HistoryItem.h"

class CLabel;

class CHistoryTimeItem : public CHistoryItem {
    Q_OBJECT
public:
    explicit CHistoryTimeItem(QWidget* parent = nullptr);

    void setDateText(const QString& text);
    QString dateText() const { return m_dateText; }
    // Asking for it builds the row.
    CLabel* dateLabel();

    int contentHeight(int width) const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void buildChildren() override;
    void dropChildren() override;

private:
    QString m_dateText;
    CLabel* m_dateLabel = nullptr;
};
