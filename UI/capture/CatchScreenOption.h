#pragma once
// The small popup under the capture arrow of the chat window: one check box,
// "hide the chat window while capturing". It only reports changes; the chat
// window stores the option and starts a capture. It closes itself when the
// check box loses the keyboard focus.
#include "UI/Core/Frame.h"

class QCheckBox;

class CCatchScreenOption : public CFrame {
    Q_OBJECT
public:
    CCatchScreenOption(QWidget* parent, bool checked);

    QCheckBox* checkBox() const { return m_checkBox; }

    void updateSkin() override;

signals:
    // 0 unchecked, 2 checked.
    void stateChanged(int state);

public slots:
    void onStateChanged(int state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* m_checkBox = nullptr;
};
