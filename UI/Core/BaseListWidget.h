#pragma once
// The flat list of rows addressed by id: a pinned block at the top, single
// and double clicks told apart on request, row button signals re-emitted
// under the list's name, and a row dragged out of the list. Rows are laid
// over their items only while in view (CListRowPlacer); the registry keeps
// reverse maps (item -> row, id -> rows) so no operation scans all rows.
#include <QBrush>
#include <QListWidget>
#include <QMap>
#include <QMultiHash>
#include <QPoint>
#include <QPointer>

#include "BaseListItem.h"
#include "ListRowPlacer.h"

class QTimer;
class CBaseListItemEx;
class CDragItemWin;

class CBaseListWidget : public QListWidget, public CListRowObserver {
    Q_OBJECT
public:
    explicit CBaseListWidget(QWidget* parent = nullptr);
    ~CBaseListWidget() override;

    void setBkColor(const QColor& color);
    void setItemHoverColor(const QColor& color);
    void setItemSelectedColor(const QColor& color);
    void setRowBkColor(const QColor& color);
    void setCaptionRowBkColor(const QColor& color);
    void setRowHeight(int height);
    void setCaptionRowHeight(int height);
    void setHeadSize(int width, int height);
    void setDoubleClickEnabled(bool on);
    void scrollToTop();
    void scrollToBottom();

    void insertRow(int index, CBaseListItemEx* row);
    void addRow(CBaseListItemEx* row);
    bool removeRow(CBaseListItemEx* row);
    bool removeRowById(const QString& id);
    void clearAll();
    void moveRow(CBaseListItemEx* row, int index);
    void moveToFront(CBaseListItemEx* row);
    void setTop(CBaseListItemEx* row, bool top);
    void setTopCount(int n);
    int topCount() const { return m_topCount; }
    void setRowHidden(CBaseListItemEx* row, bool hide);
    void setRowHiddenById(const QString& id, bool hide);
    using QListWidget::setRowHidden;
    void setMarkedRow(CBaseListItemEx* row);

    CBaseListItemEx* findRow(const QString& id) const;
    QList<CBaseListItemEx*> rowsById(const QString& id) const;
    QList<CBaseListItemEx*> rows() const;
    void resetIterator();
    bool nextRow(CBaseListItemEx*& out);
    CBaseListItemEx* rowAt(int index) const;
    CBaseListItemEx* currentRowItem() const;
    int indexOfRow(CBaseListItemEx* row) const;
    CBaseListItemEx* rowAtPoint(const QPoint& point) const;
    void setCurrentRow(CBaseListItemEx* row);
    using QListWidget::setCurrentRow;
    void setCurrentRowById(const QString& id);
    void selectNext(CBaseListItemEx* from = nullptr);
    void selectPrevious(CBaseListItemEx* from = nullptr);
    CBaseListItemEx* contextMenuRow() const { return m_contextMenuRow; }
    // Records the row at the screen point as the context-menu row, for a
    // window that takes the list's context-menu events in an event filter.
    CBaseListItemEx* noteContextMenuRow(const QPoint& globalPos);

    // CListRowObserver
    void rowIdChanged(CBaseListItemEx* row, const QString& oldId) override;
    void rowBuilt(CBaseListItemEx* row) override;

    // Row widgets alive over their items right now (bounded by the screen).
    int placedRowCount() const { return m_placer.placedCount(); }

signals:
    void ItemClicked(QString id);
    void ItemClicked(QString id, bool b);
    void ItemClicked(CBaseListItemEx* row);
    void ItemClicked(QString id, QVariant variant);
    void ItemContextMenu();
    void AccpetClicked(CBaseListItemEx* row);
    void AccpetClicked(QString id);
    void sigBtnFileDown(QString id);
    void sigBtnFileLook(QString id);
    void sigBtnFilePause(QString id);
    void sigBtnFileContinue(QString id);
    void sigBtnFileDown(CBaseListItemEx* row);
    void sigBtnFileLook(CBaseListItemEx* row);
    void sigBtnFilePause(CBaseListItemEx* row);
    void sigItemCount(int n);
    void sigItemDelClicked(QString id, bool b);
    void ItemDoubleClicked(CBaseListItemEx* row);
    void ItemDoubleClicked(QString id);
    void ItemDoubleClicked(QString id, QVariant variant);
    void currentItemChanged(QString cId, QString pId);
    void dropItem(QString id);

public slots:
    void ItemClickedSlots(QListWidgetItem* item);
    void ItemAccpetClicked(CBaseListItemEx* row);
    void ItemselClicked(QString id, bool b);
    void itemEnteredSlot(QListWidgetItem* item);
    void onbtnFileDown(CBaseListItemEx* row);
    void onbtnFileLook(CBaseListItemEx* row);
    void onbtnFilePause(CBaseListItemEx* row);
    void onbtnFileContinue(CBaseListItemEx* row);
    void onItemDoubleClicked(QListWidgetItem* item);
    void onItemSignleClicked(QListWidgetItem* item);
    void onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void onCheckingDoubleClick(QListWidgetItem* item);
    void offCheckingDoubleClick();

public:
    void doItemsLayout() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Entry {
        CBaseListItemEx* row;
        bool group;
    };
    CBaseListItemEx* registered(QListWidgetItem* item) const;
    bool isRegistered(CBaseListItemEx* row) const;
    void unregister(QListWidgetItem* item);
    // The row's buttons to the list's slots (once its widgets exist).
    void connectButtons(CBaseListItemEx* row);
    void step(CBaseListItemEx* from, int direction);
    void applyItemLook(QListWidgetItem* item, bool group);
    // Drops every row from the registry; their widgets are deleted later.
    void forgetAllRows();
    // Gives a removed row's widget back to the toolkit's deferred deletion.
    void discardRow(CBaseListItemEx* row);

    QMap<QListWidgetItem*, Entry> m_rows;
    CListRowIds m_byId;
    QListWidgetItem* m_iterNext = nullptr;
    bool m_iterDone = true;
    CListSheet m_sheet;
    QColor m_rowColor{255, 255, 255};
    QColor m_captionRowColor{255, 255, 255};
    QBrush m_rowBrush;
    QBrush m_captionRowBrush;
    int m_topCount = 0;
    int m_rowHeight = 50;
    int m_captionRowHeight = 20;
    int m_headWidth = 30;
    int m_headHeight = 30;
    bool m_mouseInside = false;
    QListWidgetItem* m_hoveredItem = nullptr;
    QPointer<CBaseListItemEx> m_contextMenuRow;
    QPointer<CBaseListItemEx> m_dragSource;
    QPointer<CDragItemWin> m_dragWin;
    QPoint m_pressPoint;
    QPoint m_grabOffset;
    bool m_doubleClickMode = false;
    QTimer* m_clickTimer = nullptr;
    QListWidgetItem* m_pendingItem = nullptr;
    CListRowPlacer m_placer;
};
