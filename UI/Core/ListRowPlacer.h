#pragma once
// The one place that decides which rows of a list view have their widget in
// the viewport: the rows whose rectangles meet the viewport plus a reach above
// and below, found from the row under the viewport's top edge (hidden rows,
// such as a collapsed branch of the tree, are skipped), in one pass after
// every scroll, resize, layout or visibility change. Rows that leave the reach
// are parked (hidden, or moved to a holder), not deleted, so the live row
// widgets stay bounded by the screen whatever the number of rows. The flat
// list and the list tree use it with the kit's rows; the message view with
// its own reach and parking. Also the lists' three-part style sheet.
#include <QColor>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QListWidget;
class QListWidgetItem;
class CBaseListItemEx;

class CListRowPlacer {
public:
    // The widget laid over a list item, or null for an item without one.
    using RowOfItem = std::function<QWidget*(QListWidgetItem*)>;
    // How far above the viewport's top and below its bottom rows keep their
    // widget, from the viewport's height.
    struct Reach {
        int above = 0;
        int below = 0;
    };
    struct Policy {
        std::function<Reach(int viewportHeight)> reach;
        // Puts a row widget into the viewport on its row's rectangle and shows it.
        std::function<void(QWidget* row, int listRow, const QRect& rect)> lay;
        // Takes away the widget of a row that left the reach.
        std::function<void(QWidget* row)> park;
        // The kit's lists wait until they are shown; the message view places
        // its rows whenever its layout changes.
        bool whileHidden = false;
    };

    // The kit's lists (CBaseListItemEx rows): half a screen, at least 100
    // pixels, on either side; a row builds its children when first placed
    // and is hidden when it leaves.
    CListRowPlacer(QListWidget* list, std::function<CBaseListItemEx*(QListWidgetItem*)> rowOf);
    CListRowPlacer(QListWidget* list, RowOfItem rowOf, Policy policy);

    // Places the rows in reach now and parks the ones that left it.
    void place();
    // Forgets a row that leaves the list.
    void forget(QWidget* row);
    void forgetAll();
    // The rows currently laid over their items.
    int placedCount() const { return m_placed.size(); }
    bool isPlaced(QWidget* row) const;
    // The first and last list rows given a widget by the last placing (with
    // the rows adopted since); -1 when none.
    int firstPlacedRow() const { return m_firstRow; }
    int lastPlacedRow() const { return m_lastRow; }
    // A row widget its view put straight on a row next to the placed ones
    // (a new message at the end while the end shows): it counts as placed,
    // and the placed rows reach one further down.
    void adopt(QWidget* row);

private:
    // The first row whose rectangle reaches down to top (viewport
    // coordinates), or the number of rows when none does.
    int firstRowReaching(int top) const;

    QListWidget* m_list;
    RowOfItem m_rowOf;
    Policy m_policy;
    // Keyed by the widget; the guard tells a row deleted without being
    // forgotten from a new widget at the same address.
    QHash<QWidget*, QPointer<QWidget>> m_placed;
    int m_firstRow = -1;
    int m_lastRow = -1;
    bool m_placing = false;
};

// Rows by id for the lists; a list keeps it current through
// CListRowObserver::rowIdChanged. Among rows of one id, "first" is the one
// whose list item comes first in memory order (the lists' registry order).
class CListRowIds {
public:
    void add(CBaseListItemEx* row);
    void remove(CBaseListItemEx* row);
    void changed(CBaseListItemEx* row, const QString& oldId);
    void clear() { m_rows.clear(); }
    CBaseListItemEx* first(const QString& id) const;
    QList<CBaseListItemEx*> all(const QString& id) const;

private:
    QMultiHash<QString, CBaseListItemEx*> m_rows;
};

// The list's style sheet from its background, hover and selection parts.
class CListSheet {
public:
    enum Part { Background, Hover, Selected };
    // Sets one part from the colour's red, green and blue (alpha is dropped)
    // and returns the whole sheet: background + hover + selected.
    QString set(Part part, const QColor& color);

private:
    QString m_parts[3];
};
