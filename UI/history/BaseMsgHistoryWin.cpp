/*
 * Builds the fixed parts of the message manager window and colours them from the skin. The
 * constructor makes the title row, the contact tree and an empty right column; initUI() later
 * fills that column through setShowBox(). updateSkin() can run at any time after construction,
 * since it touches only widgets made there. A click on a tree row arrives at a virtual slot that
 * does nothing here, so a derived window reacts by overriding it.
 */
#include "BaseMsgHistoryWin.h"

#include <QVBoxLayout>

#include "BaseMsgHistoryShowBox.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

CBaseMsgHistoryWin::CBaseMsgHistoryWin(QWidget* parent, Qt::WindowFlags flags)
    : CFrame(parent, flags) {
    // At the minimum width of 810 the 180 px left column leaves at most 630 px for the show box.
    setMinimumSize(810, 500);
    setBorderWidth(1);
    setRadius(2);
    setBackgroundColor(QColor(QStringLiteral("#fff9f9f9")));

    auto* main = new QVBoxLayout(this);
    main->setMargin(0);
    main->setSpacing(0);

    m_titleRow = new CHBoxLayout;
    m_titleRow->setObjectName(QStringLiteral("titleRow"));
    m_titleRow->setFixedHeight(36);
    m_titleRow->addSpacing(8);
    m_titleIcon = new CWidget;
    m_titleIcon->setObjectName(QStringLiteral("titleIcon"));
    m_titleIcon->setFixedSize(15, 16);
    m_titleRow->addWidget(m_titleIcon, 0, Qt::AlignVCenter);
    m_titleRow->addSpacing(3);
    auto* title = new CLabel(tr("消息管理器"), nullptr);
    title->setObjectName(QStringLiteral("titleLabel"));
    {
        CStyleManager style(title);
        style.setFontSize(12);
        style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    }
    m_titleRow->addWidget(title, 0, Qt::AlignVCenter);
    m_titleRow->addStretch();
    // The bar is registered with the frame and also placed in this row; the stretch before it
    // takes the spare width and pushes it to the right end.
    CCustomTitleBar* bar = createTitleBar();
    setTitleBar(bar);
    bar->setFixedWidth(200);
    m_titleRow->addWidget(bar, 0, Qt::AlignRight);
    main->addWidget(m_titleRow);

    auto* content = new CHBoxLayout;
    content->setObjectName(QStringLiteral("contentRow"));
    m_leftColumn = new CVBoxLayout;
    m_leftColumn->setObjectName(QStringLiteral("leftColumn"));
    m_leftColumn->setFixedWidth(180);
    m_contactTree = new CBaseListTree;
    m_contactTree->setObjectName(QStringLiteral("contactTree"));
    m_contactTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_leftColumn->addWidget(m_contactTree);
    content->addWidget(m_leftColumn);
    m_rightColumn = new CVBoxLayout;
    m_rightColumn->setObjectName(QStringLiteral("rightColumn"));
    content->addWidget(m_rightColumn, 1);
    // The title row keeps its 36 px, so with stretch 1 the content takes the height the window
    // gains.
    main->addWidget(content, 1);

    // The string form picks the row overload by its written signature at run time. If the slot's
    // parameter changes, this still compiles but clicks no longer arrive.
    connect(m_contactTree, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
            SLOT(onItemClicked(CBaseListItemEx*)));
}

CBaseMsgHistoryWin::~CBaseMsgHistoryWin() = default;

void CBaseMsgHistoryWin::setShowBox(CBaseMsgHistoryShowBox* box) {
    if (!box) {
        return;
    }
    m_showBox = box;
    m_rightColumn->addWidget(box);
}

// Virtual, so a derived window can hand its own box to setShowBox() instead of this plain one.
void CBaseMsgHistoryWin::initUI() {
    setShowBox(new CBaseMsgHistoryShowBox);
}

void CBaseMsgHistoryWin::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    if (!skin) {
        return;
    }
    // Read before anything is restyled: a restyle may read the skin too.
    skin->beginGroup(QStringLiteral("public"));
    // A string that QColor cannot parse gives an invalid colour, not an error.
    const QColor frame(skin->stringValue(QStringLiteral("SubWindowBorderColor")));
    const QColor between(skin->stringValue(QStringLiteral("BorderColorBetweenControl")));
    setBorderColor(frame);
    {
        CStyleManager style(m_titleRow);
        style.setBorderSize(CBorderSize(0, 0, 0, 1));
        style.setBorderColor(between);
    }
    {
        CStyleManager style(m_leftColumn);
        style.setBorderSize(CBorderSize(0, 0, 1, 0));
        style.setBorderColor(between);
        // The 1 px right margin matches the border's width, so the tree gets 179 of the column's
        // 180 px and does not cover the line.
        m_leftColumn->boxLayout()->setContentsMargins(0, 0, 1, 0);
    }
    CStyleManager(m_titleIcon)
        .setBackgroundImage(skin->skinPath() + QStringLiteral("/MsgHistoryWin/topIcon.png"), true,
                            true);
    // The keys below belong to the window's own group, so a colour from "public" has to be read
    // above this line.
    skin->beginGroup(QStringLiteral("CBaseMsgHistoryWin"));
    m_contactTree->setBkColor(QColor(skin->stringValue(QStringLiteral("ListBkColor"))));
    // The row colour is applied as the list background too, and wins.
    m_contactTree->setBkColor(QColor(skin->stringValue(QStringLiteral("ListItemNorBkColor"))));
    m_contactTree->setItemHoverColor(QColor(skin->stringValue(QStringLiteral("ListItemHotBkColor"))));
    m_contactTree->setItemSelectedColor(
        QColor(skin->stringValue(QStringLiteral("ListItemSelectBkColor"))));
}

// The constructor connects the tree to the row overload, not to this one.
void CBaseMsgHistoryWin::onItemClicked(QString) {}

void CBaseMsgHistoryWin::onItemClicked(CBaseListItemEx*) {}
