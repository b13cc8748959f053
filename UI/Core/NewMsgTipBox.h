#pragma once
// The two red unread markers of rows and of the main window: a badge with the
// count ("99+" from 100 on) and a plain dot for conversations set to
// no-disturb.
#include "Widget.h"

class QLabel;

class CNewMsgTipBox : public CWidget {
    Q_OBJECT
public:
    explicit CNewMsgTipBox(QWidget* parent = nullptr);

    // Text and width of the count label; hidden at 0.
    void setCount(int n);
    QLabel* countLabel() const { return m_label; }

private:
    QLabel* m_label = nullptr;
};

class CRedDot : public CWidget {
    Q_OBJECT
public:
    explicit CRedDot(QWidget* parent = nullptr);
};
