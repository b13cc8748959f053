/*
 * Builds the two red markers and sizes the badge to its number. The badge constructor fixes the
 * box at 200 x 15 px and styles the label inside it; setCount then picks the label's text and
 * width and shows or hides the whole box. The dot is styled once and carries no state.
 */
#include "NewMsgTipBox.h"

#include <QHBoxLayout>
#include <QLabel>

#include "StyleManager.h"

CNewMsgTipBox::CNewMsgTipBox(QWidget* parent) : CWidget(parent) {
    setFixedHeight(15);
    setFixedWidth(200);
    auto* layout = new QHBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    m_label = new QLabel;
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    // The label sits at the left edge; the rest of the box stays transparent.
    layout->addStretch();
    CStyleManager style(m_label);
    style.setBackgroundColor(QColor(QStringLiteral("#fff43e3e")));
    style.setRadius(7);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    style.setFontColor(QColor(QStringLiteral("#ffffff")));
}

void CNewMsgTipBox::setCount(int n) {
    // The number of digits picks the width: 7 gets 15 px, 42 gets 20 px, and 100 or more gets 25
    // px with a fixed text.
    if (n >= 100) {
        m_label->setFixedWidth(25);
        m_label->setText(QStringLiteral("99+"));
    } else if (n >= 10) {
        m_label->setFixedWidth(20);
        m_label->setText(QString::number(n));
    } else {
        m_label->setFixedWidth(15);
        m_label->setText(QString::number(n));
    }
    setVisible(n != 0);
}

CRedDot::CRedDot(QWidget* parent) : CWidget(parent) {
    CStyleManager style(this);
    style.setBackgroundColor(QColor(QStringLiteral("#fff43e3e")));
    // Half of the 6 px side, which rounds the square into a circle.
    style.setRadius(3);
    setFixedSize(6, 6);
}
