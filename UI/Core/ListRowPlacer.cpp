#include "ListRowPlacer.h"

#include <QListWidget>
#include <QMap>

#include "BaseListItemEx.h"

namespace {
// The kit's lists place rows this far outside the viewport too, so a short
// scroll finds them ready.
CListRowPlacer::Reach listReach(int viewportHeight) {
    const int margin = qMax(100, viewportHeight / 2);
    return {margin, margin};
}
}  // namespace

CListRowPlacer::CListRowPlacer(QListWidget* list,
                               std::function<CBaseListItemEx*(QListWidgetItem*)> rowOf)
    : CListRowPlacer(
          list,
          [rowOf = std::move(rowOf)](QListWidgetItem* item) -> QWidget* { return rowOf(item); },
          Policy{listReach,
                 [list](QWidget* widget, int, const QRect& rect) {
                     // Only the kit's rows come from rowOf above.
                     auto* row = static_cast<CBaseListItemEx*>(widget);
                     // Parented before its children are built: reparenting a
                     // built row under the list's style sheet styles every
                     // child again.
                     if (row->parentWidget() != list->viewport()) {
                         row->setParent(list->viewport());
                     }
                     row->ensureBuilt();
                     row->setGeometry(rect);
                     if (row->isHidden()) {
                         row->show();
                     }
                 },
                 [](QWidget* row) { row->hide(); }, false}) {}

CListRowPlacer::CListRowPlacer(QListWidget* list, RowOfItem rowOf, Policy policy)
    : m_list(list), m_rowOf(std::move(rowOf)), m_policy(std::move(policy)) {}

int CListRowPlacer::firstRowReaching(int top) const {
    const int count = m_list->count();
    if (count == 0) {
        return 0;
    }
    QAbstractItemModel* model = m_list->model();
    auto rectOf = [this, model](int row) { return m_list->visualRect(model->index(row, 0)); };
    // The toolkit finds the row under the viewport's top edge and skips
    // hidden rows doing so.
    const QModelIndex atTop = m_list->indexAt(QPoint(0, 0));
    int first;
    if (atTop.isValid()) {
        first = atTop.row();
    } else {
        // Above the first row, below the last one or between two: the first
        // shown row whose bottom is at or below the top edge, by halving
        // (a hidden row stands for the next shown one).
        int low = 0;
        for (int high = count; low < high;) {
            int middle = low + (high - low) / 2;
            int shown = middle;
            while (shown < high && m_list->isRowHidden(shown)) {
                ++shown;
            }
            if (shown == high) {
                high = middle;
            } else if (rectOf(shown).bottom() < 0) {
                low = shown + 1;
            } else {
                high = middle;
            }
        }
        first = low;
    }
    // Back over the reach above the viewport.
    int row = first - 1;
    for (; row >= 0; --row) {
        if (m_list->isRowHidden(row)) {
            continue;
        }
        if (rectOf(row).bottom() < top) {
            break;
        }
    }
    return row + 1;
}

void CListRowPlacer::place() {
    if (m_placing || (!m_policy.whileHidden && !m_list->isVisible())) {
        return;
    }
    m_placing = true;
    const int height = m_list->viewport()->height();
    const Reach reach = m_policy.reach(height);
    const int bottom = height + reach.below;
    QAbstractItemModel* model = m_list->model();
    const int count = m_list->count();

    QHash<QWidget*, QPointer<QWidget>> placed;
    placed.reserve(m_placed.size() + 8);
    m_firstRow = -1;
    m_lastRow = -1;
    for (int i = firstRowReaching(-reach.above); i < count; ++i) {
        if (m_list->isRowHidden(i)) {
            continue;
        }
        const QRect rect = m_list->visualRect(model->index(i, 0));
        if (rect.top() > bottom) {
            break;
        }
        QWidget* row = rect.isValid() ? m_rowOf(m_list->item(i)) : nullptr;
        if (!row) {
            continue;
        }
        m_policy.lay(row, i, rect);
        placed.insert(row, row);
        m_firstRow = m_firstRow < 0 ? i : m_firstRow;
        m_lastRow = i;
    }
    // Rows that left the reach are parked; they keep their widgets.
    m_placed.swap(placed);
    for (auto it = placed.cbegin(); it != placed.cend(); ++it) {
        if (it.value() == it.key() && !m_placed.contains(it.key())) {
            m_policy.park(it.key());
        }
    }
    m_placing = false;
}

bool CListRowPlacer::isPlaced(QWidget* row) const {
    const auto it = m_placed.constFind(row);
    return it != m_placed.cend() && it.value() == row;
}

void CListRowPlacer::adopt(QWidget* row) {
    m_placed.insert(row, row);
    ++m_lastRow;
}

void CListRowPlacer::forget(QWidget* row) {
    m_placed.remove(row);
}

void CListRowPlacer::forgetAll() {
    m_placed.clear();
}

void CListRowIds::add(CBaseListItemEx* row) {
    m_rows.insert(row->id(), row);
}

void CListRowIds::remove(CBaseListItemEx* row) {
    m_rows.remove(row->id(), row);
}

void CListRowIds::changed(CBaseListItemEx* row, const QString& oldId) {
    m_rows.remove(oldId, row);
    m_rows.insert(row->id(), row);
}

CBaseListItemEx* CListRowIds::first(const QString& id) const {
    CBaseListItemEx* found = nullptr;
    for (auto it = m_rows.constFind(id); it != m_rows.cend() && it.key() == id; ++it) {
        if (!found || it.value()->listItem() < found->listItem()) {
            found = it.value();
        }
    }
    return found;
}

QList<CBaseListItemEx*> CListRowIds::all(const QString& id) const {
    QMap<QListWidgetItem*, CBaseListItemEx*> ordered;
    for (auto it = m_rows.constFind(id); it != m_rows.cend() && it.key() == id; ++it) {
        ordered.insert(it.value()->listItem(), it.value());
    }
    return ordered.values();
}

QString CListSheet::set(Part part, const QColor& color) {
    static const char* const formats[] = {"QListWidget{background:rgb(%1,%2,%3);}",
                                          "QListWidget::item:hover{background:rgb(%1,%2,%3);}",
                                          "QListWidget::item:selected{background:rgb(%1,%2,%3);}"};
    m_parts[part] =
        QString::fromLatin1(formats[part]).arg(color.red()).arg(color.green()).arg(color.blue());
    return m_parts[Background] + m_parts[Hover] + m_parts[Selected];
}
