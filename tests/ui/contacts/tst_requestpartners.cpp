// The address book's friend-request and partner-companies panels on a store
// filled through the data layer, with the commands they send recorded: the
// request rows and their accepted state (changed only by the server's
// answer), accepting with the row's own message id, a repeated request; the
// partner companies asked once, people asked on every company click and
// placed once under their first listed company, and the people-only menu.
#include "ContactsTestSupport.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/records/Hello.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/contacts/FriendCorpShowBox.h"
#include "UI/contacts/NewFriendShowBox.h"
#include "UI/contacts/UserPreViewWinEx.h"

namespace {

// Builds a friend request as the store and the events carry it. The person's id names the row,
// msgId is what an accept must send back, status 0 is still open and 1 is accepted, and time
// decides the order when rows are loaded.
CHello request(const QString& userId, const QString& name, const QString& msgId, int status,
               qint64 time) {
    CHello hello;
    hello.id = toUnicode(userId);
    hello.name = toUnicode(name);
    hello.mesSvrId = toUnicode(msgId);
    hello.status = status;
    hello.time = time;
    hello.message = L"你好";
    return hello;
}

CEntrance company(const QString& id, const QString& name) {
    CEntrance e;
    e.id = toUnicode(id);
    e.name = toUnicode(name);
    return e;
}

// The order of the companies matters: a person is placed under the first one the tree has. Each
// company's id also serves as its name, as the tests read just the ids.
CUser partnerPerson(const QString& id, const QString& name, const QStringList& companies) {
    CUser user = makePerson(id, name);
    for (const QString& c : companies) {
        user.entrances.push_back(company(c, c));
    }
    return user;
}

// id, name and accepted state of each row, in list order.
QStringList requestRows(CBaseListWidget* list) {
    // The state is read from whether the button is enabled, not from its caption, so these strings
    // show if a row can still be accepted.
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        CBaseListItemEx* row = list->rowAt(i);
        out << QStringLiteral("%1:%2:%3")
                   .arg(row->id(), row->name(), row->acceptButton()->isEnabled()
                                                    ? QStringLiteral("接受")
                                                    : QStringLiteral("已验证"));
    }
    return out;
}

// The rows of these companies with their children: "A[p1,p2]".
QStringList treeRows(CBaseListTree* tree, const QStringList& companies = {"A", "B"}) {
    QStringList out;
    for (const QString& id : companies) {
        CBaseListItemEx* top = tree->findRow(id);
        // A company that isn't in the tree is left out, so the result has no entry for it and a
        // comparison with the expected list fails.
        if (!top) {
            continue;
        }
        QStringList children;
        for (CBaseListItemEx* child : tree->childRows(top)) {
            children << child->id();
        }
        out << QStringLiteral("%1[%2]").arg(top->id(), children.join(','));
    }
    return out;
}

template <class T>
CDataList* listOf(const QList<T>& records) {
    // Packs records into the list form that update() receives. Each one is copied to the heap, so
    // the list doesn't point into the temporary QList the caller passed.
    auto* list = new CDataList;
    for (const T& record : records) {
        auto* copy = new T;
        copy->copyFrom(record);
        list->elements.push_back(copy);
    }
    return list;
}

}  // namespace

// Store, core and recorders are shared by all tests, while each test builds its own panel. Answers
// are fed to the panel through update(), so the stored requests stay as initTestCase() saved them
// and a new panel starts from the same two rows.
class TestRequestPartners : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void requestRowsFromTheStore();
    void acceptSendsOnlyTheCommand();
    void repeatedRequest();
    void requestClicks();

    void companiesAskedOnceOnShow();
    void peopleUnderTheirFirstCompany();
    void companyClicksAskEveryTime();
    void partnerMenuOnlyOnPeople();

private:
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
    // Borrowed from CDataManager::instance(); not deleted here.
    CDataManager* m_data = nullptr;
    // Commands caught by the seam since init() or the last clear().
    QList<QJsonObject> m_commands;
};

// The core is opened before the data manager and the seam are used. If a check fails here, Qt Test
// skips the test functions.
void TestRequestPartners::initTestCase() {
    QVERIFY(openOfflineCore(QStringLiteral("me"), QStringLiteral("我")));
    m_data = CDataManager::instance();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource(solidHeadSource());
    m_hub = std::make_unique<RecordingHub>();
    orvel()->setCommandSeam([this](const QJsonObject& command) { m_commands << command; });
    // u2 is open and older (2000), u3 accepted and newer (3000), so the loaded list must show u3
    // first.
    QVERIFY(m_data->saveHello(request("u2", "李娜", "m-2", 0, 2000)));
    QVERIFY(m_data->saveHello(request("u3", "王芳", "m-3", 1, 3000)));
    // u2 also exists as a person, which lets the tests that open the user card find someone behind
    // the id.
    QVERIFY(m_data->saveUser(makePerson("u2", "李娜")));
}

// Clears the recordings and leaves the store alone.
void TestRequestPartners::init() {
    m_commands.clear();
    m_hub->calls.clear();
}

void TestRequestPartners::requestRowsFromTheStore() {
    CNewFriendShowBox panel;
    // Building the panel loads nothing; the rows appear once it is shown.
    QCOMPARE(panel.listWidget()->count(), 0);
    panel.resize(700, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(panel.title(), QStringLiteral("新的好友"));
    // Newest first; an accepted request shows the disabled "已验证".
    QCOMPARE(requestRows(panel.listWidget()),
             (QStringList{"u3:王芳:已验证", "u2:李娜:接受"}));
    QCOMPARE(panel.listWidget()->rowAt(0)->acceptButton()->text(), QStringLiteral("已验证"));
    // The row carries its request's message id as a property, the value
    // acceptSendsOnlyTheCommand() expects in the command.
    QCOMPARE(panel.listWidget()->rowAt(1)->property("msgId").toString(), QStringLiteral("m-2"));
    // The user card is created with the panel but stays hidden until a row is clicked.
    QVERIFY(panel.userCard() && !panel.userCard()->isVisible());
    QCOMPARE(panel.userCard()->property("id").toString(), QStringLiteral("userView"));
}

// Follows one accept from click to answer. The click sends a command with the row's message id and
// leaves the row open; the row changes when the success event for its person arrives.
void TestRequestPartners::acceptSendsOnlyTheCommand() {
    CNewFriendShowBox panel;
    panel.show();
    CBaseListItemEx* row = panel.listWidget()->findRow(QStringLiteral("u2"));
    QVERIFY(row);
    QTest::mouseClick(row->acceptButton(), Qt::LeftButton);
    QCOMPARE(m_commands.size(), 1);
    QCOMPARE(m_commands[0].value("type").toString(), QStringLiteral("acceptFriend"));
    QCOMPARE(m_commands[0].value("msgId").toString(), QStringLiteral("m-2"));
    // Nothing changes before the server's answer; a failed one changes nothing.
    QCOMPARE(requestRows(panel.listWidget()).last(), QStringLiteral("u2:李娜:接受"));
    panel.update(NT_FRIEND_ADDED, NS_FAILURE, L"u2", L"", nullptr);
    QCOMPARE(requestRows(panel.listWidget()).last(), QStringLiteral("u2:李娜:接受"));
    // A success for a person without a row must pass without effect; the next event then closes
    // u2's row.
    panel.update(NT_FRIEND_ADDED, NS_SUCCESS, L"unknown", L"", nullptr);
    panel.update(NT_FRIEND_ADDED, NS_SUCCESS, L"u2", L"", nullptr);
    QCOMPARE(requestRows(panel.listWidget()), (QStringList{"u3:王芳:已验证", "u2:李娜:已验证"}));
    // An accept for a row that is gone sends nothing.
    m_commands.clear();
    // The slot is called directly with an id that has no row, as there is no button to click for
    // it.
    panel.onAccpetClicked(QStringLiteral("nobody"));
    QVERIFY(m_commands.isEmpty());
}

void TestRequestPartners::repeatedRequest() {
    CNewFriendShowBox panel;
    panel.show();
    CHello fresh = request("u4", "陈静", "m-4", 0, 4000);
    panel.update(NT_FRIEND_REQUEST, NS_SUCCESS, L"u4", L"", &fresh);
    // A request that arrives while the panel is open goes to the end, although its time 4000 is
    // the newest; sorting by time applies to the rows loaded from the store.
    QCOMPARE(requestRows(panel.listWidget()).last(), QStringLiteral("u4:陈静:接受"));
    // The row is accepted first, so the repeated request has to open it again and not merely
    // change its name.
    panel.update(NT_FRIEND_ADDED, NS_SUCCESS, L"u4", L"", nullptr);
    // The same person asks again: one row, in place, with the new message id,
    // name and state; accepting answers the new request.
    CHello again = request("u4", "陈静2", "m-5", 0, 5000);
    panel.update(NT_FRIEND_REQUEST, NS_SUCCESS, L"u4", L"", &again);
    // u2 is open again in this new panel: the success event in acceptSendsOnlyTheCommand() changed
    // that panel's row, not the stored request.
    QCOMPARE(requestRows(panel.listWidget()),
             (QStringList{"u3:王芳:已验证", "u2:李娜:接受", "u4:陈静2:接受"}));
    panel.onAccpetClicked(QStringLiteral("u4"));
    // The message id must be the new one. Answering with m-4 would accept the request already
    // settled.
    QCOMPARE(m_commands.last().value("msgId").toString(), QStringLiteral("m-5"));
}

// A single click shows the user card for that person; a double click opens the conversation, and
// the hub's record holds that one call alone.
void TestRequestPartners::requestClicks() {
    CNewFriendShowBox panel;
    panel.resize(700, 500);
    panel.show();
    panel.onItemClicked(QStringLiteral("u2"));
    QVERIFY(panel.userCard()->isVisible());
    QCOMPARE(panel.userCard()->userId(), QStringLiteral("u2"));
    panel.onItemDoubleClicked(panel.listWidget()->findRow(QStringLiteral("u3")));
    QCOMPARE(m_hub->calls, QStringList{"openSession u3 0 0"});
}

void TestRequestPartners::companiesAskedOnceOnShow() {
    CFriendCorpShowBox panel;
    // The request belongs to showing the panel, not to building it, so no command may exist yet.
    QVERIFY(m_commands.isEmpty());
    panel.show();
    panel.hide();
    panel.show();
    // Show, hide and show again must leave a single getPartners, so the panel has to remember that
    // it asked.
    QCOMPARE(m_commands.size(), 1);
    QCOMPARE(m_commands[0].value("type").toString(), QStringLiteral("getPartners"));
    QCOMPARE(panel.title(), QStringLiteral("友好企业"));
    // The test owns the list and frees it; the panel is lent the pointer for the call.
    std::unique_ptr<CDataList> companies(listOf<CEntrance>({company("A", "甲公司")}));
    panel.update(NT_PARTNER_COMPANIES, NS_SUCCESS, L"", L"", companies.get());
    // Listed again with another name: the first name stays.
    std::unique_ptr<CDataList> renamed(
        listOf<CEntrance>({company("A", "改名"), company("B", "乙公司")}));
    // A second answer is merged into the tree: A is known and stays as it is, B is added.
    panel.update(NT_PARTNER_COMPANIES, NS_SUCCESS, L"", L"", renamed.get());
    QCOMPARE(treeRows(panel.listTree()), (QStringList{"A[]", "B[]"}));
    QCOMPARE(panel.listTree()->findRow("A")->name(), QStringLiteral("甲公司"));
}

// People arrive per company, but each one stands in the tree once. The place follows the person's
// own company list, not the company whose answer brought them.
void TestRequestPartners::peopleUnderTheirFirstCompany() {
    CFriendCorpShowBox panel;
    panel.show();
    std::unique_ptr<CDataList> companies(
        listOf<CEntrance>({company("A", "甲公司"), company("B", "乙公司")}));
    panel.update(NT_PARTNER_COMPANIES, NS_SUCCESS, L"", L"", companies.get());
    // B's people come first; "both" lists A first, so it stands under A.
    std::unique_ptr<CDataList> ofB(listOf<CUser>({partnerPerson("both", "两边", {"A", "B"}),
                                                  partnerPerson("b1", "乙一", {"B"}),
                                                  partnerPerson("x", "无处", {"Z"})}));
    // Three cases in one answer for B: "both" goes under A, "b1" under B, and "x" belongs to Z,
    // which the tree doesn't have, so it appears under neither.
    panel.update(NT_PARTNER_USERS, NS_SUCCESS, L"B", L"", ofB.get());
    QCOMPARE(treeRows(panel.listTree()), (QStringList{"A[both]", "B[b1]"}));
    std::unique_ptr<CDataList> ofA(listOf<CUser>({partnerPerson("both", "两边", {"A", "B"}),
                                                  partnerPerson("a1", "甲一", {"A"})}));
    panel.update(NT_PARTNER_USERS, NS_SUCCESS, L"A", L"", ofA.get());
    // The same answer twice must not add rows: "both" and "a1" are already placed, which keeps A
    // at [both,a1].
    panel.update(NT_PARTNER_USERS, NS_SUCCESS, L"A", L"", ofA.get());
    panel.update(NT_PARTNER_USERS, NS_FAILURE, L"A", L"", ofB.get());
    QCOMPARE(treeRows(panel.listTree()), (QStringList{"A[both,a1]", "B[b1]"}));
}

// Clicking a company asks for its people again each time, unlike the company list, which is asked
// once. The second half checks that clicks on a person reach the card and the conversation, while
// a double click on a company opens none.
void TestRequestPartners::companyClicksAskEveryTime() {
    CFriendCorpShowBox panel;
    panel.resize(700, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    std::unique_ptr<CDataList> companies(listOf<CEntrance>({company("A", "甲公司")}));
    panel.update(NT_PARTNER_COMPANIES, NS_SUCCESS, L"", L"", companies.get());
    // Drops the getPartners sent on show, so the count below covers the clicks alone.
    m_commands.clear();
    CBaseListItemEx* a = panel.listTree()->findRow(QStringLiteral("A"));
    clickTreeRow(panel.listTree(), a);
    clickTreeRow(panel.listTree(), a);
    // Polled, because the clicks may take effect after a turn of the event loop.
    QTRY_COMPARE(m_commands.size(), 2);
    for (const QJsonObject& command : m_commands) {
        QCOMPARE(command.value("type").toString(), QStringLiteral("getPartnerUsers"));
        QCOMPARE(command.value("id").toString(), QStringLiteral("A"));
    }
    std::unique_ptr<CDataList> people(listOf<CUser>({partnerPerson("u2", "李娜", {"A"})}));
    panel.update(NT_PARTNER_USERS, NS_SUCCESS, L"A", L"", people.get());
    // Opens A so that the person's row is on view before it is used.
    panel.listTree()->expandRow(QStringLiteral("A"), true);
    CBaseListItemEx* person = panel.listTree()->findRow(QStringLiteral("u2"));
    QVERIFY(person);
    panel.onItemClicked(person);
    QVERIFY(panel.userCard()->isVisible());
    QCOMPARE(panel.userCard()->userId(), QStringLiteral("u2"));
    panel.onItemDoubleClicked(a);
    // Checked before the person's double click, since afterwards a call from the company row could
    // no longer be told apart by an empty list.
    QVERIFY(m_hub->calls.isEmpty());
    panel.onItemDoubleClicked(person);
    QCOMPARE(m_hub->calls, QStringList{"openSession u2 0 0"});
}

// Right-clicks a company and then a person in the same tree. The company must give no menu
// entries; the person gives the single entry for adding a friend, and choosing it leads to the
// add-friend call for that id.
void TestRequestPartners::partnerMenuOnlyOnPeople() {
    CFriendCorpShowBox panel;
    panel.resize(700, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    std::unique_ptr<CDataList> companies(listOf<CEntrance>({company("A", "甲公司")}));
    panel.update(NT_PARTNER_COMPANIES, NS_SUCCESS, L"", L"", companies.get());
    std::unique_ptr<CDataList> people(listOf<CUser>({partnerPerson("u2", "李娜", {"A"})}));
    panel.update(NT_PARTNER_USERS, NS_SUCCESS, L"A", L"", people.get());
    CBaseListTree* tree = panel.listTree();
    MenuProbe probe;
    QCOMPARE(probe.rightClick(tree, tree->findRow(QStringLiteral("A")), QStringLiteral("添加好友")),
             QStringList{});
    // The person's row lies under A, so A is expanded before the right click needs its place on
    // screen.
    tree->expandRow(QStringLiteral("A"), true);
    QCOMPARE(probe.rightClick(tree, tree->findRow(QStringLiteral("u2")), QStringLiteral("添加好友")),
             QStringList{"添加好友"});
    // Polled, since the call may come after the menu has closed.
    QTRY_COMPARE(m_hub->calls, QStringList{"showAddFriend u2"});
}

// Supplies main() and runs the slots in declaration order; the moc file below is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRequestPartners)
#include "tst_requestpartners.moc"
