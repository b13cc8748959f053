#include "HistoryView.h"

#include <QAbstractItemDelegate>
#include <QElapsedTimer>
#include <QHideEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "HistoryItem.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/StyleManager.h"

namespace {
// Rows per holder: taking a row out of its holder searches its children.
constexpr int kHolderRows = 256;
// Rows keep their widgets this many screens above and below what is shown,
// so scrolling back a little rebuilds nothing; further away they give them
// back.
constexpr int kKeepScreens = 3;
// Time for one piece of measuring again, so the window stays responsive.
constexpr int kMeasureSliceMs = 25;
// Spare rows kept per kind: a page and more.
constexpr int kSpareRows = 64;
}  // namespace

CHistoryView::CHistoryView(QWidget* parent) : CListWidget(parent) {
    // First: the settings below already lay the list out.
    m_measureTimer = new QTimer(this);
    m_measureTimer->setSingleShot(true);
    m_measureTimer->setInterval(0);
    connect(m_measureTimer, &QTimer::timeout, this, &CHistoryView::measureSome);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(10);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setStyleSheet(CSkinManager::vScrollBarStyle());

    CStyleManager style(this);
    style.setBackgroundColor(QColor(QStringLiteral("#fff9f9f9")));
    CItemStyle items = style.itemStyle();
    items.height = 54;
    items.normalBorder.setStyle(0);
    items.selectedBackground.setColor(QColor(QStringLiteral("#ffebf1fd")));
    style.setItemStyle(items);

    connect(this, &QListWidget::itemDoubleClicked, this, &CHistoryView::onItemDoubleClicked);
}

CHistoryView::~CHistoryView() {
    m_measureTimer->stop();
}

void CHistoryView::addRow(CHistoryItem* row) {
    insertRow(count(), row);
    forceToEnd();
}

void CHistoryView::insertRow(int index, CHistoryItem* row) {
    if (!row) {
        return;
    }
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* entry = new QListWidgetItem;
    insertItem(index, entry);
    // The row waits, hidden, until the placing brings it near the screen. A
    // spare built row already waits in the viewport: moving it would style
    // all its children again.
    if (!row->isBuilt() || row->parentWidget() != viewport()) {
        row->setParent(parkingHolder());
    }
    if (row->isBuilt()) {
        row->resize(qMax(1, rowWidth()), row->height());
    } else {
        row->fitUnbuilt(rowWidth());
    }
    // A hint with a negative width would be dropped by the list, so the
    // width is at least 1: the list makes its rows as wide as the viewport.
    const QSize hint = entry->sizeHint();
    entry->setSizeHint(QSize(qMax(1, hint.width()), row->height()));
    entry->setHidden(false);
    m_rowsByItem.insert(entry, row);
    m_entries.insert(row, entry);
    if (row->isBuilt()) {
        m_built.insert(row);
    }
    const QString id = row->itemId();
    if (!id.isEmpty()) {
        m_rowsById.insert(id, row);
    }
    row->attachToView(this);
    row->updateItemHeight();
}

void CHistoryView::forget(CHistoryItem* row, QListWidgetItem* entry) {
    m_rowsByItem.remove(entry);
    m_entries.remove(row);
    const QString id = row->itemId();
    if (!id.isEmpty()) {
        m_rowsById.remove(id);
    }
    if (m_contextItem == row) {
        m_contextItem = nullptr;
    }
    m_placed.remove(row);
    m_built.remove(row);
    row->detachFromView();
    // A removed row goes once the events it may be handling are done: its
    // context menu may still be open.
    row->hide();
    row->deleteLater();
}

int CHistoryView::removeRow(CHistoryItem* row) {
    QListWidgetItem* entry = row ? m_entries.value(row) : nullptr;
    if (!entry) {
        return -1;
    }
    const int index = this->row(entry);
    forget(row, entry);
    delete entry;
    return index;
}

void CHistoryView::removeRowById(const QString& id) {
    if (CHistoryItem* row = m_rowsById.value(id)) {
        removeRow(row);
    }
}

void CHistoryView::clearRows() {
    const QList<CHistoryItem*> all = m_entries.keys();
    CHistoryItem* context = m_contextItem;
    m_rowsByItem.clear();
    m_entries.clear();
    m_rowsById.clear();
    m_placed.clear();
    m_built.clear();
    m_contextItem = nullptr;
    m_measureNext = -1;
    clear();
    for (CHistoryItem* row : all) {
        row->detachFromView();
        row->hide();
        // Built rows the next page can fill stay; not the context row, whose
        // menu may still be open.
        QVector<CHistoryItem*>& spares = m_spareRows[row->rowKind()];
        if (row != context && row->isReusable() && row->isBuilt() &&
            row->parentWidget() == viewport() && spares.size() < kSpareRows) {
            spares.append(row);
        } else {
            row->deleteLater();
        }
    }
}

CHistoryItem* CHistoryView::takeSpareRow(int rowKind) {
    auto found = m_spareRows.find(rowKind);
    if (found == m_spareRows.end() || found->isEmpty()) {
        return nullptr;
    }
    return found->takeLast();
}

QList<CHistoryItem*> CHistoryView::rows() const {
    return m_rowsById.values();
}

CHistoryItem* CHistoryView::rowById(const QString& id) const {
    return m_rowsById.value(id);
}

CHistoryItem* CHistoryView::rowAt(int index) const {
    return m_rowsByItem.value(item(index));
}

CHistoryItem* CHistoryView::rowAtPoint(const QPoint& point) const {
    return m_rowsByItem.value(itemAt(point));
}

CHistoryItem* CHistoryView::rowOfItem(QListWidgetItem* item) const {
    return m_rowsByItem.value(item);
}

QList<CHistoryItem*> CHistoryView::selectedRows() const {
    QList<CHistoryItem*> result;
    for (QListWidgetItem* entry : selectedItems()) {
        if (CHistoryItem* row = m_rowsByItem.value(entry)) {
            result.append(row);
        }
    }
    return result;
}

QListWidgetItem* CHistoryView::listItemFor(CHistoryItem* row) const {
    return m_entries.value(row);
}

int CHistoryView::rowIndexOf(CHistoryItem* row) const {
    QListWidgetItem* entry = m_entries.value(row);
    return entry ? this->row(entry) : -1;
}

void CHistoryView::setRowHidden(CHistoryItem* row, bool hidden) {
    if (QListWidgetItem* entry = m_entries.value(row)) {
        entry->setHidden(hidden);
    }
}

void CHistoryView::selectById(const QString& id) {
    QListWidgetItem* entry = m_entries.value(m_rowsById.value(id));
    setCurrentItem(entry);
    if (!entry) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

void CHistoryView::updateItemSize(CHistoryItem* row) {
    QListWidgetItem* entry = m_entries.value(row);
    if (!entry) {
        return;
    }
    const QSize hint = entry->sizeHint();
    const int height = row->itemHeight();
    if (hint.height() != height) {
        entry->setSizeHint(QSize(qMax(1, hint.width()), height));
        scheduleDelayedItemsLayout();
    }
}

QString CHistoryView::firstRecord() const {
    return property("firstRecord").toString();
}

void CHistoryView::setFirstRecord(const QString& record) {
    setProperty("firstRecord", record);
}

QString CHistoryView::lastRecord() const {
    return property("lastRecord").toString();
}

void CHistoryView::setLastRecord(const QString& record) {
    setProperty("lastRecord", record);
}

bool CHistoryView::isFirstPage() const {
    return property("isFirstPage").toBool();
}

void CHistoryView::setIsFirstPage(bool first) {
    setProperty("isFirstPage", first);
}

bool CHistoryView::lastPage() const {
    return property("lastPage").toBool();
}

void CHistoryView::setLastPage(bool last) {
    setProperty("lastPage", last);
}

qint64 CHistoryView::lastTime() const {
    return property("lastTime").toLongLong();
}

void CHistoryView::setLastTime(qint64 ms) {
    setProperty("lastTime", ms);
}

int CHistoryView::rowWidth() const {
    return viewport()->width();
}

void CHistoryView::forceToEnd() {
    // Nothing stays selected or current; the scroll to the newest row waits
    // for the list's next layout, so adding many rows lays them out once.
    clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    m_toEnd = true;
    if (!m_toEndQueued) {
        m_toEndQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_toEndQueued = false;
                if (m_toEnd) {
                    scrollToEndNow();
                }
            },
            Qt::QueuedConnection);
    }
}

void CHistoryView::scrollToEndNow() {
    // A pending layout scrolls on its own (updateGeometries).
    executeDelayedItemsLayout();
    if (m_toEnd) {
        m_toEnd = false;
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        placeRows();
    }
}

void CHistoryView::forceToTop() {
    setCurrentRow(0);
}

void CHistoryView::onItemDoubleClicked(QListWidgetItem* item) {
    if (CHistoryItem* row = m_rowsByItem.value(item)) {
        emit itemDoubleClicked(row->itemId());
    }
}

void CHistoryView::enterEvent(QEvent* event) {
    CListWidget::enterEvent(event);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void CHistoryView::leaveEvent(QEvent* event) {
    CListWidget::leaveEvent(event);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CHistoryView::paintEvent(QPaintEvent* event) {
    CListWidget::paintEvent(event);
}

void CHistoryView::resizeEvent(QResizeEvent* event) {
    CListWidget::resizeEvent(event);
    if (rowWidth() != m_measuredWidth) {
        widthChanged();
    }
    emit viewResize();
}

void CHistoryView::scrollContentsBy(int dx, int dy) {
    CListWidget::scrollContentsBy(dx, dy);
    placeRows();
}

void CHistoryView::updateGeometries() {
    CListWidget::updateGeometries();
    if (rowWidth() != m_measuredWidth) {
        widthChanged();
    }
    if (m_toEnd) {
        m_toEnd = false;
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    placeRows();
}

QWidget* CHistoryView::parkingHolder() {
    if (m_holder && m_holder->children().size() < kHolderRows) {
        return m_holder;
    }
    // An emptied holder is used again before a new one is made.
    for (QWidget* holder :
         findChildren<QWidget*>(QStringLiteral("rowHolder"), Qt::FindDirectChildrenOnly)) {
        if (holder->children().size() < kHolderRows / 2) {
            m_holder = holder;
            return holder;
        }
    }
    m_holder = new QWidget(this);
    m_holder->setObjectName(QStringLiteral("rowHolder"));
    m_holder->hide();
    return m_holder;
}

void CHistoryView::park(CHistoryItem* row) {
    // A built row stays in the viewport, hidden: moving it to another parent
    // would polish all its children again. Their number is bounded.
    if (row->isBuilt()) {
        row->hide();
    } else {
        row->setParent(parkingHolder());
    }
}

int CHistoryView::shownRowFrom(int index) const {
    const int rows = count();
    while (index < rows && isRowHidden(index)) {
        ++index;
    }
    return index;
}

void CHistoryView::placeRows() {
    // While a scroll to the end waits, the rows of the passing position
    // need no widgets.
    if (m_inPlacing || m_toEnd || !isVisible()) {
        return;
    }
    m_inPlacing = true;
    executeDelayedItemsLayout();
    QSet<CHistoryItem*> near;
    const int rows = count();
    const int screen = qMax(1, viewport()->height());
    // A screen above and a screen below what is shown.
    const int reachTop = -screen;
    const int reachBottom = 2 * screen;
    auto rectOf = [this](int index) { return visualRect(model()->index(index, 0)); };
    // Rows lie in order: the first that reaches the top of the reach is
    // found by halving.
    int first = 0;
    for (int last = rows; first < last;) {
        const int middle = first + (last - first) / 2;
        const int shown = shownRowFrom(middle);
        if (shown >= rows) {
            last = middle;
        } else if (rectOf(shown).bottom() < reachTop) {
            first = shown + 1;
        } else {
            last = middle;
        }
    }
    for (int index = first; index < rows; ++index) {
        if (isRowHidden(index)) {
            continue;
        }
        const QRect rect = rectOf(index);
        if (rect.top() > reachBottom) {
            break;
        }
        CHistoryItem* row = m_rowsByItem.value(item(index));
        if (!row || !rect.isValid()) {
            continue;
        }
        near.insert(row);
        if (row->parentWidget() != viewport()) {
            row->setParent(viewport());
        }
        if (row->geometry() != rect) {
            row->setGeometry(rect);
        }
        if (row->isHidden()) {
            row->show();
        }
        row->ensureBuilt();
    }
    for (CHistoryItem* row : qAsConst(m_placed)) {
        if (!near.contains(row)) {
            park(row);
        }
    }
    m_placed.swap(near);
    releaseFarRows();
    m_inPlacing = false;
}

void CHistoryView::rowResized(CHistoryItem* row) {
    if (m_inPlacing || m_placingQueued || !m_placed.contains(row)) {
        return;
    }
    m_placingQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_placingQueued = false;
            placeRows();
        },
        Qt::QueuedConnection);
}

void CHistoryView::releaseFarRows() {
    const int screen = qMax(1, viewport()->height());
    const int keepTop = -kKeepScreens * screen;
    const int keepBottom = (kKeepScreens + 1) * screen;
    QVector<CHistoryItem*> far;
    for (CHistoryItem* row : qAsConst(m_built)) {
        if (m_placed.contains(row) || row == m_contextItem || row->holdsUserState()) {
            continue;
        }
        QListWidgetItem* entry = m_entries.value(row);
        const QRect rect = entry && !entry->isHidden() ? visualItemRect(entry) : QRect();
        if (!rect.isValid() || rect.bottom() < keepTop || rect.top() > keepBottom) {
            far.append(row);
        }
    }
    for (CHistoryItem* row : qAsConst(far)) {
        releaseRow(row);
    }
}

void CHistoryView::releaseRow(CHistoryItem* row) {
    // The row keeps its size, so its list item and the rows below stay put.
    row->releaseChildren();
    row->setParent(parkingHolder());
    m_built.remove(row);
    m_placed.remove(row);
}

void CHistoryView::rowBuilt(CHistoryItem* row) {
    if (m_entries.contains(row)) {
        m_built.insert(row);
    }
}

void CHistoryView::showEvent(QShowEvent* event) {
    CListWidget::showEvent(event);
    placeRows();
}

void CHistoryView::hideEvent(QHideEvent* event) {
    CListWidget::hideEvent(event);
    // A minimized window comes back as it was. A page load hides the list
    // and shows it again before the events in hand are done: its rows and
    // spare rows stay for the next page.
    if (event->spontaneous() || m_releaseQueued) {
        return;
    }
    m_releaseQueued = true;
    QMetaObject::invokeMethod(this, &CHistoryView::releaseWhileHidden, Qt::QueuedConnection);
}

void CHistoryView::releaseWhileHidden() {
    m_releaseQueued = false;
    if (isVisible()) {
        return;
    }
    const QSet<CHistoryItem*> built = m_built;
    for (CHistoryItem* row : built) {
        // A selection to copy outlives the list being hidden, as in the
        // conversation view.
        if (row != m_contextItem && !row->holdsUserState()) {
            releaseRow(row);
        }
    }
    for (QVector<CHistoryItem*>& spares : m_spareRows) {
        qDeleteAll(spares);
        spares.clear();
    }
}

int CHistoryView::builtRowCount() const {
    int built = 0;
    for (CHistoryItem* row : m_entries.keys()) {
        built += row->isBuilt() ? 1 : 0;
    }
    return built;
}

void CHistoryView::widthChanged() {
    m_measuredWidth = rowWidth();
    m_measureNext = 0;
    m_measureTimer->start();
}

void CHistoryView::finishMeasuring() {
    while (m_measureNext >= 0) {
        measureSome();
    }
    m_measureTimer->stop();
}

void CHistoryView::measureSome() {
    if (m_measureNext < 0) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const int width = m_measuredWidth;
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum() && bar->maximum() > 0;
    const QModelIndex anchor = indexAt(QPoint(1, 0));
    const int anchorTop = anchor.isValid() ? visualRect(anchor).top() : 0;
    const int rows = count();
    bool changed = false;
    int index = m_measureNext;
    for (; index < rows; ++index) {
        QListWidgetItem* entry = item(index);
        CHistoryItem* row = m_rowsByItem.value(entry);
        // Rows on screen measure themselves through their widgets.
        if (!row || !row->followsWidth() || m_placed.contains(row)) {
            continue;
        }
        const int height = row->contentHeight(width);
        if (!row->isBuilt()) {
            row->resize(qMax(1, width), height);
        }
        const QSize hint = entry->sizeHint();
        if (hint.height() != height) {
            entry->setSizeHint(QSize(qMax(1, hint.width()), height));
            changed = true;
        }
        if ((index & 31) == 0 && clock.elapsed() >= kMeasureSliceMs) {
            ++index;
            break;
        }
    }
    m_measureNext = index < rows ? index : -1;
    if (changed) {
        scheduleDelayedItemsLayout();
        executeDelayedItemsLayout();
        // What the reader sees stays in place.
        if (atBottom) {
            bar->setValue(bar->maximum());
        } else if (anchor.isValid()) {
            bar->setValue(bar->value() + visualRect(anchor).top() - anchorTop);
        }
    }
    if (m_measureNext >= 0) {
        m_measureTimer->start();
    }
}
