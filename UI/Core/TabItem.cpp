/*
 * Builds one tab as a column: a radio label on top and a fixed 1 px box below it, whose background
 * colour is the underline. The check state lives in the label alone; the underline only mirrors
 * it. A click reaches the button group, the group's signal comes back to each tab joined through
 * setButtonGroup, and updateUnderline then picks the colour again.
 */
#include "TabItem.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QVariant>

#include "BoxLayout.h"
#include "Label.h"
#include "RadioLabel.h"
#include "StyleManager.h"

CTabItem::CTabItem(QWidget* parent) : CWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    outer->setMargin(0);
    outer->setSpacing(0);
    auto* column = new CVBoxLayout;
    outer->addWidget(column);
    outer->addStretch(1);
    auto* textLine = new CHBoxLayout;
    textLine->boxLayout()->setContentsMargins(5, 0, 5, 0);
    m_label = new CRadioLabel;
    textLine->addWidget(m_label);
    column->addWidget(textLine);
    CLabel* text = m_label->label();
    text->setAutoWidth(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    {
        CStyleManager style(text);
        style.setFontSize(14);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    }
    m_underline = new CHBoxLayout;
    m_underline->setFixedHeight(1);
    column->addWidget(m_underline);
    // Must come last: it updates the underline, which reads m_label and styles m_underline, so
    // both have to exist.
    setNormalBkColor(QColor(QStringLiteral("#ffececec")));
}

void CTabItem::setText(const QString& text) {
    m_label->setText(text);
}

void CTabItem::setCheckedColor(const QColor& color) {
    m_label->setCheckedColor(color);
}

void CTabItem::setButtonGroup(QButtonGroup* group, int groupId) {
    if (!group) {
        return;
    }
    m_label->setButtonGroup(group, groupId);
    // The whole group is listened to, not just this label, so the tab that loses the check
    // recolours as well.
    connect(group, SIGNAL(buttonClicked(int)), this, SLOT(onGroupClicked(int)));
}

void CTabItem::setChecked(bool checked) {
    if (m_label->isChecked() != checked) {
        m_label->click();
    }
}

bool CTabItem::isChecked() const {
    return m_label->isChecked();
}

void CTabItem::setId(const QString& id) {
    setProperty("id", id);
}

QString CTabItem::id() const {
    return property("id").toString();
}

void CTabItem::setNormalBkColor(const QColor& color) {
    // The name keeps the alpha, so two colours differing only in opacity count as a change.
    const QString name = color.name(QColor::HexArgb);
    if (name == m_normalUnderline) {
        return;
    }
    m_normalUnderline = name;
    updateUnderline();
}

void CTabItem::onGroupClicked(int) {
    updateUnderline();
}

void CTabItem::updateUnderline() {
    QColor colour;
    if (m_label->isChecked()) {
        colour =
            m_checkedUnderline.isEmpty() ? m_label->checkedColor() : QColor(m_checkedUnderline);
    } else {
        colour = m_normalUnderline.isEmpty() ? m_label->normalColor() : QColor(m_normalUnderline);
    }
    if (colour.isValid()) {
        CStyleManager(m_underline).setBackgroundColor(colour);
    }
}
