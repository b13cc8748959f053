// The message view offscreen: rows and the id map, re-keying and removing,
// the wheel at the top and while a page loads, the reading position after a
// page is put on top, the new-message tip, the operation tips, the context
// row removed under its menu, rows built only near what is shown, and row
// widgets kept in the viewport only near what is shown.
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/ShowTextEdit.h"
#include "UI/chat/Bubble.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/SessionFileItem.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionNewMsgTip.h"
#include "UI/chat/SessionOperTip.h"
#include "UI/chat/SessionSeeMoreItem.h"
#include "UI/chat/SessionTextItem.h"
#include "UI/chat/SessionTimeItem.h"
#include "UI/chat/SessionView.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/HugePictures.h"

namespace {

CSessionItem* timeRow(const QString& id) {
    auto* row = new CSessionTimeItem;
    row->setId(id);
    row->setText(id);
    return row;
}

void wheel(CSessionView* view, int delta) {
    const QPoint at(view->width() / 2, 10);
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &event);
}

// Appends n rows ("r0" …) of alternating files and time separators.
void fill(CSessionView* view, int n, const QString& prefix = "r") {
    for (int i = 0; i < n; ++i) {
        CSessionItem* row = i % 2 ? timeRow(prefix + QString::number(i)) : nullptr;
        if (!row) {
            auto* file = new CSessionFileItem(i % 4 == 0 ? 0 : 1);
            file->setId(prefix + QString::number(i));
            file->setFile("/tmp/x" + QString::number(i) + ".txt");
            row = file;
        }
        view->addSessionItem(row, true);
    }
}

}  // namespace

class TestSessionView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void newViewAndInsertion();
    void idMap_data();
    void idMap();
    void removing();
    void updateItemSizeChecks();
    void wheelAtTop();
    void readingPositionAfterPrepend();
    void newMessageTip();
    void operationTips();
    void scrollBarPolicy();
    void contextRowRemovedUnderMenu();
    void buildsOnlyRowsNearView();
    void placesOnlyRowsNearView();
    void placedRowsSpanTheView();
    void hugePicturesNeverStallTheView();

private:
    CSkinManager* m_skin = nullptr;
};

void TestSessionView::initTestCase() {
    m_skin = new CSkinManager(QStringLiteral("://Image/skin.ini"));
}

void TestSessionView::cleanupTestCase() {
    delete m_skin;
}

void TestSessionView::newViewAndInsertion() {
    CSessionView view;
    QCOMPARE(view.count(), 1);
    QCOMPARE(view.seeMoreState(), 1);
    QCOMPARE(view.firstItemRow(), 1);
    QCOMPARE(view.sessionItemAt(0), view.seeMoreItem());
    QCOMPARE(view.loadMode(), 0);
    QVERIFY(!view.contextItem());
    CSessionItem* a = timeRow("a");
    CSessionItem* b = timeRow("b");
    CSessionItem* c = timeRow("c");
    view.addSessionItem(a, true);
    view.addSessionItem(b, false);
    view.addSessionItem(c, true);
    view.addSessionItem(nullptr, true);
    view.insertItemAt(1, nullptr);
    QCOMPARE(view.count(), 4);
    QCOMPARE(view.sessionItemAt(1), b);
    QCOMPARE(view.sessionItemAt(2), a);
    QCOMPARE(view.sessionItemAt(3), c);
    QCOMPARE(view.sessionItemAt(9), nullptr);
    QCOMPARE(view.item(1)->sizeHint().height(), 25);
    QCOMPARE(a->view(), &view);
}

void TestSessionView::idMap_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("rekey") << "a"
                           << "x" << QStringList{"x", "b"} << QStringList{"a"};
    QTest::newRow("unknown id") << "zz"
                                << "y" << QStringList{"a", "b"} << QStringList{"y", "zz"};
    QTest::newRow("same id") << "a"
                             << "a" << QStringList{"a", "b"} << QStringList{};
    QTest::newRow("onto another row's id") << "a"
                                           << "b" << QStringList{"b"} << QStringList{"a"};
}

void TestSessionView::idMap() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    CSessionView view;
    CSessionItem* a = timeRow("a");
    view.addSessionItem(a, true);
    view.addSessionItem(timeRow("b"), true);
    view.rekeyItem(from, to);
    for (const QString& id : present) {
        QVERIFY2(view.itemById(id), qPrintable(id));
        QCOMPARE(view.itemById(id)->id(), id);
    }
    for (const QString& id : absent) {
        QVERIFY2(!view.itemById(id), qPrintable(id));
    }
    if (from == "a" && view.itemById(to)) {
        QCOMPARE(view.itemById(to), a);
    }
    QCOMPARE(view.count(), 3);
}

void TestSessionView::removing() {
    CSessionView view;
    CSessionItem* a = timeRow("a");
    CSessionItem* b = timeRow("b");
    CSessionItem* dup = timeRow("b");
    view.addSessionItem(a, true);
    view.addSessionItem(b, true);
    QCOMPARE(view.removeItemById("nope"), -1);
    QCOMPARE(view.removeItem(nullptr), -1);
    CSessionTimeItem stranger;
    QCOMPARE(view.removeItem(&stranger), -1);
    QCOMPARE(view.count(), 3);

    // A later row with the same id takes over the id; removing the earlier
    // row leaves the later one findable.
    view.addSessionItem(dup, true);
    QCOMPARE(view.itemById("b"), dup);
    QCOMPARE(view.removeItem(b), 2);
    QCOMPARE(view.itemById("b"), dup);
    QCOMPARE(view.removeItemById("b"), 2);
    QVERIFY(!view.itemById("b"));
    QCOMPARE(view.removeItemById("a"), 1);
    QCOMPARE(view.count(), 1);
    QCOMPARE(view.removeItemById("a"), -1);
}

void TestSessionView::updateItemSizeChecks() {
    CSessionView view;
    auto* a = new CSessionFileItem(0);
    view.addSessionItem(a, true);
    QVERIFY(!view.updateItemSize(nullptr));
    CSessionTimeItem stranger;
    QVERIFY(!view.updateItemSize(&stranger));
    a->resize(300, 90);
    QVERIFY(view.updateItemSize(a));
    QCOMPARE(view.item(1)->sizeHint(), QSize(300, 90));
    a->resize(0, 90);
    QVERIFY(!view.updateItemSize(a));
}

void TestSessionView::wheelAtTop() {
    CSessionView view;
    view.resize(400, 200);
    fill(&view, 40);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
    view.verticalScrollBar()->setValue(0);
    QSignalSpy more(&view, &CSessionView::seeMore);

    wheel(&view, 120);
    QCOMPARE(more.count(), 1);
    QCOMPARE(view.verticalScrollBar()->value(), 0);

    // While a page loads the wheel neither asks again nor scrolls, but the
    // bar and the line still show.
    view.setLoadMode(1);
    wheel(&view, 120);
    wheel(&view, -120);
    QCOMPARE(more.count(), 1);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(view.scrollLine());
    QCOMPARE(view.scrollLine()->height(), 1);
    QPointer<CWidget> line = view.scrollLine();
    QTRY_VERIFY(!line);

    view.setLoadMode(0);
    wheel(&view, -120);
    QVERIFY(view.verticalScrollBar()->value() > 0);
    QCOMPARE(more.count(), 1);
}

void TestSessionView::readingPositionAfterPrepend() {
    CSessionView view;
    view.resize(400, 300);
    fill(&view, 30, "old");
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.forceToEnd();
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
    view.verticalScrollBar()->setValue(0);
    QTest::qWait(50);
    CSessionItem* firstOld = view.itemById("old0");
    const int placeBefore = view.visualItemRect(view.item(1)).top();

    view.setLoadMode(1);
    for (int i = 0; i < 10; ++i) {
        auto* row = new CSessionFileItem(i % 2);
        row->setId("new" + QString::number(i));
        view.addSessionItem(row, false);
        view.addSessionItem(timeRow("t" + QString::number(i)), false);
    }
    view.setLoadMode(2);
    QTRY_COMPARE(view.loadMode(), 0);
    QTest::qWait(50);
    QCOMPARE(view.sessionItemAt(21), firstOld);
    QVERIFY(view.verticalScrollBar()->value() > 0);
    const QRect shown = view.visualItemRect(view.item(21));
    QVERIFY2(qAbs(shown.top() - placeBefore) <= 2, qPrintable(QString::number(shown.top())));

    // Nothing grew: the value stays where it is.
    const int value = view.verticalScrollBar()->value();
    view.setLoadMode(1);
    view.setLoadMode(2);
    view.viewport()->update();
    QTRY_COMPARE(view.loadMode(), 0);
    QCOMPARE(view.verticalScrollBar()->value(), value);
}

void TestSessionView::newMessageTip() {
    CSessionView view;
    view.resize(400, 300);
    fill(&view, 40);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
    view.verticalScrollBar()->setValue(0);
    for (int i = 0; i < 3; ++i) {
        view.showNewMsgTip(1);
    }
    CSessionNewMsgTip* tip = view.newMsgTip();
    QVERIFY(tip && tip->isVisible());
    QCOMPARE(tip->count(), 3);
    QCOMPARE(tip->label()->text(), QString("有3条新消息"));
    QCOMPARE(tip->geometry(), QRect(400 - 125 - 10, 300 - 35 - 20, 125, 35));
    view.resize(500, 350);
    QTRY_COMPARE(tip->pos(), QPoint(500 - 125 - 10, 350 - 35 - 20));

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QVERIFY(!tip->isVisible());
    QCOMPARE(tip->count(), 0);
    view.verticalScrollBar()->setValue(0);
    view.showNewMsgTip(1);
    QCOMPARE(tip->label()->text(), QString("有1条新消息"));

    // A click on it scrolls to the end and hides it.
    QTest::mouseClick(tip->label(), Qt::LeftButton);
    QVERIFY(!tip->isVisible());
    QTRY_VERIFY(view.isAtBottom());
    QCOMPARE(view.newMsgTip(), tip);
}

void TestSessionView::operationTips() {
    CSessionView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The call returns at once, not after the tip's time (kept well above
    // what a slow, checked build needs for the steps below).
    QElapsedTimer clock;
    clock.start();
    view.showOperTip("没有更早的消息记录!", 1500);
    QVERIFY(clock.elapsed() < 1500);
    QPointer<CSessionOperTip> top = view.topTip();
    QVERIFY(top && top->isVisible());
    QCOMPARE(top->label()->text(), QString("没有更早的消息记录!"));
    QCOMPARE(top->geometry(), QRect(0, 0, 400, 20));
    view.showOperTip("second", 1500);
    QCOMPARE(view.topTip(), top.data());
    QCOMPARE(top->label()->text(), QString("没有更早的消息记录!"));

    view.showBottomTip(QString(), 200);
    QVERIFY(!view.bottomTip());
    view.showBottomTip("已复制", 1500);
    QPointer<CSessionOperTip> bottom = view.bottomTip();
    QVERIFY(bottom && bottom->isVisible());
    QCOMPARE(bottom->geometry(), QRect(0, 280, 400, 20));
    QCOMPARE(bottom->closeButton()->size(), QSize(8, 8));

    QTRY_VERIFY(!top);
    QTRY_VERIFY(!bottom);
    QVERIFY(!view.topTip());
    // An empty text still shows the bar at the top; its close button ends it.
    view.showOperTip(QString(), 5000);
    QPointer<CSessionOperTip> empty = view.topTip();
    QVERIFY(empty);
    QTest::mouseClick(empty->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!empty);
}

void TestSessionView::scrollBarPolicy() {
    CSessionView view;
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&view, &enter);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    view.addSessionItem(timeRow("a"), true);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCoreApplication::sendEvent(&view, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestSessionView::contextRowRemovedUnderMenu() {
    CSessionView view;
    auto* row = new CSessionFileItem(0);
    row->setId("m1");
    view.addSessionItem(row, true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy menu(&view, &CSessionView::itemContextMenu);
    // The menu's handler removes the row, as a withdrawal arriving while the
    // menu is open would.
    connect(&view, &CSessionView::itemContextMenu, &view, [&view] {
        QVERIFY(view.contextItem());
        view.removeItemById("m1");
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
    QCoreApplication::sendEvent(row->bubble(), &event);
    QCOMPARE(menu.count(), 1);
    QVERIFY(!view.contextItem());
    QVERIFY(!view.itemById("m1"));
}

void TestSessionView::buildsOnlyRowsNearView() {
    CSessionView view;
    view.resize(400, 300);
    QList<CSessionFileItem*> rows;
    for (int i = 0; i < 300; ++i) {
        auto* row = new CSessionFileItem(i % 2);
        row->setId(QString::number(i));
        row->setFile(QString("/tmp/f%1.doc").arg(i));
        rows.append(row);
        view.addSessionItem(row, true);
    }
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.forceToEnd();
    QTRY_VERIFY(rows.last()->isBuilt());
    QTRY_VERIFY(view.isAtBottom());
    int built = 0;
    for (CSessionFileItem* row : rows) {
        built += row->isBuilt();
    }
    QVERIFY2(built < 40, qPrintable(QString::number(built)));
    QVERIFY(!rows.at(100)->isBuilt());
    // Scrolling there builds the rows there.
    view.scrollToItem(view.item(101));
    QTRY_VERIFY(rows.at(100)->isBuilt());
    // Asking a row for a widget builds it at once.
    QVERIFY(!rows.at(150)->isBuilt());
    QVERIFY(rows.at(150)->fileNameLabel());
    QCOMPARE(rows.at(150)->fileNameLabel()->text(), QString("f150.doc"));
}

void TestSessionView::placesOnlyRowsNearView() {
    CSessionView view;
    view.resize(400, 300);
    QList<CSessionTimeItem*> rows;
    for (int i = 0; i < 2000; ++i) {
        auto* row = new CSessionTimeItem;
        row->setId(QString::number(i));
        row->setText(QString::number(i));
        rows.append(row);
        view.addSessionItem(row, true);
    }
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.forceToEnd();
    QTRY_VERIFY(view.isAtBottom());
    QTRY_VERIFY(rows.last()->isVisible());

    // Every row keeps its height from its own size, as before.
    int total = 0;
    for (int i = 0; i < view.count(); ++i) {
        total += view.item(i)->sizeHint().height();
    }
    QCOMPARE(view.verticalScrollBar()->maximum(), total - view.viewport()->height());

    // Three screens of 25-pixel rows at most, not two thousand.
    auto placed = [&view] {
        return view.viewport()->findChildren<CSessionItem*>(QString(), Qt::FindDirectChildrenOnly);
    };
    QVERIFY2(placed().size() <= 3 * 300 / 25 + 4, qPrintable(QString::number(placed().size())));
    for (CSessionItem* row : placed()) {
        const int at = view.row(view.item(row->id().toInt() + 1));
        QCOMPARE(view.sessionItemAt(at), row);
        QCOMPARE(row->geometry(), view.visualItemRect(view.item(at)));
    }

    // A row far from view is alive, findable and updatable, but not shown.
    CSessionTimeItem* far = rows.at(700);
    QVERIFY(far->parentWidget() != view.viewport());
    QVERIFY(!far->isVisible());
    QCOMPARE(view.itemById("700"), far);
    QCOMPARE(view.sessionItemAt(701), far);
    far->setText("updated while away");

    // Scrolled to, it is placed on its row and shows what it was given.
    view.scrollToItem(view.item(701), QAbstractItemView::PositionAtCenter);
    QTRY_COMPARE(far->parentWidget(), view.viewport());
    QVERIFY(far->isVisible());
    QCOMPARE(far->geometry(), view.visualItemRect(view.item(701)));
    QVERIFY(view.viewport()->rect().intersects(far->geometry()));
    QCOMPARE(far->label()->text(), QString("updated while away"));
    QVERIFY(far->label()->isVisible());
    QVERIFY(placed().size() <= 3 * 300 / 25 + 4);
    // The rows at the bottom went back to waiting.
    QVERIFY(!rows.last()->isVisible());
    QVERIFY(rows.last()->parentWidget() != view.viewport());

    // Rows put on top move the placed rows with their rows.
    for (int i = 0; i < 10; ++i) {
        view.addSessionItem(timeRow("top" + QString::number(i)), false);
    }
    QTRY_COMPARE(far->geometry(), view.visualItemRect(view.item(711)));
    QVERIFY(far->isVisible());

    // A removed row's widget goes; the others stay put.
    QPointer<CSessionTimeItem> gone = rows.at(701);
    QCOMPARE(view.removeItem(gone), 712);
    QTRY_VERIFY(!gone);
    QTRY_COMPARE(rows.at(702)->geometry(), view.visualItemRect(view.item(712)));
    QCOMPARE(view.count(), 2010);
}

void TestSessionView::placedRowsSpanTheView() {
    // An own short message sizes itself to its natural width; on its row it
    // still spans the view, so its bubble sits at the right edge.
    CSessionView view;
    view.resize(500, 300);
    auto* own = new CSessionTextItem(1);
    own->setId("own");
    own->setHtml("ok");
    own->setSendState(1);
    view.addSessionItem(timeRow("t"), true);
    view.addSessionItem(own, true);
    // Built before it is shown (as when a caller sets its head), the row
    // sizes itself while it is being placed: its text measures itself when
    // it first gets a size.
    QVERIFY(own->textView());
    QVERIFY(own->isBuilt());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(own->textView()->property("HasAdjustSize").toBool());
    const int row = view.row(view.item(2));
    QCOMPARE(view.sessionItemAt(row), own);
    auto spans = [&] {
        return own->geometry() == view.visualItemRect(view.item(row)) &&
               own->width() == view.viewport()->width();
    };
    const auto widths = [&] {
        return QString("%1 of %2").arg(own->width()).arg(view.viewport()->width());
    };
    QTRY_VERIFY2(spans(), qPrintable(widths()));
    const int height = own->height();

    // New text: the row sizes itself again, to the same height, and still
    // spans the view.
    own->setHtml("yes");
    own->updateItemHeight();
    QTRY_VERIFY2(spans(), qPrintable(widths()));
    QCOMPARE(own->height(), height);

    // The view resized: the row follows.
    view.resize(700, 300);
    QTRY_COMPARE(view.viewport()->width(), 700 - 2 * view.frameWidth());
    QTRY_VERIFY2(spans(), qPrintable(widths()));
    QCOMPARE(own->height(), height);
}

// A conversation of pictures far larger than their files (6,000² and
// 30,000² JPEGs, a 6,000 × 4,000 camera picture, a GIF of a 6,000² screen
// with 200 one-pixel frames) arriving below file rows: while their rows are
// built and shown and the pictures load and play, the window's thread never
// runs more than 100 ms without turning its event loop.
void TestSessionView::hugePicturesNeverStallTheView() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<QPair<QString, QByteArray>> files = {
        {"thumb.jpg", handMadeJpeg(QSize(6000, 6000), HandJpegCoding::Baseline)},
        {"own.jpg", handMadeJpeg(QSize(30000, 30000), HandJpegCoding::Baseline)},
        {"camera.jpg", handMadeJpeg(QSize(6000, 4000), HandJpegCoding::Baseline)},
        {"screen.gif", wideScreenGif()},
    };
    for (const auto& file : files) {
        QVERIFY(writePictureFile(dir.filePath(file.first), file.second));
    }
    CSessionView view;
    view.resize(600, 400);
    fill(&view, 40, "top");
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.forceToEnd();
    QTRY_VERIFY(view.sessionItemAt(view.count() - 1)->isBuilt());

    GuiThreadWatchdog watchdog;
    QList<CSessionImageItem*> rows;
    // Each arrives as a message does: added at the end, the view following.
    for (int round = 0; round < 2; ++round) {
        for (const auto& file : files) {
            auto* row = new CSessionImageItem(round);
            row->setId(file.first + QString::number(round));
            row->setImage(dir.filePath(file.first));
            view.addSessionItem(row, true);
            view.forceToEnd();
            rows.append(row);
            QTRY_VERIFY(row->isBuilt());
        }
    }
    QVERIFY(waitForPictureLoads(120000));
    const int ticks = watchdog.ticks();
    QTRY_VERIFY(watchdog.ticks() >= ticks + 30);
    for (CSessionImageItem* row : rows) {
        QVERIFY(!row->displaySize().isEmpty());
    }
    qInfo("window thread: %s", qPrintable(watchdog.report()));
    QVERIFY2(watchdog.neverHeldUp(), qPrintable(watchdog.report()));
}

QTEST_MAIN(TestSessionView)
#include "tst_sessionview.moc"
