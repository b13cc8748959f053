#pragma once
// The small popup under the capture arrow of the chat window: one check box,
// "hide the chat window while capturing". It closes itself when the check box
// loses the keyboard focus.
#include "UI/Core/Frame.h"

class QCheckBox;

class CCatchScreenOption : public CFrame {
    Q_OBJECT
public:
    CCatchScreenOption(QWidget* parent, bool hideWindow);

    QCheckBox* checkBox() const { return m_check; }

signals:
    // 0 unchecked, 2 checked.
    void stateChanged(int state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* m_check = nullptr;
};
