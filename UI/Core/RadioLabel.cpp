/*
 * Turns a text label into a radio choice by driving a hidden QRadioButton. A left press on the
 * label arrives in eventFilter, which calls click(); the radio button then changes its state and
 * the button group emits buttonClicked. Each label joined to that group listens to the signal and
 * recolours itself from its own radio button. Colours are therefore refreshed by clicks and by the
 * colour setters, and setButtonGroup has to be called before clicks show.
 */
#include "RadioLabel.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QRadioButton>

#include "Label.h"
#include "StyleManager.h"

CRadioLabel::CRadioLabel(QWidget* parent) : CHBoxLayout(parent) {
    m_label = new CLabel;
    m_label->setAutoWidth(false);
    m_label->installEventFilter(this);
    {
        CStyleManager style(m_label);
        style.setFontSize(14);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    }
    addWidget(m_label);
    m_radio = new QRadioButton;
    m_radio->hide();
    addWidget(m_radio);
    setMouseTracking(true);
    setCheckedColor(QColor(QStringLiteral("#ff2dc1fd")));
    setNormalColor(QColor(QStringLiteral("#ff676767")));
    setCursor(Qt::PointingHandCursor);
}

void CRadioLabel::setText(const QString& text) {
    m_label->setText(text);
}

QString CRadioLabel::text() const {
    return m_label ? m_label->text() : QString();
}

void CRadioLabel::setButtonGroup(QButtonGroup* group, int id) {
    if (!group) {
        return;
    }
    m_group = group;
    group->addButton(m_radio, id);
    // Each label listens to the whole group, not just to its own button, because the label that
    // loses the check must change colour too. The signal follows clicks only; checking a button
    // from code does not emit it.
    connect(group, SIGNAL(buttonClicked(int)), this, SLOT(onGroupClicked(int)));
}

int CRadioLabel::id() const {
    if (!m_group || !m_radio) {
        // Differs from the -1 that QButtonGroup::id returns for a button it does not hold.
        return -9999;
    }
    return m_group->id(m_radio);
}

bool CRadioLabel::isChecked() const {
    return m_radio && m_radio->isChecked();
}

void CRadioLabel::click(int unused) {
    (void)unused;
    if (m_radio) {
        m_radio->click();
    }
}

void CRadioLabel::setCheckedColor(const QColor& color) {
    const QString text = color.name(QColor::HexArgb);
    // An unchanged colour skips the restyling of the label.
    if (text != m_checkedColor) {
        m_checkedColor = text;
        recolour();
    }
}

void CRadioLabel::setNormalColor(const QColor& color) {
    const QString text = color.name(QColor::HexArgb);
    if (text != m_normalColor) {
        m_normalColor = text;
        recolour();
    }
}

void CRadioLabel::onGroupClicked(int id) {
    (void)id;
    if (m_radio && m_group) {
        // The clicked id is not needed: the group has updated its buttons by now, so each label
        // can read its own state.
        recolour();
    }
}

void CRadioLabel::recolour() {
    const QString colour = isChecked() ? m_checkedColor : m_normalColor;
    // Happens during construction: setCheckedColor runs while the radio button is unchecked and
    // the normal colour is not set yet.
    if (colour.isEmpty()) {
        return;
    }
    CStyleManager style(m_label);
    style.setFontColor(QColor(colour));
}

bool CRadioLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_label && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        click();
    }
    // The press is not swallowed here; the base class decides whether the label sees it too.
    return CHBoxLayout::eventFilter(watched, event);
}
