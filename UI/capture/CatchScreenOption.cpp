#include "CatchScreenOption.h"

#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>

CCatchScreenOption::CCatchScreenOption(QWidget* parent, bool hideWindow)
    : CFrame(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setFixedSize(140, 25);
    setCursor(Qt::PointingHandCursor);
    setFixed(true);
    setBackgroundColor(QColor(QStringLiteral("#ffffffff")));
    setBorderWidth(1);
    setBorderColor(QColor(QStringLiteral("#ffc0c1c2")));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 4, 0);
    m_check = new QCheckBox(tr("截图时隐藏会话窗口"), this);
    m_check->setObjectName(QStringLiteral("catchScreenHideCheck"));
    m_check->setChecked(hideWindow);
    m_check->installEventFilter(this);
    layout->addWidget(m_check);
    connect(m_check, &QCheckBox::stateChanged, this, &CCatchScreenOption::stateChanged);
    move(QCursor::pos() + QPoint(0, 15));
}

void CCatchScreenOption::showEvent(QShowEvent* event) {
    CFrame::showEvent(event);
    activateWindow();
    m_check->setFocus(Qt::PopupFocusReason);
}

bool CCatchScreenOption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_check && event->type() == QEvent::FocusOut) {
        close();
    }
    return CFrame::eventFilter(watched, event);
}
