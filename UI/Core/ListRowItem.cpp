/*
 * One flag shared by all lists switches the comparison, so it may be on only during a tree's sort.
 */
#include "ListRowItem.h"

namespace {
bool treeOrdering = false;
}

bool CListRowItem::operator<(const QListWidgetItem& other) const {
    if (treeOrdering) {
        return m_treeOrder < static_cast<const CListRowItem&>(other).m_treeOrder;
    }
    return QListWidgetItem::operator<(other);
}

void CListRowItem::setTreeOrdering(bool on) {
    treeOrdering = on;
}
