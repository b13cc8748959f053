#include "GroupSettingsBox.h"

#include <QLabel>

#include "UI/Core/StandInWindow.h"

CGroupSettingsBox::CGroupSettingsBox(QWidget* parent, int /*flag*/) : CFrame(parent) {
    m_line = buildStandInWindow(this, QStringLiteral("群设置"), QSize(400, 500));
}

void CGroupSettingsBox::setGroup(const QString& groupId) {
    m_groupId = groupId;
    m_line->setText(QStringLiteral("群设置: %1").arg(groupId));
}
