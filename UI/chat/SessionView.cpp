#include "SessionView.h"

#include <QAbstractItemDelegate>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "SessionItem.h"
#include "SessionNewMsgTip.h"
#include "SessionOperTip.h"
#include "SessionSeeMoreItem.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"
#include "UI/Core/Widget.h"

namespace {
// How many new rows may go straight into the viewport between two layouts: a
// page or two; a long load beyond that waits in the holder.
constexpr int kDirectInserts = 64;

// The same reach as the building of heavy children: a screen above and a
// screen below what is shown.
CListRowPlacer::Reach screenReach(int viewportHeight) {
    const int screen = qMax(1, viewportHeight);
    return {screen, screen};
}

// Built rows this many screens above or below what is shown are released:
// far enough that scrolling back and forth over a few screens builds nothing
// twice, near enough that only a few dozen rows hold children.
constexpr int kReleaseScreens = 3;
}  // namespace

CSessionView::CSessionView(QWidget* parent)
    : CListWidget(parent),
      m_placer(
          this, [this](QListWidgetItem* entry) -> QWidget* { return m_rows.value(entry); },
          CListRowPlacer::Policy{
              screenReach,
              [this](QWidget* widget, int row, const QRect& rect) { layRow(widget, row, rect); },
              // Hidden with its holder; it keeps its size, its children and its state.
              [this](QWidget* widget) { widget->setParent(m_holder); }, true}) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    CStyleManager style(this);
    style.setBackgroundColor(QColor(QStringLiteral("#00000000")));
    CItemStyle items = style.itemStyle();
    items.normalBorder.setStyle(0);
    items.height = 54;
    items.selectedBackground.setColor(QColor(QStringLiteral("#00000000")));
    style.setItemStyle(items);
    verticalScrollBar()->setStyleSheet(CSkinManager::vScrollBarStyle());

    m_buildTimer = new QTimer(this);
    m_buildTimer->setSingleShot(true);
    m_buildTimer->setInterval(0);
    connect(m_buildTimer, &QTimer::timeout, this, &CSessionView::buildRowsNearView);

    m_holder = new QWidget(this);
    m_holder->hide();

    m_seeMore = new CSessionSeeMoreItem(nullptr, 1);
    insertItemAt(0, m_seeMore);

    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &CSessionView::onRangeChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CSessionView::onSliderValueChanged);
}

CSessionView::~CSessionView() {
    m_buildTimer->stop();
}

void CSessionView::insertItemAt(int row, CSessionItem* item) {
    if (!item) {
        return;
    }
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* entry = new QListWidgetItem;
    insertItem(row, entry);
    // A row among the placed ones (a new message at the end in view, a page
    // put on top while the top shows) goes straight into the viewport, which
    // spares it a second move; the others wait in the holder until the layout
    // places them. Either way it is shown, so it takes its own size as a
    // widget shown on a row does.
    const bool nearView = isVisible() && m_placer.firstPlacedRow() >= 0 &&
                          row >= m_placer.firstPlacedRow() && row <= m_placer.lastPlacedRow() + 1 &&
                          m_directInserts < kDirectInserts;
    if (nearView) {
        ++m_directInserts;
        m_placer.adopt(item);
    }
    item->setParent(nearView ? viewport() : m_holder);
    item->show();
    item->installEventFilter(this);
    // A size with a negative width would be dropped by the list (and the
    // row given the style's item height), so a new row takes its own width.
    const QSize hint = entry->sizeHint();
    entry->setSizeHint(
        QSize(hint.isValid() ? hint.width() : qMax(1, item->width()), item->height()));
    entry->setHidden(false);
    m_rows.insert(entry, item);
    m_entries.insert(item, entry);
    registerId(item);
    item->bindView(this);
    if (item->isBuilt()) {
        noteBuilt(item);
    }
    scheduleBuild();
}

void CSessionView::addSessionItem(CSessionItem* item, bool atEnd) {
    if (!item) {
        return;
    }
    insertItemAt(atEnd ? count() : 1, item);
    registerId(item);
}

void CSessionView::registerId(CSessionItem* item) {
    if (!item->id().isEmpty()) {
        m_ids.insert(item->id(), item);
    }
}

int CSessionView::removeItem(CSessionItem* item) {
    QListWidgetItem* entry = item ? m_entries.value(item) : nullptr;
    if (!entry) {
        return -1;
    }
    m_entries.remove(item);
    m_rows.remove(entry);
    // A later row with the same id keeps its registration.
    if (!item->id().isEmpty() && m_ids.value(item->id()) == item) {
        m_ids.remove(item->id());
    }
    if (m_contextItem == item) {
        m_contextItem = nullptr;
    }
    m_placer.forget(item);
    m_builtRows.remove(item);
    const int rowNumber = row(entry);
    delete entry;
    // A removed row's widget goes as it went with the list's own row widgets:
    // hidden now, deleted once the events it may be handling are done.
    item->hide();
    item->deleteLater();
    return rowNumber;
}

int CSessionView::removeItemById(const QString& id) {
    return removeItem(m_ids.value(id));
}

CSessionItem* CSessionView::itemById(const QString& id) const {
    return m_ids.value(id);
}

CSessionItem* CSessionView::sessionItemAt(int row) const {
    return m_rows.value(item(row));
}

void CSessionView::rekeyItem(const QString& oldId, const QString& newId) {
    CSessionItem* row = m_ids.value(oldId);
    if (!row) {
        return;
    }
    m_ids.remove(oldId);
    m_ids.insert(newId, row);
    row->setId(newId);
}

bool CSessionView::updateItemSize(CSessionItem* item) {
    QListWidgetItem* entry = item ? m_entries.value(item) : nullptr;
    if (!entry || item->width() < 1 || item->height() < 1) {
        return false;
    }
    // A row above what a scrolled-up reader sees that changes its height
    // would move what he reads: the next layout moves the view with it.
    const int change = item->height() - entry->sizeHint().height();
    if (change != 0 && !m_atBottom && m_loadMode == 0 && m_topRow > 0 && row(entry) < m_topRow) {
        m_shiftAbove += change;
    }
    entry->setSizeHint(QSize(item->width(), item->height()));
    return true;
}

int CSessionView::seeMoreState() const {
    return m_seeMore->state();
}

void CSessionView::setListBackground(const QColor& colour) {
    CStyleManager style(this);
    style.setBackgroundColor(colour);
    CItemStyle items = style.itemStyle();
    items.selectedBackground.setColor(colour);
    style.setItemStyle(items);
}

void CSessionView::setSeeMoreState(int state) {
    m_seeMore->setState(state);
}

void CSessionView::setLoadMode(int mode) {
    if (mode == 1) {
        m_savedMaximum = verticalScrollBar()->maximum();
    }
    m_loadMode = mode;
}

void CSessionView::forceToEnd() {
    setCurrentRow(count() - 1);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // The maximum may still wait for the layout of rows that just grew: the
    // state keeps the end in view once it comes (onRangeChanged).
    m_atBottom = true;
    hideNewMsgTip();
}

void CSessionView::forceToTop() {
    setCurrentRow(0);
}

void CSessionView::onSliderValueChanged(int) {
    noteScrolled();
    scheduleBuild();
}

void CSessionView::noteScrolled() {
    // Only a scroll moves the value: rows growing below leave it, and a list
    // that shrinks under it brings it to the new end. The value is read, not
    // taken from the signal: a layout while scrolling may have moved it since.
    m_atBottom = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    if (m_atBottom) {
        hideNewMsgTip();
    }
}

void CSessionView::onRangeChanged(int, int max) {
    // Rows grew or came below a reader at the end: the end stays in view.
    if (m_atBottom && verticalScrollBar()->value() != max) {
        verticalScrollBar()->setValue(max);
    }
}

void CSessionView::enterEvent(QEvent* event) {
    CListWidget::enterEvent(event);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void CSessionView::leaveEvent(QEvent* event) {
    CListWidget::leaveEvent(event);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CSessionView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta > 0 && verticalScrollBar()->value() == 0) {
        if (m_loadMode != 1) {
            emit seeMore();
            return;
        }
    } else if (m_loadMode != 1) {
        CListWidget::wheelEvent(event);
    } else {
        event->ignore();
    }
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    flashScrollLine(300);
}

void CSessionView::flashScrollLine(int ms) {
    if (m_scrollLine) {
        return;
    }
    auto* line = new CWidget(this);
    line->setAttribute(Qt::WA_DeleteOnClose);
    line->setFocusPolicy(Qt::NoFocus);
    line->setFixedSize(width(), 1);
    line->setWindowFlags(Qt::ToolTip);
    line->move(mapToGlobal(pos()) - QPoint(0, 3));
    CStyleManager(line).setBackgroundColor(QColor(QStringLiteral("#ffe1dfdf")));
    m_scrollLine = line;
    line->show();
    QTimer::singleShot(ms, line, &QWidget::close);
}

void CSessionView::paintEvent(QPaintEvent* event) {
    CListWidget::paintEvent(event);
    if (m_loadMode == 2) {
        executeDelayedItemsLayout();
        const int grown = verticalScrollBar()->maximum() - m_savedMaximum;
        if (grown > 0) {
            verticalScrollBar()->setValue(grown);
        }
        m_loadMode = 0;
    }
}

void CSessionView::resizeEvent(QResizeEvent* event) {
    CListWidget::resizeEvent(event);
    scheduleBuild();
}

void CSessionView::showEvent(QShowEvent* event) {
    CListWidget::showEvent(event);
    scheduleBuild();
}

void CSessionView::hideEvent(QHideEvent* event) {
    CListWidget::hideEvent(event);
    // Another conversation shown or this one closed: the window is kept, its
    // rows need not be.
    m_buildTimer->stop();
    releaseRows(true);
}

void CSessionView::noteBuilt(CSessionItem* item) {
    if (item && m_entries.contains(item) && !m_builtRows.contains(item)) {
        m_builtRows.insert(item);
        if (!item->id().isEmpty()) {
            emit itemBuilt(item->id());
        }
    }
}

QStringList CSessionView::builtRowIds() const {
    QStringList ids;
    for (CSessionItem* row : m_builtRows) {
        if (!row->id().isEmpty()) {
            ids.append(row->id());
        }
    }
    return ids;
}

void CSessionView::releaseRows(bool everything) {
    if (m_builtRows.isEmpty()) {
        return;
    }
    const int screen = qMax(1, viewport()->height());
    const int top = -kReleaseScreens * screen;
    const int bottom = screen + kReleaseScreens * screen;
    for (auto it = m_builtRows.begin(); it != m_builtRows.end();) {
        CSessionItem* row = *it;
        QListWidgetItem* entry = m_entries.value(row);
        if (!entry || !row->isBuilt()) {
            it = m_builtRows.erase(it);
            continue;
        }
        const QRect rect = visualItemRect(entry);
        const bool far = everything || rect.bottom() < top || rect.top() > bottom;
        if (!far || row == m_contextItem || row->holdsUserState()) {
            ++it;
            continue;
        }
        row->release(entry->sizeHint().height());
        it = m_builtRows.erase(it);
    }
}

void CSessionView::scrollContentsBy(int dx, int dy) {
    // The first to hear of a scroll: placing the rows may lay the list out,
    // and a range that changes then must meet the state of this scroll.
    if (dy != 0) {
        noteScrolled();
    }
    // Moves only the placed widgets, then swaps those that left the reach.
    CListWidget::scrollContentsBy(dx, dy);
    placeRows();
}

void CSessionView::updateGeometries() {
    CListWidget::updateGeometries();
    const int shift = m_shiftAbove;
    m_shiftAbove = 0;
    if (shift != 0 && !m_atBottom && m_loadMode == 0) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + shift);
    }
    placeRows();
}

bool CSessionView::eventFilter(QObject* watched, QEvent* event) {
    // Rows size themselves (adjustSize) when their content changes; a placed
    // one must still span its row, as the list kept its own row widgets.
    // One may do so while being placed, in answer to getting its row's size:
    // it is placed again once that is over.
    // The list also filters its scroll bars' events: only rows are looked at.
    auto* row = event->type() == QEvent::Resize ? qobject_cast<CSessionItem*>(watched) : nullptr;
    if (row) {
        if (row == m_placingRow ? row->size() != m_placingSize : m_placer.isPlaced(row)) {
            schedulePlacing();
        }
    }
    return CListWidget::eventFilter(watched, event);
}

void CSessionView::schedulePlacing() {
    if (m_placingScheduled) {
        return;
    }
    m_placingScheduled = true;
    // Deferred: the row reports its new height right after sizing itself,
    // and the layout that follows gives the rectangle to place it on.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_placingScheduled = false;
            placeRows();
        },
        Qt::QueuedConnection);
}

void CSessionView::placeRows() {
    if (m_placing) {
        return;
    }
    // Laying the items out may come back here (updateGeometries).
    m_placing = true;
    executeDelayedItemsLayout();
    m_directInserts = 0;
    m_placer.place();
    const QModelIndex top = indexAt(QPoint(1, 0));
    m_topRow = top.isValid() ? top.row() : -1;
    if (isVisible()) {
        releaseRows(false);
    }
    m_placing = false;
}

void CSessionView::layRow(QWidget* widget, int row, const QRect& rect) {
    if (widget->parentWidget() != viewport()) {
        widget->setParent(viewport());
    }
    // Placed as the list placed its own row widgets.
    m_placingRow = widget;
    m_placingSize = rect.size();
    if (widget->geometry() != rect) {
        const QModelIndex index = model()->index(row, 0);
        if (QAbstractItemDelegate* delegate = itemDelegate(index)) {
            QStyleOptionViewItem option = viewOptions();
            option.rect = rect;
            delegate->updateEditorGeometry(widget, option, index);
        } else {
            widget->setGeometry(rect);
        }
    }
    if (widget->isHidden()) {
        widget->show();
    }
    m_placingRow = nullptr;
}

CSessionOperTip* CSessionView::showTip(const QString& text, int ms, bool bottom) {
    auto* tip = new CSessionOperTip(this);
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->label()->setText(text);
    tip->setFixedWidth(width());
    tip->move(0, bottom ? height() - tip->height() : 0);
    tip->show();
    tip->raise();
    QTimer::singleShot(qMax(0, ms), tip, &QWidget::close);
    return tip;
}

void CSessionView::showOperTip(const QString& text, int ms) {
    if (!m_topTip) {
        m_topTip = showTip(text, ms, false);
    }
}

void CSessionView::showBottomTip(const QString& text, int ms) {
    if (!m_bottomTip && !text.isEmpty()) {
        m_bottomTip = showTip(text, ms, true);
    }
}

void CSessionView::showNewMsgTip(int count) {
    if (!m_newMsgTip) {
        m_newMsgTip = new CSessionNewMsgTip(this);
        connect(m_newMsgTip, &CSessionNewMsgTip::clicked, this, &CSessionView::forceToEnd);
    }
    m_newMsgTip->addCount(count);
    m_newMsgTip->show();
    m_newMsgTip->raise();
    m_newMsgTip->reposition();
}

void CSessionView::hideNewMsgTip() {
    if (m_newMsgTip && m_newMsgTip->isVisible()) {
        m_newMsgTip->resetAndClose();
    }
}

void CSessionView::scheduleBuild() {
    if (!m_buildTimer->isActive()) {
        m_buildTimer->start();
    }
}

void CSessionView::buildRowsNearView() {
    m_buildTimer->stop();
    const int rows = count();
    if (rows == 0) {
        return;
    }
    executeDelayedItemsLayout();
    const int screen = qMax(1, viewport()->height());
    const QModelIndex topIndex = indexAt(QPoint(1, 0));
    const int top = topIndex.isValid() ? topIndex.row() : 0;

    // Rows above the first visible one: their new heights move the content,
    // so the scroll value follows them to keep what the reader sees in place.
    int shiftAbove = 0;
    auto build = [this](int row) -> int {
        QListWidgetItem* entry = item(row);
        CSessionItem* widget = m_rows.value(entry);
        if (!widget || widget->isBuilt()) {
            return 0;
        }
        // A released row comes back at the height it had: its children size
        // themselves to it again, and until then nothing moves.
        const bool builtBefore = widget->builtHeight() > 0;
        widget->ensureBuilt();
        noteBuilt(widget);
        if (builtBefore) {
            return 0;
        }
        const int before = entry->sizeHint().height();
        const int after =
            qBound(widget->minimumHeight(), widget->sizeHint().height(), widget->maximumHeight());
        entry->setSizeHint(QSize(qMax(1, entry->sizeHint().width()), after));
        return after - before;
    };
    const bool atBottom = isAtBottom() && verticalScrollBar()->maximum() > 0;
    for (int row = top, reach = 0; row < rows && reach < 2 * screen; ++row) {
        build(row);
        reach += item(row)->sizeHint().height();
    }
    for (int row = top - 1, reach = 0; row >= 0 && reach < screen; --row) {
        shiftAbove += build(row);
        reach += item(row)->sizeHint().height();
    }
    if (shiftAbove != 0 || atBottom) {
        executeDelayedItemsLayout();
        doItemsLayout();
        if (atBottom) {
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        } else if (shiftAbove != 0 && m_loadMode == 0) {
            verticalScrollBar()->setValue(verticalScrollBar()->value() + shiftAbove);
        }
    }
}
