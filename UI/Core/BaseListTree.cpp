/*
 * Shows a tree of row widgets in a flat QListWidget. Each entry is a Node, found by its list item,
 * that knows its parent and children, whether it should be hidden and whether its item is in the
 * toolkit list. Opening and closing branches only marks nodes; settle() later moves the items in
 * or out and restores tree order, and the layout, scroll, resize and show handlers run it before
 * the placer positions the widgets. A lazy leaf has an item but no widget until rowOf() makes one.
 */
#include "BaseListTree.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QMap>
#include <QScrollBar>

#include "BaseListItemEx.h"
#include "ListRowItem.h"
#include "SkinManager.h"

namespace {
// Above this many rows coming or going (and a quarter of the list), laying the
// toolkit list out again is cheaper than finding each item's row.
const int kPerItemLimit = 64;
}  // namespace

// The placer turns items into rows through rowOfItem(), so a lazy row is made when the placer
// first asks for it.
CBaseListTree::CBaseListTree(QWidget* parent)
    : QListWidget(parent),
      m_placer(this, [this](QListWidgetItem* item) { return rowOfItem(item); }) {
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setCursor(Qt::ArrowCursor);
    // Qt emits itemEntered only while mouse tracking is on. Without it m_hoveredItem would not
    // follow the pointer and ItemselClicked() would turn rows away.
    setMouseTracking(true);
    // The view scrolls by pixel, so this step means 20 px and not 20 rows.
    verticalScrollBar()->setSingleStep(20);
    connect(this, SIGNAL(itemClicked(QListWidgetItem*)), this,
            SLOT(ItemClickedSlots(QListWidgetItem*)));
    connect(this, SIGNAL(itemEntered(QListWidgetItem*)), this,
            SLOT(itemEnteredSlot(QListWidgetItem*)));
    connect(this, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this,
            SLOT(OnItemDoubleClicked(QListWidgetItem*)));
    verticalScrollBar()->setStyleSheet(CSkinManager::vScrollBarStyle());
    horizontalScrollBar()->setStyleSheet(CSkinManager::hScrollBarStyle());
    // Emptied through the toolkit's clear(): the rows go with their items.
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { forgetAllRows(); });
}

// Runs just before the model is reset, while the items still exist. Items in the toolkit list are
// left to the toolkit; those kept out of it are freed here or with their row. A settle() still
// queued finds nothing pending and returns at once.
void CBaseListTree::forgetAllRows() {
    for (Node* node : qAsConst(m_nodes)) {
        CBaseListItemEx* row = node->row;
        if (!row) {
            // A lazy leaf: its item is the toolkit's when in the list.
            if (!node->inList) {
                delete node->item;
            }
            delete node;
            continue;
        }
        // Cut first, so that a row waiting for its deletion no longer reports to a tree that has
        // forgotten it.
        row->m_observer = nullptr;
        if (node->inList) {
            // The toolkit deletes it; a hidden row's item goes with the row.
            row->m_listItem = nullptr;
        }
        row->hide();
        row->disconnect(this);
        // Deleted later and not at once, because the reset may have been started from a slot that
        // this very row's signal is running.
        row->deleteLater();
        delete node;
    }
    m_nodes.clear();
    m_byId.clear();
    m_lazyById.clear();
    m_topLevel.clear();
    m_pending.clear();
    m_placer.forgetAll();
    m_contextMenuRow = nullptr;
    m_toggledItem = nullptr;
    m_hoveredItem = nullptr;
    m_orderDirty = false;
}

// Rows that are children of the viewport are deleted with it. A row never placed there has another
// parent or none, so it is deleted here and keeps its m_listItem, through which its item goes with
// it.
CBaseListTree::~CBaseListTree() {
    // The model empties itself when it goes: this object is gone by then.
    model()->disconnect(this);
    for (Node* node : qAsConst(m_nodes)) {
        if (!node->row) {
            if (!node->inList) {
                delete node->item;
            }
            delete node;
            continue;
        }
        node->row->m_observer = nullptr;
        if (node->row->parentWidget() != viewport()) {
            delete node->row;
        } else {
            // The toolkit deletes the items in its list before the viewport's
            // children; an item kept out of the list (a hidden row) is ours.
            node->row->m_listItem = nullptr;
            if (!node->inList) {
                delete node->item;
            }
        }
        delete node;
    }
}

// setStyleSheet replaces the whole sheet, so the three colour setters share m_sheet; a sheet
// written separately in one of them would drop the other colours.
void CBaseListTree::setBkColor(const QColor& color) {
    setStyleSheet(m_sheet.set(CListSheet::Background, color));
}

void CBaseListTree::setItemHoverColor(const QColor& color) {
    setStyleSheet(m_sheet.set(CListSheet::Hover, color));
}

void CBaseListTree::setItemSelectedColor(const QColor& color) {
    setStyleSheet(m_sheet.set(CListSheet::Selected, color));
}

// --- structure ---------------------------------------------------------------

CBaseListTree::Node* CBaseListTree::nodeOf(CBaseListItemEx* row) const {
    // Callers take a null result to mean that the row is not in this tree.
    return row && row->listItem() ? nodeOf(row->listItem()) : nullptr;
}

// True when nothing follows the node's subtree in tree order: the node must be the last among its
// siblings, and so must each ancestor. With A (holding A1) and B at the top, A1 is A's last child,
// but A is followed by B, so the answer is false.
bool CBaseListTree::isAtTail(const Node* node) const {
    for (; node; node = node->parent) {
        const QVector<Node*>& siblings = node->parent ? node->parent->children : m_topLevel;
        if (siblings.isEmpty() || siblings.last() != node) {
            return false;
        }
    }
    return true;
}

// Does nothing for a null row, a row without an item or one already in the tree. Indent and size
// are settled before attach(), which may put the item straight into the visible list.
void CBaseListTree::insertRow(CBaseListItemEx* row, CBaseListItemEx* parent) {
    if (!row || !row->listItem() || m_nodes.contains(row->listItem())) {
        return;
    }
    QListWidgetItem* item = row->listItem();
    Node* parentNode = nodeOf(parent);
    auto* node = new Node;
    node->item = item;
    node->row = row;
    node->parent = parentNode;
    node->branch = row->isGroupRow();
    m_nodes.insert(item, node);
    m_byId.add(row);
    row->m_observer = this;

    // Goes by parent and not by parentNode, so the indent follows a parent that is not in this
    // tree as well.
    if (parent) {
        row->setIndent(parent->indent() + 20);
    }
    if (node->branch) {
        // A branch starts closed. attach() copies this flag to new children as their hidden state,
        // so a large branch can be filled without touching the toolkit list.
        node->collapsed = true;
        // A row never sized has the toolkit's default width (640 px), which
        // would give every narrow panel a sideways scroll bar: it takes the
        // width its name needs.
        if (!row->testAttribute(Qt::WA_Resized)) {
            row->resize(row->sizeHint().width(), m_branchRowHeight);
        }
        item->setSizeHint(QSize(row->width() + 50, m_branchRowHeight));
    } else {
        setUpLeaf(row);
        item->setSizeHint(QSize(150, m_leafRowHeight));
    }
    attach(node, parentNode, parent);
}

// Shared by insertRow() and rowOf(), so a lazy row gets the same head size and check box
// connection as an ordinary one. It must run once per row, or each check box click would be
// handled twice.
void CBaseListTree::setUpLeaf(CBaseListItemEx* row) {
    row->setHeadSize(m_headWidth, m_headHeight);
    if (row->has(CBaseListItem::PartCheckBox)) {
        connect(row, SIGNAL(selClicked(CBaseListItemEx*)), this,
                SLOT(ItemselClicked(CBaseListItemEx*)));
    }
}

// Adds a leaf that has only an item, an id and a name. The same id may be inserted more than once;
// each call adds its own node.
void CBaseListTree::insertLazyRow(const QString& id, const QString& name, CBaseListItemEx* parent) {
    if (!m_rowMaker) {
        qWarning() << "CBaseListTree: a lazy row without a row maker is left out";
        return;
    }
    Node* parentNode = nodeOf(parent);
    auto* node = new Node;
    // Must be a CListRowItem, because numberInTreeOrder() casts each node's item to that type.
    node->item = new CListRowItem;
    node->parent = parentNode;
    // There is no row yet to hold the indent, so the node keeps it until rowOf() passes it on.
    node->indent = parent ? parent->indent() + 20 : 0;
    node->lazyId = id;
    node->lazyName = name;
    // The same hint as insertRow() gives a leaf, so making the widget later does not change the
    // row's place or that of its neighbours.
    node->item->setSizeHint(QSize(150, m_leafRowHeight));
    m_nodes.insert(node->item, node);
    m_lazyById.insert(id, node);
    attach(node, parentNode, parent);
}

// Links the node into the tree and, if it is to be seen, into the toolkit list. Appending is
// enough when the node really comes last; otherwise the list is marked for sorting.
void CBaseListTree::attach(Node* node, Node* parentNode, CBaseListItemEx* parent) {
    bool atTail = true;
    if (parentNode) {
        // The new node becomes the parent's last child, so it is last in the whole tree exactly
        // when nothing follows the parent's subtree.
        atTail = isAtTail(parentNode);
        parentNode->children.append(node);
        node->hidden = parentNode->collapsed;
    } else if (parent) {
        // A parent outside the tree: the row goes to the top of the list.
        atTail = m_topLevel.isEmpty();
        m_topLevel.prepend(node);
    } else {
        m_topLevel.append(node);
    }
    // A hidden row stays out of the toolkit list until it is shown, so a
    // collapsed department's rows cost the list nothing. A shown row is
    // appended; one that belongs further up is put in place by the sort on
    // settling.
    if (!node->hidden) {
        addItem(node->item);
        node->inList = true;
        if (!atTail) {
            m_orderDirty = true;
            scheduleSettle();
        }
    }
}

// Returns the node's row and makes it on first need, which is why a const lookup may still create
// widgets. If the maker returns null, the node goes back into the lazy index and a later call
// tries again.
CBaseListItemEx* CBaseListTree::rowOf(Node* node) const {
    if (!node || node->row) {
        return node ? node->row : nullptr;
    }
    auto* self = const_cast<CBaseListTree*>(this);
    // Out of the waiting index first: the maker may look rows up by id.
    self->m_lazyById.remove(node->lazyId, node);
    CBaseListItemEx* row = m_rowMaker(node->lazyId, node->lazyName);
    if (!row) {
        self->m_lazyById.insert(node->lazyId, node);
        return nullptr;
    }
    // The row takes over the item already in the tree's place; the one it
    // made for itself was never in a list.
    QListWidgetItem* own = row->m_listItem;
    row->m_listItem = node->item;
    if (own != node->item) {
        delete own;
    }
    // From here on the id is read from the row. Code that needs an id has to test node->row first,
    // since lazyId is emptied next.
    node->row = row;
    node->lazyId.clear();
    node->lazyName.clear();
    self->m_byId.add(row);
    row->m_observer = self;
    if (node->indent) {
        row->setIndent(node->indent);
    }
    self->setUpLeaf(row);
    return row;
}

// The search starts afresh each round because rowOf() removes the entry the iterator points to.
void CBaseListTree::makeRowsOf(const QString& id) const {
    // Made in the order the lazy index gives; rowOf takes each out of it.
    for (auto it = m_lazyById.constFind(id); it != m_lazyById.cend();
         it = m_lazyById.constFind(id)) {
        // A failed row has been put back into the index, so going on would find it again and never
        // end.
        if (!rowOf(it.value())) {
            return;
        }
    }
}

// Unlike rowsById() it leaves lazy rows unmade, so the result may miss entries that the tree does
// hold under this id.
QList<CBaseListItemEx*> CBaseListTree::madeRowsById(const QString& id) const {
    return m_byId.all(id);
}

// Reads the ids of lazy children from their nodes, so no widget is made. A null parent gives an
// empty list, not the top level as in childRows().
QStringList CBaseListTree::childIds(CBaseListItemEx* parent) const {
    QStringList ids;
    if (const Node* node = nodeOf(parent)) {
        ids.reserve(node->children.size());
        for (const Node* child : node->children) {
            ids << (child->row ? child->row->id() : child->lazyId);
        }
    }
    return ids;
}

// Checks both indexes, since a node is in one or the other depending on whether its row has been
// made.
bool CBaseListTree::holdsRow(const QString& id) const {
    return m_lazyById.contains(id) || m_byId.first(id);
}

// Any number of changes made before control returns to the event loop lead to one settle().
void CBaseListTree::scheduleSettle() {
    if (m_settleQueued) {
        return;
    }
    m_settleQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before settle() runs, so a change made during it can queue another round.
            m_settleQueued = false;
            settle();
        },
        Qt::QueuedConnection);
}

// Walks the tree depth first with its own stack, pushing siblings last first so that the first is
// popped first. A with children A1 and A2, followed by B, gives A 0, A1 1, A2 2, B 3. Hidden nodes
// are numbered as well, which does no harm to the order of the visible ones.
void CBaseListTree::numberInTreeOrder() {
    qint64 order = 0;
    QVector<Node*> stack;
    for (int i = m_topLevel.size() - 1; i >= 0; --i) {
        stack.append(m_topLevel.at(i));
    }
    while (!stack.isEmpty()) {
        Node* node = stack.takeLast();
        static_cast<CListRowItem*>(node->item)->setTreeOrder(order++);
        for (int i = node->children.size() - 1; i >= 0; --i) {
            stack.append(node->children.at(i));
        }
    }
}

void CBaseListTree::sortInTreeOrder() {
    // Only the tree's own items carry a tree position.
    for (int i = 0; i < count(); ++i) {
        if (!nodeOf(item(i))) {
            qWarning()
                << "CBaseListTree: an item not inserted through the tree; order left as it is";
            return;
        }
    }
    numberInTreeOrder();
    // The switch is shared by all CListRowItem objects, so it is on only for the duration of this
    // sort.
    CListRowItem::setTreeOrdering(true);
    sortItems(Qt::AscendingOrder);
    CListRowItem::setTreeOrdering(false);
}

// takeItem() removes an item without deleting it, so the nodes keep their items while the list is
// refilled in tree order. No sort is needed afterwards.
void CBaseListTree::rebuildToolkitList() {
    // Last first, so no item moves while the others are taken.
    for (int i = count() - 1; i >= 0; --i) {
        if (Node* node = nodeOf(takeItem(i))) {
            node->inList = false;
        }
    }
    QVector<Node*> stack;
    for (int i = m_topLevel.size() - 1; i >= 0; --i) {
        stack.append(m_topLevel.at(i));
    }
    while (!stack.isEmpty()) {
        Node* node = stack.takeLast();
        // Children of a hidden node are still visited, because each node is judged by its own
        // flag.
        if (!node->hidden) {
            addItem(node->item);
            node->inList = true;
        }
        for (int i = node->children.size() - 1; i >= 0; --i) {
            stack.append(node->children.at(i));
        }
    }
}

// Brings the toolkit list in line with the hidden flags. Adding or taking items can lead back here
// through doItemsLayout(), and m_settling stops that inner call.
void CBaseListTree::settle() {
    if (m_settling || (!m_orderDirty && m_pending.isEmpty())) {
        return;
    }
    m_settling = true;
    QVector<Node*> toShow;
    QVector<Node*> toHide;
    // m_pending holds items, not nodes, because dropNode() does not clean it: an item whose node
    // is gone is looked up in m_nodes and skipped.
    for (QListWidgetItem* item : qAsConst(m_pending)) {
        Node* node = nodeOf(item);
        if (!node) {
            continue;
        }
        node->queued = false;
        // Compares the wanted state with the real one, so a row hidden and shown again since the
        // last round costs nothing.
        if (!node->hidden && !node->inList) {
            toShow.append(node);
        } else if (node->hidden && node->inList) {
            toHide.append(node);
        }
    }
    m_pending.clear();
    const int changes = toShow.size() + toHide.size();
    // With 100 changes in a list of 300 both tests hold (100 > 64, 400 > 300) and the list is
    // rebuilt. With 100 changes in a list of 500 the second fails (400 < 500) and items are moved
    // singly.
    if (changes > kPerItemLimit && changes * 4 > count()) {
        // Many rows come or go (a large branch opens or closes): lay the
        // toolkit list out again in tree order.
        rebuildToolkitList();
    } else {
        for (Node* node : qAsConst(toHide)) {
            takeItem(row(node->item));
            node->inList = false;
        }
        for (Node* node : qAsConst(toShow)) {
            addItem(node->item);
            node->inList = true;
        }
        // Taking items out leaves the rest in order. Only items added at the end, or an earlier
        // insertion in the middle, call for a sort.
        if (!toShow.isEmpty() || m_orderDirty) {
            sortInTreeOrder();
        }
    }
    m_orderDirty = false;
    m_settling = false;
}

// Records the wanted state only. The queued flag keeps an item in m_pending once, however often
// its state flips before the next settle().
void CBaseListTree::setHiddenState(Node* node, bool hidden) {
    if (node->hidden == hidden) {
        return;
    }
    node->hidden = hidden;
    if (!node->queued) {
        node->queued = true;
        m_pending.append(node->item);
    }
    scheduleSettle();
}

// Closes the branch and every branch below it, so that on reopening only its direct children
// appear. Tree state 1 stands for closed here, 2 for open in toggle().
void CBaseListTree::collapse(Node* node) {
    if (node->branch) {
        node->row->setTreeState(1);
        node->collapsed = true;
    }
    for (Node* child : qAsConst(node->children)) {
        if (child->item != m_toggledItem) {
            setHiddenState(child, true);
        }
        if (child->branch) {
            collapse(child);
        }
    }
}

void CBaseListTree::toggle(Node* node) {
    if (node->collapsed) {
        // Children keep their own state: grandchildren of closed ones stay hidden.
        for (Node* child : qAsConst(node->children)) {
            setHiddenState(child, false);
        }
        node->collapsed = false;
        if (node->branch) {
            node->row->setTreeState(2);
        }
    } else {
        collapse(node);
    }
}

// Acts on whatever lies under the mouse pointer, not on a row handed in. Pending changes are
// settled first, since otherwise the hit test would see an outdated list.
void CBaseListTree::toggleRowAtCursor() {
    settle();
    QListWidgetItem* item = itemAt(viewport()->mapFromGlobal(QCursor::pos()));
    m_toggledItem = item;
    if (Node* node = nodeOf(item)) {
        toggle(node);
    }
}

void CBaseListTree::toggleRow(QListWidgetItem* item) {
    if (Node* node = nodeOf(item)) {
        toggle(node);
    }
}

CBaseListItemEx* CBaseListTree::selectedRow() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : rowOfItem(selected.first());
}

// A selected row takes precedence, and the id is looked up only when nothing is selected.
void CBaseListTree::expandRow(const QString& id, bool expand) {
    CBaseListItemEx* row = selectedRow();
    if (!row) {
        row = findRow(id);
    }
    Node* node = nodeOf(row);
    if (!node) {
        return;
    }
    // Toggles only when the state differs from the wish: closed and expand true opens, open and
    // expand false closes. In the other two cases the row is already as asked.
    if (row->isGroupRow() && node->collapsed == expand) {
        toggleRow(node->item);
    }
}

// Also true for leaves and for rows outside the tree; only a closed branch gives false.
bool CBaseListTree::isExpanded(CBaseListItemEx* row) const {
    const Node* node = nodeOf(row);
    // Asked for every row a tree walk passes: no trace of its own.
    const bool collapsed = node && node->branch && node->collapsed;
    return !collapsed;
}

void CBaseListTree::removeChildren(CBaseListItemEx* row) {
    if (Node* node = nodeOf(row)) {
        for (Node* child : qAsConst(node->children)) {
            dropSubtree(child);
        }
        // The nodes have just been deleted, so the pointers to them must not outlive this call.
        node->children.clear();
    }
}

void CBaseListTree::dropSubtree(Node* node) {
    // The caller empties the parent's list of children at once.
    for (Node* child : qAsConst(node->children)) {
        dropSubtree(child);
    }
    dropNode(node);
}

// Takes the node out of the indexes and the remembered pointers before anything is deleted, so no
// later event finds a freed item. It leaves the parent's child list alone.
void CBaseListTree::dropNode(Node* node) {
    CBaseListItemEx* row = node->row;
    QListWidgetItem* item = node->item;
    m_nodes.remove(item);
    if (m_toggledItem == item) {
        m_toggledItem = nullptr;
    }
    if (m_hoveredItem == item) {
        m_hoveredItem = nullptr;
    }
    if (!row) {
        m_lazyById.remove(node->lazyId, node);
        delete item;
        delete node;
        return;
    }
    m_byId.remove(row);
    m_placer.forget(row);
    if (m_contextMenuRow == row) {
        m_contextMenuRow = nullptr;
    }
    row->m_observer = nullptr;
    // Detaches the item because it is deleted below, well before the row, which lives until the
    // event loop runs again.
    row->m_listItem = nullptr;
    row->hide();
    row->disconnect(this);
    row->deleteLater();
    // Works for shown and hidden rows alike: a QListWidgetItem that is in a list removes itself
    // from it when deleted.
    delete item;
    delete node;
}

// --- lookup ------------------------------------------------------------------------

CBaseListItemEx* CBaseListTree::findRow(const QString& id) const {
    // Lazy rows with this id are made first, because m_byId knows only rows that exist.
    makeRowsOf(id);
    return m_byId.first(id);
}

QList<CBaseListItemEx*> CBaseListTree::rowsById(const QString& id) const {
    makeRowsOf(id);
    return m_byId.all(id);
}

// Looks at direct children only and compares ids without making widgets; just the match is made.
CBaseListItemEx* CBaseListTree::findChildRow(CBaseListItemEx* parent, const QString& id) const {
    if (const Node* node = nodeOf(parent)) {
        for (Node* child : node->children) {
            if ((child->row ? child->row->id() : child->lazyId) == id) {
                return rowOf(child);
            }
        }
    }
    return nullptr;
}

// Makes the widget of each lazy row it returns, which is costly on a large tree; childIds() is
// enough where only ids are needed. Without a parent it covers the whole tree, otherwise the
// direct children.
QList<CBaseListItemEx*> CBaseListTree::childRows(CBaseListItemEx* parent) const {
    QList<CBaseListItemEx*> result;
    if (!parent) {
        // Every row, in tree order.
        QVector<Node*> stack;
        for (int i = m_topLevel.size() - 1; i >= 0; --i) {
            stack.append(m_topLevel.at(i));
        }
        while (!stack.isEmpty()) {
            Node* node = stack.takeLast();
            if (CBaseListItemEx* row = rowOf(node)) {
                result.append(row);
            }
            for (int i = node->children.size() - 1; i >= 0; --i) {
                stack.append(node->children.at(i));
            }
        }
        return result;
    }
    if (parent->itemType() == 7) {
        return result;
    }
    if (const Node* node = nodeOf(parent)) {
        for (Node* child : node->children) {
            if (CBaseListItemEx* row = rowOf(child)) {
                result.append(row);
            }
        }
    }
    return result;
}

CBaseListItemEx* CBaseListTree::rowOfItem(QListWidgetItem* item) const {
    return rowOf(nodeOf(item));
}

// The point is in viewport coordinates, as itemAt() expects.
CBaseListItemEx* CBaseListTree::rowAtPoint(const QPoint& point) {
    settle();
    return rowOfItem(itemAt(point));
}

void CBaseListTree::rowIdChanged(CBaseListItemEx* row, const QString& oldId) {
    // The old id is passed along because the index still has the row filed under it.
    m_byId.changed(row, oldId);
}

void CBaseListTree::rowBuilt(CBaseListItemEx*) {}

// --- slots -------------------------------------------------------------------------

void CBaseListTree::ItemClickedSlots(QListWidgetItem* item) {
    CBaseListItemEx* row = rowOfItem(item);
    if (!row) {
        return;
    }
    const QString id = row->id();
    toggleRowAtCursor();
    row->setChecked(!row->isChecked());
    // A row whose check box is shown but disabled has been toggled by now, yet its click is not
    // reported.
    if (row->has(CBaseListItem::PartCheckBox) && row->m_checkBoxShown && !row->m_checkBoxEnabled) {
        return;
    }
    emit ItemClicked(id);
    emit ItemClicked(row);
    emit ItemClicked(id, row->isChecked());
}

// The toggle goes by the pointer position, so it happens even when row is null; only the signals
// need the row. The check state is reported here but not changed.
void CBaseListTree::OpenItemClick(CBaseListItemEx* row) {
    toggleRowAtCursor();
    if (!row) {
        return;
    }
    emit ItemClicked(row);
    emit ItemClicked(row->id());
    emit ItemClicked(row->id(), row->isChecked());
}

void CBaseListTree::ItemselClicked(CBaseListItemEx* row) {
    // Lets through only the row under the mouse, so a check state that code changes on some other
    // row is not reported as a click.
    if (!row || !m_mouseInside || m_hoveredItem != row->listItem()) {
        return;
    }
    setCurrentItem(m_hoveredItem);
    if (row->m_checkBoxShown && !row->m_checkBoxEnabled) {
        return;
    }
    emit ItemClicked(row->id());
    emit ItemClicked(row);
    emit ItemClicked(row->id(), row->isChecked());
}

void CBaseListTree::itemEnteredSlot(QListWidgetItem* item) {
    // Not reset when the mouse leaves the list, which is why ItemselClicked() also tests
    // m_mouseInside.
    m_hoveredItem = item;
}

void CBaseListTree::OnItemDoubleClicked(QListWidgetItem* item) {
    if (CBaseListItemEx* row = rowOfItem(item)) {
        emit ItemDoubleClicked(row);
        emit ItemDoubleClicked(row->id());
    }
}

// --- placement and events ------------------------------------------------------------

void CBaseListTree::doItemsLayout() {
    // Settling comes first so the layout works on the final set of items, and placing comes last
    // because the row widgets follow the positions it computes.
    settle();
    QListWidget::doItemsLayout();
    m_placer.place();
}

void CBaseListTree::scrollContentsBy(int dx, int dy) {
    QListWidget::scrollContentsBy(dx, dy);
    settle();
    m_placer.place();
}

void CBaseListTree::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    settle();
    m_placer.place();
}

void CBaseListTree::showEvent(QShowEvent* event) {
    QListWidget::showEvent(event);
    settle();
    m_placer.place();
}

void CBaseListTree::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
}

void CBaseListTree::enterEvent(QEvent* event) {
    QListWidget::enterEvent(event);
    // The vertical bar is available only while the mouse is over the list; leaveEvent() turns it
    // off again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mouseInside = true;
}

void CBaseListTree::leaveEvent(QEvent* event) {
    QListWidget::leaveEvent(event);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_mouseInside = false;
}

void CBaseListTree::contextMenuEvent(QContextMenuEvent* event) {
    // Stored before the base class handles the event. It is null when no row is hit, and is
    // cleared when the row is removed or the list is emptied.
    m_contextMenuRow = rowAtPoint(viewport()->mapFromGlobal(event->globalPos()));
    QListWidget::contextMenuEvent(event);
}
