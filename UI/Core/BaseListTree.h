#pragma once
// Rows shown as a tree on one flat list: department rows (group rows) are
// branches that open and close, all other rows are leaves. A child goes after
// its parent's last descendant and is indented 20 px deeper; a new branch
// starts collapsed. A large tree stays fast: a hidden row (under a collapsed
// branch) is kept out of the toolkit list until it is shown; shown rows are
// appended and, when they belong further up, put in tree order with one sort
// (run before the next layout or paint, or by settle()); row widgets exist
// only for rows in view. Leaves may also wait as an id and a name (lazy rows):
// their row object is made by the tree's row maker only when it is needed
// (it comes near the view, or a caller asks for it), so opening a department
// of thousands of people creates a few dozen widgets, not thousands.
#include <QHash>
#include <QListWidget>
#include <QMultiHash>
#include <QPointer>
#include <QVector>

#include <functional>

#include "BaseListItem.h"
#include "ListRowPlacer.h"

class CBaseListItemEx;

class CBaseListTree : public QListWidget, public CListRowObserver {
    Q_OBJECT
public:
    explicit CBaseListTree(QWidget* parent = nullptr);
    ~CBaseListTree() override;

    void setBkColor(const QColor& color);
    void setItemHoverColor(const QColor& color);
    void setItemSelectedColor(const QColor& color);

    void insertRow(CBaseListItemEx* row, CBaseListItemEx* parent);
    // Makes a lazy leaf's row from its id and name; the tree then treats it
    // as a row given to insertRow.
    using RowMaker = std::function<CBaseListItemEx*(const QString& id, const QString& name)>;
    void setRowMaker(RowMaker maker) { m_rowMaker = std::move(maker); }
    // A leaf under parent that stays an id and a name until its row is needed
    // (needs a row maker); placed exactly as insertRow would place its row.
    void insertLazyRow(const QString& id, const QString& name, CBaseListItemEx* parent);
    // Rows of the id whose row objects exist already (no lazy leaf is made).
    QList<CBaseListItemEx*> madeRowsById(const QString& id) const;
    // The ids of the parent's children, made or waiting (none is made).
    QStringList childIds(CBaseListItemEx* parent) const;
    // Whether the tree holds a row of the id, made or waiting.
    bool holdsRow(const QString& id) const;
    // Rows in the tree, made or waiting, and the rows made so far.
    int treeRowCount() const { return m_nodes.size(); }
    int madeRowCount() const { return m_nodes.size() - m_lazyById.size(); }
    void removeChildren(CBaseListItemEx* row);
    void expandRow(const QString& id, bool expand);
    bool isExpanded(CBaseListItemEx* row) const;
    CBaseListItemEx* findRow(const QString& id) const;
    QList<CBaseListItemEx*> rowsById(const QString& id) const;
    CBaseListItemEx* findChildRow(CBaseListItemEx* parent, const QString& id) const;
    QList<CBaseListItemEx*> childRows(CBaseListItemEx* parent) const;
    CBaseListItemEx* rowOfItem(QListWidgetItem* item) const;
    CBaseListItemEx* contextMenuRow() const { return m_contextMenuRow; }
    CBaseListItemEx* rowAtPoint(const QPoint& point);

    // Brings the toolkit list up to date now: the shown rows, in tree order
    // (otherwise done before the next layout). A hidden row's item is not in
    // the list.
    void settle();
    // Row widgets alive over their items right now (bounded by the screen).
    int placedRowCount() const { return m_placer.placedCount(); }

    // CListRowObserver
    void rowIdChanged(CBaseListItemEx* row, const QString& oldId) override;
    void rowBuilt(CBaseListItemEx* row) override;

signals:
    void ItemClicked(QString id);
    void ItemClicked(CBaseListItemEx* exItem);
    void ItemClicked(QString id, bool b);
    void ItemDoubleClicked(QString id);
    void ItemDoubleClicked(CBaseListItemEx* row);

public slots:
    void ItemClickedSlots(QListWidgetItem* item);
    void OpenItemClick(CBaseListItemEx* row);
    void ItemselClicked(CBaseListItemEx* row);
    void itemEnteredSlot(QListWidgetItem* item);
    void OnItemDoubleClicked(QListWidgetItem* item);

public:
    void doItemsLayout() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Node {
        QListWidgetItem* item = nullptr;
        CBaseListItemEx* row = nullptr;
        Node* parent = nullptr;
        QVector<Node*> children;
        bool branch = false;
        bool collapsed = false;
        // Hidden as the tree wants it (the toolkit list follows on settle).
        bool hidden = false;
        // The item is in the toolkit list.
        bool inList = false;
        // Waiting in the pending list.
        bool queued = false;
        // The indent a lazy leaf's row gets when made.
        int indent = 0;
        // A lazy leaf: row is null until made from these.
        QString lazyId;
        QString lazyName;
    };

    Node* nodeOf(QListWidgetItem* item) const { return m_nodes.value(item, nullptr); }
    Node* nodeOf(CBaseListItemEx* row) const;
    // The node's row, made now when the node is a lazy leaf.
    CBaseListItemEx* rowOf(Node* node) const;
    void makeRowsOf(const QString& id) const;
    // Puts a new node under its parent (or at the top) and into the toolkit
    // list when shown.
    void attach(Node* node, Node* parentNode, CBaseListItemEx* parent);
    // What insertRow does to a leaf's row beside placing it.
    void setUpLeaf(CBaseListItemEx* row);
    // True when the node's last descendant is the last item of the list.
    bool isAtTail(const Node* node) const;
    void setHiddenState(Node* node, bool hidden);
    void scheduleSettle();
    void numberInTreeOrder();
    void sortInTreeOrder();
    void rebuildToolkitList();
    void collapse(Node* node);
    void toggle(Node* node);
    void toggleRowAtCursor();
    void toggleRow(QListWidgetItem* item);
    // A node and its descendants, dropped without taking each out of its
    // parent's list of children.
    void dropSubtree(Node* node);
    void dropNode(Node* node);
    CBaseListItemEx* selectedRow() const;
    // Drops every row; their widgets are deleted later.
    void forgetAllRows();

    QHash<QListWidgetItem*, Node*> m_nodes;
    CListRowIds m_byId;
    // Lazy leaves not yet made, by id.
    QMultiHash<QString, Node*> m_lazyById;
    RowMaker m_rowMaker;
    QVector<Node*> m_topLevel;
    QVector<QListWidgetItem*> m_pending;
    QListWidgetItem* m_toggledItem = nullptr;
    CListSheet m_sheet;
    int m_leafRowHeight = 50;
    int m_branchRowHeight = 30;
    int m_headWidth = 30;
    int m_headHeight = 30;
    bool m_mouseInside = false;
    QListWidgetItem* m_hoveredItem = nullptr;
    QPointer<CBaseListItemEx> m_contextMenuRow;
    bool m_orderDirty = false;
    bool m_settleQueued = false;
    bool m_settling = false;
    CListRowPlacer m_placer;
};
