/*
 * Puts a tree list into the address panel frame and colours it from three skin keys. The
 * constructor creates the tree, so listView and updateSkin have it from then on.
 */
#include "BaseAddressTreeShowBox.h"

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"

CBaseAddressTreeShowBox::CBaseAddressTreeShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseAddressShowBox(parent, flags) {
    setTitle(tr("通讯录"));
    m_tree = new CBaseListTree;
    installTree(m_tree);
}

QAbstractItemView* CBaseAddressTreeShowBox::listView() const {
    return m_tree;
}

void CBaseAddressTreeShowBox::updateSkin() {
    CBaseAddressShowBox::updateSkin();
    static const char* const keys[3] = {"AddressTreeBkColor", "AddressTreeItemHotBkColor",
                                        "AddressTreeItemSelectBkColor"};
    applyTreeSkin(m_tree, QStringLiteral("CBaseAddressTreeShowBox"), keys);
}
