#pragma once
// Temporary stand-in until the quick-reply windows are built: the phrase
// editor, which ends at once.
#include "UI/Core/Frame.h"

class CQuickReplySetWin : public CFrame {
    Q_OBJECT
public:
    explicit CQuickReplySetWin(QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());

    int exec() override;
};
