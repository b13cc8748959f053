/*
 * Builds its label once, in a 20 px high box centred across a 32 px row, so setText only has to
 * replace the text.
 */
#include "SessionTipBoxItem.h"

#include <QLabel>

#include "SessionFonts.h"
#include "UI/Core/StyleManager.h"

CSessionTipBoxItem::CSessionTipBoxItem(QWidget* parent) : CSessionItem(parent) {
    setKind(NoticeKind);
    setFixedHeight(32);
    addStretch();
    auto* box = new CHBoxLayout;
    box->setFixedHeight(20);
    CStyleManager boxStyle(box);
    boxStyle.setBackgroundColor(QColor(QStringLiteral("#ffcfd2dc")));
    boxStyle.setRadius(3);
    // This and the equal spacing after the label keep the text off the rounded ends.
    box->addSpacing(10);
    m_label = new QLabel;
    m_label->setTextFormat(Qt::PlainText);
    setYaHeiFont(m_label, 12);
    box->addWidget(m_label);
    box->addSpacing(10);
    addWidget(box);
    addStretch();
}

void CSessionTipBoxItem::setText(const QString& text) {
    m_label->setText(text);
}
