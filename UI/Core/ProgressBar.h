#pragma once
// A flat transfer progress bar: filled part, percentage, empty part; the
// percentage moves right as the bar fills.
#include "BoxLayout.h"

class QLabel;

class CProgressBar : public CHBoxLayout {
public:
    explicit CProgressBar(QWidget* parent = nullptr);

    // Values below 1 are ignored, so a late report never moves the bar back;
    // above 100 count as 100.
    void setValue(int value);
    int value() const { return m_value; }
    // Back to 0 for a transfer that starts over.
    void reset();
    // h > 0: bar and track h high, the control 4 h.
    void setBarHeight(int h);

    QLabel* percentLabel() const { return m_label; }
    CHBoxLayout* bar() const { return m_bar; }
    CHBoxLayout* track() const { return m_track; }

private:
    void showValue();

    QLabel* m_label = nullptr;
    CHBoxLayout* m_bar = nullptr;
    CHBoxLayout* m_track = nullptr;
    int m_value = 0;
};
