/*
 * Builds a fixed-size window with a search bar and close button above two lists that share the
 * same place. Both lists are made, wired and coloured alike, and showSearchList decides which of
 * them is visible. Typing and clicks arrive at virtual slots that only log here; the close button
 * closes the window.
 */
#include "BaseRelayWin.h"

#include <QDebug>
#include <QVBoxLayout>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
CBaseListWidget* makeList(QWidget* parent, const char* name) {
    auto* list = new CBaseListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setCaptionRowHeight(23);
    return list;
}
}  // namespace

CBaseRelayWin::CBaseRelayWin(QWidget* parent, Qt::WindowFlags flags) : CFrame(parent, flags) {
    setFixedSize(315, 500);
    setFixed(true);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);

    m_topBar = new CHBoxLayout(this);
    m_topBar->setFixedHeight(50);
    // The bar uses 10 + 270 + 10 + 12 = 302 of the 315 px, and the stretch at the end takes the
    // other 13.
    m_topBar->addSpacing(10);
    m_searchBar = new CSearchBar(m_topBar);
    m_searchBar->setObjectName(QStringLiteral("relaySearchBar"));
    m_searchBar->setFixedWidth(270);
    m_topBar->addWidget(m_searchBar);
    m_topBar->addSpacing(10);
    m_closeButton = new CPushButton(m_topBar);
    m_closeButton->setObjectName(QStringLiteral("closeBtn"));
    m_closeButton->setFixedSize(12, 12);
    m_topBar->addWidget(m_closeButton);
    m_topBar->addStretch();
    layout->addWidget(m_topBar);

    m_targetList = makeList(this, "targetList");
    layout->addWidget(m_targetList);
    m_searchList = makeList(this, "searchList");
    layout->addWidget(m_searchList);
    // A layout gives no room to a hidden widget, so the target list gets the full 450 px under the
    // bar.
    m_searchList->hide();

    connect(m_closeButton, SIGNAL(clicked()), this, SLOT(onBtnClose()));
    connect(m_searchBar, SIGNAL(textChanged(QString)), this, SLOT(onSearchKeyChanged(QString)));
    // Each list is connected to both overloads of onClickItem; the argument type in the signature
    // string picks the overload, so it must match the declaration exactly.
    for (CBaseListWidget* list : {m_targetList, m_searchList}) {
        connect(list, SIGNAL(ItemClicked(QString)), this, SLOT(onClickItem(QString)));
        connect(list, SIGNAL(ItemClicked(CBaseListItemEx*)), this,
                SLOT(onClickItem(CBaseListItemEx*)));
    }
}

QString CBaseRelayWin::searchKey() const {
    return m_searchBar->text();
}

// Sets both lists in one call, so exactly one is switched on and takes the space under the bar.
void CBaseRelayWin::showSearchList(bool on) {
    m_targetList->setVisible(!on);
    m_searchList->setVisible(on);
}

void CBaseRelayWin::updateSkin() {
    CSkinManager* skin =
        applySubWindowSkin(QStringLiteral("CBaseRelayWin"), QStringLiteral("NorBkcolor"));
    // Without a skin the lists, search bar and close button keep the look they had.
    if (!skin) {
        return;
    }

    CStyleManager search(m_searchBar);
    // Qt reads eight digits as alpha, red, green, blue, so this is opaque white. It is fixed here,
    // as is the caption row colour below, and does not follow the skin.
    search.setBackgroundColor(QColor(QStringLiteral("#ffffffff")));

    CStyleManager close(m_closeButton);
    close.setBackgroundImage(skin->skinPath() + QStringLiteral("/SessionView/new_msg_close.png"));

    const QColor rowColor(skin->stringValue(QStringLiteral("ItemNorBkColor")));
    const QColor selected(skin->stringValue(QStringLiteral("ItemSelectBkColor")));
    const QColor hover(skin->stringValue(QStringLiteral("ItemHotBkColor")));
    const QColor background(skin->stringValue(QStringLiteral("ListBKColor")));
    // Both lists get the same colours, so switching between them does not change the look.
    for (CBaseListWidget* list : {m_targetList, m_searchList}) {
        list->setRowBkColor(rowColor);
        list->setCaptionRowBkColor(QColor(QStringLiteral("#ffffffff")));
        list->setItemSelectedColor(selected);
        list->setItemHoverColor(hover);
        list->setBkColor(background);
    }
}

void CBaseRelayWin::onBtnClose() {
    close();
}

void CBaseRelayWin::onSearchKeyChanged(QString text) {
    qDebug() << text;
}

void CBaseRelayWin::onClickItem(QString text) {
    qDebug() << text;
}

void CBaseRelayWin::onClickItem(CBaseListItemEx* row) {
    qDebug() << row;
}
