/*
 * Adds up the messages reported to it and shows the sum in a small framed strip. addCount()
 * changes only the number and the text; it neither shows nor places the strip, though a resize of
 * the parent places it again through the event filter. The text and the close button share one
 * slot, so a click on either zeroes the count, closes the strip and emits clicked().
 */
#include "SessionNewMsgTip.h"

#include <QEvent>

#include "SessionFonts.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinFolder.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

CSessionNewMsgTip::CSessionNewMsgTip(QWidget* parent) : CHBoxLayout(parent) {
    setFixedSize(125, 35);
    setContentsMargins(5, 0, 5, 0);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    // Only the parent given here is watched; after a later change of parent, the new one's resizes
    // would not arrive.
    if (parent) {
        parent->installEventFilter(this);
    }

    QColor border(QStringLiteral("#ffc0c1c2"));
    if (CSkinManager* skin = CSkinManager::instance()) {
        skin->beginGroup(QStringLiteral("public"));
        border = QColor(skin->stringValue(QStringLiteral("SubWindowBorderColor"), border.name()));
    }
    CStyleManager style(this);
    style.setBorderWidth(1);
    style.setRadius(2);
    style.setBackgroundColor(QColor(QStringLiteral("#ffffffff")));
    style.setBorderColor(border);

    m_label = new CLabel;
    m_label->setCursor(Qt::PointingHandCursor);
    setYaHeiFont(m_label, 12, QColor(QStringLiteral("#ff888888")));
    addWidget(m_label);
    connect(m_label, qOverload<bool>(&CLabel::clicked), this, &CSessionNewMsgTip::onClicked);

    auto* separator = new CVBoxLayout;
    separator->setFixedSize(1, 27);
    CStyleManager(separator).setBackgroundColor(border);
    addWidget(separator);
    addSpacing(5);

    m_close = new CPushButton;
    CStyleManager(m_close).setBackgroundImage(
        uiSkinFolder() + QStringLiteral("/SessionView/new_msg_close.png"), true, true);
    addWidget(m_close);
    connect(m_close, &CPushButton::clicked, this, &CSessionNewMsgTip::onClicked);
}

void CSessionNewMsgTip::addCount(int n) {
    m_count += n;
    m_label->setText(tr("有%1条新消息").arg(m_count));
}

void CSessionNewMsgTip::reposition() {
    QWidget* parent = parentWidget();
    if (!parent) {
        return;
    }
    // In a parent of 600 × 400 the 125 × 35 tip lands at 465, 345.
    move(parent->width() - width() - 10, parent->height() - height() - 20);
}

void CSessionNewMsgTip::resetAndClose() {
    close();
    m_count = 0;
    m_label->clear();
}

bool CSessionNewMsgTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        reposition();
    }
    return CHBoxLayout::eventFilter(watched, event);
}

void CSessionNewMsgTip::onClicked() {
    // The count is zeroed before the signal goes out, so a slot that reads count() finds 0.
    m_count = 0;
    close();
    emit clicked();
}
