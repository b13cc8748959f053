#include "Menu.h"

#include "StyleManager.h"

CMenu::CMenu(QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("CMenu"));
    CStyleManager style(this);
    style.setBackgroundColor(Qt::white);
    style.setBorderWidth(1);
    style.setBorderColor(QColor(QStringLiteral("#fff2f2f2")));
    style.setFontSize(14);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    CItemStyle item;
    item.normalBackground.setColor(QColor(Qt::transparent));
    item.normalPadding = CPadding(32, 8, 32, 8);
    item.margin = CMargin(8, 0, 8, 0);
    item.selectedBackground.setColor(QColor(QStringLiteral("#fff2f2f2")));
    style.setItemStyle(item);
}

void CMenu::setCopyMenuPadding(CMenu* menu) {
    CStyleManager style(menu);
    CItemStyle item = style.itemStyle();
    item.normalPadding = CPadding(20, 8, 20, 8);
    style.setItemStyle(item);
}
