#include "AddNewFriendWin.h"

#include <QLabel>

#include "UI/Core/StandInWindow.h"

CAddNewFriendWin::CAddNewFriendWin(QWidget* parent, int /*flag*/)
    : CFrame(parent, parent ? Qt::Window : Qt::WindowFlags()) {
    m_line = buildStandInWindow(this, QStringLiteral("添加好友"), QSize(360, 240));
}

void CAddNewFriendWin::setUser(const QString& userId) {
    m_userId = userId;
    m_line->setText(QStringLiteral("添加好友: %1").arg(userId));
}
