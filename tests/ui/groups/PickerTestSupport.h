#pragma once
// What the picker tests share: a click on a row of a flat list the way a
// user makes it (the cursor over the row, then the click).
#include <QTest>

#include <QCursor>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"

inline void clickListRow(CBaseListWidget* list, CBaseListItemEx* row) {
    list->scrollToItem(row->listItem());
    const QPoint at = list->visualItemRect(row->listItem()).center();
    QCursor::setPos(list->viewport()->mapToGlobal(at));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}
