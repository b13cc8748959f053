// The conversation list box over a conversation list held in memory: load
// order with the pinned block, the row order after events 7, 8 and 9, what a
// row shows (outside text escaped, faces kept), drafts on the row just left,
// the row menus by conversation type, deleting, splitting off, opening and
// the window shake.
#include <QTest>

#include <QContextMenuEvent>
#include <QDateTime>
#include <QPropertyAnimation>

#include "ui/FakeConversationServices.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/main/ConversationBox.h"

namespace {

// Reads the ids from the top row down, so comparing the result with a literal list checks both
// which rows exist and their order.
QStringList rowIds(CBaseListWidget* list) {
    QStringList ids;
    for (int i = 0; i < list->count(); ++i) {
        ids << list->rowAt(i)->id();
    }
    return ids;
}

QString subText(CBaseListItemEx* row) {
    return row->subLabel()->text();
}

// Looks only at animations parented somewhere below the widget, and only at running ones. A
// finished animation that still exists does not count, so the check has to come right after the
// event that starts the shake.
bool isShaking(QWidget* widget) {
    for (auto* animation : widget->findChildren<QPropertyAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running) {
            return true;
        }
    }
    return false;
}

// A right click at a point of the list's viewport.
void contextMenuAt(CBaseListWidget* list, const QPoint& at) {
    // The point is in viewport coordinates, the same system visualItemRect() uses, and the global
    // position is derived from it. sendEvent() delivers synchronously, so the list's handler has
    // returned before this function does and callers can check the result at once.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
}

// "id" or "id:top" entries, newest first.
void fill(FakeConversationServices& services, const QStringList& entries) {
    for (const QString& entry : entries) {
        // "p1:top" splits into {"p1", "top"} and is stored pinned. "g1" gives one part, so the
        // size test below has to come before f[1] is read.
        const QStringList f = entry.split(':');
        const int belong = f[0].startsWith('g') ? 1 : 0;
        // The time is the same for every entry, so an expected order can only come from the order
        // of storing and the pinned flag. An entry "u1" gets the summary "摘要u1" and no unread
        // messages.
        services.add(makeSession(f[0], belong, 0, true, f.size() > 1 && f[1] == "top",
                                 "摘要" + f[0], 1700000000000));
    }
}

}  // namespace

// The core, the bus and the window registry live for the whole run, while the services and the box
// are made anew for each test function and each data row. A test first puts its conversations into
// the services and then calls makeBox(), because the rows are expected to be there as soon as the
// box exists. Events reach the box through post() followed by dispatch().
class TestConversationBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadOrder_data();
    void loadOrder();
    void rowOrderOnEvents_data();
    void rowOrderOnEvents();
    void eventsOfOneRoundAsOneByOne_data();
    void eventsOfOneRoundAsOneByOne();
    void rowShowsConversation();
    void draftsOnRowLeft();
    void rowMenus_data();
    void rowMenus();
    void menuActions();
    void deleteSwitchesToLogo();
    void splitHidesRow();
    void opening();
    void shake();

private:
    CConversationBox* makeBox();

    // Members are destroyed in reverse order of declaration, so the box goes first and the core
    // last. Keep that order when adding members.
    std::unique_ptr<WindowTestCore> m_core;
    // Not owned: it points into m_core and is valid only as long as that is.
    CUIObserverManager* m_bus = nullptr;
    std::unique_ptr<CMsgShowWinManager> m_registry;
    std::unique_ptr<FakeConversationServices> m_services;
    std::unique_ptr<CConversationBox> m_box;
};

void TestConversationBox::initTestCase() {
    m_core = std::make_unique<WindowTestCore>();
    m_bus = m_core->bus.get();
    m_registry = std::make_unique<CMsgShowWinManager>();
}

// Qt Test calls this before every data row too, so calls, drafts and friends recorded in one row
// do not reach the next. No box is made here, since the test has yet to fill the services.
void TestConversationBox::init() {
    m_services = std::make_unique<FakeConversationServices>();
}

void TestConversationBox::cleanup() {
    // The box runs on the fake services, so it must be gone before they are. This function also
    // runs when a failed check has left the test early.
    m_box.reset();
    m_services.reset();
}

CConversationBox* TestConversationBox::makeBox() {
    m_box = std::make_unique<CConversationBox>();
    m_box->resize(700, 500);
    // The box has to be shown because isVisible() on a child is true only when all its ancestors
    // are visible, and the tests of the right pane rely on that.
    m_box->show();
    // m_box keeps ownership. The pointer is good until the next makeBox() or cleanup().
    return m_box.get();
}

void TestConversationBox::loadOrder_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("pinned");
    QTest::newRow("empty") << QStringList{} << QStringList{} << 0;
    // The pinned conversations move ahead of the others, and each block keeps the stored order:
    // from u1, p1, u2, p2 come p1, p2 and then u1, u2.
    QTest::newRow("two pinned, two others")
        << QStringList{"u1", "p1:top", "u2", "p2:top"} << QStringList{"p1", "p2", "u1", "u2"} << 2;
    QTest::newRow("none pinned") << QStringList{"u1", "g1", "u2"} << QStringList{"u1", "g1", "u2"}
                                 << 0;
}

void TestConversationBox::loadOrder() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, rows);
    QFETCH(int, pinned);
    fill(*m_services, stored);
    CConversationBox* box = makeBox();
    // No event is dispatched before this check, so the rows must come from building and showing
    // the box alone.
    QCOMPARE(rowIds(box->listWidget()), rows);
    QCOMPARE(box->listWidget()->topCount(), pinned);
    // The right pane is handed over and shows the logo page.
    QCOMPARE(m_services->pane, box->rightLayout());
    QWidget* logo = box->rightLayout()->childById("logo");
    QVERIFY(logo && logo->isVisible());
    QVERIFY(box->listWidget()->dragEnabled());
}

void TestConversationBox::rowOrderOnEvents_data() {
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("entry");  // id, or id:top
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("pinned");
    // The value must have the exact type of its column, which is int. Streaming the enumerator
    // itself would not match, hence also the int() casts in the rows further down.
    const int ok = NS_SUCCESS;
    // Loaded: p1, p2 pinned; u1, u2, u3.
    QTest::newRow("7 unpinned to front of its block")
        << 7 << ok << "u3" << QStringList{"p1", "p2", "u3", "u1", "u2"} << 2;
    QTest::newRow("7 pinned to row 0")
        << 7 << ok << "p2:top" << QStringList{"p2", "p1", "u1", "u2", "u3"} << 2;
    // p1 leaves the pinned block, which shrinks to one row, and lands at the front of the unpinned
    // rows: p2, then p1, u1, u2, u3.
    QTest::newRow("7 just unpinned")
        << 7 << ok << "p1" << QStringList{"p2", "p1", "u1", "u2", "u3"} << 1;
    // The reverse case: u2 goes to row 0 and the block grows from two rows to three.
    QTest::newRow("7 just pinned")
        << 7 << ok << "u2:top" << QStringList{"u2", "p1", "p2", "u1", "u3"} << 3;
    QTest::newRow("7 new conversation")
        << 7 << ok << "n1" << QStringList{"p1", "p2", "n1", "u1", "u2", "u3"} << 2;
    // The record differs from the loaded one in its unread count of 3 but not in being pinned, so
    // event 8 has no reason to move the row.
    QTest::newRow("8 unread only keeps place")
        << 8 << ok << "u2" << QStringList{"p1", "p2", "u1", "u2", "u3"} << 2;
    // Here events 7 and 8 differ for an unknown id: 7 puts the new row right after the pinned
    // block, 8 puts it last.
    QTest::newRow("8 new at the end")
        << 8 << ok << "n1" << QStringList{"p1", "p2", "u1", "u2", "u3", "n1"} << 2;
    QTest::newRow("8 new pinned at row 0")
        << 8 << ok << "n1:top" << QStringList{"n1", "p1", "p2", "u1", "u2", "u3"} << 3;
    // A change of the pinned flag moves the row even with event 8, as it could not stay at row 0
    // without breaking up the block.
    QTest::newRow("8 unpinned after the block")
        << 8 << ok << "p1" << QStringList{"p2", "p1", "u1", "u2", "u3"} << 1;
    QTest::newRow("9 removed") << 9 << ok << "u2" << QStringList{"p1", "p2", "u1", "u3"} << 2;
    // This row and the two below carry a status other than success. The list must stay as loaded,
    // even where the event would add or remove a row.
    QTest::newRow("7 failed") << 7 << int(NS_FAILURE) << "u3"
                              << QStringList{"p1", "p2", "u1", "u2", "u3"} << 2;
    QTest::newRow("8 started") << 8 << int(NS_STARTED) << "n1"
                               << QStringList{"p1", "p2", "u1", "u2", "u3"} << 2;
    QTest::newRow("9 failed") << 9 << int(NS_FAILURE) << "u2"
                              << QStringList{"p1", "p2", "u1", "u2", "u3"} << 2;
}

void TestConversationBox::rowOrderOnEvents() {
    QFETCH(int, event);
    QFETCH(int, status);
    QFETCH(QString, entry);
    QFETCH(QStringList, rows);
    QFETCH(int, pinned);
    fill(*m_services, {"p1:top", "u1", "p2:top", "u2", "u3"});
    CConversationBox* box = makeBox();
    // Checks the starting point first, so that a loading error is not taken for an error in
    // handling the event.
    QCOMPARE(rowIds(box->listWidget()), (QStringList{"p1", "p2", "u1", "u2", "u3"}));

    const QStringList f = entry.split(':');
    CSession record = makeSession(f[0], 0, 3, true, f.size() > 1);
    // A removal carries no record, so the box has only the id to find the row by.
    m_bus->post(NOTIFY_TYPE(event), NOTIFY_STATUS(status), record.id, UnicodeString(),
                event == NT_SESSION_REMOVED ? nullptr : &record);
    m_bus->dispatch();
    QCOMPARE(rowIds(box->listWidget()), rows);
    QCOMPARE(box->listWidget()->topCount(), pinned);
    // A pinned row never leaves the block and no other row enters it.
    for (int i = 0; i < box->listWidget()->count(); ++i) {
        // Checks the flag of each row against its position. With pinned = 2, rows 0 and 1 must be
        // reserved and all later ones not.
        QCOMPARE(box->listWidget()->rowAt(i)->isReserve(), i < pinned);
    }
}

// The events of one delivery round are applied once per conversation, when
// the round is over: the rows end as when each event came in a round of its
// own (order, pinned block, unread counts, summaries, times, removals).
void TestConversationBox::eventsOfOneRoundAsOneByOne_data() {
    // "event:id:unread", then ":top" for pinned, ":notime" for an entry
    // without a time; the others have a year of their own.
    QTest::addColumn<QStringList>("events");
    QTest::newRow("a burst in one conversation")
        << QStringList{"7:u3:1", "7:u3:2", "7:u3:3", "7:u3:4", "7:u3:5"};
    // The last put-first of each conversation decides its place. u3 came last, n1 before it and u1
    // before that, so the rows end as p1, p2, u3, n1, u1, u2.
    QTest::newRow("two conversations interleaved")
        << QStringList{"7:u1:1", "7:u3:1", "7:u1:2", "7:n1:1", "7:u3:2"};
    // n1 is created and removed within the round, so no row may remain for it, while u2 still
    // moves to the front.
    QTest::newRow("put first, then removed") << QStringList{"7:u2:1", "7:n1:1", "9:n1:0"};
    // The later event wins over the removal: u2 must be there again, first after the pinned block.
    QTest::newRow("removed, then put first again") << QStringList{"9:u2:0", "7:u2:1"};
    // u2 is pinned only in between. It ends unpinned at the front of its block, before u3, and the
    // block is back to two rows.
    QTest::newRow("pinned, then unpinned") << QStringList{"7:u2:1:top", "7:u3:1", "7:u2:2"};
    // The last event of u3 is an 8, which alone would not move it. The earlier 7 must still count:
    // u3 ends before u2 with an unread count of 0, giving p1, p2, u1, u3, u2.
    QTest::newRow("put first, then read") << QStringList{"7:u3:4", "8:u3:0", "7:u1:1"};
    QTest::newRow("new and updated, then put first") << QStringList{"8:n1:2", "7:u1:1", "7:n1:3"};
    QTest::newRow("read in its place") << QStringList{"8:u2:0", "7:u3:1", "8:p2:2:top"};
    // A record without a time leaves the label alone, so the label must show the 2010 time of the
    // first event. Applying just the last record would wrongly leave the time loaded at the start.
    QTest::newRow("without a time after one with") << QStringList{"7:u3:1", "7:u3:2:notime"};
    QTest::newRow("without a time after one with, pinned")
        << QStringList{"7:u2:1:top", "7:u1:1", "7:u2:2:top:notime"};
    QTest::newRow("with a time after one without") << QStringList{"7:u3:1:notime", "7:u3:2"};
    // Neither event has a time, so the label loaded with the row has to stay.
    QTest::newRow("only without a time") << QStringList{"7:u3:1:notime", "7:u3:2:notime"};
    QTest::newRow("new, then without a time") << QStringList{"7:n1:1", "7:n1:2:notime"};
    // Three events are merged here and only the first has a time, which must survive both an 8 and
    // a 7 without one.
    QTest::newRow("without a time around an update")
        << QStringList{"7:u3:1", "8:u3:0:notime", "7:u3:2:notime"};
}

void TestConversationBox::eventsOfOneRoundAsOneByOne() {
    QFETCH(QStringList, events);
    // Plays the events on a fresh fake and a fresh box, either with a dispatch after each event or
    // with one at the end, and returns everything the rows show as a list of strings that can be
    // compared.
    auto run = [&](bool oneRound) {
        m_services = std::make_unique<FakeConversationServices>();
        fill(*m_services, {"p1:top", "u1", "p2:top", "u2", "u3"});
        CConversationBox* box = makeBox();
        // The box runs on this fake, with its rows loaded.
        [&] {
            // The checks sit in a lambda of their own because a failing QCOMPARE returns without a
            // value, which the outer lambda, returning a QStringList, does not allow. A failure
            // therefore does not stop run(), and the caller has to ask currentTestFailed().
            QCOMPARE(conversationServices(), static_cast<IConversationServices*>(m_services.get()));
            QCOMPARE(rowIds(box->listWidget()), (QStringList{"p1", "p2", "u1", "u2", "u3"}));
        }();
        for (int i = 0; i < events.size(); ++i) {
            const QString& event = events[i];
            const QStringList f = event.split(':');
            // Drops event, id and unread count: "7:u2:2:top:notime" leaves {"top", "notime"}. With
            // fewer than four parts the list is empty.
            const QStringList flags = f.mid(3);
            // Event 0 gets a date in 2010, event 1 one in 2011 and so on, so a time taken from the
            // wrong event of a conversation can be told apart.
            const qint64 time =
                flags.contains("notime")
                    ? 0
                    : QDateTime(QDate(2010 + i, 3, 1), QTime(12, 0)).toMSecsSinceEpoch();
            CSession record = makeSession(f[1], 0, f[2].toInt(), true, flags.contains("top"),
                                          "摘要" + event, time);
            const NOTIFY_TYPE type = NOTIFY_TYPE(f[0].toInt());
            m_bus->post(type, NS_SUCCESS, record.id, UnicodeString(),
                        type == NT_SESSION_REMOVED ? nullptr : &record);
            if (!oneRound) {
                m_bus->dispatch();
            }
        }
        // In the one-round mode this delivers all the events together. In the other mode each has
        // already been delivered in the loop.
        m_bus->dispatch();
        QStringList shown;
        CBaseListWidget* list = box->listWidget();
        for (int i = 0; i < list->count(); ++i) {
            CBaseListItemEx* row = list->rowAt(i);
            // Summary and time go in through one arg() call with two values, so a percent sign in
            // the summary would not be taken for the next placeholder.
            shown << QString("%1 %2 %3 %4 %5")
                         .arg(row->id())
                         .arg(row->unreadCount())
                         .arg(row->isReserve())
                         .arg(subText(row), row->timeLabel()->text());
        }
        // The recorded service calls are compared as well, so merging events must not add, drop or
        // reorder any.
        shown << QString::number(list->topCount()) << m_services->calls;
        // The box must go while its fake still exists, as the next run replaces m_services before
        // it makes a new box.
        m_box.reset();
        return shown;
    };
    const QStringList oneByOne = run(false);
    // If the starting state was wrong, comparing two runs would say nothing.
    if (QTest::currentTestFailed()) {
        return;
    }
    // The expected value is the one-by-one run, not a fixed list. The exact order after a single
    // event is covered by rowOrderOnEvents().
    QCOMPARE(run(true), oneByOne);
}

void TestConversationBox::rowShowsConversation() {
    // The summary mixes a tag, an ampersand and a face code, so one row shows both that outside
    // text is escaped and that the face still becomes an image.
    CSession plain = makeSession("u1", 0, 4, true, true, "a <b>x</b> & [微笑]", 1700000000000);
    CSession muted = makeSession("g1", 1, 2, false, false, "", 0);
    m_services->add(plain);
    m_services->add(muted);
    CConversationBox* box = makeBox();
    CBaseListItemEx* row = box->listWidget()->findRow("u1");
    QCOMPARE(row->name(), QString("u1名"));
    QCOMPARE(row->property("belong").toString(), QString("user"));
    const QString html = subText(row);
    // Spaces turn into non-breaking ones and the tag into visible text. An unescaped summary would
    // be rendered as markup, since the label uses rich text.
    QVERIFY2(html.contains("a&nbsp;&lt;b&gt;x&lt;/b&gt;&nbsp;&amp;&nbsp;"), qPrintable(html));
    QVERIFY2(html.contains("<img") && html.contains("width=\"16\""), qPrintable(html));
    QCOMPARE(row->subLabel()->textFormat(), Qt::RichText);
    // isHidden() asks for the widget's own state, whether or not its parents are on screen.
    QVERIFY(!row->unreadBadge()->isHidden());
    QVERIFY(!row->topIcon()->isHidden());
    QVERIFY(row->noDisturbIcon()->isHidden());
    QVERIFY(!row->timeLabel()->text().isEmpty());

    CBaseListItemEx* quiet = box->listWidget()->findRow("g1");
    QCOMPARE(quiet->property("belong").toString(), QString("group"));
    QVERIFY(!quiet->noDisturbIcon()->isHidden());
    // With notifications off, two unread messages show as a red dot and not as the badge with a
    // number.
    QVERIFY(quiet->unreadBadge()->isHidden());
    QVERIFY(!quiet->redDot()->isHidden());
    QVERIFY(quiet->topIcon()->isHidden());
    // Time 0 keeps what the label had.
    quiet->setTime("12:00");
    box->fillRow(quiet, muted, false);
    QCOMPARE(quiet->timeLabel()->text(), QString("12:00"));
}

// The draft of the window is shown on the row just left; coming back shows
// the summary again, still escaped.
void TestConversationBox::draftsOnRowLeft() {
    m_services->add(makeSession("u1", 0, 0, true, false, "<i>最后</i>"));
    m_services->add(makeSession("u2", 0, 0, true, false, "再见"));
    // The draft is already markup with its own escaping and is expected on the label unchanged.
    // Escaping it again would show the font tag as text.
    const QString draft = "<font color=\"#ff0000\">[草稿]</font>未发送 &lt;x&gt;";
    m_services->drafts["u1"] = draft;
    CConversationBox* box = makeBox();
    CBaseListWidget* list = box->listWidget();
    list->setCurrentRow(list->findRow("u1"));
    // Leaving u1 is what makes its draft appear. While a row is current it shows its summary.
    list->setCurrentRow(list->findRow("u2"));
    QCOMPARE(subText(list->findRow("u1")), draft);
    QCOMPARE(subText(list->findRow("u2")), QString("再见"));
    list->setCurrentRow(list->findRow("u1"));
    QCOMPARE(subText(list->findRow("u1")), QString("&lt;i&gt;最后&lt;/i&gt;"));
    // Without a draft the row keeps its summary.
    QCOMPARE(subText(list->findRow("u2")), QString("再见"));
}

void TestConversationBox::rowMenus_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("belong");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("friend") << "f1" << 0 << QStringList{"个人资料", "删除聊天"};
    // Adding as a friend is offered only for a person who is neither in the friend list nor
    // refused by the talk check, as the rows above and below show.
    QTest::newRow("stranger") << "s1" << 0 << QStringList{"个人资料", "加为好友", "删除聊天"};
    QTest::newRow("stranger not allowed") << "x1" << 0 << QStringList{"个人资料", "删除聊天"};
    QTest::newRow("group") << "g1" << 1 << QStringList{"群组设置", "删除聊天"};
    QTest::newRow("system") << "sys" << 2 << QStringList{"删除聊天"};
    QTest::newRow("work assistant") << "app" << 3 << QStringList{"删除聊天"};
    // An empty id stores no conversation, so the click falls on an empty list. The delete entry is
    // still offered there.
    QTest::newRow("no row") << "" << 0 << QStringList{"删除聊天"};
}

void TestConversationBox::rowMenus() {
    QFETCH(QString, id);
    QFETCH(int, belong);
    QFETCH(QStringList, texts);
    m_services->friends << "f1";
    m_services->talkRefused << "x1";
    if (!id.isEmpty()) {
        m_services->add(makeSession(id, belong, 0));
    }
    CConversationBox* box = makeBox();
    // The list must be laid out before the click, otherwise the point (20, 20) might not lie on
    // the first row.
    QVERIFY(QTest::qWaitForWindowExposed(box));
    contextMenuAt(box->listWidget(), QPoint(20, 20));
    QCOMPARE(m_services->menuTexts, texts);
}

void TestConversationBox::menuActions() {
    m_services->add(makeSession("u1", 0, 0));
    m_services->add(makeSession("g1", 1, 0));
    CConversationBox* box = makeBox();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    auto menuOn = [&](int rowIndex, const QString& text) {
        // Tells the fake which menu entry to trigger, so no real menu has to be operated. It must
        // be set before the click.
        m_services->triggerText = text;
        const QRect rect = box->listWidget()->visualItemRect(box->listWidget()->item(rowIndex));
        contextMenuAt(box->listWidget(), rect.center());
    };
    menuOn(0, "个人资料");
    menuOn(0, "加为好友");
    menuOn(1, "群组设置");
    QCOMPARE(m_services->calls,
             (QStringList{"showUserData u1", "showAddFriend u1", "showGroupSettings g1"}));
    m_services->calls.clear();
    menuOn(1, "删除聊天");
    // The window is hidden first and the conversation removed after that; the comparison fixes
    // this order.
    QCOMPARE(m_services->calls, (QStringList{"hideWin g1", "removeSession g1"}));
    QCOMPARE(rowIds(box->listWidget()), QStringList{"u1"});
}

void TestConversationBox::deleteSwitchesToLogo() {
    fill(*m_services, {"u1", "u2"});
    CConversationBox* box = makeBox();
    auto* chat = new CWidget;
    chat->setProperty("id", "u1");
    box->rightLayout()->addWidget(chat);
    // Puts the chat page in front, so that the logo is hidden before the deletions and its return
    // can be seen.
    box->rightLayout()->showOnly(chat);
    QWidget* logo = box->rightLayout()->childById("logo");
    box->listWidget()->setCurrentRow(box->listWidget()->findRow("u1"));

    box->deleteRowById("u2");  // not the current row: the pane stays
    QVERIFY(chat->isVisible());
    QVERIFY(!logo->isVisible());
    // An id without a row changes nothing and makes no service call; the list of calls at the end
    // has no entry for it.
    box->deleteRowById("nobody");
    QCOMPARE(rowIds(box->listWidget()), QStringList{"u1"});

    // Deleting the current row brings the logo page back, so the pane does not go on showing a
    // conversation that is no longer listed.
    box->deleteRowById("u1");
    QVERIFY(logo->isVisible());
    QVERIFY(!chat->isVisible());
    QVERIFY(rowIds(box->listWidget()).isEmpty());
    QCOMPARE(m_services->calls,
             (QStringList{"hideWin u2", "removeSession u2", "hideWin u1", "removeSession u1"}));
}

void TestConversationBox::splitHidesRow() {
    fill(*m_services, {"u1", "u2"});
    CConversationBox* box = makeBox();
    CBaseListWidget* list = box->listWidget();
    list->setCurrentRow(list->findRow("u1"));
    emit m_registry->splitStateChange("u1", true);
    // The row is hidden, not removed: it can still be found by id and has an index.
    QVERIFY(list->isRowHidden(list->indexOfRow(list->findRow("u1"))));
    QCOMPARE(list->currentRow(), -1);
    emit m_registry->splitStateChange("u1", false);
    QVERIFY(!list->isRowHidden(list->indexOfRow(list->findRow("u1"))));
    // When the conversation returns from its own window, its row is shown again but not selected.
    QCOMPARE(list->currentRow(), -1);
}

void TestConversationBox::opening() {
    fill(*m_services, {"u1", "g1"});
    CConversationBox* box = makeBox();
    box->onItemClicked(box->listWidget()->findRow("g1"));
    // Dropping a row opens its conversation in a split window, with the belong value taken from
    // the row. The id "nobody" has no row and causes no call.
    emit box->listWidget()->dropItem("u1");
    emit box->listWidget()->dropItem("nobody");
    // u7 is not in the list, so a search result opens by the id and type passed in, without
    // needing a row.
    box->onSearchItemClicked("u7", "user");
    QCOMPARE(m_services->calls,
             (QStringList{"openSessionByBelong g1 group", "openSession u1 0 split",
                          "openSessionByBelong u7 user"}));
    m_services->calls.clear();
    box->onAddGroupBtnClicked(false);
    QCOMPARE(m_services->calls, QStringList{"startCreateGroup"});
    QVERIFY(box->searchKey().isEmpty());

    // A created group opens after the event has been handled.
    m_services->calls.clear();
    m_bus->post(NT_GROUP_CREATED, NS_SUCCESS, L"g9", UnicodeString());
    m_bus->dispatch();
    // dispatch() has returned and nothing is open yet. QTRY_COMPARE then runs the event loop,
    // where the deferred opening takes place. A plain QCOMPARE would fail here.
    QVERIFY(m_services->calls.isEmpty());
    QTRY_COMPARE(m_services->calls, QStringList{"openSession g9 1 embedded"});
}

void TestConversationBox::shake() {
    fill(*m_services, {"u1", "u2"});
    CConversationBox* box = makeBox();
    auto post = [&](const QString& from, int msgType, NOTIFY_TYPE event) {
        CMessage message;
        message.id = L"m1";
        message.sourceId = toUnicode(from);
        message.targetId = L"me";
        message.des = true;
        message.belong = 0;
        // The two branches make pointers to different classes, so one needs the cast to the base
        // for the conditional to have a common type.
        message.attach =
            msgType == MsgTypeShake ? static_cast<CMsgAttachBase*>(new CMsgShake) : new CMsgText;
        // Both id arguments are empty, so the box can learn the conversation only from the message
        // itself, here from its sender.
        m_bus->post(event, NS_SUCCESS, UnicodeString(), UnicodeString(), &message);
        m_bus->dispatch();
    };
    // An ordinary text message is the counter-check: no window comes forward and no animation
    // runs.
    post("u1", MsgTypeText, NT_NEW_MESSAGE);
    QVERIFY(m_services->calls.isEmpty());
    QVERIFY(!isShaking(box->listWidget()->findRow("u1")));

    post("u1", MsgTypeShake, NT_NEW_MESSAGE);
    QCOMPARE(m_services->calls, QStringList{"showAndActiveMainWin"});
    QVERIFY(isShaking(box->listWidget()->findRow("u1")));

    // A split window is shaken instead of the row.
    QWidget split;
    split.resize(200, 100);
    m_services->windows["u2"] = &split;
    // The window alone is not enough to describe the case; the fake must also list the id as
    // split.
    m_services->splitIds << "u2";
    m_services->calls.clear();
    // Uses the other event type, so both are covered. u2 is chosen because the row of u1 may still
    // be shaking.
    post("u2", MsgTypeShake, NT_MESSAGE_STATE);
    QVERIFY(m_services->calls.isEmpty());
    QVERIFY(isShaking(&split));
    QVERIFY(!isShaking(box->listWidget()->findRow("u2")));
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestConversationBox)
#include "tst_conversationbox.moc"
