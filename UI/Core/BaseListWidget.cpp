/*
 * Keeps a flat list in which a row object stands beside its toolkit item and is matched to it
 * through a registry keyed by the item's address. insertRow registers a row before its item joins
 * the list; removal and model resets unregister it before the item is deleted, so lookups don't
 * meet a dead item. An id index and a resumable iterator follow the same registry. The placer puts
 * row widgets over their items after layout, scroll, resize and show. Signals from rows and the
 * toolkit pass through slots here that turn items into rows and ids for callers.
 */
#include "BaseListWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "BaseListItemEx.h"
#include "HeadButton.h"
#include "SkinManager.h"

// The placer finds an item's row by asking registered(), so an item stops having a row for it the
// moment it leaves m_rows.
CBaseListWidget::CBaseListWidget(QWidget* parent)
    : QListWidget(parent),
      m_placer(this, [this](QListWidgetItem* item) { return registered(item); }) {
    // Without mouse tracking, itemEntered would come only while a button is held down.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setCursor(Qt::ArrowCursor);
    // Scrolling is per pixel, so one step moves the content 20 pixels, not 20 rows.
    verticalScrollBar()->setSingleStep(20);

    // Must stay a repeating timer: a single-shot one is already inactive when timeout arrives, and
    // offCheckingDoubleClick would then return without reporting the click.
    m_clickTimer = new QTimer(this);
    connect(m_clickTimer, SIGNAL(timeout()), this, SLOT(offCheckingDoubleClick()));
    verticalScrollBar()->setStyleSheet(CSkinManager::vScrollBarStyle());
    connect(this, SIGNAL(itemClicked(QListWidgetItem*)), this,
            SLOT(ItemClickedSlots(QListWidgetItem*)));
    connect(this, SIGNAL(itemEntered(QListWidgetItem*)), this,
            SLOT(itemEnteredSlot(QListWidgetItem*)));
    connect(this, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this,
            SLOT(onItemDoubleClicked(QListWidgetItem*)));
    connect(this, SIGNAL(currentItemChanged(QListWidgetItem*, QListWidgetItem*)), this,
            SLOT(onCurrentItemChanged(QListWidgetItem*, QListWidgetItem*)));
    // Emptied through the toolkit too: the rows go with their items.
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { forgetAllRows(); });

    QFont listFont = font();
    listFont.setFamily(QStringLiteral("Microsoft YaHei"));
    setFont(listFont);
    setMaximumWidth(3000);
}

CBaseListWidget::~CBaseListWidget() {
    // The model empties itself when it goes: this object is gone by then.
    model()->disconnect(this);
    // Rows never placed have no parent yet: they go with the list as well.
    for (const Entry& entry : qAsConst(m_rows)) {
        // Cleared first, so nothing the row does while it is being destroyed calls back into a
        // list that is itself half gone.
        entry.row->m_observer = nullptr;
        if (entry.row->parentWidget() != viewport()) {
            delete entry.row;
        } else {
            // The toolkit deletes the items before the viewport's children.
            entry.row->m_listItem = nullptr;
        }
    }
    delete m_dragWin;
}

// --- appearance ----------------------------------------------------------------

void CBaseListWidget::setBkColor(const QColor& color) {
    // setStyleSheet replaces the whole sheet, so the three colour setters share one m_sheet
    // instead of each passing a sheet of its own.
    setStyleSheet(m_sheet.set(CListSheet::Background, color));
}

void CBaseListWidget::setItemHoverColor(const QColor& color) {
    setStyleSheet(m_sheet.set(CListSheet::Hover, color));
}

void CBaseListWidget::setItemSelectedColor(const QColor& color) {
    setStyleSheet(m_sheet.set(CListSheet::Selected, color));
}

void CBaseListWidget::setRowBkColor(const QColor& color) {
    // Rebuilt from red, green and blue, which drops the alpha: a colour given as 10, 20, 30 with
    // alpha 128 is stored opaque.
    m_rowColor = QColor(color.red(), color.green(), color.blue());
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        // The group flag is the one stored by insertRow. A row that changes its kind later is
        // still coloured and sized as the old kind until it is inserted again.
        if (!it->group) {
            it.key()->setBackground(m_rowColor);
        }
    }
}

void CBaseListWidget::setCaptionRowBkColor(const QColor& color) {
    m_captionRowColor = QColor(color.red(), color.green(), color.blue());
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it->group) {
            it.key()->setBackground(m_captionRowColor);
        }
    }
}

void CBaseListWidget::setRowHeight(int height) {
    m_rowHeight = height;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (!it->group) {
            it.key()->setSizeHint(QSize(150, height));
        }
    }
    // The new size hints take effect with the next layout, and doItemsLayout then places the row
    // widgets over the resized items.
    scheduleDelayedItemsLayout();
}

void CBaseListWidget::setCaptionRowHeight(int height) {
    m_captionRowHeight = height;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it->group) {
            it.key()->setSizeHint(QSize(150, height));
        }
    }
    scheduleDelayedItemsLayout();
}

// Applies to rows inserted from now on; rows already in the list keep the head size they were
// given.
void CBaseListWidget::setHeadSize(int width, int height) {
    m_headWidth = width;
    m_headHeight = height;
}

void CBaseListWidget::setDoubleClickEnabled(bool on) {
    m_doubleClickMode = on;
}

void CBaseListWidget::scrollToTop() {
    verticalScrollBar()->setValue(0);
}

// Also makes the last row current. On an empty list the index is -1, which clears the current row.
void CBaseListWidget::scrollToBottom() {
    setCurrentRow(count() - 1);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// --- registry ----------------------------------------------------------------------

CBaseListItemEx* CBaseListWidget::registered(QListWidgetItem* item) const {
    const auto it = m_rows.constFind(item);
    return it == m_rows.cend() ? nullptr : it->row;
}

// Checks both directions: the row must name an item, and that item must be registered to this very
// row. Null rows and rows of another list fail here, which is what removeRow, moveRow and
// setRowHidden rely on.
bool CBaseListWidget::isRegistered(CBaseListItemEx* row) const {
    return row && row->listItem() && registered(row->listItem()) == row;
}

// Takes the row out of the registry and the id index but leaves the toolkit item and the widget to
// the caller.
void CBaseListWidget::unregister(QListWidgetItem* item) {
    const auto it = m_rows.find(item);
    if (it == m_rows.end()) {
        return;
    }
    CBaseListItemEx* row = it->row;
    m_byId.remove(row);
    m_rows.erase(it);
    if (row->m_observer == this) {
        row->m_observer = nullptr;
    }
    // Lets a caller remove rows while walking them with nextRow. If the removed item was next, the
    // walk moves to the following key: with keys A, B, C and B next, removing B makes C next;
    // removing the last one ends the walk.
    if (m_iterNext == item) {
        m_iterNext =
            m_rows.upperBound(item) == m_rows.end() ? nullptr : m_rows.upperBound(item).key();
        m_iterDone = m_iterNext == nullptr;
    }
}

void CBaseListWidget::rowIdChanged(CBaseListItemEx* row, const QString& oldId) {
    m_byId.changed(row, oldId);
}

void CBaseListWidget::rowBuilt(CBaseListItemEx* row) {
    connectButtons(row);
}

// Needs a built row, since it reads m_widgets. It can run for the same row from insertRow and from
// rowBuilt, and unique connections keep a click from being reported twice.
void CBaseListWidget::connectButtons(CBaseListItemEx* row) {
    CListRowWidgets& w = *row->m_widgets;
    if (w.acceptButton) {
        connect(row, SIGNAL(AccpetClicked(CBaseListItemEx*)), this,
                SLOT(ItemAccpetClicked(CBaseListItemEx*)), Qt::UniqueConnection);
    }
    if (w.delButton) {
        connect(row, SIGNAL(delItemClicked(QString, bool)), this,
                SIGNAL(sigItemDelClicked(QString, bool)), Qt::UniqueConnection);
    }
    // Only shared-file rows have the buttons that emit these.
    if (w.progressBar) {
        connect(row, SIGNAL(sigBtnFileDown(CBaseListItemEx*)), this,
                SLOT(onbtnFileDown(CBaseListItemEx*)), Qt::UniqueConnection);
        connect(row, SIGNAL(sigBtnFileLook(CBaseListItemEx*)), this,
                SLOT(onbtnFileLook(CBaseListItemEx*)), Qt::UniqueConnection);
        connect(row, SIGNAL(sigBtnFilePause(CBaseListItemEx*)), this,
                SLOT(onbtnFilePause(CBaseListItemEx*)), Qt::UniqueConnection);
        connect(row, SIGNAL(sigBtnFileContinue(CBaseListItemEx*)), this,
                SLOT(onbtnFileContinue(CBaseListItemEx*)), Qt::UniqueConnection);
    }
}

void CBaseListWidget::applyItemLook(QListWidgetItem* item, bool group) {
    // One brush per colour, shared by every item (a brush made from a colour
    // allocates).
    if (group) {
        // The style is tested as well as the colour because a default brush is already black: with
        // black as the row colour, a colour test alone would leave the brush at NoBrush and paint
        // nothing.
        if (m_captionRowBrush.style() == Qt::NoBrush ||
            m_captionRowBrush.color() != m_captionRowColor) {
            m_captionRowBrush = QBrush(m_captionRowColor);
        }
        item->setSizeHint(QSize(150, m_captionRowHeight));
        item->setBackground(m_captionRowBrush);
        // Without flags the item is neither enabled nor selectable, so a group row can't be picked
        // like an ordinary one.
        item->setFlags(Qt::NoItemFlags);
    } else {
        if (m_rowBrush.style() == Qt::NoBrush || m_rowBrush.color() != m_rowColor) {
            m_rowBrush = QBrush(m_rowColor);
        }
        item->setSizeHint(QSize(150, m_rowHeight));
        item->setBackground(m_rowBrush);
    }
}

// The index counts from below the top rows: with m_topCount at 2, index 0 lands at position 2.
// Reserve rows ignore the index and go to position 0. m_topCount itself is not changed here;
// setTop and setTopCount raise it.
void CBaseListWidget::insertRow(int index, CBaseListItemEx* row) {
    if (!row || !row->listItem()) {
        return;
    }
    QListWidgetItem* item = row->listItem();
    // Only an item already in this list can be registered here.
    if (item->listWidget() == this) {
        // Clears the old entry first, so that inserting a row again doesn't leave it twice in the
        // id index.
        unregister(item);
    }
    const bool group = row->isGroupRow();
    m_rows.insert(item, Entry{row, group});
    m_byId.add(row);
    row->m_observer = this;

    // Size, colour and flags go on before the item joins the list, so the
    // view hears of the row once.
    applyItemLook(item, group);
    const int position = row->isReserve() ? 0 : index + m_topCount;
    insertItem(position, item);

    if (row->has(CBaseListItem::PartHead)) {
        row->setHeadSize(m_headWidth, m_headHeight);
    }
    // A check box can report before the row is built; buttons exist only then.
    if (row->has(CBaseListItem::PartCheckBox)) {
        connect(row, SIGNAL(selClicked(QString, bool)), this, SLOT(ItemselClicked(QString, bool)),
                Qt::UniqueConnection);
    }
    if (row->isBuilt()) {
        connectButtons(row);
    }
    emit sigItemCount(count());
}

void CBaseListWidget::addRow(CBaseListItemEx* row) {
    // With top rows present, insertRow turns this into a position past the end, which the toolkit
    // cuts back to the end of the list.
    insertRow(count(), row);
}

// Cuts a row's ties to the placer, the drag, the context menu, its item and this list's slots. The
// widget is deleted later rather than at once, so a slot started by one of the row's own signals
// may remove that row.
void CBaseListWidget::discardRow(CBaseListItemEx* row) {
    m_placer.forget(row);
    if (m_dragSource == row) {
        m_dragSource = nullptr;
    }
    if (m_contextMenuRow == row) {
        m_contextMenuRow = nullptr;
    }
    row->m_listItem = nullptr;
    row->hide();
    row->disconnect(this);
    row->deleteLater();
}

bool CBaseListWidget::removeRow(CBaseListItemEx* row) {
    if (!isRegistered(row)) {
        return false;
    }
    QListWidgetItem* item = row->listItem();
    if (m_contextMenuRow == row) {
        m_contextMenuRow = nullptr;
    }
    if (currentItem() == item) {
        // Done before the item goes, because the view would otherwise make a neighbouring row
        // current by itself. Clearing it emits no currentItemChanged with ids, as there is no new
        // row to name.
        QListWidget::setCurrentRow(-1);
    }
    if (row->isReserve()) {
        m_topCount = qMax(0, m_topCount - 1);
    }
    if (m_pendingItem == item) {
        m_pendingItem = nullptr;
    }
    if (m_hoveredItem == item) {
        m_hoveredItem = nullptr;
    }
    // Registry first, then widget, then item: deleting the item takes it out of the list, and
    // whatever runs during that must no longer find it registered. The count is emitted last so
    // that it is the lowered one.
    unregister(item);
    discardRow(row);
    delete item;
    emit sigItemCount(count());
    return true;
}

// Removes just the first row found for the id, even if several share it. Returns false when there
// is none.
bool CBaseListWidget::removeRowById(const QString& id) {
    return removeRow(findRow(id));
}

void CBaseListWidget::clearAll() {
    // clear() resets the model, and the reset signal runs forgetAllRows while the items still
    // exist. A direct call to clear() does the same but emits no sigItemCount.
    clear();
    emit sigItemCount(count());
}

void CBaseListWidget::forgetAllRows() {
    // The toolkit deletes the items (clearAll, or clear() called directly).
    const QMap<QListWidgetItem*, Entry> rows = m_rows;
    // Emptied before the rows are discarded, with the loop working on a copy, so a lookup made
    // meanwhile finds no row that is on its way out.
    m_rows.clear();
    m_byId.clear();
    m_iterNext = nullptr;
    m_iterDone = true;
    m_pendingItem = nullptr;
    m_hoveredItem = nullptr;
    for (const Entry& entry : rows) {
        entry.row->m_observer = nullptr;
        discardRow(entry.row);
    }
    m_placer.forgetAll();
}

// The index is the final position in the whole list, top rows included, unlike in insertRow.
// Moving A to 2 in A, B, C, D first leaves B, C, D and then gives B, C, A, D.
void CBaseListWidget::moveRow(CBaseListItemEx* row, int index) {
    if (!isRegistered(row)) {
        return;
    }
    QListWidgetItem* item = row->listItem();
    const bool wasCurrent = currentItem() == item;
    const int from = QListWidget::row(item);
    if (from == index) {
        return;
    }
    // The row widget is not the item's: taking the item out leaves it alone.
    const bool hidden = item->isHidden();
    takeItem(from);
    insertItem(index, item);
    if (hidden) {
        item->setHidden(true);
    }
    if (wasCurrent) {
        setCurrentItem(item);
    }
}

void CBaseListWidget::moveToFront(CBaseListItemEx* row) {
    if (!row) {
        return;
    }
    moveRow(row, row->isReserve() ? 0 : m_topCount);
}

// Keeps the top rows in one block at the start and m_topCount equal to its length. With three top
// rows, releasing one lowers the count to 2 and moves the row to index 2, just below the two that
// remain.
void CBaseListWidget::setTop(CBaseListItemEx* row, bool top) {
    if (!row || row->isReserve() == top) {
        return;
    }
    if (top) {
        ++m_topCount;
        row->setReserve(true);
        moveRow(row, 0);
    } else {
        m_topCount = qMax(0, m_topCount - 1);
        row->setReserve(false);
        moveRow(row, m_topCount);
    }
}

void CBaseListWidget::setTopCount(int n) {
    if (n >= 0) {
        m_topCount = n;
    }
}

void CBaseListWidget::setRowHidden(CBaseListItemEx* row, bool hide) {
    if (isRegistered(row)) {
        row->listItem()->setHidden(hide);
    }
}

void CBaseListWidget::setRowHiddenById(const QString& id, bool hide) {
    setRowHidden(findRow(id), hide);
}

// Shows the mark on this row and hides it on the others; null hides it everywhere.
void CBaseListWidget::setMarkedRow(CBaseListItemEx* row) {
    for (const Entry& entry : qAsConst(m_rows)) {
        entry.row->setSelectMarkHidden(entry.row != row);
    }
}

// --- lookup ------------------------------------------------------------------------

CBaseListItemEx* CBaseListWidget::findRow(const QString& id) const {
    return m_byId.first(id);
}

QList<CBaseListItemEx*> CBaseListWidget::rowsById(const QString& id) const {
    return m_byId.all(id);
}

// The order is that of the items' addresses, not the order on screen. Use rowAt with an index for
// list order.
QList<CBaseListItemEx*> CBaseListWidget::rows() const {
    QList<CBaseListItemEx*> result;
    result.reserve(m_rows.size());
    for (const Entry& entry : m_rows) {
        result.append(entry.row);
    }
    return result;
}

// Starts a walk for nextRow in the same address order as rows(). Call it before the first nextRow;
// on an empty list the walk is over at once.
void CBaseListWidget::resetIterator() {
    m_iterNext = m_rows.isEmpty() ? nullptr : m_rows.firstKey();
    m_iterDone = m_iterNext == nullptr;
}

// Finds the next key before returning, so the caller may remove the row just handed out. With two
// rows, two calls return true and the third returns false, leaving out untouched.
bool CBaseListWidget::nextRow(CBaseListItemEx*& out) {
    if (m_iterDone) {
        return false;
    }
    const auto it = m_rows.constFind(m_iterNext);
    if (it == m_rows.cend()) {
        m_iterDone = true;
        return false;
    }
    out = it->row;
    const auto next = std::next(it);
    m_iterNext = next == m_rows.cend() ? nullptr : next.key();
    m_iterDone = m_iterNext == nullptr;
    if (m_iterDone) {
        // The last row is handed out now; the next call ends.
        m_iterNext = nullptr;
    }
    return true;
}

// An index out of range, such as -1 for no current row, gives null.
CBaseListItemEx* CBaseListWidget::rowAt(int index) const {
    return registered(item(index));
}

CBaseListItemEx* CBaseListWidget::currentRowItem() const {
    return rowAt(currentRow());
}

int CBaseListWidget::indexOfRow(CBaseListItemEx* row) const {
    return isRegistered(row) ? QListWidget::row(row->listItem()) : -1;
}

CBaseListItemEx* CBaseListWidget::rowAtPoint(const QPoint& point) const {
    return registered(itemAt(point));
}

void CBaseListWidget::setCurrentRow(CBaseListItemEx* row) {
    if (row) {
        setCurrentItem(row->listItem());
    }
}

// Rows sharing the id become current one after another, so the last of them stays current. An
// unknown id changes nothing.
void CBaseListWidget::setCurrentRowById(const QString& id) {
    for (CBaseListItemEx* row : rowsById(id)) {
        setCurrentRow(row);
    }
}

// Moves the current row one step from the given row, or from the current row when from is null,
// passing over rows of type 2. If row 1 is of type 2, a step down from row 0 goes on from row 1
// and ends at row 2.
void CBaseListWidget::step(CBaseListItemEx* from, int direction) {
    for (;;) {
        int i = from ? indexOfRow(from) : currentRow();
        if (direction > 0 && i < count() - 1) {
            ++i;
        } else if (direction < 0 && i > 0) {
            --i;
        }
        CBaseListItemEx* row = rowAt(i);
        // At either end the index doesn't move and the same row comes back, which ends the loop.
        // If only rows of type 2 lie ahead, the current row is left as it was.
        if (row == from) {
            return;
        }
        if (row && row->itemType() == 2) {
            from = row;
            continue;
        }
        QListWidget::setCurrentRow(i);
        return;
    }
}

void CBaseListWidget::selectNext(CBaseListItemEx* from) {
    step(from, 1);
}

void CBaseListWidget::selectPrevious(CBaseListItemEx* from) {
    step(from, -1);
}

// --- slots -------------------------------------------------------------------------

void CBaseListWidget::ItemClickedSlots(QListWidgetItem* item) {
    if (m_doubleClickMode) {
        onCheckingDoubleClick(item);
    } else {
        onItemSignleClicked(item);
    }
}

void CBaseListWidget::ItemAccpetClicked(CBaseListItemEx* row) {
    if (!row) {
        return;
    }
    emit AccpetClicked(row);
    emit AccpetClicked(row->id());
}

void CBaseListWidget::ItemselClicked(QString id, bool b) {
    // A check box signal that arrives while the pointer is outside the list is not passed on as a
    // click.
    if (!m_mouseInside) {
        return;
    }
    emit ItemClicked(id);
    emit ItemClicked(id, b);
}

void CBaseListWidget::itemEnteredSlot(QListWidgetItem* item) {
    m_hoveredItem = item;
}

void CBaseListWidget::onbtnFileDown(CBaseListItemEx* row) {
    emit sigBtnFileDown(row->id());
    emit sigBtnFileDown(row);
}

void CBaseListWidget::onbtnFileLook(CBaseListItemEx* row) {
    emit sigBtnFileLook(row->id());
    emit sigBtnFileLook(row);
}

void CBaseListWidget::onbtnFilePause(CBaseListItemEx* row) {
    emit sigBtnFilePause(row->id());
    emit sigBtnFilePause(row);
}

void CBaseListWidget::onbtnFileContinue(CBaseListItemEx* row) {
    emit sigBtnFileContinue(row->id());
}

void CBaseListWidget::onItemDoubleClicked(QListWidgetItem* item) {
    // The second click came in time, so the waiting single click is dropped and only the double
    // click is reported.
    if (m_clickTimer->isActive()) {
        m_clickTimer->stop();
        m_pendingItem = nullptr;
    }
    CBaseListItemEx* row = registered(item);
    if (!row) {
        return;
    }
    const QVariant params = row->property("params");
    emit ItemDoubleClicked(row);
    emit ItemDoubleClicked(row->id());
    emit ItemDoubleClicked(row->id(), params);
}

// Accepts null, which offCheckingDoubleClick passes when the waiting row was removed in the
// meantime.
void CBaseListWidget::onItemSignleClicked(QListWidgetItem* item) {
    CBaseListItemEx* row = registered(item);
    if (!row) {
        return;
    }
    if (row->has(CBaseListItem::PartCheckBox)) {
        row->setChecked(!row->isChecked());
    }
    const bool checked = row->isChecked();
    const QVariant params = row->property("params");
    // A check box that is shown but disabled keeps the click from being reported.
    if (row->has(CBaseListItem::PartCheckBox) && row->m_checkBoxShown && !row->m_checkBoxEnabled) {
        return;
    }
    const QString id = row->id();
    emit ItemClicked(id);
    emit ItemClicked(row);
    emit ItemClicked(id, checked);
    emit ItemClicked(id, params);
}

void CBaseListWidget::onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous) {
    CBaseListItemEx* currentRow = registered(current);
    CBaseListItemEx* previousRow = registered(previous);
    // Needs a row on both sides, so the first selection and a cleared one emit nothing.
    if (currentRow && previousRow) {
        emit currentItemChanged(currentRow->id(), previousRow->id());
    }
}

void CBaseListWidget::onCheckingDoubleClick(QListWidgetItem* item) {
    if (m_clickTimer->isActive() || !m_doubleClickMode) {
        return;
    }
    m_pendingItem = item;
    // Waits half the system's double-click time: with 400 ms, the single click is reported after
    // 200 ms. A double click slower than that comes after the single click has gone out.
    m_clickTimer->start(QApplication::doubleClickInterval() / 2);
}

void CBaseListWidget::offCheckingDoubleClick() {
    if (!m_clickTimer->isActive()) {
        return;
    }
    m_clickTimer->stop();
    QListWidgetItem* item = m_pendingItem;
    m_pendingItem = nullptr;
    onItemSignleClicked(item);
}

// --- placement ---------------------------------------------------------------------

void CBaseListWidget::doItemsLayout() {
    // The toolkit goes first here and in the three handlers below, because the placer needs the
    // item positions that result from it.
    QListWidget::doItemsLayout();
    m_placer.place();
}

void CBaseListWidget::scrollContentsBy(int dx, int dy) {
    QListWidget::scrollContentsBy(dx, dy);
    m_placer.place();
}

void CBaseListWidget::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    m_placer.place();
}

void CBaseListWidget::showEvent(QShowEvent* event) {
    QListWidget::showEvent(event);
    m_placer.place();
}

// --- mouse -------------------------------------------------------------------------

void CBaseListWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragEnabled()) {
        m_pressPoint = event->localPos().toPoint();
        CBaseListItemEx* row = rowAtPoint(m_pressPoint);
        if (row) {
            m_dragSource = row;
            // Distance from the row's corner to the cursor. A press at 100, 220 on a row whose
            // corner is at 80, 200 gives 20, 20, so the drag window first appears exactly over the
            // row.
            m_grabOffset = viewport()->mapToGlobal(m_pressPoint) - row->mapToGlobal(QPoint(0, 0));
        }
    }
    QListWidget::mousePressEvent(event);
}

void CBaseListWidget::mouseMoveEvent(QMouseEvent* event) {
    // Horizontal and vertical distance are added: 6 and 4 make 10 and start nothing, 6 and 5 make
    // 11 and start the drag. The toolkit doesn't see these moves, so it starts no drag of its own.
    if ((event->buttons() & Qt::LeftButton) &&
        (event->pos() - m_pressPoint).manhattanLength() > 10) {
        if (!m_dragWin) {
            if (!m_dragSource) {
                return;
            }
            m_dragWin = new CDragItemWin(*m_dragSource);
            m_dragSource = nullptr;
            // Placed before it is shown, so it never shows up anywhere but
            // under the cursor.
            m_dragWin->move(QCursor::pos() - m_grabOffset);
            m_dragWin->show();
            return;
        }
        m_dragWin->move(QCursor::pos() - m_grabOffset);
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void CBaseListWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragWin) {
        const QString id = m_dragWin->id();
        m_dragWin->close();
        m_dragWin->deleteLater();
        m_dragWin = nullptr;
        // The drop counts once the sum of both distances passes 150: 100 across and 60 down drops
        // the row, 100 and 50 does not. A shorter drag goes on to the toolkit as an ordinary
        // release.
        if ((event->pos() - m_pressPoint).manhattanLength() > 150) {
            QListWidget::setCurrentRow(-1);
            emit dropItem(id);
            return;
        }
    }
    QListWidget::mouseReleaseEvent(event);
}

void CBaseListWidget::enterEvent(QEvent* event) {
    QListWidget::enterEvent(event);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mouseInside = true;
}

void CBaseListWidget::leaveEvent(QEvent* event) {
    QListWidget::leaveEvent(event);
    m_mouseInside = false;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Takes a screen position and remembers the row under it, or null over empty space.
CBaseListItemEx* CBaseListWidget::noteContextMenuRow(const QPoint& globalPos) {
    m_contextMenuRow = rowAtPoint(viewport()->mapFromGlobal(globalPos));
    return m_contextMenuRow;
}

void CBaseListWidget::contextMenuEvent(QContextMenuEvent* event) {
    noteContextMenuRow(event->globalPos());
    QListWidget::contextMenuEvent(event);
    // ItemContextMenu carries no row, so the row has to be noted before it is emitted. It is
    // tested after the toolkit's handler, since removing the row meanwhile clears it.
    if (m_contextMenuRow) {
        emit ItemContextMenu();
    }
}
