#include "ListRowPlacer.h"

#include <QListWidget>
#include <QMap>
#include <QScrollBar>

#include "BaseListItemEx.h"

namespace {
// Rows this far outside the viewport are placed too, so a short scroll finds
// them ready.
int marginOf(int viewportHeight) {
    return qMax(100, viewportHeight / 2);
}
}  // namespace

CListRowPlacer::CListRowPlacer(QListWidget* list, RowOfItem rowOf)
    : m_list(list), m_rowOf(std::move(rowOf)) {}

void CListRowPlacer::place() {
    if (m_placing || !m_list->isVisible()) {
        return;
    }
    m_placing = true;
    QWidget* viewport = m_list->viewport();
    const int height = viewport->height();
    const int margin = marginOf(height);
    QAbstractItemModel* model = m_list->model();
    const int count = m_list->count();

    QVector<QPointer<CBaseListItemEx>> placed;
    int first = count;
    if (count > 0) {
        const QModelIndex top = m_list->indexAt(QPoint(0, 0));
        first = top.isValid() ? top.row() : -1;
        if (first < 0) {
            // Above the first item or below the last one: find out which.
            const QRect firstRect = m_list->visualRect(model->index(0, 0));
            first = firstRect.top() >= 0 ? 0 : count;
        }
        // Back over the margin above the viewport.
        int i = first - 1;
        for (; i >= 0; --i) {
            if (m_list->isRowHidden(i)) {
                continue;
            }
            if (m_list->visualRect(model->index(i, 0)).bottom() < -margin) {
                break;
            }
        }
        first = i + 1;
    }
    for (int i = first; i < count; ++i) {
        if (m_list->isRowHidden(i)) {
            continue;
        }
        const QRect rect = m_list->visualRect(model->index(i, 0));
        if (rect.top() > height + margin) {
            break;
        }
        CBaseListItemEx* row = m_rowOf(m_list->item(i));
        if (!row) {
            continue;
        }
        row->ensureBuilt();
        if (row->parentWidget() != viewport) {
            row->setParent(viewport);
        }
        row->setGeometry(rect);
        if (row->isHidden()) {
            row->show();
        }
        placed.append(row);
    }
    // Rows that left the view are hidden; they keep their widgets.
    for (const QPointer<CBaseListItemEx>& row : qAsConst(m_placed)) {
        if (row && !placed.contains(row)) {
            row->hide();
        }
    }
    m_placed.swap(placed);
    m_placing = false;
}

void CListRowPlacer::forget(CBaseListItemEx* row) {
    for (int i = 0; i < m_placed.size(); ++i) {
        if (m_placed.at(i) == row) {
            m_placed.remove(i);
            return;
        }
    }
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
