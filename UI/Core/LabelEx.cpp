/*
 * Applies one of three interaction setups, then left-aligns and colours the label. The constructor
 * runs updateSkin itself, so the label is styled before any later skin load calls the same method.
 */
#include "LabelEx.h"

#include "SkinManager.h"
#include "StyleManager.h"

CLabelEx::CLabelEx(int type) : CLabel(nullptr) {
    switch (type) {
        case 0:
            setContextMenuPolicy(Qt::NoContextMenu);
            break;
        case 1:
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            break;
        case 2:
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                    Qt::LinksAccessibleByKeyboard);
            break;
        default:
            break;
    }
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    updateSkin();
}

void CLabelEx::updateSkin() {
    CSkinManager* skin = CSkinManager::instance();
    // With no skin manager the label keeps its default font and colour.
    if (!skin) {
        return;
    }
    // Selects the group that the TextColor read below is taken from.
    skin->beginGroup(QStringLiteral("CBaseGroupSettingsBox"));
    const QString colour = skin->stringValue(QStringLiteral("TextColor"));
    CStyleManager style(this);
    style.setFontFamily(QStringLiteral("Microsoft YaHei"));
    style.setFontSize(12);
    style.setFontColor(QColor(colour));
}
