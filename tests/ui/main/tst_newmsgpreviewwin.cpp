// The new-message popup over a conversation list held in memory: its rows,
// title and size, no row for a no-disturb conversation on either path, the
// place above the tray icon (kept on the screen), raising a row on new
// messages, closing by the timer, a row click and "忽略全部".
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <QCursor>

#include "ui/FakeConversationServices.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/main/NewMsgPreviewWin.h"

namespace {
QStringList rowIds(CBaseListWidget* list) {
    QStringList ids;
    for (int i = 0; i < list->count(); ++i) {
        ids << list->rowAt(i)->id();
    }
    return ids;
}
}  // namespace

class TestNewMsgPreviewWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsTitleAndSize();
    void noDisturbNeverGetsARow();
    void rowShowsEscapedSummary();
    void placeAboveTray_data();
    void placeAboveTray();
    void newMessageRaisesRow();
    void oneRefreshPerConversationAndRound();
    void lastReadCloses();
    void closeTimer();
    void clickOpens();
    void ignoreAll();

private:
    std::unique_ptr<WindowTestCore> m_core;
    CUIObserverManager* m_bus = nullptr;
    std::unique_ptr<FakeConversationServices> m_services;
};

void TestNewMsgPreviewWin::initTestCase() {
    m_core = std::make_unique<WindowTestCore>();
    m_bus = m_core->bus.get();
}

void TestNewMsgPreviewWin::init() {
    m_services = std::make_unique<FakeConversationServices>();
    m_services->trayRect = QRect(600, 570, 24, 24);
    QCursor::setPos(5, 5);
}

void TestNewMsgPreviewWin::cleanup() {
    m_services.reset();
}

// Three conversations with unread messages, one no-disturb: two rows, the
// title counts only theirs, 60 x 2 + 72 px high.
void TestNewMsgPreviewWin::rowsTitleAndSize() {
    m_services->add(makeSession("u1", 0, 2));
    m_services->add(makeSession("u2", 0, 0));
    m_services->add(makeSession("g1", 1, 7, false));
    m_services->add(makeSession("g2", 1, 3));
    CNewMsgPreviewWin box;
    QCOMPARE(box.windowFlags() & (Qt::ToolTip | Qt::FramelessWindowHint),
             Qt::ToolTip | Qt::FramelessWindowHint);
    QVERIFY(!box.refresh());
    QCOMPARE(rowIds(box.listWidget()), (QStringList{"u1", "g2"}));
    QCOMPARE(box.titleLabel()->text(), QString("新消息（5）"));
    QCOMPARE(box.size(), QSize(230, 192));
    QCOMPARE(box.ignoreButton()->text(), QString("忽略全部"));
    QCOMPARE(box.ignoreButton()->size(), QSize(55, 20));
    QCOMPARE(box.listWidget()->rowAt(1)->property("belong").toString(), QString("group"));
    QCOMPARE(box.listWidget()->rowAt(0)->itemType(), 11);
}

void TestNewMsgPreviewWin::noDisturbNeverGetsARow() {
    m_services->add(makeSession("u1", 0, 2));
    m_services->add(makeSession("g1", 1, 4, false));
    CNewMsgPreviewWin box;
    box.refresh();
    CSession muted = makeSession("g1", 1, 5, false);
    QVERIFY(!box.refresh(&muted));
    m_bus->post(NT_SESSION_TO_TOP, NS_SUCCESS, muted.id, UnicodeString(), &muted);
    m_bus->dispatch();
    QCOMPARE(rowIds(box.listWidget()), QStringList{"u1"});
    // A conversation turned no-disturb loses its row.
    CSession nowMuted = makeSession("u1", 0, 2, false);
    m_services->find("u1")->disturb = false;
    m_services->add(makeSession("u3", 0, 1));
    box.refresh(&nowMuted);
    QVERIFY(rowIds(box.listWidget()).isEmpty());
}

void TestNewMsgPreviewWin::rowShowsEscapedSummary() {
    m_services->add(
        makeSession("u1", 0, 2, true, false, "<a href='x'>点</a>[微笑]", 1700000000000));
    CNewMsgPreviewWin box;
    box.refresh();
    CBaseListItemEx* row = box.listWidget()->findRow("u1");
    const QString html = row->subLabel()->text();
    QVERIFY2(html.startsWith("&lt;a&nbsp;href="), qPrintable(html));
    QVERIFY2(html.contains("<img"), qPrintable(html));
    QCOMPARE(row->subLabel()->textFormat(), Qt::RichText);
    QCOMPARE(row->name(), QString("u1名"));
}

void TestNewMsgPreviewWin::placeAboveTray_data() {
    QTest::addColumn<QRect>("tray");
    QTest::addColumn<QPoint>("place");
    const QRect screen(0, 0, 800, 600);
    // Box 230 x 192 on an 800 x 600 screen.
    QTest::newRow("bottom tray, centred above")
        << QRect(600, 576, 24, 24) << QPoint(600 + 12 - 115, 576 - 192);
    QTest::newRow("right corner kept on screen")
        << QRect(780, 576, 20, 24) << QPoint(800 - 230, 576 - 192);
    QTest::newRow("left corner kept on screen") << QRect(0, 576, 20, 24) << QPoint(0, 576 - 192);
    QTest::newRow("top tray opens below") << QRect(600, 0, 24, 24) << QPoint(497, 24);
}

void TestNewMsgPreviewWin::placeAboveTray() {
    QFETCH(QRect, tray);
    QFETCH(QPoint, place);
    QCOMPARE(CNewMsgPreviewWin::placeFor(tray, QSize(230, 192), QRect(0, 0, 800, 600)), place);
}

// A message arriving while the box is open moves its row to the top with
// the new count, updates the title and places the grown box again.
void TestNewMsgPreviewWin::newMessageRaisesRow() {
    m_services->add(makeSession("u1", 0, 1));
    m_services->add(makeSession("u2", 0, 2));
    CNewMsgPreviewWin box;
    box.refresh();
    box.showWindow();
    QCOMPARE(rowIds(box.listWidget()), (QStringList{"u1", "u2"}));
    const int bottom = box.geometry().bottom();
    m_services->find("u2")->unread = 3;
    m_services->toFront("u2");
    m_bus->post(NT_SESSION_TO_TOP, NS_SUCCESS, L"u2", UnicodeString(), m_services->find("u2"));
    m_bus->dispatch();
    QCOMPARE(rowIds(box.listWidget()), (QStringList{"u2", "u1"}));
    QCOMPARE(box.titleLabel()->text(), QString("新消息（4）"));

    m_services->add(makeSession("g1", 1, 1));
    m_bus->post(NT_SESSION_TO_TOP, NS_SUCCESS, L"g1", UnicodeString(), m_services->find("g1"));
    m_bus->dispatch();
    QCOMPARE(rowIds(box.listWidget()), (QStringList{"g1", "u2", "u1"}));
    QCOMPARE(box.height(), 60 * 3 + 72);
    QCOMPARE(box.geometry().bottom(), bottom);
    QCOMPARE(box.geometry().bottom() + 1, m_services->trayRect.top());
}

// A burst of events in one delivery round refreshes each conversation's row
// once, in the order of their last events, with the last counts.
void TestNewMsgPreviewWin::oneRefreshPerConversationAndRound() {
    m_services->add(makeSession("u1", 0, 1));
    m_services->add(makeSession("u2", 0, 1));
    CNewMsgPreviewWin box;
    box.refresh();
    box.showWindow();
    const int looksBefore = m_services->totalUnreadCalls;
    for (int unread = 2; unread <= 40; ++unread) {
        const QString id = unread == 39 ? "u2" : "u1";
        m_services->find(id)->unread = unread;
        m_services->find(id)->desc = toUnicode(QString("第%1条").arg(unread));
        m_services->toFront(id);
        m_bus->post(NT_SESSION_TO_TOP, NS_SUCCESS, toUnicode(id), UnicodeString(),
                    m_services->find(id));
    }
    m_bus->dispatch();
    QCOMPARE(rowIds(box.listWidget()), (QStringList{"u1", "u2"}));
    QCOMPARE(box.listWidget()->findRow("u1")->subLabel()->text(), QString("第40条"));
    QCOMPARE(box.listWidget()->findRow("u2")->subLabel()->text(), QString("第39条"));
    QCOMPARE(box.titleLabel()->text(), QString("新消息（79）"));
    QCOMPARE(m_services->totalUnreadCalls - looksBefore, 2);
}

// The last unread conversation read in its window (event 8, total 0) closes
// the box; a read one keeps its row while others still hold messages.
void TestNewMsgPreviewWin::lastReadCloses() {
    m_services->add(makeSession("u1", 0, 1));
    m_services->add(makeSession("u2", 0, 2));
    CNewMsgPreviewWin box;
    box.refresh();
    box.showWindow();
    m_services->setSessionUnread("u1", 0);
    m_bus->dispatch();
    QVERIFY(box.isVisible());
    QCOMPARE(rowIds(box.listWidget()), (QStringList{"u1", "u2"}));
    m_services->setSessionUnread("u2", 0);
    m_bus->dispatch();
    QVERIFY(!box.isVisible());
    // Nothing unread: showing the box shows nothing.
    box.refresh();
    box.showWindow();
    QVERIFY(!box.isVisible());
}

void TestNewMsgPreviewWin::closeTimer() {
    m_services->add(makeSession("u1", 0, 1));
    CNewMsgPreviewWin box;
    box.refresh();
    box.showWindow();
    QCOMPARE(box.closeTimer()->interval(), 300);
    QSignalSpy ticks(box.closeTimer(), &QTimer::timeout);
    // On the tray icon: stays.
    m_services->cursorOnTray = true;
    QTRY_VERIFY(ticks.count() >= 2);
    QVERIFY(box.isVisible());
    // Inside the box: stays.
    m_services->cursorOnTray = false;
    QCursor::setPos(box.geometry().center());
    ticks.clear();
    QTRY_VERIFY(ticks.count() >= 2);
    QVERIFY(box.isVisible());
    // Off both: closes within a tick.
    QCursor::setPos(5, 5);
    QTRY_VERIFY_WITH_TIMEOUT(!box.isVisible(), 30000);
}

void TestNewMsgPreviewWin::clickOpens() {
    m_services->add(makeSession("u1", 0, 1));
    CNewMsgPreviewWin box;
    box.refresh();
    box.showWindow();
    box.onClickItem(QString("gone"));
    QVERIFY(box.isVisible());
    QVERIFY(m_services->calls.isEmpty());
    emit box.listWidget()->ItemClicked(QString("u1"));
    QCOMPARE(m_services->calls, QStringList{"showConversation u1 embedded"});
    QVERIFY(!box.isVisible());

    // Split on: a window opened now is centred on the main window.
    QWidget mainWin;
    mainWin.setGeometry(100, 100, 400, 300);
    QWidget chat;
    chat.resize(100, 80);
    m_services->mainWin = &mainWin;
    m_services->split = true;
    m_services->calls.clear();
    box.showWindow();
    m_services->onShowConversation = [&](const QString& id) { m_services->windows[id] = &chat; };
    box.onClickItem(QString("u1"));
    QCOMPARE(m_services->calls, QStringList{"showConversation u1 split"});
    QVERIFY((chat.geometry().center() - mainWin.geometry().center()).manhattanLength() <= 2);
}

// "忽略全部" clears every unread count, no-disturb ones included.
void TestNewMsgPreviewWin::ignoreAll() {
    m_services->add(makeSession("u1", 0, 1));
    m_services->add(makeSession("u2", 0, 0));
    m_services->add(makeSession("g1", 1, 4, false));
    CNewMsgPreviewWin box;
    box.refresh();
    box.showWindow();
    QTest::mouseClick(box.ignoreButton(), Qt::LeftButton);
    QCOMPARE(m_services->calls, (QStringList{"setSessionUnread u1 0", "setSessionUnread g1 0"}));
    QVERIFY(!box.isVisible());
    QCOMPARE(m_services->totalUnread(), 0);
}

QTEST_MAIN(TestNewMsgPreviewWin)
#include "tst_newmsgpreviewwin.moc"
