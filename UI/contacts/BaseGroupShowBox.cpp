/*
 * Puts a flat list into the address panel frame for groups. Unlike the tree panels, it hands over
 * four skin keys, because the list also takes a colour for rows in their normal state.
 */
#include "BaseGroupShowBox.h"

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"

CBaseGroupShowBox::CBaseGroupShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseAddressShowBox(parent, flags) {
    setTitle(tr("群组"));
    m_list = new CBaseListWidget;
    installList(m_list, false);
}

QAbstractItemView* CBaseGroupShowBox::listView() const {
    return m_list;
}

void CBaseGroupShowBox::updateSkin() {
    CBaseAddressShowBox::updateSkin();
    static const char* const keys[4] = {"GroupListBkColor", "GroupListItemNorBkColor",
                                        "GroupListItemHotBkColor", "GroupListItemSelectBkColor"};
    applyListSkin(m_list, QStringLiteral("CBaseGroupShowBox"), keys);
}
