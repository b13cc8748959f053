#include "QiroMainWin.h"

#include <QApplication>
#include <QCloseEvent>

namespace {
CQiroMainWin* g_mainWin = nullptr;
}

CBaseQiroMainWin::CBaseQiroMainWin(QWidget* parent) : CFrame(parent) {}

CBaseQiroMainWin::~CBaseQiroMainWin() = default;

void CBaseQiroMainWin::closeForRelogin() {
    m_relogin = true;
    close();
}

void CBaseQiroMainWin::quitApplication() {
    m_quit = true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isVisible()) {
            window->close();
        }
    }
    close();
}

void CBaseQiroMainWin::closeEvent(QCloseEvent* event) {
    if (!m_relogin && !m_quit) {
        event->ignore();
        hide();
        return;
    }
    CFrame::closeEvent(event);
}

CQiroMainWin::CQiroMainWin() {
    setObjectName(QStringLiteral("CQiroMainWin"));
    resize(300, 640);
    g_mainWin = this;
}

CQiroMainWin::~CQiroMainWin() {
    if (g_mainWin == this) {
        g_mainWin = nullptr;
    }
}

CQiroMainWin* CQiroMainWin::instance() {
    return g_mainWin;
}
