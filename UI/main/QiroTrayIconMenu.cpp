/*
 * Builds the menu's entries in display order, each action owned by the menu, and chains their
 * triggers to its signals.
 */
#include "QiroTrayIconMenu.h"

#include "UI/Core/Menu.h"

CQiroTrayIconMenu::CQiroTrayIconMenu(QWidget* parent) : QMenu(parent) {
    const auto makeAction = [this](const QString& text) {
        auto* action = new QAction(this);
        action->setIconVisibleInMenu(false);
        action->setText(text);
        addAction(action);
        return action;
    };
    m_about = makeAction(tr("关于"));
    m_modifyPsd = makeAction(tr("修改密码"));
    m_quit = makeAction(tr("退出"));
    applyMenuLook(this, 12, 20);
    // These names are matched as text at run time: a misspelt signal still compiles, but its entry
    // does nothing.
    connect(m_about, SIGNAL(triggered(bool)), this, SIGNAL(aboutMenuCliced()));
    connect(m_modifyPsd, SIGNAL(triggered(bool)), this, SIGNAL(modifyPsdMenuCliced()));
    connect(m_quit, SIGNAL(triggered(bool)), this, SIGNAL(quitMenuCliced()));
}
