#include "NewVersionWin.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Orvel/Orvel.h"
#include "UI/Core/WindowHub.h"
#include "UI/Core/StandInWindow.h"

CNewVersionWin::CNewVersionWin(QWidget* parent, int /*flag*/) : CFrame(parent) {
    m_text = buildStandInWindow(this, QStringLiteral("发现新版本"), QSize(400, 300));
    m_text->setWordWrap(true);
    UnicodeString version, description, installer;
    orvel()->getNewVersionInfo(version, description, installer);
    // The server's texts stay plain text.
    m_text->setText(
        QStringLiteral("新版本 %1\n%2").arg(toQString(version), toQString(description)));
    m_install = new QPushButton(QStringLiteral("立即安装"), this);
    static_cast<QBoxLayout*>(layout())->addWidget(m_install, 0, Qt::AlignRight);
    connect(m_install, &QPushButton::clicked, this, [] {
        if (IWindowHub* main = windowHub()) {
            main->quitApplication();
        }
    });
}
