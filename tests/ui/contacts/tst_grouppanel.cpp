// The address book's group panel and group card, and the one user menu, on a
// store filled through the data layer: rows from the stored groups, how the
// group list, one group's details and a dissolution change them, the card's
// administrators and members, the panel's menu, and the user menu's entries
// for oneself, a friend, a person who may not be talked to and a stranger.
#include <QAction>
#include <QPushButton>

#include "ContactsTestSupport.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/contacts/GroupPreViewWinEx.h"
#include "UI/contacts/GroupShowBox.h"
#include "UI/contacts/UserMenu.h"

namespace {

// Role 0 puts the name among the card's ordinary members; the tests here use 1, 2 and 3 as
// administrator roles.
CGroupMember member(const QString& id, const QString& name, int role) {
    CGroupMember m;
    m.id = toUnicode(id);
    m.name = toUnicode(name);
    m.role = role;
    return m;
}

// Used both for groups saved to the store and for payloads handed straight to a panel or card, so
// building one changes nothing until a test passes it on. The members keep the order given, which
// is the order the card's name lists are compared in.
CGroup makeGroup(const QString& id, const QString& name, const std::vector<CGroupMember>& members) {
    CGroup group;
    group.id = toUnicode(id);
    group.name = toUnicode(name);
    group.fixed = true;
    group.members = members;
    return group;
}

// One "id:name" string for each row from top to bottom, so a single comparison checks order, ids,
// names and the number of rows.
QStringList rowTexts(CBaseListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        CBaseListItemEx* row = list->rowAt(i);
        out << row->id() + QLatin1Char(':') + row->name();
    }
    return out;
}

// Builds the payload of a group list event. Each element is a heap copy, so the list does not
// point into the temporary QList the callers pass. The caller owns the result and holds it in a
// unique_ptr.
CDataList* groupList(const QList<CGroup>& groups) {
    auto* list = new CDataList;
    for (const CGroup& g : groups) {
        auto* copy = new CGroup;
        copy->copyFrom(g);
        list->elements.push_back(copy);
    }
    return list;
}

// The point is in viewport coordinates, so the mouse events must go to the list's viewport. An id
// without a row gives (0,0), which still lies inside the viewport; use it for ids known to be
// listed.
QPoint rowCenter(CBaseListWidget* list, const QString& id) {
    CBaseListItemEx* row = list->findRow(id);
    return row ? list->visualItemRect(list->item(list->indexOfRow(row))).center() : QPoint();
}

}  // namespace

// The test functions share one store and one set of managers, filled once in initTestCase, but
// each builds its own panel or card. Renames and removals sent through update() must stay in that
// panel: unknownGroupClearsTheCard still reads g1 as 产品群 from the store after earlier functions
// renamed it in theirs.
class TestGroupPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void rowsFromTheStore();
    void serverListAppendsAndRenames();
    void detailsRenameInPlace();
    void dissolvedOrLeftGroupsGo_data();
    void dissolvedOrLeftGroupsGo();
    void clickShowsTheCard();
    void memberNames_data();
    void memberNames();
    void unknownGroupClearsTheCard();
    void doubleClickAndSendButton();
    void panelMenu();

    void userMenuEntries_data();
    void userMenuEntries();
    void userMenuActions();

private:
    std::unique_ptr<CGroupShowBox> shownPanel();

    // Members are destroyed in reverse order, so the menu holder and the hub go before the head
    // and skin managers created ahead of them.
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
    std::unique_ptr<CUserMenuHolder> m_menus;
    // Borrowed from CDataManager::instance(), not owned here.
    CDataManager* m_data = nullptr;
};

void TestGroupPanel::initTestCase() {
    // The account opened here is "me", the id the "oneself" rows of userMenuEntries rely on.
    QVERIFY(openOfflineCore(QStringLiteral("me"), QStringLiteral("我")));
    m_data = CDataManager::instance();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource(solidHeadSource());
    m_hub = std::make_unique<RecordingHub>();
    m_menus = std::make_unique<CUserMenuHolder>();
    // The administrators (roles 1 and 2) are mixed in with three ordinary members, so
    // clickShowsTheCard can tell that the split keeps member order: 张伟,王芳 on one side and 李娜,刘洋,陈静
    // on the other. g2 has no administrator at all.
    QVERIFY(m_data->saveGroup(makeGroup("g1", "产品群",
                                        {member("a", "张伟", 1), member("b", "李娜", 0),
                                         member("c", "王芳", 2), member("d", "刘洋", 0),
                                         member("e", "陈静", 0)}),
                              1));
    QVERIFY(m_data->saveGroup(makeGroup("g2", "午饭群", {member("b", "李娜", 0)}), 2));

    // One stored person for each case of the user menu: oneself, a friend, one with talk switched
    // off and a plain colleague. The id "stranger" is deliberately left unsaved; saving it would
    // empty the "not stored" case of its meaning.
    CUser self = makePerson("me", "我");
    QVERIFY(m_data->saveUser(self));
    QVERIFY(m_data->saveUser(makePerson("friend", "老友")));
    QVERIFY(m_data->addFriend(L"friend"));
    CUser closed = makePerson("closed", "不可聊");
    closed.talk = false;
    QVERIFY(m_data->saveUser(closed));
    QVERIFY(m_data->saveUser(makePerson("colleague", "同事")));
}

// Qt Test runs this after each test function and each data row. Several tests compare the whole
// call list, so a call left over from the one before would fail them.
void TestGroupPanel::cleanup() {
    m_hub->calls.clear();
}

// The rows are loaded on show, not in the constructor, so the returned panel already lists g1 and
// g2 from the store. It does not wait for the window to be exposed; a test that needs that waits
// itself.
std::unique_ptr<CGroupShowBox> TestGroupPanel::shownPanel() {
    auto panel = std::make_unique<CGroupShowBox>();
    panel->resize(700, 500);
    panel->show();
    return panel;
}

void TestGroupPanel::rowsFromTheStore() {
    CGroupShowBox panel;
    // Before the first show there are neither rows nor a card.
    QCOMPARE(panel.listWidget()->count(), 0);
    QVERIFY(!panel.groupCard());
    panel.resize(700, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(panel.title(), QStringLiteral("群组"));
    QCOMPARE(rowTexts(panel.listWidget()), (QStringList{"g1:产品群", "g2:午饭群"}));
    QVERIFY(panel.groupCard());
    // Showing the panel creates the card but leaves it hidden until a row is clicked.
    QVERIFY(!panel.groupCard()->isVisible());
    QCOMPARE(panel.listWidget()->rowAt(0)->itemType(), 1);
}

void TestGroupPanel::serverListAppendsAndRenames() {
    auto panel = shownPanel();
    // The server's list lacks g2 (kept), renames g1 and brings g0, which is
    // appended, not sorted in.
    std::unique_ptr<CDataList> list(
        groupList({makeGroup("g0", "新群", {}), makeGroup("g1", "产品研发群", {})}));
    // The panel gets a plain pointer and must neither keep nor free the list: the same object is
    // sent again below and then deleted by the unique_ptr.
    panel->update(NT_GROUP_LIST, NS_SUCCESS, L"", L"", list.get());
    QCOMPARE(rowTexts(panel->listWidget()),
             (QStringList{"g1:产品研发群", "g2:午饭群", "g0:新群"}));
    // A second identical answer adds nothing; a failed one changes nothing.
    panel->update(NT_GROUP_LIST, NS_SUCCESS, L"", L"", list.get());
    // g9 is in neither the store nor the earlier answer, so accepting this failed one would show
    // as a fourth row.
    std::unique_ptr<CDataList> other(groupList({makeGroup("g9", "失败", {})}));
    panel->update(NT_GROUP_LIST, NS_FAILURE, L"", L"", other.get());
    QCOMPARE(panel->listWidget()->count(), 3);
}

void TestGroupPanel::detailsRenameInPlace() {
    auto panel = shownPanel();
    // The markup has to come through as plain characters in the row's name.
    CGroup renamed = makeGroup("g1", "<b>改名</b>", {});
    panel->update(NT_GROUP_DETAILS, NS_SUCCESS, L"g1", L"", &renamed);
    QCOMPARE(rowTexts(panel->listWidget()), (QStringList{"g1:<b>改名</b>", "g2:午饭群"}));
    // A success without a group attached must leave the rows alone.
    panel->update(NT_GROUP_DETAILS, NS_SUCCESS, L"g1", L"", nullptr);
    QCOMPARE(panel->listWidget()->count(), 2);
}

// Both events share one body and must act alike. The value travels as int and is cast back to
// NOTIFY_TYPE in the test.
void TestGroupPanel::dissolvedOrLeftGroupsGo_data() {
    QTest::addColumn<int>("event");
    QTest::newRow("dissolved") << int(NT_GROUP_REMOVED);
    QTest::newRow("left") << int(NT_GROUP_LEFT);
}

void TestGroupPanel::dissolvedOrLeftGroupsGo() {
    QFETCH(int, event);
    auto panel = shownPanel();
    // Shows g2's card first, so the check further down sees what happens to the card when its own
    // group goes.
    panel->onItemClicked(QStringLiteral("g2"));
    // The failure comes first, while g2 is still listed; sent after the removal it would prove
    // nothing.
    panel->update(NOTIFY_TYPE(event), NS_FAILURE, L"g2", L"", nullptr);
    QCOMPARE(panel->listWidget()->count(), 2);
    panel->update(NOTIFY_TYPE(event), NS_SUCCESS, L"g2", L"", nullptr);
    QCOMPARE(rowTexts(panel->listWidget()), QStringList{"g1:产品群"});
    // The card is the card's business: it stays.
    QVERIFY(panel->groupCard()->isVisible());
    // An id without a row must not take g1, the last one left, with it.
    panel->update(NOTIFY_TYPE(event), NS_SUCCESS, L"unknown", L"", nullptr);
    QCOMPARE(panel->listWidget()->count(), 1);
}

void TestGroupPanel::clickShowsTheCard() {
    auto panel = shownPanel();
    // A real click, to cover the way from the mouse to the card; the second group below calls the
    // slot directly.
    QTest::mouseClick(panel->listWidget()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      rowCenter(panel->listWidget(), "g1"));
    CGroupPreViewWinEx* card = panel->groupCard();
    QTRY_VERIFY(card->isVisible());
    QCOMPARE(card->groupId(), QStringLiteral("g1"));
    QCOMPARE(card->groupName(), QStringLiteral("产品群"));
    QCOMPARE(card->admins(), QStringLiteral("张伟,王芳"));
    QCOMPARE(card->members(), QStringLiteral("李娜,刘洋,陈静"));
    QCOMPARE(card->headWidget()->size(), QSize(105, 105));
    QCOMPARE(card->sendButton()->text(), QStringLiteral("发消息"));
    QCOMPARE(card->sendButton()->size(), QSize(220, 35));
    // A second group replaces every text.
    panel->onItemClicked(QStringLiteral("g2"));
    QCOMPARE(card->groupName(), QStringLiteral("午饭群"));
    // g2 has no administrator, so names left over from g1 would show here.
    QCOMPARE(card->admins(), QString());
    QCOMPARE(card->members(), QStringLiteral("李娜"));
}

// The position in the role list gives the name: {0, 1, 0, 1, 0} makes m0 to m4, of which m1 and m3
// have a role other than 0 and become "m1,m3", leaving "m0,m2,m4".
void TestGroupPanel::memberNames_data() {
    QTest::addColumn<QList<int>>("roles");
    QTest::addColumn<QString>("admins");
    QTest::addColumn<QString>("members");
    QTest::newRow("no administrator") << QList<int>{0, 0, 0} << QString() << "m0,m1,m2";
    QTest::newRow("two administrators")
        << QList<int>{0, 1, 0, 1, 0} << "m1,m3" << "m0,m2,m4";
    QTest::newRow("any other role counts") << QList<int>{3, 0} << "m0" << "m1";
    QTest::newRow("empty group") << QList<int>{} << QString() << QString();
}

void TestGroupPanel::memberNames() {
    QFETCH(QList<int>, roles);
    QFETCH(QString, admins);
    QFETCH(QString, members);
    std::vector<CGroupMember> list;
    for (int i = 0; i < roles.size(); ++i) {
        list.push_back(member(QStringLiteral("u%1").arg(i), QStringLiteral("m%1").arg(i),
                              roles.at(i)));
    }
    CGroup group = makeGroup("gx", "x", list);
    QString shownAdmins;
    QString shownMembers;
    // The split is checked by itself first, then through the card, so a failure tells which of the
    // two is wrong.
    splitGroupMemberNames(group, shownAdmins, shownMembers);
    QCOMPARE(shownAdmins, admins);
    QCOMPARE(shownMembers, members);

    CGroupPreViewWinEx card;
    // "gx" is not in the store, so the names can come only from the group passed in.
    card.setGroup(QStringLiteral("gx"), &group);
    QCOMPARE(card.admins(), admins);
    QCOMPARE(card.members(), members);
    // The whole text is also the tool tip (nothing is elided).
    for (CLabelEx* label : card.findChildren<CLabelEx*>()) {
        // The label is found by its text. Without the second condition a row with no
        // administrators would match any empty label.
        if (label->text() == admins && !admins.isEmpty()) {
            QCOMPARE(label->toolTip(), admins);
        }
    }
}

void TestGroupPanel::unknownGroupClearsTheCard() {
    CGroupPreViewWinEx card;
    // With no group passed, the card looks the id up in the store. Filling it with g1 first proves
    // that the unknown id clears the old texts.
    card.setGroup(QStringLiteral("g1"));
    QCOMPARE(card.groupName(), QStringLiteral("产品群"));
    card.setGroup(QStringLiteral("missing"));
    QCOMPARE(card.groupId(), QStringLiteral("missing"));
    QCOMPARE(card.groupName(), QString());
    QCOMPARE(card.admins(), QString());
    QCOMPARE(card.members(), QString());
    // Another group's details change nothing; the server's answer for the
    // shown one fills the card.
    CGroup other = makeGroup("g2", "午饭群", {});
    card.update(NT_GROUP_DETAILS, NS_SUCCESS, L"g2", L"", &other);
    QCOMPARE(card.groupName(), QString());
    CGroup fetched = makeGroup("missing", "服务器群", {member("z", "赵", 1)});
    // This group is not stored either; the card takes it from the payload because the id matches
    // the one it shows.
    card.update(NT_GROUP_DETAILS, NS_SUCCESS, L"missing", L"", &fetched);
    QCOMPARE(card.groupName(), QStringLiteral("服务器群"));
    QCOMPARE(card.admins(), QStringLiteral("赵"));
}

void TestGroupPanel::doubleClickAndSendButton() {
    auto panel = shownPanel();
    const QPoint at = rowCenter(panel->listWidget(), "g2");
    QTest::mouseClick(panel->listWidget()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(panel->listWidget()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Only asks that the call is among those recorded, since a single click comes before the
    // double click; the send button below is held to exactly one call.
    QTRY_VERIFY(m_hub->calls.contains(QStringLiteral("openSession g2 1 0")));
    m_hub->calls.clear();
    panel->onItemClicked(QStringLiteral("g1"));
    QTest::mouseClick(panel->groupCard()->sendButton(), Qt::LeftButton);
    QCOMPARE(m_hub->calls, QStringList{"openSession g1 1 0"});
    QVERIFY(panel->groupCard()->isVisible());
}

void TestGroupPanel::panelMenu() {
    auto panel = shownPanel();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    MenuProbe probe;
    CBaseListWidget* list = panel->listWidget();
    QCOMPARE(probe.rightClickAt(list, rowCenter(list, "g1"), QStringLiteral("发送消息")),
             (QStringList{"发送消息", "编辑信息"}));
    // The call may arrive after the menu has closed, hence the retrying comparison.
    QTRY_COMPARE(m_hub->calls, QStringList{"openSession g1 1 0"});
    m_hub->calls.clear();
    probe.rightClickAt(list, rowCenter(list, "g2"), QStringLiteral("编辑信息"));
    QTRY_COMPARE(m_hub->calls, QStringList{"showGroupSettings g2"});
    m_hub->calls.clear();
    // Over empty space the menu opens all the same, and does nothing.
    const QPoint empty(10, list->viewport()->height() - 5);
    QCOMPARE(probe.rightClickAt(list, empty, QStringLiteral("发送消息")),
             (QStringList{"发送消息", "编辑信息"}));
    probe.rightClickAt(list, empty, QStringLiteral("编辑信息"));
    // Gives a late call time to arrive; checking at once could pass too early.
    QTest::qWait(50);
    QVERIFY(m_hub->calls.isEmpty());
}

// The three flags say what the caller allows, and the person decides what is left of it: "me" with
// all three set still gets only 查看资料, while a friend loses just 加为好友.
void TestGroupPanel::userMenuEntries_data() {
    QTest::addColumn<QString>("userId");
    QTest::addColumn<bool>("data");
    QTest::addColumn<bool>("add");
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("extra");
    QTest::addColumn<QStringList>("entries");
    const QStringList all{"查看资料", "加为好友", "发送消息"};
    QTest::newRow("oneself") << "me" << true << true << true << false << QStringList{"查看资料"};
    QTest::newRow("oneself with extra")
        << "me" << true << true << true << true << QStringList{"查看资料", "@张"};
    QTest::newRow("friend") << "friend" << true << true << true << false
                            << QStringList{"查看资料", "发送消息"};
    // Talk being off does not remove 发送消息; 加为好友 is missing here although this person was not added
    // as a friend.
    QTest::newRow("talk off") << "closed" << true << true << true << false
                              << QStringList{"查看资料", "发送消息"};
    QTest::newRow("colleague") << "colleague" << true << true << true << false << all;
    // Someone the store does not know is treated like a colleague, and the caller's own action
    // comes last.
    QTest::newRow("not stored") << "stranger" << true << true << true << true
                                << QStringList{"查看资料", "加为好友", "发送消息", "@张"};
    QTest::newRow("only send") << "colleague" << false << false << true << false
                               << QStringList{"发送消息"};
    // With nothing to show the list is empty, yet the test still expects the menu to take over the
    // user id.
    QTest::newRow("nothing at all") << "me" << false << false << false << false << QStringList{};
}

void TestGroupPanel::userMenuEntries() {
    QFETCH(QString, userId);
    QFETCH(bool, data);
    QFETCH(bool, add);
    QFETCH(bool, send);
    QFETCH(bool, extra);
    QFETCH(QStringList, entries);
    CUserMenu* menu = CUserMenu::instance();
    QVERIFY(menu);
    QAction mention(QStringLiteral("@张"), nullptr);
    QList<QAction*> actions{&mention};
    MenuProbe probe;
    // No entry is named, so the probe only reports what the menu offered.
    const QStringList shown =
        probe.run([&] { menu->showMenu(userId, data, add, send, extra ? &actions : nullptr); });
    QCOMPARE(shown, entries);
    QCOMPARE(menu->userId(), userId);
    // The caller's action is only borrowed: it outlives the menu, unchanged.
    QCOMPARE(mention.text(), QStringLiteral("@张"));
}

void TestGroupPanel::userMenuActions() {
    CUserMenu* menu = CUserMenu::instance();
    MenuProbe probe;
    const QStringList entries{"查看资料", "加为好友", "发送消息"};
    // Matched to the entries by index, so both lists must keep the same order. "colleague" is the
    // stored person who gets all three entries. A session with a person is recorded with 0 after
    // the id, where the group panel's has 1.
    const QStringList calls{"showUserData colleague", "showAddFriend colleague",
                            "openSession colleague 0 0"};
    for (int i = 0; i < entries.size(); ++i) {
        m_hub->calls.clear();
        probe.run([&] { menu->showMenu(QStringLiteral("colleague"), true, true, true); },
                  entries.at(i));
        // Compared without retrying, so the call must be recorded by the time the probe returns.
        QCOMPARE(m_hub->calls, QStringList{calls.at(i)});
    }
}

QTEST_MAIN(TestGroupPanel)
#include "tst_grouppanel.moc"
