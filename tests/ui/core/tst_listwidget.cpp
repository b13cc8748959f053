// The flat list: the pinned block, counts, stepping, click timing, check-box
// rules, dragging a row out with synthetic moves, lookups by id, and row
// widgets that exist only for rows in view.
#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QScrollBar>

#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/SkinManager.h"

namespace {

// Builds a row whose id and name are the same string, so a test can tell rows apart by id. The
// reserve flag is set before the row goes to a list, because insertion reads it: a flagged row
// lands at index 0 whatever index is asked for. The list's pinned count is separate and has to be
// set with setTopCount.
CBaseListItemEx* makeRow(const QString& id, int type = 3, bool pinned = false) {
    auto* row = new CBaseListItemEx(type);
    row->setId(id);
    row->setName(id);
    if (pinned) {
        row->setReserve(true);
    }
    return row;
}

QStringList order(CBaseListWidget& list) {
    QStringList ids;
    for (int i = 0; i < list.count(); ++i) {
        ids << list.rowAt(i)->id();
    }
    return ids;
}

// Delivers the event directly, so the widget has handled it when this returns. The argument button
// is the one that changed and buttons are those held: a drag move passes NoButton with LeftButton
// held. The real cursor stays where it is.
void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Stands in for the pointer coming into the widget without moving the real cursor. Check-box
// changes are reported after this event and stay silent before it.
void enter(QWidget* widget) {
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(widget, &event);
}

// The rectangle is in viewport coordinates, so the result belongs with list.viewport(), not with
// the list or the row widget.
QPoint centreOf(CBaseListWidget& list, CBaseListItemEx* row) {
    return list.visualItemRect(row->listItem()).center();
}

int visibleDragWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<CDragItemWin*>(w) && w->isVisible()) {
            ++n;
        }
    }
    return n;
}

// Where each drag copy stood when it was shown.
class DragShows : public QObject {
public:
    // The filter sits on the application, so a copy created later is caught at its first Show.
    DragShows() { qApp->installEventFilter(this); }
    ~DragShows() override { qApp->removeEventFilter(this); }
    // The position is read during the Show event, before a later move can hide where the copy
    // first stood. Returning false lets the event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<CDragItemWin*>(watched)) {
            at << static_cast<QWidget*>(watched)->pos();
        }
        return false;
    }
    QList<QPoint> at;
};

}  // namespace

// Each test builds its own list on the stack, so rows, counts and spies do not carry over; the
// skin is shared by the whole run. A slot ending in _data fills a table, and the slot of the same
// name runs once per table row.
class TestListWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void insertWithPinnedBlock();
    void setTop_data();
    void setTop();
    void moveToFront();
    void moveRowKeepsWidgetAndCurrent();
    void removeAndCounts();
    void clearAllKeepsPinnedCount();
    void stepping_data();
    void stepping();
    void clickWithCheckBox_data();
    void clickWithCheckBox();
    void checkBoxOutsideListSilent();
    void doubleClickMode();
    void currentItemChanged();
    void drag_data();
    void drag();
    void farMoveSkipsToolkitWithoutDrag();
    void contextMenuOnEmptySpace();
    void lookupsFollowIdChanges();
    void styleSheetDropsAlpha();
    void rowLooks();
    void onlyRowsInViewHaveWidgets();
    void removedRowIsNotUsedAgain();

private:
    CSkinManager* m_skin = nullptr;
};

void TestListWidget::initTestCase() {
    m_skin = new CSkinManager("://Image/skin.ini");
}

void TestListWidget::cleanupTestCase() {
    delete m_skin;
}

void TestListWidget::insertWithPinnedBlock() {
    CBaseListWidget list;
    QSignalSpy counts(&list, SIGNAL(sigItemCount(int)));
    list.addRow(makeRow("p1", 3, true));
    list.addRow(makeRow("p2", 3, true));
    // Adding the two flagged rows did not raise the count, so it is set by hand. It tells where
    // plain rows may start: index 2.
    list.setTopCount(2);
    list.addRow(makeRow("a"));
    // Index 0 lies inside the pinned block, so b goes to index 2, the first place behind it, ahead
    // of a.
    list.insertRow(0, makeRow("b"));
    QCOMPARE(order(list), (QStringList{"p2", "p1", "b", "a"}));
    // Index 5 is past the four rows present, yet the reserve flag sends p3 to index 0. The pinned
    // count stays 2 here as well.
    list.insertRow(5, makeRow("p3", 3, true));
    QCOMPARE(list.indexOfRow(list.findRow("p3")), 0);
    QCOMPARE(list.topCount(), 2);
    list.addRow(makeRow("c"));
    QCOMPARE(order(list).last(), QString("c"));
    // One signal per insertion: p1, p2, a, b, p3 and c make 6. The setTopCount call adds none.
    QCOMPARE(counts.count(), 6);
    QCOMPARE(counts.last().at(0).toInt(), 6);
    list.setTopCount(-1);
    QCOMPARE(list.topCount(), 2);
}

void TestListWidget::setTop_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("top");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("newPosition");
    QTest::addColumn<int>("newCount");
    QTest::newRow("pin the row at 5") << 5 << true << 3 << 0 << 4;
    QTest::newRow("pin a pinned row") << 1 << true << 3 << 1 << 3;
    // The two rows still pinned close up to 0 and 1, so the unpinned row lands at 2, right behind
    // the smaller block.
    QTest::newRow("unpin the row at 1") << 1 << false << 3 << 2 << 2;
}

void TestListWidget::setTop() {
    QFETCH(int, position);
    QFETCH(bool, top);
    QFETCH(int, count);
    QFETCH(int, newPosition);
    QFETCH(int, newCount);
    CBaseListWidget list;
    for (int i = 0; i < 8; ++i) {
        list.addRow(makeRow(QString::number(i), 3, false));
    }
    // The flags are set after insertion so that the rows keep the order 0 to 7; rows flagged
    // beforehand would go in at the front, in reverse.
    for (int i = 0; i < count; ++i) {
        list.rowAt(i)->setReserve(true);
    }
    list.setTopCount(count);
    CBaseListItemEx* row = list.rowAt(position);
    list.setTop(row, top);
    QCOMPARE(list.indexOfRow(row), newPosition);
    QCOMPARE(list.topCount(), newCount);
    QCOMPARE(row->isReserve(), top);
}

void TestListWidget::moveToFront() {
    CBaseListWidget list;
    // Each p row goes in at index 0, so p2, added later, ends up before p1.
    for (const char* id : {"p1", "p2", "a", "b", "c"}) {
        list.addRow(makeRow(id, 3, QByteArray(id).startsWith('p')));
    }
    list.setTopCount(2);
    QCOMPARE(order(list), (QStringList{"p2", "p1", "a", "b", "c"}));
    // A plain row stops behind the pinned block, at index 2, not at index 0.
    list.moveToFront(list.findRow("c"));
    QCOMPARE(order(list), (QStringList{"p2", "p1", "c", "a", "b"}));
    list.moveToFront(list.findRow("p1"));
    QCOMPARE(order(list), (QStringList{"p1", "p2", "c", "a", "b"}));
    list.moveToFront(list.findRow("c"));
    QCOMPARE(order(list), (QStringList{"p1", "p2", "c", "a", "b"}));
    list.moveToFront(nullptr);
}

void TestListWidget::moveRowKeepsWidgetAndCurrent() {
    CBaseListWidget list;
    for (const char* id : {"a", "b", "c"}) {
        list.addRow(makeRow(id));
    }
    CBaseListItemEx* c = list.findRow("c");
    list.setCurrentRow(c);
    list.moveRow(c, 0);
    QCOMPARE(order(list), (QStringList{"c", "a", "b"}));
    // The same object has to be current and found by id after moving from 2 to 0, so the move may
    // neither rebuild the row nor leave the current position at the old index.
    QCOMPARE(list.currentRowItem(), c);
    QCOMPARE(list.findRow("c"), c);
}

void TestListWidget::removeAndCounts() {
    CBaseListWidget list;
    QSignalSpy counts(&list, SIGNAL(sigItemCount(int)));
    list.addRow(makeRow("p", 3, true));
    list.addRow(makeRow("a"));
    list.addRow(makeRow("b"));
    QCOMPARE(list.topCount(), 0);
    QVERIFY(list.removeRowById("p"));
    // The count was 0 although p is flagged, so removing it must not take the count to -1.
    QCOMPARE(list.topCount(), 0);
    list.setCurrentRow(list.findRow("a"));
    QVERIFY(list.removeRow(list.findRow("a")));
    // Removing the current row leaves no current row; the choice does not pass on to the neighbour
    // b.
    QCOMPARE(list.currentRow(), -1);
    QCOMPARE(counts.last().at(0).toInt(), 1);
    // Lives on the stack and was not added to the list, so removeRow has to refuse it without
    // trying to delete it.
    CBaseListItemEx stranger(3);
    QVERIFY(!list.removeRow(&stranger));
    QVERIFY(!list.removeRow(nullptr));
    QVERIFY(!list.removeRowById("a"));
    // Three insertions and two removals that succeeded; the three refused calls send no signal.
    QCOMPARE(counts.count(), 5);
}

void TestListWidget::clearAllKeepsPinnedCount() {
    CBaseListWidget list;
    QSignalSpy counts(&list, SIGNAL(sigItemCount(int)));
    list.addRow(makeRow("a"));
    list.setTopCount(3);
    list.clearAll();
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.topCount(), 3);
    QCOMPARE(counts.last().at(0).toInt(), 0);
    QVERIFY(list.rows().isEmpty());
    QVERIFY(!list.findRow("a"));
    // The toolkit's own clear empties the registry as well.
    CBaseListItemEx* b = makeRow("b");
    // Turns null when the row is deleted. It is polled at the end because the deletion may wait
    // for the event loop.
    QPointer<CBaseListItemEx> guard(b);
    list.addRow(b);
    list.clear();
    QVERIFY(!list.findRow("b"));
    QVERIFY(!list.removeRow(b));
    QTRY_VERIFY(!guard);
}

void TestListWidget::stepping_data() {
    QTest::addColumn<QString>("types");  // one digit per row
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("next");
    QTest::addColumn<int>("expected");
    QTest::newRow("next from the last row") << "333" << 2 << true << 2;
    QTest::newRow("only captions follow") << "3322" << 1 << true << 1;
    QTest::newRow("previous from row 0") << "333" << 0 << false << 0;
    // Without a current row the search starts at index 0; rows 0 and 1 are captions, so 2 is
    // chosen.
    QTest::newRow("no current row") << "2233" << -1 << true << 2;
    QTest::newRow("skips a caption") << "3233" << 0 << true << 2;
    QTest::newRow("back over a caption") << "3233" << 2 << false << 0;
    // In these tables type 2 is what gets passed over; the type 6 row at index 1 is a valid stop.
    QTest::newRow("department rows are not skipped") << "363" << 0 << true << 1;
}

void TestListWidget::stepping() {
    QFETCH(QString, types);
    QFETCH(int, current);
    QFETCH(bool, next);
    QFETCH(int, expected);
    CBaseListWidget list;
    for (int i = 0; i < types.size(); ++i) {
        list.addRow(makeRow(QString::number(i), types.at(i).digitValue()));
    }
    // Caption rows cannot be chosen by the toolkit; make them choosable here
    // so stepping is what decides.
    for (int i = 0; i < list.count(); ++i) {
        list.item(i)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    list.setCurrentRow(current);
    if (next) {
        list.selectNext();
    } else {
        list.selectPrevious();
    }
    QCOMPARE(list.currentRow(), expected);
}

void TestListWidget::clickWithCheckBox_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("reports");
    // One click gives both the plain id report and the id with state twice, in this order; the 1
    // is the state after the click.
    QTest::newRow("enabled box") << true << QStringList{"id m", "id+b m 1", "id m",
                                                        "row",  "id+b m 1", "id+v m"};
    QTest::newRow("disabled box") << false << QStringList{};
}

void TestListWidget::clickWithCheckBox() {
    QFETCH(bool, enabled);
    QFETCH(QStringList, reports);
    CBaseListWidget list;
    list.resize(300, 300);
    list.show();
    CBaseListItemEx* row = makeRow("m", 1);
    list.addRow(row);
    row->setCheckBoxVisible(true);
    row->setCheckBoxEnabled(enabled);
    // Without this the list takes the pointer to be outside, and the box's own change would go
    // unreported.
    enter(&list);
    QStringList seen;
    // The four overloads write to one list, so the order across them is checked; separate spies
    // would give only counts.
    connect(&list, QOverload<QString>::of(&CBaseListWidget::ItemClicked), this,
            [&](QString id) { seen << "id " + id; });
    connect(&list, QOverload<QString, bool>::of(&CBaseListWidget::ItemClicked), this,
            [&](QString id, bool b) { seen << QString("id+b %1 %2").arg(id).arg(b); });
    connect(&list, QOverload<CBaseListItemEx*>::of(&CBaseListWidget::ItemClicked), this,
            [&](CBaseListItemEx*) { seen << "row"; });
    connect(&list, QOverload<QString, QVariant>::of(&CBaseListWidget::ItemClicked), this,
            [&](QString id, QVariant) { seen << "id+v " + id; });
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(list, row));
    QCOMPARE(seen, reports);
    QVERIFY(row->checkBox()->isChecked());
    QCOMPARE(row->isChecked(), true);
}

void TestListWidget::checkBoxOutsideListSilent() {
    CBaseListWidget list;
    CBaseListItemEx* row = makeRow("m", 1);
    list.addRow(row);
    row->setCheckBoxVisible(true);
    QSignalSpy clicked(&list, SIGNAL(ItemClicked(QString)));
    // No enter event has been sent yet, so the change is made but not reported; the same setter
    // reports once after it.
    row->setChecked(true);
    QCOMPARE(clicked.count(), 0);
    enter(&list);
    row->setChecked(false);
    QCOMPARE(clicked.count(), 1);
}

void TestListWidget::doubleClickMode() {
    CBaseListWidget list;
    list.resize(300, 300);
    list.show();
    CBaseListItemEx* row = makeRow("d");
    row->setProperty("params", 9);
    list.addRow(row);
    list.setDoubleClickEnabled(true);
    QSignalSpy single(&list, SIGNAL(ItemClicked(QString)));
    QSignalSpy twice(&list, SIGNAL(ItemDoubleClicked(QString, QVariant)));
    const QPoint p = centreOf(list, row);
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QCOMPARE(single.count(), 0);
    // A second click while the first waits is dropped.
    list.onCheckingDoubleClick(row->listItem());
    QVERIFY(single.wait(2000));
    // The click waits about half the double-click interval; 20 ms are allowed for timer tolerance.
    // With an interval of 400 ms the least time is 180 ms.
    QVERIFY(timer.elapsed() >= QApplication::doubleClickInterval() / 2 - 20);
    QCOMPARE(single.count(), 1);

    // Leaves a single click waiting when the double click arrives. The count of single clicks
    // checked below is still 1, the one from the first part.
    list.onCheckingDoubleClick(row->listItem());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QCOMPARE(twice.count(), 1);
    QCOMPARE(twice.at(0).at(1).toInt(), 9);
    QCOMPARE(single.count(), 1);
}

void TestListWidget::currentItemChanged() {
    CBaseListWidget list;
    list.addRow(makeRow("a"));
    list.addRow(makeRow("b"));
    QSignalSpy changed(&list, SIGNAL(currentItemChanged(QString, QString)));
    list.setCurrentRow(0);
    // There was no previous row to name, so nothing is sent; the signal needs both an old and a
    // new row.
    QCOMPARE(changed.count(), 0);
    list.setCurrentRow(1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QString("b"));
    QCOMPARE(changed.at(0).at(1).toString(), QString("a"));
    list.setCurrentRow(-1);
    QCOMPARE(changed.count(), 1);
}

void TestListWidget::drag_data() {
    QTest::addColumn<int>("move");
    QTest::addColumn<int>("release");
    QTest::addColumn<bool>("floating");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("10 px") << 10 << 10 << false << false;
    // The copy floats, but 150 pixels from the press are not enough to drop; 151 are.
    QTest::newRow("11 px, released at 150") << 11 << 150 << true << false;
    QTest::newRow("11 px, released at 151") << 11 << 151 << true << true;
}

void TestListWidget::drag() {
    QFETCH(int, move);
    QFETCH(int, release);
    QFETCH(bool, floating);
    QFETCH(bool, dropped);
    CBaseListWidget list;
    list.resize(300, 300);
    list.show();
    list.setDragEnabled(true);
    CBaseListItemEx* row = makeRow("g");
    list.addRow(row);
    list.addRow(makeRow("h"));
    list.setCurrentRow(row);
    QSignalSpy drops(&list, SIGNAL(dropItem(QString)));
    QWidget* vp = list.viewport();
    const QPoint press(40, 20);
    const QPoint moved = press + QPoint(move / 2, move - move / 2);
    // A synthetic event does not move the real cursor, so it is placed to match before the press
    // and again before the move.
    QCursor::setPos(vp->mapToGlobal(press));
    // Taken before the press, as the base for the expected place of the copy: with 11 pixels that
    // is rowAt plus (5, 6).
    const QPoint rowAt = row->mapToGlobal(QPoint(0, 0));
    DragShows shows;
    sendMouse(vp, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    QCursor::setPos(vp->mapToGlobal(moved));
    sendMouse(vp, QEvent::MouseMove, moved, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(visibleDragWindows(), floating ? 1 : 0);
    // The copy shows up over the row, moved as far as the cursor: nowhere
    // else first.
    QCOMPARE(shows.at, floating ? QList<QPoint>{rowAt + moved - press} : QList<QPoint>());
    // The release is measured from the press point, not from the last move. In the floating cases
    // it lands at y 170 or 171, inside the 300-pixel list, so the distance decides on the drop and
    // not leaving the list.
    sendMouse(vp, QEvent::MouseButtonRelease, press + QPoint(0, release), Qt::LeftButton,
              Qt::NoButton);
    QCOMPARE(visibleDragWindows(), 0);
    QCOMPARE(drops.count(), dropped ? 1 : 0);
    if (dropped) {
        QCOMPARE(drops.at(0).at(0).toString(), QString("g"));
        QCOMPARE(list.currentRow(), -1);
    }
}

void TestListWidget::farMoveSkipsToolkitWithoutDrag() {
    CBaseListWidget list;
    list.resize(300, 300);
    list.show();
    for (int i = 0; i < 5; ++i) {
        list.addRow(makeRow(QString::number(i)));
    }
    QWidget* vp = list.viewport();
    // Dragging off: the press point stays (0, 0), a held move far from it
    // never reaches the toolkit, so the selection does not follow it.
    sendMouse(vp, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    const int before = list.currentRow();
    // With the button held, the toolkit would normally let the selection follow the pointer down
    // to y 180.
    sendMouse(vp, QEvent::MouseMove, QPoint(5, 180), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(list.currentRow(), before);
    QCOMPARE(visibleDragWindows(), 0);
    sendMouse(vp, QEvent::MouseButtonRelease, QPoint(5, 180), Qt::LeftButton, Qt::NoButton);
}

void TestListWidget::contextMenuOnEmptySpace() {
    CBaseListWidget list;
    list.resize(300, 300);
    list.show();
    list.addRow(makeRow("a"));
    QSignalSpy menu(&list, SIGNAL(ItemContextMenu()));
    QWidget* vp = list.viewport();
    QContextMenuEvent first(QContextMenuEvent::Mouse, QPoint(20, 20),
                            vp->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(vp, &first);
    QCOMPARE(menu.count(), 1);
    QCOMPARE(list.contextMenuRow(), list.findRow("a"));
    QContextMenuEvent second(QContextMenuEvent::Mouse, QPoint(20, 250),
                             vp->mapToGlobal(QPoint(20, 250)));
    QApplication::sendEvent(vp, &second);
    QCOMPARE(menu.count(), 1);
    // The row remembered from the first menu is cleared, so a handler cannot act on a stale one.
    QVERIFY(!list.contextMenuRow());
}

void TestListWidget::lookupsFollowIdChanges() {
    CBaseListWidget list;
    CBaseListItemEx* a = makeRow("x");
    CBaseListItemEx* b = makeRow("x");
    list.addRow(a);
    list.addRow(b);
    QCOMPARE(list.rowsById("x").size(), 2);
    list.setCurrentRowById("x");
    QVERIFY(list.currentRowItem() == a || list.currentRowItem() == b);
    // Changing the id of a row already in the list has to move its entry, so x then gives a alone.
    b->setId("y");
    QCOMPARE(list.rowsById("x"), QList<CBaseListItemEx*>{a});
    QCOMPARE(list.findRow("y"), b);
    QCOMPARE(list.rows().size(), 2);
    QList<CBaseListItemEx*> seen;
    // Puts the walk back at the start; nextRow then fills out and returns false once the rows run
    // out. The order is left open, hence the contains checks.
    list.resetIterator();
    CBaseListItemEx* out = nullptr;
    while (list.nextRow(out)) {
        seen << out;
    }
    QCOMPARE(seen.size(), 2);
    QVERIFY(seen.contains(a) && seen.contains(b));
    QVERIFY(!list.rowAt(7));
    QCOMPARE(list.indexOfRow(nullptr), -1);
}

void TestListWidget::styleSheetDropsAlpha() {
    CBaseListWidget list;
    // The colours go out as rgb(), so the alpha values 128 and 50 vanish. The hover colour is set
    // first yet its rule comes second: the order of the rules does not follow the order of the
    // calls.
    list.setItemHoverColor(QColor(10, 20, 30, 128));
    list.setBkColor(QColor(1, 2, 3, 50));
    QCOMPARE(list.styleSheet(), QString("QListWidget{background:rgb(1,2,3);}"
                                        "QListWidget::item:hover{background:rgb(10,20,30);}"));
}

void TestListWidget::rowLooks() {
    CBaseListWidget list;
    CBaseListItemEx* caption = makeRow("c", 2);
    CBaseListItemEx* row = makeRow("r", 7);
    list.addRow(caption);
    list.addRow(row);
    QCOMPARE(caption->listItem()->sizeHint(), QSize(150, 20));
    QCOMPARE(caption->listItem()->flags(), Qt::NoItemFlags);
    QCOMPARE(row->listItem()->sizeHint(), QSize(150, 50));
    // Applies to rows already in the list, but captions keep their height of 20.
    list.setRowHeight(60);
    list.setCaptionRowBkColor(QColor(1, 2, 3));
    QCOMPARE(row->listItem()->sizeHint(), QSize(150, 60));
    QCOMPARE(caption->listItem()->sizeHint(), QSize(150, 20));
    QCOMPARE(caption->listItem()->background().color(), QColor(1, 2, 3));
    QCOMPARE(row->headWidget()->size(), QSize(30, 30));
    // Rows added later take the colours set before them, black too.
    QCOMPARE(row->listItem()->background(), QBrush(Qt::white));
    list.setRowBkColor(QColor(0, 0, 0));
    CBaseListItemEx* later = makeRow("later", 7);
    CBaseListItemEx* laterCaption = makeRow("lc", 2);
    list.addRow(later);
    list.addRow(laterCaption);
    QCOMPARE(later->listItem()->background(), QBrush(Qt::black));
    QCOMPARE(row->listItem()->background(), QBrush(Qt::black));
    QCOMPARE(laterCaption->listItem()->background(), QBrush(QColor(1, 2, 3)));
    // Added again, a row is registered once.
    list.insertRow(0, later);
    QCOMPARE(list.rowsById("later").size(), 1);
    QCOMPARE(list.count(), 4);
}

void TestListWidget::onlyRowsInViewHaveWidgets() {
    CBaseListWidget list;
    list.resize(300, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    for (int i = 0; i < 5000; ++i) {
        list.addRow(makeRow(QString::number(i)));
    }
    QTRY_VERIFY(list.findRow("0")->isVisible());
    const int placed = list.placedRowCount();
    // Rows 50 pixels high would give about 8 in a 400-pixel list; 40 leaves a wide margin and is
    // still far below 5000.
    QVERIFY(placed > 0 && placed < 40);
    // The row object exists and is found by id, but it is not built before it comes into view.
    QVERIFY(!list.findRow("4999")->isBuilt());
    CBaseListItemEx* first = list.findRow("0");
    QCOMPARE(first->geometry(), list.visualItemRect(first->listItem()));

    list.scrollToBottom();
    CBaseListItemEx* last = list.findRow("4999");
    QTRY_VERIFY(last->isVisible());
    QCOMPARE(last->geometry(), list.visualItemRect(last->listItem()));
    QVERIFY(!first->isVisible());
    // Scrolling to the far end does not add up: rows that left the view no longer count as placed.
    QVERIFY(list.placedRowCount() < 40);

    // Hiding and inserting above re-place the rows in view.
    list.setRowHidden(list.findRow("4998"), true);
    QTRY_VERIFY(!list.findRow("4998")->isVisible());
    QTRY_COMPARE(last->geometry(), list.visualItemRect(last->listItem()));
}

void TestListWidget::removedRowIsNotUsedAgain() {
    CBaseListWidget list;
    list.resize(300, 300);
    list.show();
    list.setDragEnabled(true);
    CBaseListItemEx* row = makeRow("g");
    list.addRow(row);
    QPointer<CBaseListItemEx> guard(row);
    // The press makes the row the drag source, and the menu event below makes it the context row,
    // so the list refers to it twice when it is removed.
    sendMouse(list.viewport(), QEvent::MouseButtonPress, QPoint(40, 20), Qt::LeftButton,
              Qt::LeftButton);
    QWidget* vp = list.viewport();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20),
                           vp->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(vp, &menu);
    QVERIFY(list.removeRow(row));
    // Has to be cleared at removal, before the row is deleted, or it would point at a deleted row.
    QVERIFY(!list.contextMenuRow());
    QTRY_VERIFY(!guard);
    // The drag source is gone too: a far move makes no copy.
    sendMouse(list.viewport(), QEvent::MouseMove, QPoint(40, 80), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(visibleDragWindows(), 0);
    sendMouse(list.viewport(), QEvent::MouseButtonRelease, QPoint(40, 80), Qt::LeftButton,
              Qt::NoButton);
}

QTEST_MAIN(TestListWidget)
#include "tst_listwidget.moc"
