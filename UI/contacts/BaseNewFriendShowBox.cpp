/*
 * Puts a flat list into the address panel frame for friend requests and colours it from four skin
 * keys.
 */
#include "BaseNewFriendShowBox.h"

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"

CBaseNewFriendShowBox::CBaseNewFriendShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseAddressShowBox(parent, flags) {
    setTitle(tr("新的好友"));
    m_list = new CBaseListWidget;
    installList(m_list, true);
}

QAbstractItemView* CBaseNewFriendShowBox::listView() const {
    return m_list;
}

void CBaseNewFriendShowBox::updateSkin() {
    CBaseAddressShowBox::updateSkin();
    static const char* const keys[4] = {"NewFriendListBkColor", "NewFriendListItemNorBkColor",
                                        "NewFriendListItemHotBkColor",
                                        "NewFriendListItemSelectBkColor"};
    applyListSkin(m_list, QStringLiteral("CBaseNewFriendShowBox"), keys);
}

// Does nothing at this level, so an accept click has an effect only where a subclass overrides the
// slot.
void CBaseNewFriendShowBox::onAccpetClicked(QString) {}
