#include "SystemSettingsWin.h"

#include <QBoxLayout>
#include <QPushButton>

#include "UI/Core/StandInWindow.h"
#include "UI/Core/WindowHub.h"

CSystemSettingsWin::CSystemSettingsWin(QWidget* parent, int /*flag*/)
    : CFrame(parent, parent ? Qt::Window : Qt::WindowFlags()) {
    buildStandInWindow(this, QStringLiteral("系统设置"), QSize(500, 460));
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_version = new QPushButton(QStringLiteral("检查更新"), this);
    m_logout = new QPushButton(QStringLiteral("退出登录"), this);
    row->addWidget(m_version);
    row->addWidget(m_logout);
    static_cast<QBoxLayout*>(layout())->addLayout(row);
    connect(m_version, &QPushButton::clicked, this, [] {
        if (IWindowHub* hub = windowHub()) {
            hub->checkNewVersion(0, true);
        }
    });
    connect(m_logout, &QPushButton::clicked, this, [] {
        if (IWindowHub* hub = windowHub()) {
            hub->logout();
        }
    });
}
