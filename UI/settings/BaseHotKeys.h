#pragma once
// The small modal dialog in which the user types a new global hot key. It
// only captures and shows the combination; the caller reads the pair after
// exec() and registers and stores it.
#include <QPair>

#include "UI/Core/Frame.h"

class CLabelEx;
class CPushButton;
class QKeyEvent;

class CBaseHotKeys : public CFrame {
    Q_OBJECT
public:
    explicit CBaseHotKeys(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Shows the combination's text; the captured pair stays as it is.
    void setHotKey(int key, int modifiers);
    // (key, modifiers) of the last captured press; (0, 0) before any.
    QPair<int, int> hotKey() const { return qMakePair(m_key, m_modifiers); }
    // True only after "确定".
    bool isAccepted() const { return m_accepted; }

    CLabelEx* hintLabel() const { return m_hintLabel; }
    CLabelEx* keyLabel() const { return m_keyLabel; }
    CPushButton* okButton() const { return m_okButton; }
    CPushButton* cancelButton() const { return m_cancelButton; }

    void updateSkin() override;

public slots:
    void onbtnOK();
    void onbtnCancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void captureKey(QKeyEvent* event);

    CLabelEx* m_hintLabel = nullptr;
    CLabelEx* m_keyLabel = nullptr;
    CPushButton* m_okButton = nullptr;
    CPushButton* m_cancelButton = nullptr;
    int m_key = 0;
    int m_modifiers = 0;
    bool m_accepted = false;
};
