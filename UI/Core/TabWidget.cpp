/*
 * Lays out two arrow buttons around a viewport and slides a strip of tabs inside it by changing
 * the strip's x. Adding or selecting a tab, or a resize, only marks the placement as pending; the
 * next paint measures the strip, puts it back at x 0 and decides which arrows show. Clicks travel
 * from the shared button group to onButtonClicked, which reports the checked tab's text id.
 */
#include "TabWidget.h"

#include <QButtonGroup>
#include <QHBoxLayout>

#include "BoxLayout.h"
#include "PushButton.h"
#include "SkinManager.h"
#include "StyleManager.h"
#include "TabItem.h"

CTabWidget::CTabWidget(QWidget* parent) : CWidget(parent) {
    // Created without a parent, so the destructor has to delete it.
    m_group = new QButtonGroup;
    connect(m_group, SIGNAL(buttonClicked(int)), this, SLOT(onButtonClicked(int)));
    CStyleManager(this).setBackgroundColor(QColor(QStringLiteral("#fff9f9fa")));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    m_left = new CPushButton;
    m_viewport = new CHBoxLayout;
    m_right = new CPushButton;
    layout->addWidget(m_left, 0);
    layout->addWidget(m_viewport, 0);
    layout->addWidget(m_right, 0);
    m_viewport->addStretch(1);
    // Placed by hand inside the viewport, not by its layout.
    m_strip = new CHBoxLayout(m_viewport);
    m_strip->setSpacing(5);
    m_strip->setMargin(0);
    m_strip->installEventFilter(this);

    connect(m_left, SIGNAL(clicked(bool)), this, SLOT(onLBtnClicked()));
    connect(m_right, SIGNAL(clicked(bool)), this, SLOT(onRBtnClicked()));
    // Needs both arrows to exist, since it styles them.
    updateSkin();
}

CTabWidget::~CTabWidget() {
    delete m_group;
}

void CTabWidget::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    const QString folder = skin->skinPath();
    CStyleManager(m_left).setBackgroundImage(folder + QStringLiteral("/public/Arrowleft_nor.png"),
                                             true, true);
    CStyleManager(m_right).setBackgroundImage(folder + QStringLiteral("/public/Arrowright_nor.png"),
                                              true, true);
}

CTabItem* CTabWidget::addTab(const QString& text, int groupId) {
    auto* tab = new CTabItem;
    tab->setText(text);
    tab->setCheckedColor(QColor(QStringLiteral("#ff1eb1e9")));
    tab->setButtonGroup(m_group, groupId);
    m_strip->addWidget(tab);
    // Shown now rather than from the event loop, so the next placement
    // measures it.
    tab->show();
    m_tabs.append(tab);
    schedulePlacement();
    return tab;
}

void CTabWidget::setCurrentTab(CTabItem* tab) {
    if (tab) {
        tab->setChecked(true);
    }
    schedulePlacement();
}

void CTabWidget::clearTabs() {
    // The list is emptied at once but the tabs are deleted from the event loop, so clearing also
    // works from a slot that a tab's own click started.
    const QList<CTabItem*> tabs = m_tabs;
    m_tabs.clear();
    for (CTabItem* tab : tabs) {
        tab->deleteLater();
    }
}

void CTabWidget::schedulePlacement() {
    m_placementPending = true;
    update();
}

// Centres the strip vertically and scrolls back to the start: with a viewport 40 high and a strip
// 30 high it lands at (0, 5). The size is adjusted first because the centring uses it.
void CTabWidget::placeStrip() {
    m_strip->adjustSize();
    m_strip->setGeometry(0, (m_viewport->height() - m_strip->height()) / 2, m_strip->width(),
                         m_strip->height());
}

void CTabWidget::resetItemPos() {
    if (!m_tabs.isEmpty()) {
        placeStrip();
    }
}

bool CTabWidget::isMostLeft() {
    if (m_tabs.isEmpty()) {
        return true;
    }
    return m_tabs.first()->mapToGlobal(QPoint(0, 0)).x() >=
           m_viewport->mapToGlobal(QPoint(0, 0)).x();
}

bool CTabWidget::isMostRight() {
    if (m_tabs.isEmpty()) {
        return true;
    }
    CTabItem* last = m_tabs.last();
    return m_viewport->mapToGlobal(QPoint(0, 0)).x() + m_viewport->width() >=
           last->mapToGlobal(QPoint(0, 0)).x() + last->width();
}

void CTabWidget::resetButton() {
    const bool any = !m_tabs.isEmpty();
    m_left->setVisible(any && !isMostLeft());
    m_right->setVisible(any && !isMostRight());
}

void CTabWidget::onLBtnClicked() {
    if (!m_tabs.isEmpty() && !isMostLeft()) {
        m_strip->move(m_strip->x() + 10, m_strip->y());
    }
    resetButton();
}

void CTabWidget::onRBtnClicked() {
    if (!m_tabs.isEmpty() && !isMostRight()) {
        // The last step may overshoot by up to 9 px: with a 200 px viewport and a last tab that
        // ends at 235 when x is 0, the strip stops at x -40, where that tab ends at 195.
        m_strip->move(m_strip->x() - 10, m_strip->y());
    }
    resetButton();
}

void CTabWidget::onButtonClicked(int) {
    for (CTabItem* tab : qAsConst(m_tabs)) {
        // The group id is ignored and the check state picks the tab, so tabs may share a group id.
        // The id sent is the one given through CTabItem::setId and is empty until then.
        if (tab->isChecked()) {
            emit buttonClicked(tab->id());
            return;
        }
    }
}

void CTabWidget::resizeEvent(QResizeEvent* event) {
    CWidget::resizeEvent(event);
    m_placementPending = true;
}

void CTabWidget::paintEvent(QPaintEvent* event) {
    CWidget::paintEvent(event);
    if (!m_placementPending) {
        return;
    }
    if (!m_tabs.isEmpty()) {
        placeStrip();
    }
    resetButton();
    m_placementPending = false;
}

bool CTabWidget::eventFilter(QObject* watched, QEvent* event) {
    return CWidget::eventFilter(watched, event);
}
