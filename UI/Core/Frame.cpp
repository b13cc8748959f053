#include "Frame.h"

#include <QCloseEvent>
#include <QEventLoop>

CFrame::CFrame(QWidget* parent) : QWidget(parent) {}

CFrame::~CFrame() = default;

void CFrame::exec() {
    QEventLoop loop;
    connect(this, &CFrame::closed, &loop, &QEventLoop::quit);
    showAndActive();
    if (isVisible()) {
        loop.exec();
    }
}

void CFrame::showAndActive() {
    show();
    raise();
    activateWindow();
}

void CFrame::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        emit closed();
    }
}
