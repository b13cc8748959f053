#pragma once
// What the flat list and the list tree share: the row widgets are laid over
// their list items only while the items meet the viewport (plus a margin), in
// one pass after every scroll, resize, layout or visibility change; rows that
// leave the view are hidden, not deleted, so the live row widgets stay bounded
// by the screen whatever the number of rows. Also the lists' three-part style
// sheet.
#include <QColor>
#include <QList>
#include <QMultiHash>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class QListWidget;
class QListWidgetItem;
class CBaseListItemEx;

class CListRowPlacer {
public:
    using RowOfItem = std::function<CBaseListItemEx*(QListWidgetItem*)>;

    CListRowPlacer(QListWidget* list, RowOfItem rowOf);

    // Places the rows in view now (nothing while the list is not visible).
    void place();
    // Forgets a row that leaves the list.
    void forget(CBaseListItemEx* row);
    void forgetAll();
    // The rows currently laid over their items.
    int placedCount() const { return m_placed.size(); }

private:
    QListWidget* m_list;
    RowOfItem m_rowOf;
    QVector<QPointer<CBaseListItemEx>> m_placed;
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
