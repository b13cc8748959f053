#include "GroupShareWin.h"

#include <QLabel>

#include "UI/Core/StandInWindow.h"

CGroupShareWin::CGroupShareWin(const QString& groupId, const QString& groupName, QWidget* parent,
                               Qt::WindowFlags flags)
    : CFrame(parent, flags), m_groupId(groupId), m_groupName(groupName) {
    setBackgroundColor(QColor(QStringLiteral("#fff4f6f5")));
    // The group's name is another user's text: the line is plain text.
    buildStandInWindow(this, tr("群文件"), QSize(520, 420))
        ->setText(tr("群文件") + QStringLiteral(" - ") + groupName);
}
