/*
 * Stacks radio buttons in a column and passes the clicks of one button group on as the bar's own
 * signals. Each click is reported twice, by id and by button pointer. Lookups by id or check state
 * go straight to the group.
 */
#include "VRadioGroupBar.h"

#include <QButtonGroup>
#include <QVBoxLayout>

#include "RadioButton.h"

CVRadioGroupBar::CVRadioGroupBar(QWidget* parent) : QWidget(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setMargin(0);
    m_layout->setSpacing(0);
    m_group = new QButtonGroup(this);
    connect(m_group, SIGNAL(buttonClicked(int)), this, SIGNAL(buttonClicked(int)));
    connect(m_group, SIGNAL(buttonClicked(QAbstractButton*)), this,
            SIGNAL(buttonClicked(QAbstractButton*)));
    connect(m_group, SIGNAL(buttonClicked(int)), this, SLOT(onButtonClicked(int)));
    connect(m_group, SIGNAL(buttonClicked(QAbstractButton*)), this,
            SLOT(onButtonClicked(QAbstractButton*)));
}

CRadioButton* CVRadioGroupBar::addButton(int id) {
    auto* button = new CRadioButton(this);
    button->setCursor(Qt::PointingHandCursor);
    m_layout->addWidget(button, 0);
    m_group->addButton(button, id);
    // Alignment is set after adding, since the layout can only align a widget it already holds.
    m_layout->setAlignment(button, Qt::AlignHCenter);
    return button;
}

void CVRadioGroupBar::setChecked(int id) {
    QAbstractButton* target = m_group->button(id);
    if (!target) {
        return;
    }
    target->setChecked(true);
    // The group stays silent when a button is checked from code, so the signal is sent here; only
    // the id form goes out.
    emit buttonClicked(id);
}

QAbstractButton* CVRadioGroupBar::button(int id) const {
    return m_group->button(id);
}

int CVRadioGroupBar::checkedId() const {
    return m_group->checkedId();
}

QAbstractButton* CVRadioGroupBar::checkedButton() const {
    return m_group->checkedButton();
}

QList<QAbstractButton*> CVRadioGroupBar::buttons() const {
    return m_group->buttons();
}

void CVRadioGroupBar::setSpacing(int spacing) {
    m_layout->setSpacing(spacing);
}

void CVRadioGroupBar::insertWidget(int index, QWidget* widget) {
    // The widget joins the column but not the group, so lookups by id do not find it.
    m_layout->insertWidget(index, widget, 0);
}

void CVRadioGroupBar::onButtonClicked(int id) {
    (void)id;
}

void CVRadioGroupBar::onButtonClicked(QAbstractButton* button) {
    (void)button;
}
