/*
 * Gives menus one common look through CStyleManager: the constructor applies it with the kit's own
 * sizes, and other menus can get it from applyMenuLook.
 */
#include "Menu.h"

#include "StyleManager.h"

CMenu::CMenu(QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("CMenu"));
    applyMenuLook(this, 14, 32);
}

void applyMenuLook(QMenu* menu, int fontSize, int itemSidePadding) {
    CStyleManager style(menu);
    style.setBackgroundColor(Qt::white);
    style.setBorderWidth(1);
    style.setBorderColor(QColor(QStringLiteral("#fff2f2f2")));
    style.setFontSize(fontSize);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    CItemStyle item;
    item.normalBackground.setColor(QColor(Qt::transparent));
    item.normalPadding = CPadding(itemSidePadding, 8, itemSidePadding, 8);
    item.margin = CMargin(8, 0, 8, 0);
    item.selectedBackground.setColor(QColor(QStringLiteral("#fff2f2f2")));
    style.setItemStyle(item);
}

void CMenu::setCopyMenuPadding(CMenu* menu) {
    CStyleManager style(menu);
    // Starts from the current item style because setItemStyle takes a whole one; a fresh
    // CItemStyle would lose the margin and selection colour set by applyMenuLook.
    CItemStyle item = style.itemStyle();
    item.normalPadding = CPadding(20, 8, 20, 8);
    style.setItemStyle(item);
}
