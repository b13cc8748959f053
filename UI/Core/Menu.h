#pragma once
// The kit's pop-up menu with the standard look: white, a light border and
// roomy items with a light-gray selection.
#include <QMenu>

#include "CustomWidget.h"

class CMenu : public QMenu, public CCustomWidget {
    Q_OBJECT
public:
    explicit CMenu(QWidget* parent = nullptr);

    // Gives the menu's items the horizontal padding of the copy menus.
    static void setCopyMenuPadding(CMenu* menu);
};

// The standard look on any menu: white, a light border, items with the given
// font size and left and right padding and a light-gray selection.
void applyMenuLook(QMenu* menu, int fontSize, int itemSidePadding);
