#pragma once
// The list item every row creates for itself. Besides the toolkit's item it
// carries the position the list tree gives it, so the tree can append rows
// while it is being filled and put them in tree order with one sort.
#include <QListWidgetItem>

class CListRowItem : public QListWidgetItem {
public:
    CListRowItem() = default;

    void setTreeOrder(qint64 order) { m_treeOrder = order; }
    qint64 treeOrder() const { return m_treeOrder; }

    // Compares tree positions while a tree sorts its own items (every item of
    // that list is then a CListRowItem); the toolkit's text order otherwise.
    bool operator<(const QListWidgetItem& other) const override;

    // Set by the tree around its sort.
    static void setTreeOrdering(bool on);

private:
    qint64 m_treeOrder = 0;
};
