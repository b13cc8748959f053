/*
 * Shows a small popup under the cursor with one check box and passes its state changes on as a
 * signal. The constructor sizes and places it, showEvent gives the check box the focus, and the
 * event filter closes the popup once that focus is lost.
 */
#include "CatchScreenOption.h"

#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>

#include "UI/Core/IndicatorStyle.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/WindowHelpers.h"

CCatchScreenOption::CCatchScreenOption(QWidget* parent, bool checked) : CFrame(parent) {
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout;
    layout->setMargin(0);
    layout->setSpacing(0);
    setLayout(layout);
    layout->addStretch();
    m_checkBox = new QCheckBox(this);
    m_checkBox->setObjectName(QStringLiteral("catchScreenHideCheck"));
    // Set before the signal is connected, so the initial state is not reported as a change.
    m_checkBox->setChecked(checked);
    m_checkBox->installEventFilter(this);
    m_checkBox->setText(tr("截图时隐藏会话窗口"));
    connect(m_checkBox, SIGNAL(stateChanged(int)), this, SLOT(onStateChanged(int)));
    layout->addWidget(m_checkBox);
    layout->addStretch();
    setFixedSize(140, 25);
    setFixed(true);
    // Below the cursor, pulled back onto the screen near its edges.
    const QPoint cursor = QCursor::pos();
    // The fixed size must be set by now, as the placement uses it. On a 1920 × 1080 area a cursor
    // at (500, 1070) asks for y = 1085, which becomes 1080 - 25 = 1055.
    moveOnScreen(this, QPoint(cursor.x(), cursor.y() + 15), cursor);
}

void CCatchScreenOption::onStateChanged(int state) {
    emit stateChanged(state);
}

void CCatchScreenOption::showEvent(QShowEvent* event) {
    CFrame::showEvent(event);
    // The popup closes when the check box loses the focus, so it needs it first.
    activateWindow();
    m_checkBox->setFocus(Qt::PopupFocusReason);
}

bool CCatchScreenOption::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the check box from handling the focus loss itself; its other events
    // pass through.
    if (qobject_cast<QCheckBox*>(watched) && event->type() == QEvent::FocusOut) {
        close();
        return true;
    }
    return false;
}

void CCatchScreenOption::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    // Without a skin manager the indicator images come from the built-in resources and the border
    // colour is left alone.
    const QString folder = skin ? skin->skinPath() : QStringLiteral("://Image");
    if (skin) {
        skin->beginGroup(QStringLiteral("public"));
        setBorderColor(QColor(skin->stringValue(QStringLiteral("SubWindowBorderColor"))));
    }
    setBorderWidth(1);
    setRadius(2);
    setBackgroundColor(QColor(QStringLiteral("#ffffffff")));

    CStyleManager style(m_checkBox);
    style.setFontColor(QColor(QStringLiteral("#ff8b8b8b")));
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    style.setCheckedIndicator(CIndicator::withImage(
        folder + QStringLiteral("/sessionWin/checkbox_select.png"), CIndicator::Checked));
    style.setUncheckedIndicator(CIndicator::withImage(
        folder + QStringLiteral("/sessionWin/checkbox_nor.png"), CIndicator::Unchecked));
}
