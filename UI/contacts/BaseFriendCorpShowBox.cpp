/*
 * Puts a tree list into the address panel frame for partner companies and colours it from three
 * skin keys. The tree exists from construction on, before a subclass adds rows through listTree.
 */
#include "BaseFriendCorpShowBox.h"

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"

CBaseFriendCorpShowBox::CBaseFriendCorpShowBox(QWidget* parent, Qt::WindowFlags flags)
    : CBaseAddressShowBox(parent, flags) {
    setTitle(tr("友好企业"));
    m_tree = new CBaseListTree;
    installTree(m_tree);
}

QAbstractItemView* CBaseFriendCorpShowBox::listView() const {
    return m_tree;
}

void CBaseFriendCorpShowBox::updateSkin() {
    CBaseAddressShowBox::updateSkin();
    static const char* const keys[3] = {"PartnerTreeBkColor", "PartnerTreeItemHotBkColor",
                                        "PartnerTreeItemSelectBkColor"};
    applyTreeSkin(m_tree, QStringLiteral("CBaseFriendCorpShowBox"), keys);
}
