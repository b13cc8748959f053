#pragma once
// Temporary stand-in for the new-version box until the settings windows are
// built: the announced version and its description, and an install button
// that ends the client.
#include "UI/Core/Frame.h"

class QLabel;
class QPushButton;

class CNewVersionWin : public CFrame {
    Q_OBJECT
public:
    CNewVersionWin(QWidget* parent, int flag);

    QLabel* textLabel() const { return m_text; }
    QPushButton* installButton() const { return m_install; }

private:
    QLabel* m_text = nullptr;
    QPushButton* m_install = nullptr;
};
