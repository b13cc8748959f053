/*
 * Shows one list in a tool window 160 px wide and marks the current row by painting the list item
 * itself. The currentItemChanged handler moves that mark using two stored colours, which
 * updateSkin replaces. Clicks reach two virtual slots, by id and by row, which just log here.
 */
#include "BaseSearchGroupMemberWin.h"

#include <QDebug>
#include <QVBoxLayout>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/SkinManager.h"

CBaseSearchGroupMemberWin::CBaseSearchGroupMemberWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    setWindowFlags(windowFlags() | Qt::Tool);
    m_memberList = new CBaseListWidget;
    m_memberList->setObjectName(QStringLiteral("memberList"));
    m_memberList->setRowHeight(40);
    m_memberList->setHeadSize(30, 30);
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addWidget(m_memberList);
    connect(m_memberList, SIGNAL(ItemClicked(QString)), this, SLOT(onClickItem(QString)));
    connect(m_memberList, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(onClickItem(CBaseListItemEx*)));
    // Either item can be null: there is no previous one at the first selection and no current one
    // once the list is emptied. The colours are read through this at each change, so a new skin
    // needs no new connection.
    connect(static_cast<QListWidget*>(m_memberList), &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current, QListWidgetItem* previous) {
                if (previous) {
                    previous->setBackground(m_rowColor);
                }
                if (current) {
                    current->setBackground(m_currentColor);
                }
            });
    // No drag area: the popup stays where it is put.
    setTitleRect(0, 0, -1, -1);
    setFixed(true);
    setFixedWidth(160);
}

CBaseSearchGroupMemberWin::~CBaseSearchGroupMemberWin() = default;

void CBaseSearchGroupMemberWin::onClickItem(CBaseListItemEx* row) {
    qDebug() << "onClickItem" << row;
}

void CBaseSearchGroupMemberWin::onClickItem(QString id) {
    qDebug() << "onClickItemQString " << id;
}

void CBaseSearchGroupMemberWin::updateSkin() {
    CSkinManager* skin =
        applySubWindowSkin(QStringLiteral("CBaseMessageBoxWin"), QStringLiteral("NorBkcolor"));
    if (!skin) {
        return;
    }
    const QColor background(skin->stringValue(QStringLiteral("NorBkcolor")));
    const QColor hot(skin->stringValue(QStringLiteral("ItemHotBkColor")));
    // Rebuilding the colours from red, green and blue drops their alpha: "#80102030" becomes an
    // opaque "#102030".
    m_rowColor = QColor(background.red(), background.green(), background.blue());
    m_currentColor = QColor(hot.red(), hot.green(), hot.blue());
    m_memberList->setBkColor(background);
    m_memberList->setRowBkColor(background);
    m_memberList->setItemHoverColor(hot);
    m_memberList->setItemSelectedColor(hot);
    // A skin change does not emit currentItemChanged, so the row already marked is repainted here;
    // otherwise it would keep the old colour until the selection moved.
    if (QListWidgetItem* current = m_memberList->currentItem()) {
        current->setBackground(m_currentColor);
    }
}
