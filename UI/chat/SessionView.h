#pragma once
// The message list of a conversation window: row 0 is the see-more row,
// message rows follow, oldest at the top. Rows are findable by message id;
// the view follows new messages, keeps the reading position when an older
// page is put on top (load mode 0 → 1 → 2 → 0) and asks for an older page
// when the wheel turns up at the top. Rows build their heavy children only
// when they come within a screen of what is shown.
//
// Whether the reader is at the end is a state of the view, changed only by
// scrolling: a row that grows after it is placed (a picture that arrives, a
// text that measures itself) or a row added below does not take a reader at
// the end away from it; the view keeps the end in view.
//
// Built rows more than three screens above or below what is shown are
// released: they drop their children and keep their data and height (see
// CSessionItem), so the view's memory follows what is shown, not how many
// messages it holds. A hidden view releases every built row and builds what
// is in view again when shown.
//
// Only the rows within a screen of what is shown keep their widget in the
// viewport, placed on the row's rectangle; the others wait, alive and
// updatable, in a hidden holder. Scrolling moves every child of the viewport
// and inserting used to re-place every row widget, so a view of thousands of
// rows would otherwise pay for all of them at every step.
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include "SessionItem.h"
#include "SessionOperTip.h"
#include "UI/Core/ListRowPlacer.h"
#include "UI/Core/ListWidget.h"
#include "UI/Core/Widget.h"

class CSessionSeeMoreItem;
class CSessionNewMsgTip;
class QTimer;

class CSessionView : public CListWidget {
    Q_OBJECT
public:
    explicit CSessionView(QWidget* parent = nullptr);
    ~CSessionView() override;

    void addSessionItem(CSessionItem* item, bool atEnd);
    void insertItemAt(int row, CSessionItem* item);
    // The row the item had, or -1 when it is not a row of this view.
    int removeItem(CSessionItem* item);
    int removeItemById(const QString& id);
    CSessionItem* itemById(const QString& id) const;
    CSessionItem* sessionItemAt(int row) const;
    int firstItemRow() const { return 1; }
    void rekeyItem(const QString& oldId, const QString& newId);
    bool updateItemSize(CSessionItem* item);

    // Cleared when its row is removed: a menu may outlive its row.
    CSessionItem* contextItem() const { return m_contextItem; }
    void setContextItem(CSessionItem* item) { m_contextItem = item; }

    // Whether the reader is at the end: set by the last scroll, which left
    // the scroll bar at its maximum; content growing below keeps it.
    bool isAtBottom() const { return m_atBottom; }
    int seeMoreState() const;
    void setSeeMoreState(int state);
    // The list's background; a selected row keeps the same colour.
    void setListBackground(const QColor& colour);
    int loadMode() const { return m_loadMode; }
    void setLoadMode(int mode);

    // Tips close on their own after ms milliseconds; the calls return at once.
    // One top and one bottom tip at a time: a second call while one shows is
    // ignored.
    void showOperTip(const QString& text, int ms);
    void showBottomTip(const QString& text, int ms);
    void showNewMsgTip(int count);
    void hideNewMsgTip();

    CSessionNewMsgTip* newMsgTip() const { return m_newMsgTip; }
    CSessionOperTip* topTip() const { return m_topTip; }
    CSessionOperTip* bottomTip() const { return m_bottomTip; }
    CWidget* scrollLine() const { return m_scrollLine; }
    CSessionSeeMoreItem* seeMoreItem() const { return m_seeMore; }

    // Builds the rows within a screen of the visible part now rather than on
    // the next turn of the event loop.
    void buildRowsNearView();
    // A row of this view built its children.
    void noteBuilt(CSessionItem* item);
    // The rows that may hold built children: bounded by the screens around
    // what is shown.
    int builtRowCount() const { return m_builtRows.size(); }
    // The ids of the rows built now (those in or near view).
    QStringList builtRowIds() const;

public slots:
    void forceToEnd();
    void forceToTop();
    void onSliderValueChanged(int value);
    void onRangeChanged(int min, int max);

signals:
    void seeMore();
    void itemContextMenu();
    void itemClicked(const QString& id);
    void itemDoubleClicked(const QString& id);
    void itemReset(const QString& id);
    void headClicked(const QString& id);
    void headDoubleClicked(const QString& id);
    // A message row built its children: it comes into view (again).
    void itemBuilt(const QString& id);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerId(CSessionItem* item);
    void flashScrollLine(int ms);
    CSessionOperTip* showTip(const QString& text, int ms, bool bottom);
    void scheduleBuild();
    // The list was scrolled: whether it is at its end now.
    void noteScrolled();
    // Puts the row widgets near the visible part into the viewport on their
    // rows and parks the ones that left it (the kit's row placer decides
    // which rows; this view lays them as the list laid its own row widgets).
    void placeRows();
    void layRow(QWidget* widget, int row, const QRect& rect);
    // Places the rows again once the events in hand are done: a row that
    // sized itself (to its natural width, say) gets its row's rectangle back.
    void schedulePlacing();
    // Releases the built rows beyond the release reach (all of them when
    // everything is true), except one the user is working in.
    void releaseRows(bool everything);

    CSessionSeeMoreItem* m_seeMore = nullptr;
    int m_loadMode = 0;
    int m_savedMaximum = 0;
    bool m_atBottom = true;
    QPointer<CSessionItem> m_contextItem;
    QPointer<CSessionOperTip> m_topTip;
    QPointer<CSessionOperTip> m_bottomTip;
    CSessionNewMsgTip* m_newMsgTip = nullptr;
    QPointer<CWidget> m_scrollLine;
    QHash<QListWidgetItem*, CSessionItem*> m_rows;
    // The reverse of m_rows, so removing and resizing need no search.
    QHash<CSessionItem*, QListWidgetItem*> m_entries;
    QHash<QString, CSessionItem*> m_ids;
    QSet<CSessionItem*> m_builtRows;
    QTimer* m_buildTimer = nullptr;
    // Holds the row widgets that are not near the visible part.
    QWidget* m_holder = nullptr;
    CListRowPlacer m_placer;
    bool m_placing = false;
    bool m_placingScheduled = false;
    // The row being placed and the size it is given.
    QWidget* m_placingRow = nullptr;
    QSize m_placingSize;
    // The rows put straight into the viewport since the last placing.
    int m_directInserts = 0;
    // The first row in view at the last placing, and how much the rows
    // above it changed height since the last layout.
    int m_topRow = -1;
    int m_shiftAbove = 0;
};
