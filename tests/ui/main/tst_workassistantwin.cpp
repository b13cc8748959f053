// The work assistant over a conversation list held in memory and posted UI
// events: one load of the notices (oldest at the top, a separator above it,
// view at the top), the tip on every later see-more, a click storing the
// notice read (also on a card far from the screen), new notices with the
// unread count and the taskbar flashing, and the title following the
// conversation.
#include <QScrollBar>
#include <QTest>

#include "ui/FakeConversationServices.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/Label.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/Core/WindowAlert.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionOperTip.h"
#include "UI/chat/SessionRichLinkItem.h"
#include "UI/chat/SessionSeeMoreItem.h"
#include "UI/chat/SessionTimeItem.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/ShowMessage.h"
#include "UI/main/WorkAssistantWin.h"

namespace {

// Despite its name a point in time: the tests add offsets to it, so kDay + 3000 is a newer notice
// than kDay + 2000.
const qint64 kDay = 1700000000000;

// Stands in for the taskbar flashing and counts the calls. The widget passed is ignored, so the
// counts cover all windows of a test; init() sets them back to zero.
class CountingAlert : public IWindowAlert {
public:
    void start(QWidget*, int, int) override { ++starts; }
    void stop(QWidget*) override { ++stops; }
    int starts = 0;
    int stops = 0;
};

// The status defaults to unopened, so a card made from such a notice starts with its new mark
// shown.
CMessage* notice(const QString& id, qint64 time, int status = MessageUnopened) {
    return makeNotice(id, "通知 " + id, QString(), time, status);
}

// Message ids of the view's rows below the see-more row; "-" for a time
// separator.
QStringList viewRows(CSessionView* view) {
    QStringList rows;
    // Starting at firstItemRow() leaves the see-more row out, so the result is empty before a page
    // has been taken in.
    for (int i = view->firstItemRow(); i < view->count(); ++i) {
        CSessionItem* item = view->sessionItemAt(i);
        rows << (item->kind() == 0 ? QStringLiteral("-") : item->id());
    }
    return rows;
}

// The share of pixels that differ clearly between two pictures of one size.
double differingShare(const QImage& a, const QImage& b) {
    // Pictures of different size, or null ones, count as wholly different, so a caller's upper
    // limit fails instead of passing on nothing. This also keeps the loops within both pictures
    // and the divisor at the end above zero.
    if (a.size() != b.size() || a.isNull()) {
        return 1.0;
    }
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const int delta = qAbs(qRed(p[column]) - qRed(q[column])) +
                              qAbs(qGreen(p[column]) - qGreen(q[column])) +
                              qAbs(qBlue(p[column]) - qBlue(q[column]));
            // The three channel differences add up to between 0 and 765. A pixel 40 off in each
            // channel gives 120 and still counts as equal; 41 off in each gives 123 and counts as
            // different.
            differing += delta > 120 ? 1 : 0;
        }
    }
    return double(differing) / (x.width() * x.height());
}

}  // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around every test function and every
// data row of clickStoresRead(). The core and its bus last for the whole run, while the services
// are new each time, so their recorded calls start empty. Each window under test is a local of its
// test function and is gone before cleanup() takes the services away.
class TestWorkAssistantWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layoutAndTitle();
    void oneLoadThenTip();
    void emptyLoad();
    void failedLoadHidesSeeMore();
    void clickStoresRead_data();
    void clickStoresRead();
    void newNoticeWhileInactive();
    void newNoticeWhileActive();
    void titleFollowsConversation();
    void drawnRowsLookBuilt();
    void pointerBuildsCard();
    void readMarkOfAFarCard();

private:
    void postPage(const QString& conversationId, const QList<CMessage*>& notices);

    std::unique_ptr<WindowTestCore> m_core;
    CUIObserverManager* m_bus = nullptr;
    std::unique_ptr<FakeConversationServices> m_services;
    CountingAlert m_alert;
};

void TestWorkAssistantWin::initTestCase() {
    m_core = std::make_unique<WindowTestCore>();
    m_bus = m_core->bus.get();
    setWindowAlert(&m_alert);
}

void TestWorkAssistantWin::init() {
    m_services = std::make_unique<FakeConversationServices>();
    CSession assistant = makeSession("a1", ConversationAppRemind, 0);
    assistant.name = L"工作通知";
    m_services->add(assistant);
    m_alert.starts = m_alert.stops = 0;
}

void TestWorkAssistantWin::cleanup() {
    m_services.reset();
}

void TestWorkAssistantWin::postPage(const QString& conversationId,
                                    const QList<CMessage*>& notices) {
    // The list is a local and the bus gets only its address, so dispatch() has to deliver the
    // notification before this function returns.
    CDataList list;
    for (CMessage* message : notices) {
        list.elements.push_back(message);
    }
    m_bus->post(NT_EARLIER_MESSAGES, NS_SUCCESS, toUnicode(conversationId), UnicodeString(), &list);
    m_bus->dispatch();
}

void TestWorkAssistantWin::layoutAndTitle() {
    // No conversation with this id was added to the services, so the window falls back to its
    // default title but keeps the id it was given.
    CWorkAssistantWin unknown("nobody");
    QCOMPARE(unknown.title(), QString("通知公告"));
    QCOMPARE(unknown.id(), QString("nobody"));

    CWorkAssistantWin win("a1");
    QCOMPARE(win.title(), QString("工作通知"));
    QCOMPARE(win.titleLabel()->font().pixelSize(), 14);
    QWidget* bar = win.findChild<QWidget*>("topBar");
    QVERIFY(bar);
    QCOMPARE(bar->height(), 47);
    QVERIFY(win.findChild<QWidget*>("contenLayout"));
    QVERIFY(win.sessionView());
    QVERIFY(win.draftText().isEmpty());
}

// Three stored notices, newest first from the store: oldest at the top with a
// separator above it, newest at the bottom, see-more hidden; later requests
// load nothing and show the tip.
void TestWorkAssistantWin::oneLoadThenTip() {
    CWorkAssistantWin win("a1");
    win.resize(500, 600);
    win.show();
    QCOMPARE(m_services->calls, QStringList{"loadEarlierMessages a1 [] 3"});
    // The see-more state is 2 while the load is under way and 1 once it has ended, whether with
    // notices, with none or with a failure.
    QCOMPARE(win.messageFactory()->seeMoreState(), 2);
    emit win.sessionView()->seeMore();  // still loading: nothing
    QCOMPARE(m_services->calls.size(), 1);

    // A page for another conversation is ignored and does not end the load either: the page for a1
    // that follows is still taken in.
    postPage("other", {notice("x1", kDay)});
    QCOMPARE(viewRows(win.sessionView()), QStringList{});
    postPage("a1", {notice("n3", kDay + 3000), notice("n2", kDay + 2000), notice("n1", kDay)});
    QCOMPARE(viewRows(win.sessionView()), (QStringList{"-", "n1", "n2", "n3"}));
    QCOMPARE(win.messageFactory()->seeMoreState(), 1);
    QVERIFY(!win.isFirstLoad());
    QCOMPARE(win.sessionView()->currentRow(), 0);

    emit win.sessionView()->seeMore();
    QCOMPARE(m_services->calls.size(), 1);
    QVERIFY(win.sessionView()->topTip());
    QCOMPARE(win.sessionView()->topTip()->label()->text(), QString("没有更早的消息记录!"));
}

void TestWorkAssistantWin::emptyLoad() {
    CWorkAssistantWin win("a1");
    win.show();
    postPage("a1", {});
    QVERIFY(!win.hasMore());
    QCOMPARE(win.messageFactory()->seeMoreState(), 1);
    QVERIFY(viewRows(win.sessionView()).isEmpty());
    emit win.sessionView()->seeMore();
    QCOMPARE(m_services->calls.size(), 1);
    QVERIFY(win.sessionView()->topTip());
}

void TestWorkAssistantWin::failedLoadHidesSeeMore() {
    CWorkAssistantWin win("a1");
    win.show();
    QCOMPARE(win.messageFactory()->seeMoreState(), 2);
    // A failure is posted without a list, so the window has to go by the status and must not count
    // on data being there.
    m_bus->post(NT_EARLIER_MESSAGES, NS_FAILURE, L"a1", UnicodeString());
    m_bus->dispatch();
    QCOMPARE(win.messageFactory()->seeMoreState(), 1);
}

void TestWorkAssistantWin::clickStoresRead_data() {
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored") << true;
    QTest::newRow("store failed") << false;
}

void TestWorkAssistantWin::clickStoresRead() {
    QFETCH(bool, stored);
    // Decides whether the fake reports the status as stored. The call is recorded either way, but
    // the mark may go only when storing succeeded; otherwise the card would look read while the
    // stored notice is still unopened.
    m_services->statusStored = stored;
    CWorkAssistantWin win("a1");
    win.show();
    postPage("a1", {notice("n1", kDay)});
    auto* card = dynamic_cast<CSessionRichLinkItem*>(win.sessionView()->itemById("n1"));
    QVERIFY(card);
    // The mark must be there beforehand, or its absence after the click would prove nothing.
    // isHidden() asks for the mark's own state, not for whether the card is scrolled into view.
    QVERIFY(!card->newMark()->isHidden());
    emit win.sessionView()->itemClicked("n1");
    QCOMPARE(m_services->calls.last(), QString("setMessageStatus a1 n1 3"));
    QCOMPARE(card->newMark()->isHidden(), stored);
}

// Not active: the count goes up and the taskbar flashes; activating the
// window clears the count and stops the flashing.
void TestWorkAssistantWin::newNoticeWhileInactive() {
    CWorkAssistantWin win("a1");
    win.show();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // Activation comes through the window system, so the test waits for it; a notice that arrived
    // while the window was still active would not be counted as unread.
    QTRY_VERIFY(!win.isActiveWindow());
    postPage("a1", {notice("n1", kDay)});
    // The load made for the window is dropped from the record, so the empty list checked below
    // speaks for the new notices alone.
    m_services->calls.clear();

    std::unique_ptr<CMessage> fresh(notice("n2", kDay + 600000));
    m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, UnicodeString(), UnicodeString(), fresh.get());
    std::unique_ptr<CMessage> foreign(notice("z9", kDay + 700000));
    // Another sender puts this notice in a different conversation. One dispatch() delivers both,
    // and the unread count of 1, not 2, shows that only n2 was taken.
    foreign->sourceId = L"a2";
    m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, UnicodeString(), UnicodeString(), foreign.get());
    m_bus->dispatch();
    QCOMPARE(win.conversation().unread, 1);
    QCOMPARE(m_alert.starts, 1);
    QVERIFY(m_services->calls.isEmpty());
    // A new notice goes in at the top: n2 is the first row with a separator right below it, and
    // the loaded n1 comes further down.
    QCOMPARE(viewRows(win.sessionView()).mid(0, 2), (QStringList{"n2", "-"}));
    QVERIFY(viewRows(win.sessionView()).contains("n1"));
    QVERIFY(!win.sessionView()->itemById("z9"));

    QApplication::setActiveWindow(&win);
    QTRY_COMPARE(win.conversation().unread, 0);
    QCOMPARE(m_services->calls, QStringList{"setSessionUnread a1 0"});
    QVERIFY(m_alert.stops >= 1);
}

void TestWorkAssistantWin::newNoticeWhileActive() {
    CWorkAssistantWin win("a1");
    win.show();
    QApplication::setActiveWindow(&win);
    QTRY_VERIFY(win.isActiveWindow());
    postPage("a1", {notice("n1", kDay)});
    m_services->calls.clear();
    std::unique_ptr<CMessage> fresh(notice("n2", kDay + 1000));
    m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, UnicodeString(), UnicodeString(), fresh.get());
    m_bus->dispatch();
    QCOMPARE(win.conversation().unread, 0);
    QCOMPARE(m_alert.starts, 0);
    // The count stays at 0 and nothing flashes, yet the store is told once that the conversation
    // has no unread notices.
    QCOMPARE(m_services->calls, QStringList{"setSessionUnread a1 0"});
    QCOMPARE(viewRows(win.sessionView()).mid(0, 2), (QStringList{"n2", "-"}));
}

void TestWorkAssistantWin::titleFollowsConversation() {
    CWorkAssistantWin win("a1");
    // The window exists but is not shown yet, so the two unread notices that come with this update
    // stay counted until show().
    CSession renamed = makeSession("a1", ConversationAppRemind, 2);
    renamed.name = L"新名字";
    CSession other = makeSession("a2", ConversationAppRemind, 0);
    m_bus->post(NT_SESSION_UPDATED, NS_SUCCESS, L"a2", UnicodeString(), &other);
    m_bus->dispatch();
    QCOMPARE(win.title(), QString("工作通知"));
    m_bus->post(NT_SESSION_UPDATED, NS_SUCCESS, L"a1", UnicodeString(), &renamed);
    m_bus->dispatch();
    QCOMPARE(win.title(), QString("新名字"));
    QCOMPARE(win.conversation().unread, 2);
    // Shown with unread notices: they are read now.
    win.show();
    QCOMPARE(win.conversation().unread, 0);
    QVERIFY(m_services->calls.contains("setSessionUnread a1 0"));
}

// Notices and separators are drawn from their values until something needs
// their widgets; what a user sees is the same either way.
void TestWorkAssistantWin::drawnRowsLookBuilt() {
    CWorkAssistantWin win("a1");
    win.resize(620, 600);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CMessage* unread = makeNotice("n1", "报销单已审批通过 https://example.com/a",
                                  QString("请在周五前处理，<b>逾期</b>将自动关闭。").repeated(4),
                                  kDay, MessageUnopened);
    postPage("a1", {unread});
    auto* card = dynamic_cast<CSessionRichLinkItem*>(win.sessionView()->itemById("n1"));
    QVERIFY(card);
    auto* separator = win.sessionView()->sessionItemAt(win.sessionView()->firstItemRow());
    QVERIFY(separator && separator->kind() == CSessionItem::TimeKind);
    QTRY_VERIFY(card->isVisible() && separator->isVisible());
    QVERIFY(!card->isBuilt());
    // These pictures have to be taken before anything asks for a widget: newMark() and label()
    // below build the rows, and from then on the drawn look is gone.
    const QImage drawnCard = card->grab().toImage();
    const QImage drawnSeparator = separator->grab().toImage();
    QCOMPARE(card->newMark()->geometry(), QRect(425, 0, 30, 30));
    QVERIFY(card->isBuilt());
    QVERIFY(qobject_cast<CSessionTimeItem*>(separator)->label());
    QApplication::processEvents();
    const QImage builtCard = card->grab().toImage();
    const QImage builtSeparator = separator->grab().toImage();
    if (qEnvironmentVariableIsSet("QIRO_SAVE_PICTURES")) {
        drawnCard.save("drawn_card.png");
        builtCard.save("built_card.png");
        drawnSeparator.save("drawn_separator.png");
        builtSeparator.save("built_separator.png");
    }
    const double cardShare = differingShare(drawnCard, builtCard);
    const double separatorShare = differingShare(drawnSeparator, builtSeparator);
    // Less than one pixel in a hundred may differ: of 10000 pixels, 99 pass and 100 fail. On
    // failure the share itself is printed.
    QVERIFY2(cardShare < 0.01, qPrintable(QString::number(cardShare)));
    QVERIFY2(separatorShare < 0.01, qPrintable(QString::number(separatorShare)));
}

// The pointer over a drawn card gives it its widgets, so the click on its
// title stores the notice read and opens nothing but web addresses.
void TestWorkAssistantWin::pointerBuildsCard() {
    CWorkAssistantWin win("a1");
    win.resize(620, 600);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    postPage("a1", {notice("n1", kDay)});
    auto* card = dynamic_cast<CSessionRichLinkItem*>(win.sessionView()->itemById("n1"));
    QVERIFY(card);
    QTRY_VERIFY(card->isVisible());
    QVERIFY(!card->isBuilt());
    // The event is sent straight to the card, so the result does not depend on where the real
    // pointer is. The card must still be unbuilt at this point for the check that follows to mean
    // anything.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(card, &enter);
    QVERIFY(card->isBuilt());
    QTRY_VERIFY(card->titleLabel()->isVisible());
    QCOMPARE(card->titleLabel()->text(), QString("通知 n1"));
    QTest::mouseClick(card->titleLabel(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QCOMPARE(m_services->calls.last(), QString("setMessageStatus a1 n1 3"));
    QVERIFY(card->newMark()->isHidden());
}

// A notice read while its card is far from the screen, without widgets:
// the card stays unbuilt, and scrolled to and built it shows no new mark.
void TestWorkAssistantWin::readMarkOfAFarCard() {
    CWorkAssistantWin win("a1");
    win.resize(620, 600);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QList<CMessage*> notices;
    const int count = 300;
    // Counts down, so the list is newest first, n299 to n0. The view turns it round: n0 is at the
    // top and n299, the card under test, at the far end. The cast keeps the product in 64 bits; as
    // a 32-bit int it would overflow from i = 597.
    for (int i = count - 1; i >= 0; --i) {
        notices << notice(QStringLiteral("n%1").arg(i), kDay + qint64(i) * 3600000);
    }
    postPage("a1", notices);
    CSessionView* view = win.sessionView();
    auto* card =
        dynamic_cast<CSessionRichLinkItem*>(view->itemById(QStringLiteral("n%1").arg(count - 1)));
    QVERIFY(card);
    QTRY_COMPARE(view->verticalScrollBar()->value(), 0);
    QVERIFY(!card->isVisible());
    QVERIFY(!card->isBuilt());
    emit view->itemClicked(card->id());
    QCOMPARE(m_services->calls.last(), QStringLiteral("setMessageStatus a1 %1 3").arg(card->id()));
    QVERIFY(!card->isBuilt());
    // Asked through newMarkVisible(), since newMark() would build the card, and reading a notice
    // must not build a far one.
    QVERIFY(!card->newMarkVisible());

    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QTRY_VERIFY(card->isVisible());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(card, &enter);
    // Only now are the widgets made, and they have to take over the read state that was set while
    // there were none.
    QVERIFY(card->isBuilt());
    QVERIFY(card->newMark()->isHidden());
}

QTEST_MAIN(TestWorkAssistantWin)
#include "tst_workassistantwin.moc"
