#include "GrabForm.h"

#include <QGuiApplication>
#include <QScreen>

CGrabForm::CGrabForm(QWidget* parent, int /*flag*/) : CFrame(parent) {}

int CGrabForm::exec() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_result = screen->grabWindow(0);
    }
    return 0;
}
