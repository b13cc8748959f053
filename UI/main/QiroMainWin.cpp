#include "QiroMainWin.h"

#include <QIcon>
#include <QVariant>

#include "MainPages.h"
#include "UI/Core/BoxLayout.h"

namespace {
CQiroMainWin* g_mainWin = nullptr;
}

CQiroMainWin::CQiroMainWin(QWidget* parent, Qt::WindowFlags flags)
    : CBaseQiroMainWin(parent, flags) {
    setObjectName(QStringLiteral("CQiroMainWin"));
    g_mainWin = this;
    // Escape hides the window like its close button.
    installEventFilter(this);

    const QList<QWidget*> pages = {createConversationPage(), createAddressPage(),
                                   createAssistantPage(), createAppPage()};
    for (int id = 0; id < pages.size(); ++id) {
        pages[id]->setProperty("id", QString::number(id));
        contentArea()->addWidget(pages[id]);
        pages[id]->setVisible(id == 0);
    }

    auto* icon = new QSystemTrayIcon(QIcon(QStringLiteral("://Image/public/logo_desk.ico")), this);
    icon->setToolTip(windowTitle());
    setTrayIcon(icon);
}

CQiroMainWin::~CQiroMainWin() {
    if (g_mainWin == this) {
        g_mainWin = nullptr;
    }
}

CQiroMainWin* CQiroMainWin::instance() {
    return g_mainWin;
}
