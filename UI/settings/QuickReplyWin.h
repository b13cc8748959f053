#pragma once
// Temporary stand-in until the quick-reply windows are built: the picker
// offers no phrases, so running it ends with nothing chosen.
#include "UI/Core/Frame.h"

class CQuickReplyWin : public CFrame {
    Q_OBJECT
public:
    explicit CQuickReplyWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    bool wantsSettings() const { return m_wantsSettings; }
    QString chosenText() const { return m_chosenText; }

    int exec() override;

private:
    bool m_wantsSettings = false;
    QString m_chosenText;
};
