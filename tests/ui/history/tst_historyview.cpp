// The history list offscreen: rows by id with a duplicate, removing a row of
// no list item, nothing selected after an addition, the paging properties,
// clicks and context menus by row kind (date rows silent, one report, the
// list never sees it), a row removed while its menu is open, scroll bars only
// under the mouse, rows that build their widgets only near the screen and
// give them back far from it or while the list is hidden (but a row holding a
// selection).
#include <QEventLoop>
#include <QListWidgetItem>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

#include "UI/Core/GifControl.h"
#include "UI/Core/HistoryTextEdit.h"
#include "UI/Core/SkinManager.h"
#include "UI/history/HistoryFileItem.h"
#include "UI/history/HistoryImageItem.h"
#include "UI/history/HistoryMsgItem.h"
#include "UI/history/HistoryTimeItem.h"
#include "UI/history/HistoryView.h"
#include "UI/history/ListBkImgWg.h"
#include "Orvel/core/pictures/PictureLoader.h"

namespace {

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
public:
    // Watches from outside as an event filter. An event that a child ignores is passed on to its
    // parents and counted when it gets to the watched widget.
    EventCounter(QWidget* widget, QEvent::Type type) : m_type(type) {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    // Returning false lets the widget handle the event as usual, so counting does not change what
    // is tested.
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == m_type ? 1 : 0;
        return false;
    }

private:
    QEvent::Type m_type;
};

// The row has no parent yet. Tests hand it to a view with addRow; one that does not has to delete
// it, as removeForeignRow does.
CHistoryMsgItem* textRow(const QString& id, const QString& text = QStringLiteral("你好")) {
    auto* row = new CHistoryMsgItem(CHistoryItem::TextKind);
    row->setItemId(id);
    row->setName(QStringLiteral("张三"));
    row->setTime(QStringLiteral("10:15:00"));
    row->setContent(text);
    return row;
}

// Sends the context menu event itself, since a simulated right button press does not create one.
// sendEvent returns after all handlers have run, so signals can be checked straight away, and a
// menu loop opened by a handler runs inside this call.
void rightClick(QWidget* target) {
    const QPoint pos(target->width() / 2, target->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
}

// Clicks the middle of the target, so the target must be visible and laid out before this is
// called.
void leftClick(QWidget* target) {
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                      QPoint(target->width() / 2, target->height() / 2));
}

}  // namespace

class TestHistoryView : public QObject {
    Q_OBJECT
private slots:
    // Writes the two pictures the tests share. The plain dark cyan one is recognised again by its
    // colour in updateOfAnUnbuiltRowShowsOnceBuilt, so the two must change together.
    void initTestCase() {
        m_skin = std::make_unique<CSkinManager>("://Image/skin.ini");
        QVERIFY(m_dir.isValid());
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        m_picture = m_dir.filePath("p.png");
        QVERIFY(picture.save(m_picture));
        m_gif = m_dir.filePath("a.gif");
        QVERIFY(QFile::copy("://Image/SessionView/loading.gif", m_gif));
    }
    void cleanupTestCase() { m_skin.reset(); }

    // A cleared list keeps its built text rows (not the context row) for the
    // next page: refilled, a row shows only its new values, reports its new
    // id and takes the height of its new text.
    void spareRowsServeTheNextPage() {
        CHistoryView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Twenty repeats make this row many lines high, so the later check can tell whether the
        // reused row gave up its old height.
        CHistoryMsgItem* old = textRow("old", QStringLiteral("很长的一段旧消息 ").repeated(20));
        CHistoryMsgItem* menuRow = textRow("menu");
        view.addRow(old);
        view.addRow(menuRow);
        QTRY_VERIFY(old->isBuilt() && menuRow->isBuilt());
        QTRY_VERIFY(old->textView()->isVisible());
        const int oldHeight = old->height();
        // Becomes null when the row is deleted, which shows that the context row was not kept as a
        // spare.
        QPointer<CHistoryMsgItem> gone(menuRow);
        // A menu may still refer to the context row, so it must not be filled with another
        // message. clearRows deletes it instead of keeping it.
        view.setContextItem(menuRow);
        view.clearRows();
        QCOMPARE(view.count(), 0);
        QVERIFY(!old->isVisible());
        // Taking a spare hands it out once: the second call finds nothing, although the list had
        // two built text rows before.
        CHistoryItem* spare = view.takeSpareRow(CHistoryItem::TextKind);
        QCOMPARE(spare, old);
        QVERIFY(!view.takeSpareRow(CHistoryItem::TextKind));
        // Deferred deletions normally wait for the event loop. This runs them now, so the pointer
        // can be checked without waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!gone);

        QSignalSpy clicked(&view, &CHistoryView::itemClicked);
        // A kept row still exists with all its child widgets, so a click can reach it. It must not
        // be reported under the id it had in the old page.
        QTest::mouseClick(old->textView(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);  // a spare row reports nothing
        CHistoryMsgItem* fresh = old;
        // The same object is filled again through the usual setters. Nothing resets it in between,
        // so each setter has to replace the old value completely.
        fresh->setContent(QStringLiteral("新的一条"));
        fresh->setTime(QStringLiteral("11:00:00"));
        fresh->setName(QStringLiteral("李四"));
        fresh->setItemId("new");
        view.addRow(fresh);
        QCOMPARE(view.rowById("new"), fresh);
        // The old id must not lead to the reused row, or a lookup for an earlier message would
        // find the new one.
        QVERIFY(!view.rowById("old"));
        QTRY_VERIFY(fresh->textView()->isVisible());
        QCOMPARE(fresh->nameLabel()->text(), QStringLiteral("李四"));
        QCOMPARE(fresh->timeLabel()->text(), QStringLiteral("11:00:00"));
        QCOMPARE(fresh->textView()->toPlainText(), QStringLiteral("新的一条"));
        // The row has to be measured again for its new text: from twenty repeats down to a single
        // short line.
        QTRY_VERIFY(fresh->height() < oldHeight);
        QTRY_COMPARE(view.listItemFor(fresh)->sizeHint().height(), fresh->height());

        QSignalSpy menu(&view, &CHistoryView::itemContextMenu);
        // The spy has been running since the row was a spare, so a count of 1 covers both phases:
        // nothing then, one click now.
        leftClick(fresh->textView());
        rightClick(fresh->textView());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), QString("new"));
        QCOMPARE(menu.count(), 1);
        QCOMPARE(view.contextItem(), fresh);
    }

    void propertyDefaults() {
        CHistoryView view;
        QCOMPARE(view.firstRecord(), QString());
        QCOMPARE(view.lastRecord(), QString());
        QCOMPARE(view.isFirstPage(), false);
        QCOMPARE(view.lastPage(), false);
        QCOMPARE(view.lastTime(), qint64(0));
        QVERIFY(!view.contextItem());
        view.setFirstRecord("m1");
        view.setLastRecord("m9");
        view.setIsFirstPage(true);
        view.setLastPage(true);
        // Too large for 32 bits, so a property that cut the value to an int would fail below.
        view.setLastTime(1700000000123);
        view.addRow(textRow("a"));
        view.clearRows();
        // The paging state is the show box's: clearing the rows keeps it.
        QCOMPARE(view.property("firstRecord").toString(), QString("m1"));
        QCOMPARE(view.lastRecord(), QString("m9"));
        QVERIFY(view.isFirstPage());
        QVERIFY(view.lastPage());
        QCOMPARE(view.lastTime(), qint64(1700000000123));
        QCOMPARE(view.count(), 0);
    }

    void duplicateIds_data() {
        QTest::addColumn<bool>("removeLater");
        QTest::newRow("remove the earlier") << false;
        QTest::newRow("remove the later") << true;
    }
    // Builds the order b, date, a, b. The later row with an id takes over the lookup, while both
    // rows stay in the list.
    void duplicateIds() {
        QFETCH(bool, removeLater);
        CHistoryView view;
        CHistoryMsgItem* earlier = textRow("b");
        CHistoryMsgItem* other = textRow("a");
        CHistoryMsgItem* later = textRow("b");
        auto* date = new CHistoryTimeItem;
        date->setDateText("2026-12-13");
        view.addRow(earlier);
        view.addRow(date);
        view.addRow(other);
        view.addRow(later);
        // The id index holds one row for each id, and the last one added wins.
        QCOMPARE(view.rowById("b"), later);
        // Rows with an id, by id; the date row has none.
        QCOMPARE(view.rows(), (QList<CHistoryItem*>{other, later}));
        QCOMPARE(view.rowAt(1), date);
        QCOMPARE(view.rowIndexOf(later), 3);
        // removeRow returns the position the row had: 3 for the later one, 0 for the earlier.
        QCOMPARE(view.removeRow(removeLater ? static_cast<CHistoryItem*>(later) : earlier),
                 removeLater ? 3 : 0);
        // Removing either row drops the id from the index. One row "b" is still in the list, as
        // the count of 3 shows, but can no longer be found by its id.
        QVERIFY(!view.rowById("b"));
        QCOMPARE(view.count(), 3);
        view.removeRowById("a");
        QCOMPARE(view.count(), 2);
        QVERIFY(!view.rowById("a"));
        // An unknown id changes nothing.
        view.removeRowById("nothing");
        QCOMPARE(view.count(), 2);
    }

    // Both lists hold a row with the id "a". Removal has to go by the row itself, otherwise asking
    // the first list to remove the other's row would take its own.
    void removeForeignRow() {
        CHistoryView view;
        CHistoryView other;
        CHistoryMsgItem* mine = textRow("a");
        CHistoryMsgItem* theirs = textRow("a");
        view.addRow(mine);
        other.addRow(theirs);
        auto* loose = textRow("c");
        // -1 is the answer for a row of another list, for one that was never added and for null,
        // and both lists stay as they were.
        QCOMPARE(view.removeRow(theirs), -1);
        QCOMPARE(view.removeRow(loose), -1);
        QCOMPARE(view.removeRow(nullptr), -1);
        QCOMPARE(view.count(), 1);
        QCOMPARE(view.rowById("a"), mine);
        QCOMPARE(other.rowById("a"), theirs);
        // This row was never given to a list, so the test has to free it.
        delete loose;
    }

    void addRowShowsNewestUnselected() {
        CHistoryView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < 60; ++i) {
            view.addRow(textRow(QString::number(i)));
        }
        // Selects a row first, so the checks below show that adding a row clears the selection and
        // not merely that there was none.
        view.setCurrentRow(3);
        QVERIFY(!view.selectedItems().isEmpty());
        view.addRow(textRow("newest", QStringLiteral("最新的一条")));
        QVERIFY(view.selectedItems().isEmpty());
        QVERIFY(!view.currentItem());
        // The list scrolls to its new row, which may take a turn of the event loop, hence the
        // waiting.
        QTRY_VERIFY(view.viewport()->rect().contains(
            view.visualItemRect(view.listItemFor(view.rowById("newest")))));
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        // With no scroll range, value and maximum would both be 0 and the comparison before this
        // line would say nothing.
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
        QVERIFY(view.selectedRows().isEmpty());
    }

    void selectById() {
        CHistoryView view;
        view.resize(400, 300);
        view.show();
        for (int i = 0; i < 40; ++i) {
            view.addRow(textRow(QString::number(i)));
        }
        view.selectById("5");
        QCOMPARE(view.currentItem(), view.listItemFor(view.rowById("5")));
        QCOMPARE(view.selectedRows(), (QList<CHistoryItem*>{view.rowById("5")}));
        // An id that is not in the list takes the current item away instead of leaving the old one
        // marked.
        view.selectById("none");
        QVERIFY(!view.currentItem());
    }

    // What reports a click and a context menu, by row class and kind.
    void signalsByKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reports");
        QTest::newRow("text") << "text" << true;
        QTest::newRow("file card") << "file" << true;
        QTest::newRow("picture") << "picture" << true;
        QTest::newRow("gif") << "gif" << true;
        QTest::newRow("file-tab row") << "fileRow" << true;
        QTest::newRow("picture tile") << "tile" << true;
        QTest::newRow("date") << "date" << false;
    }
    // Puts one row in a list and sends clicks to the child a user would hit. Rows that report must
    // do so exactly once, and the list's own widgets must not receive the menu event.
    void signalsByKind() {
        QFETCH(QString, kind);
        QFETCH(bool, reports);
        CHistoryView view;
        view.resize(500, 400);
        CHistoryItem* row = nullptr;
        // A function and not a pointer, because the children are looked up after the list has
        // built the row. Asking for them earlier could build them before their time.
        std::function<QWidget*()> target;
        if (kind == "text") {
            auto* msg = textRow("r1", QStringLiteral("一段可以点的文字"));
            row = msg;
            // A text view is a scroll area, and Qt delivers its mouse events to the viewport
            // inside it, not to the view.
            target = [msg] { return msg->textView()->viewport(); };
        } else if (kind == "file") {
            auto* msg = new CHistoryMsgItem(CHistoryItem::FileKind);
            msg->setFileName("报告.docx");
            msg->setFileSize("1.5M");
            row = msg;
            target = [msg] { return msg->contentFrame(); };
        } else if (kind == "picture" || kind == "gif") {
            auto* msg = new CHistoryMsgItem(CHistoryItem::PictureKind);
            msg->setPicture(kind == "gif" ? m_gif : m_picture);
            row = msg;
            const bool gif = kind == "gif";
            target = [msg, gif]() -> QWidget* {
                return gif ? static_cast<QWidget*>(msg->gifView()) : msg->pictureView();
            };
        } else if (kind == "fileRow") {
            auto* file = new CHistoryFileItem;
            file->setFileName("表格.xlsx");
            row = file;
            target = [file] { return file->nameLabel(); };
        } else if (kind == "tile") {
            auto* tile = new CHistoryImageItem;
            tile->setPicture(m_picture);
            row = tile;
            target = [tile] { return tile->pictureView(); };
        } else {
            auto* date = new CHistoryTimeItem;
            date->setDateText("2026年12月13日");
            row = date;
            target = [date] { return date->dateLabel(); };
        }
        // A date row has no id, which is also why its double click is expected to carry an empty
        // one below.
        if (kind != "date") {
            row->setItemId("r1");
        }
        view.addRow(row);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(row->isBuilt());
        QWidget* child = target();
        QVERIFY(child);
        QTRY_VERIFY(child->isVisible());

        QSignalSpy clicked(&view, &CHistoryView::itemClicked);
        QSignalSpy menu(&view, &CHistoryView::itemContextMenu);
        QSignalSpy doubleClicked(&view, &CHistoryView::itemDoubleClicked);
        // Context menu events are counted on the list and on its viewport, as an ignored event
        // travels up through both.
        EventCounter listMenus(view.viewport(), QEvent::ContextMenu);
        EventCounter viewMenus(&view, QEvent::ContextMenu);
        leftClick(child);
        rightClick(child);
        if (reports) {
            QCOMPARE(clicked.count(), 1);
            QCOMPARE(clicked.at(0).at(0).toString(), QString("r1"));
            QCOMPARE(menu.count(), 1);
            QCOMPARE(view.contextItem(), row);
        } else {
            QCOMPARE(clicked.count(), 0);
            QCOMPARE(menu.count(), 0);
            QVERIFY(!view.contextItem());
        }
        // Holds for the date row too: it reports nothing, yet still keeps the event from the list
        // behind it.
        QCOMPARE(listMenus.count, 0);
        QCOMPARE(viewMenus.count, 0);
        // A right-click on the row outside its watched children reports it too.
        rightClick(row);
        // The second report comes from the click on the row itself, after the one on its child. A
        // silent row stays at 0.
        QCOMPARE(menu.count(), reports ? 2 : 0);
        QCOMPARE(listMenus.count, 0);
        // Double clicks reach the list, which tells the row's id.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                           view.visualItemRect(view.listItemFor(row)).topLeft() + QPoint(2, 2));
        // Sent to the viewport at a point just inside the row, so the list finds the row by
        // position. The signal comes for a date row as well, with an empty id.
        QCOMPARE(doubleClicked.count(), 1);
        QCOMPARE(doubleClicked.at(0).at(0).toString(), reports ? QString("r1") : QString());
    }

    // The show box removes the context row from its menu while the menu's
    // own loop runs inside the row's event handling.
    void rowRemovedWhileMenuOpen() {
        // Removes a row while the handling of its own event is still on the stack. Deleting it at
        // once would leave that code running in a destroyed object.
        CHistoryView view;
        view.resize(400, 300);
        CHistoryMsgItem* row = textRow("gone", QStringLiteral("右键删除这一条"));
        view.addRow(row);
        view.addRow(textRow("stays"));
        view.show();
        QTRY_VERIFY(row->isBuilt());
        QPointer<CHistoryMsgItem> watched(row);
        QWidget* target = row->textView()->viewport();
        QTRY_VERIFY(target->isVisible());
        // The connection is direct, so this runs inside rightClick below. The nested loop stands
        // for a menu that blocks until something is chosen.
        connect(&view, &CHistoryView::itemContextMenu, this, [&view] {
            QEventLoop menuLoop;
            // Fires as soon as the nested loop runs, which is when a menu entry would act.
            QTimer::singleShot(0, &menuLoop, [&] {
                view.removeRow(view.contextItem());
                menuLoop.quit();
            });
            menuLoop.exec();
            // Removing the row must also forget it as the context row, or code after the menu
            // would use a row about to be deleted.
            QVERIFY(!view.contextItem());
        });
        rightClick(target);
        // The row has left the list and the id index by now, even if the object itself still
        // exists.
        QCOMPARE(view.count(), 1);
        QVERIFY(!view.rowById("gone"));
        // The row is destroyed later, once events are handled again, so its end is waited for.
        QTRY_VERIFY(watched.isNull());
        // Clearing also forgets the context row.
        view.setContextItem(view.rowById("stays"));
        view.clearRows();
        QVERIFY(!view.contextItem());
    }

    // The bars follow Enter and Leave events, which are sent by hand because no real mouse is
    // moved here.
    void scrollBarsOnlyUnderMouse() {
        CHistoryView view;
        view.resize(300, 200);
        for (int i = 0; i < 30; ++i) {
            view.addRow(textRow(QString::number(i)));
        }
        view.show();
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&view, &enter);
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        // Thirty rows do not fit into a height of 200, so a bar that is allowed as needed must
        // appear.
        QTRY_VERIFY(view.verticalScrollBar()->isVisible());
        // A row added while the mouse is over it turns the bar off again.
        view.addRow(textRow("new"));
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Turns the bars on once more. The added row had just switched them off, so Leave would
        // otherwise have nothing to undo.
        QApplication::sendEvent(&view, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&view, &leave);
        QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QTRY_VERIFY(!view.verticalScrollBar()->isVisible());
    }

    // Thousands of rows: widgets only near the screen, wherever it is.
    void rowsBuiltNearScreenOnly() {
        CHistoryView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int rows = 1000;
        for (int i = 0; i < rows; ++i) {
            view.addRow(textRow(QString::number(i), QStringLiteral("第%1条").arg(i)));
        }
        QScrollBar* bar = view.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QTRY_VERIFY(view.rowById(QString::number(rows - 1))->isBuilt());
        // A view 300 high shows few rows at a time; the limit leaves room for those kept ready
        // above and below it.
        QVERIFY(view.builtRowCount() < 60);
        QVERIFY(!view.rowById("0")->isBuilt());
        // Scrolling through everything keeps the built rows bounded.
        for (int value = view.verticalScrollBar()->maximum(); value > 0;
             value -= view.viewport()->height()) {
            // Moves by one viewport height at a time and handles no events in between, so building
            // and releasing have to happen as part of the scrolling.
            view.verticalScrollBar()->setValue(value);
        }
        view.verticalScrollBar()->setValue(0);
        // A plain check without waiting: the row in view must be built when setValue returns, or
        // the reader would see an empty place.
        QVERIFY(view.rowById("0")->isBuilt());
        // A wider limit than before the scrolling, since rows passed on the way may still have
        // their widgets. It is far below the 1,000 rows loaded.
        QVERIFY(view.builtRowCount() <= 300);
        QVERIFY(!view.rowById(QString::number(rows - 1))->isBuilt());
        // Rows within a screen stand in the viewport, the others wait hidden.
        CHistoryItem* first = view.rowById("0");
        QCOMPARE(first->parentWidget(), view.viewport());
        QVERIFY(first->isVisible());
        // The row stands exactly where the list would draw its item, so clicks and painting agree.
        QCOMPARE(first->geometry(), view.visualItemRect(view.listItemFor(first)));
        QVERIFY(!view.rowById(QString::number(rows / 2))->isVisible());
    }

    // Rows of every kind for a long list: a date row every tenth, files and
    // pictures between texts of one to several lines.
    CHistoryItem* mixedRow(int i) {
        // The last digit of i decides: 0 gives a date, 3 a picture, 7 a file, the rest are texts.
        // Date rows get no id, so users of this must find rows by position. Qt Test does not run
        // it as a test, although it stands among the slots, because it takes an argument.
        if (i % 10 == 0) {
            auto* date = new CHistoryTimeItem;
            // The day stays between 1 and 28: row 290 gives 29 % 28 = 1, so day 2.
            date->setDateText(QStringLiteral("2026-12-%1 星期一").arg(1 + i / 10 % 28));
            return date;
        }
        if (i % 10 == 3) {
            auto* row = new CHistoryMsgItem(CHistoryItem::PictureKind);
            row->setItemId(QString::number(i));
            row->setPicture(m_picture);
            return row;
        }
        if (i % 10 == 7) {
            auto* row = new CHistoryMsgItem(CHistoryItem::FileKind);
            row->setItemId(QString::number(i));
            row->setFileName(QStringLiteral("报告%1.docx").arg(i));
            row->setFileSize(QStringLiteral("1.5M"));
            return row;
        }
        // One to seven repeats, so heights vary: row 12 has 12 % 7 = 5 and is repeated six times.
        return textRow(QString::number(i), QStringLiteral("第%1条 ").arg(i).repeated(1 + i % 7));
    }

    // The list items' heights, top to bottom.
    static QVector<int> itemHeights(const CHistoryView& view) {
        // Reads the hints of the list items, not the rows, so it works for rows without widgets
        // and builds none.
        QVector<int> heights;
        for (int i = 0; i < view.count(); ++i) {
            heights.append(view.item(i)->sizeHint().height());
        }
        return heights;
    }

    // The rows whose rectangles meet the viewport are built and stand on them.
    static bool shownRowsBuilt(CHistoryView& view) {
        // Item rectangles are in viewport coordinates, so they can be compared with the viewport's
        // own rectangle and with the geometry of its child rows.
        const QRect shown = view.viewport()->rect();
        for (int i = 0; i < view.count(); ++i) {
            const QRect rect = view.visualItemRect(view.item(i));
            // Rows outside the view are passed over whether built or not. An empty list therefore
            // counts as fine.
            if (!rect.intersects(shown)) {
                continue;
            }
            CHistoryItem* row = view.rowAt(i);
            if (!row->isBuilt() || !row->isVisible() || row->geometry() != rect) {
                return false;
            }
        }
        return true;
    }

    void builtRowsFollowTheScreen_data() {
        QTest::addColumn<bool>("mixed");
        QTest::newRow("2,000 texts") << false;
        QTest::newRow("2,000 rows of every kind") << true;
    }

    // However many rows a list holds, only those within a few screens of
    // what is shown keep widgets; every row stays reachable, rebuilt at the
    // height it had, and nothing moves while rows come and go.
    void builtRowsFollowTheScreen() {
        // Goes from the end to the middle, through the whole list, back to the middle and to the
        // end. Heights and scroll range are noted first and must be the same after every trip.
        QFETCH(bool, mixed);
        const int rows = 2000;
        CHistoryView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < rows; ++i) {
            view.addRow(mixed ? mixedRow(i)
                              : textRow(QString::number(i),
                                        QStringLiteral("第%1条 ").arg(i).repeated(1 + i % 7)));
        }
        QScrollBar* bar = view.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        // All heights must be final before they are noted, otherwise a later correction would look
        // like a row that moved.
        view.finishMeasuring();
        QTRY_VERIFY(shownRowsBuilt(view));
        const QVector<int> heights = itemHeights(view);
        const int maximum = bar->maximum();
        const int screen = view.viewport()->height();
        // Eight screens of the lowest row: a bound that does not grow with
        // the rows loaded.
        const int bound = 8 * screen / *std::min_element(heights.begin(), heights.end()) + 2;
        // Keeps the limit meaningful: with a screen of 300 and a lowest row of 30 it would be 8 *
        // 300 / 30 + 2 = 82, well below the 200 allowed here. A very low row would raise it until
        // the test proved little.
        QVERIFY2(bound < rows / 10, qPrintable(QString::number(bound)));

        const int middle = maximum / 2;
        bar->setValue(middle);
        QTRY_VERIFY(shownRowsBuilt(view));
        // The row that crosses the upper edge, together with how far it is cut off, pins down the
        // reader's place to the pixel.
        const QModelIndex top = view.indexAt(QPoint(1, 0));
        const int topOffset = view.visualRect(top).top();
        CHistoryItem* topRow = view.rowAt(top.row());
        const int topHeight = topRow->height();

        int most = 0;
        // Starts again at the end and goes up a screen at a time, so each row comes into view. The
        // count is taken at every stop to find the highest, not just the last.
        for (int value = maximum; value > 0; value -= screen) {
            bar->setValue(value);
            most = qMax(most, view.builtRowCount());
            // The range depends on the sum of all heights, so it would change if any row came back
            // higher or lower than it was measured.
            QCOMPARE(bar->maximum(), maximum);
        }
        // The loop stops before 0, so the top is set separately.
        bar->setValue(0);
        QVERIFY2(most <= bound,
                 qPrintable(QStringLiteral("%1 built, bound %2").arg(most).arg(bound)));
        QTRY_VERIFY(shownRowsBuilt(view));
        QVERIFY(view.rowAt(0)->isBuilt());
        // This row was built when the list stood in the middle, so it shows that widgets are
        // really given back and not just built late.
        QVERIFY(!topRow->isBuilt());
        QVERIFY(!view.rowAt(rows - 1)->isBuilt());

        // Back where the reader was: the same row at the same place.
        bar->setValue(middle);
        QTRY_VERIFY(shownRowsBuilt(view));
        QCOMPARE(bar->value(), middle);
        QCOMPARE(bar->maximum(), maximum);
        // The index was taken from the same list, and no row was added or removed since, so it can
        // still be compared.
        QCOMPARE(view.indexAt(QPoint(1, 0)), top);
        QCOMPARE(view.visualRect(top).top(), topOffset);
        QCOMPARE(topRow->height(), topHeight);
        QCOMPARE(itemHeights(view), heights);
        bar->setValue(maximum);
        QTRY_VERIFY(shownRowsBuilt(view));
        QCOMPARE(itemHeights(view), heights);
        QVERIFY(view.builtRowCount() <= bound);
    }

    void selectedRowStaysBuilt_data() {
        QTest::addColumn<int>("away");
        QTest::newRow("scrolled far away") << 0;
        QTest::newRow("the list hidden") << 1;
        QTest::newRow("its window hidden") << 2;
    }

    // A selection the reader made stays to be copied when its row scrolls
    // far away or the list is hidden; the other rows give their widgets back.
    void selectedRowStaysBuilt() {
        // Selects the text of the last row and then moves it out of sight in one of three ways.
        // Its neighbour has no selection and serves as the control.
        QFETCH(int, away);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout gives the list to the window, which deletes it at the end of the test.
        auto* view = new CHistoryView;
        layout->addWidget(view);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<CHistoryMsgItem*> rows;
        for (int i = 0; i < 600; ++i) {
            rows.append(textRow(QString::number(i), QStringLiteral("第%1条").arg(i)));
            view->addRow(rows.last());
        }
        QScrollBar* bar = view->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        view->finishMeasuring();
        QTRY_VERIFY(shownRowsBuilt(*view));
        CHistoryMsgItem* selected = rows.last();
        // Next to the selected row, so both are in view and built at the start, and both go out of
        // sight together.
        CHistoryMsgItem* plain = rows.at(rows.size() - 2);
        QVERIFY(selected->isBuilt() && plain->isBuilt());
        selected->selectAll();
        QCOMPARE(selected->selectedText(), QStringLiteral("第599条"));

        if (away == 0) {
            bar->setValue(0);
        } else {
            // Hides the whole window or just the list inside it. The list has to notice both,
            // although in the first case it is not hidden itself.
            QWidget* hidden = away == 2 ? &window : static_cast<QWidget*>(view);
            hidden->hide();
            // Waited for, because the widgets are given back after the hiding and not during it.
            QTRY_VERIFY(!plain->isBuilt());
            QVERIFY(selected->isBuilt());
            // The selected row is the single one left; even rows that were in view have released
            // theirs.
            QCOMPARE(view->builtRowCount(), 1);
            hidden->show();
        }
        QTRY_VERIFY(shownRowsBuilt(*view));
        // After scrolling, the control row must lose its widgets. In the two hidden cases the list
        // is shown again at the same place, so the row is in view and rightly built.
        QTRY_VERIFY(!plain->isBuilt() || away != 0);
        QVERIFY(selected->isBuilt());
        // The same selection as before: a row that was released and built again would have lost
        // it.
        QCOMPARE(selected->selectedText(), QStringLiteral("第599条"));
    }

    void hiddenListGivesBackItsRows_data() {
        QTest::addColumn<bool>("windowHidden");
        QTest::newRow("the list hidden") << false;
        QTest::newRow("its window hidden") << true;
    }

    // A hidden list keeps no row widgets but the one whose menu may be
    // open, nor spare rows; shown again it builds what is in view, where it
    // was.
    void hiddenListGivesBackItsRows() {
        // First leaves spare rows behind, then fills the list anew, so that hiding it has both
        // spares and built rows to give back.
        QFETCH(bool, windowHidden);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new CHistoryView;
        layout->addWidget(view);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 5; ++i) {
            view->addRow(textRow(QStringLiteral("s%1").arg(i)));
        }
        QTRY_VERIFY(view->rowById("s0")->isBuilt());
        // Turns the built text rows into spares. mixedRow makes its rows with new, so the spares
        // are still there when the list is hidden.
        view->clearRows();
        for (int i = 0; i < 200; ++i) {
            view->addRow(mixedRow(i));
        }
        QScrollBar* bar = view->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(shownRowsBuilt(*view));
        const int value = bar->value();
        const int built = view->builtRowCount();
        QVERIFY(built > 0);
        // The row at the upper edge, of whatever kind it happens to be. It stands for one with an
        // open menu.
        CHistoryItem* menuRow = view->rowAt(view->indexAt(QPoint(1, 1)).row());
        view->setContextItem(menuRow);

        // Hidden and shown again before the events in hand are done, as a
        // page load does: nothing is given back.
        QWidget* hidden = windowHidden ? static_cast<QWidget*>(&window) : view;
        // Releasing has to be put off until events are handled and given up if the list is visible
        // again by then. Doing it at once would rebuild every row at each page load.
        hidden->hide();
        hidden->show();
        QCoreApplication::processEvents();
        QCOMPARE(view->builtRowCount(), built);

        hidden->hide();
        // Just the context row keeps its widgets, since a menu could still be working with it.
        QTRY_COMPARE(view->builtRowCount(), 1);
        QVERIFY(menuRow->isBuilt());
        // The spare rows from the cleared page were dropped as well.
        QVERIFY(!view->takeSpareRow(CHistoryItem::TextKind));

        hidden->show();
        QTRY_VERIFY(shownRowsBuilt(*view));
        QCOMPARE(bar->value(), value);
        // Not necessarily as many as before: rows near the screen that were built by earlier
        // scrolling need not come back at once.
        QVERIFY(view->builtRowCount() <= built);
    }

    void updateOfAnUnbuiltRowShowsOnceBuilt_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("file tab row: the file is gone") << 0;
        QTest::newRow("picture tile: the thumbnail arrived") << 1;
        QTest::newRow("message picture: the thumbnail arrived") << 2;
        QTest::newRow("file card: a new name") << 3;
    }

    // A row that gave its widgets back still takes its values; built again
    // it shows them.
    void updateOfAnUnbuiltRowShowsOnceBuilt() {
        // Builds the target row, scrolls until its widgets are released, changes one value and
        // scrolls back. The new value must show, so it has to be kept by the row and not just in
        // its widgets.
        QFETCH(int, change);
        QImage placeholder(40, 30, QImage::Format_RGB32);
        placeholder.fill(Qt::red);
        // The number in the name keeps the data rows from sharing a file, so no case can get a
        // picture left over from another.
        const QString waiting = m_dir.filePath(QStringLiteral("wait%1.png").arg(change));
        QVERIFY(placeholder.save(waiting));
        CHistoryView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CHistoryItem* target = nullptr;
        CHistoryFileItem* fileRow = nullptr;
        CHistoryImageItem* tile = nullptr;
        CHistoryMsgItem* message = nullptr;
        switch (change) {
            case 0:
                // The base pointer serves the steps common to all cases, the typed one the
                // setters. The typed pointers of the other cases stay null, so the later switches
                // must use the same numbers.
                target = fileRow = new CHistoryFileItem;
                fileRow->setFileName(QStringLiteral("报告.docx"));
                break;
            case 1:
                target = tile = new CHistoryImageItem;
                tile->setPicture(waiting);
                break;
            case 2:
                target = message = new CHistoryMsgItem(CHistoryItem::PictureKind);
                message->setPicture(waiting);
                break;
            default:
                target = message = new CHistoryMsgItem(CHistoryItem::FileKind);
                message->setFileName(QStringLiteral("旧.docx"));
                break;
        }
        target->setItemId(QStringLiteral("target"));
        view.addRow(target);
        // Enough rows to bring the target many screens away from the end of the list.
        for (int i = 0; i < 300; ++i) {
            view.addRow(textRow(QString::number(i)));
        }
        QScrollBar* bar = view.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        bar->setValue(0);
        QTRY_VERIFY(target->isBuilt() && target->isVisible());
        const int height = view.listItemFor(target)->sizeHint().height();
        // Goes down screen by screen like a reader, so the target is released by ordinary
        // scrolling and not by a single jump.
        for (int value = 0; value < bar->maximum(); value += view.viewport()->height()) {
            bar->setValue(value);
        }
        bar->setValue(bar->maximum());
        QTRY_VERIFY(!target->isBuilt());

        switch (change) {
            case 0:
                fileRow->setErrorVisible(true);
                break;
            case 1:
                tile->setPicture(m_picture);
                break;
            case 2:
                message->setPicture(m_picture);
                break;
            default:
                message->setFileName(QStringLiteral("新.docx"));
                break;
        }
        // Taking a new value must not bring the widgets back: updates may arrive for many rows
        // that nobody is looking at.
        QVERIFY(!target->isBuilt());
        bar->setValue(0);
        QTRY_VERIFY(target->isBuilt() && target->isVisible());
        QCOMPARE(view.listItemFor(target)->sizeHint().height(), height);
        // The new picture is loaded in the background, so its pixels can be read only after this.
        QVERIFY(waitForPictureLoads(30000));
        switch (change) {
            case 0:
                QVERIFY(fileRow->errorMark()->isVisibleTo(fileRow));
                break;
            case 1: {
                const QImage shown = tile->pictureView()->image();
                // One plain colour stays the same when scaled, and PNG keeps it exactly, so the
                // middle pixel is dark cyan for the new picture and would be red for the old.
                QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2),
                         QColor(Qt::darkCyan));
                break;
            }
            case 2: {
                const QImage shown = message->pictureView()->image();
                QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2),
                         QColor(Qt::darkCyan));
                break;
            }
            default:
                // The tooltip is compared because it holds the whole name, while the label's text
                // may be shortened.
                QCOMPARE(message->fileNameLabel()->toolTip(), QStringLiteral("新.docx"));
                break;
        }
    }

private:
    std::unique_ptr<CSkinManager> m_skin;
    QTemporaryDir m_dir;
    // Paths of the shared still picture and GIF, set in initTestCase and then only read. The files
    // live in m_dir and go with it.
    QString m_picture;
    QString m_gif;
};

QTEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
