#include "GroupShareWin.h"

#include <QLabel>
#include <QVBoxLayout>

#include "UI/Core/CustomTitleBar.h"

CGroupShareWin::CGroupShareWin(const QString& groupId, const QString& groupName, QWidget* parent,
                               Qt::WindowFlags flags)
    : CFrame(parent, flags), m_groupId(groupId), m_groupName(groupName) {
    resize(520, 420);
    setBackgroundColor(QColor(QStringLiteral("#fff4f6f5")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    CCustomTitleBar* bar = createTitleBar();
    setTitleBar(bar);
    layout->addWidget(bar);
    auto* label = new QLabel(tr("群文件") + QStringLiteral(" - ") + groupName.toHtmlEscaped(), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 1);
    setWindowTitle(tr("群文件"));
}
