#pragma once
// Temporary stand-in for the screenshot editor until screen capture is built:
// it takes the whole primary screen at once, without a selection or tools.
#include <QPixmap>

#include "UI/Core/Frame.h"

class CGrabForm : public CFrame {
    Q_OBJECT
public:
    CGrabForm(QWidget* parent, int flag);

    int exec() override;
    // Null when nothing was captured.
    QPixmap* resultPixmap() { return m_result.isNull() ? nullptr : &m_result; }

private:
    QPixmap m_result;
};
