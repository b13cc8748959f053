#pragma once
// The list of one tab of the message-history show box: rows by list item and
// by id, clicks, double-clicks and context-menu requests told as signals with
// the row's id, rows kept fitted to the width, the newest row scrolled into
// view after every addition, and the tab's paging state as properties.
//
// Search results may hold many thousand rows, so rows build their widgets
// only within a screen of what is shown and wait, measured but unbuilt, in
// hidden holders otherwise. A row more than a few screens from what is shown
// gives its widgets back and keeps its values and its height, and a hidden
// view gives back all of them: the widgets follow the screen, not the rows.
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QVector>

#include "HistoryItem.h"
#include "UI/Core/ListWidget.h"

class QTimer;

class CHistoryView : public CListWidget {
    Q_OBJECT
public:
    explicit CHistoryView(QWidget* parent = nullptr);
    ~CHistoryView() override;

    void addRow(CHistoryItem* row);
    void insertRow(int index, CHistoryItem* row);
    // The list index the row had; -1 for null or a row of no list item.
    int removeRow(CHistoryItem* row);
    void removeRowById(const QString& id);
    void clearRows();
    // Every row with an id, in ascending order of the id.
    QList<CHistoryItem*> rows() const;
    CHistoryItem* rowById(const QString& id) const;
    CHistoryItem* rowAt(int index) const;
    CHistoryItem* rowAtPoint(const QPoint& point) const;
    CHistoryItem* rowOfItem(QListWidgetItem* item) const;
    QList<CHistoryItem*> selectedRows() const;
    QListWidgetItem* listItemFor(CHistoryItem* row) const;
    int rowIndexOf(CHistoryItem* row) const;
    void setRowHidden(CHistoryItem* row, bool hidden);
    void selectById(const QString& id);
    // The row's list item takes the row's height.
    void updateItemSize(CHistoryItem* row);

    // Cleared when its row is removed: a menu may outlive its row.
    CHistoryItem* contextItem() const { return m_contextItem; }
    void setContextItem(CHistoryItem* row) { m_contextItem = row; }

    QString firstRecord() const;
    void setFirstRecord(const QString& record);
    QString lastRecord() const;
    void setLastRecord(const QString& record);
    bool isFirstPage() const;
    void setIsFirstPage(bool first);
    bool lastPage() const;
    void setLastPage(bool last);
    qint64 lastTime() const;
    void setLastTime(qint64 ms);

    // The width rows are laid out at: the viewport's.
    int rowWidth() const;
    // Builds and places the rows within a screen of what is shown now.
    void placeRows();
    // Rows whose widgets exist, for tests and measurements.
    int builtRowCount() const;
    // A row of this view built its widgets (a getter may build a row that
    // was never placed): it is released again like the placed ones.
    void rowBuilt(CHistoryItem* row);
    // A row changed its size: one on screen is placed on its rectangle again
    // once the events in hand are done.
    void rowResized(CHistoryItem* row);
    // Measures every unbuilt row again at the current width now, instead of
    // a little at a time.
    void finishMeasuring();

    // A built row of the kind that clearing the list kept, hidden, for the
    // next page to fill with its own values instead of building a new one
    // (paging replaces whole lists of rows); null when there is none. The
    // caller sets every value of the row before adding it.
    CHistoryItem* takeSpareRow(int rowKind);

public slots:
    void forceToEnd();
    void forceToTop();
    void onItemDoubleClicked(QListWidgetItem* item);

signals:
    void itemContextMenu();
    void itemClicked(const QString& id);
    void viewResize();
    void itemDoubleClicked(const QString& id);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    void forget(CHistoryItem* row, QListWidgetItem* entry);
    QWidget* parkingHolder();
    void park(CHistoryItem* row);
    void scrollToEndNow();
    void releaseFarRows();
    void releaseRow(CHistoryItem* row);
    // A view still hidden once the events in hand are done gives back every
    // built row but the context row and a row holding a selection, and its
    // spare rows.
    void releaseWhileHidden();
    void measureSome();
    void widthChanged();
    // The first row at or after index that is not hidden, or count().
    int shownRowFrom(int index) const;

    QHash<QListWidgetItem*, CHistoryItem*> m_rowsByItem;
    // The reverse, so removing and resizing need no search.
    QHash<CHistoryItem*, QListWidgetItem*> m_entries;
    QMap<QString, CHistoryItem*> m_rowsById;
    QPointer<CHistoryItem> m_contextItem;

    // Rows wait in holders of a bounded number of children each, so taking
    // one out needs no search through thousands.
    QWidget* m_holder = nullptr;
    QSet<CHistoryItem*> m_placed;
    // Rows whose widgets exist and are not spare.
    QSet<CHistoryItem*> m_built;
    QHash<int, QVector<CHistoryItem*>> m_spareRows;
    bool m_inPlacing = false;
    bool m_toEnd = false;
    bool m_toEndQueued = false;
    bool m_placingQueued = false;
    bool m_releaseQueued = false;

    // Unbuilt rows are measured again at a new width a piece at a time.
    int m_measuredWidth = -1;
    int m_measureNext = -1;
    QTimer* m_measureTimer = nullptr;
};
