#pragma once
// "有%1条新消息": the notice in the message view's bottom-right corner while
// new messages arrive below what the reader sees. A click on it scrolls to
// the end.
#include "UI/Core/BoxLayout.h"

class CLabel;
class CPushButton;

class CSessionNewMsgTip : public CHBoxLayout {
    Q_OBJECT
public:
    explicit CSessionNewMsgTip(QWidget* parent = nullptr);

    void addCount(int n);
    int count() const { return m_count; }
    // 10 px from the parent's right edge, 20 px from its bottom.
    void reposition();
    // Hides the tip and forgets the count.
    void resetAndClose();

    CLabel* label() const { return m_label; }
    CPushButton* closeButton() const { return m_close; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void clicked();

public slots:
    void onClicked();

private:
    int m_count = 0;
    CLabel* m_label;
    CPushButton* m_close;
};
