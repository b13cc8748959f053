// The message manager offscreen over a store filled through the data layer:
// its frame and look, the three entries loaded on their first opening only,
// departments with their people before their sub-departments, a person in
// two departments, event 3 renaming or completing rows without duplicates
// (and ignored without a parent row or success), groups, friends in the
// order of their ids as UTF-16 texts, a friend who is also a colleague, and
// a click on a person or group showing that conversation.
#include <QDateTime>
#include <QLabel>
#include <QTest>

#include "HistoryTestSupport.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/Group.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListTree.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/history/BaseMsgHistoryShowBox.h"
#include "UI/history/HistoryItem.h"
#include "UI/history/HistoryView.h"
#include "UI/history/MsgHistoryShowBox.h"
#include "UI/history/MsgHistoryWin.h"
#include "ui/LoginWndFixture.h"
#include "ui/contacts/ContactsTestSupport.h"

namespace {

// Every row in tree order, indented two blanks per level: "id:name".
QStringList treeLines(CBaseListTree* tree) {
    QStringList lines;
    for (CBaseListItemEx* row : tree->childRows(nullptr)) {
        lines << QString(row->indent() / 10, QLatin1Char(' ')) + row->id() + ":" + row->name();
    }
    return lines;
}

CBaseListItemEx* rowOf(CBaseListTree* tree, const QString& id, int type) {
    for (CBaseListItemEx* row : tree->rowsById(id)) {
        if (row->itemType() == type) {
            return row;
        }
    }
    return nullptr;
}

void postDepartment(const CDepartment& department, NOTIFY_STATUS status = NS_SUCCESS) {
    // The bus delivers a copy of its own.
    CUIObserverManager::instance()->post(NT_ORGANIZATION_LOADED, status, UnicodeString(),
                                         UnicodeString(), &department);
    CUIObserverManager::instance()->dispatch();
}

// 启明科技 (qm) with 老板, 研发部 (rd: 甲一, 双岗, and 客户端组 below) and
// 市场部 (mk: 双岗, 乙一).
void seedOrganisation() {
    CDataManager* data = CDataManager::instance();
    CDepartment qm = makeDepartment("qm", "启明科技", "", 1, 4);
    data->replaceRootDepartments(std::vector<CDepartment>{qm});
    qm.users = {makePerson("boss", "老板")};
    qm.children = {makeDepartment("rd", "研发部", "qm", 1, 2),
                   makeDepartment("mk", "市场部", "qm", 2, 2)};
    data->replaceDepartmentLevel(qm);
    CDepartment rd = makeDepartment("rd", "研发部", "qm", 1, 2);
    rd.users = {makePerson("a1", "甲一"), makePerson("twice", "双岗")};
    rd.children = {makeDepartment("rd-c", "客户端组", "rd", 1, 0)};
    data->replaceDepartmentLevel(rd);
    CDepartment mk = makeDepartment("mk", "市场部", "qm", 2, 2);
    mk.users = {makePerson("twice", "双岗"), makePerson("b1", "乙一")};
    data->replaceDepartmentLevel(mk);
}

}  // namespace

class TestMsgHistoryWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void frameAndLook();
    void organisationLoadsLazily();
    void organisationEvents();
    void groupsAndFriends();
    void friendOrder_data();
    void friendOrder();
    void clickShowsConversation();

private:
    LoginWndFixture m_fixture;
};

void TestMsgHistoryWin::initTestCase() {
    m_fixture.setUp();
    QVERIFY(openOfflineCore(QStringLiteral("u1"), QStringLiteral("我")));
    m_fixture.heads->setHeadSource(solidHeadSource());
    seedOrganisation();
    CDataManager* data = CDataManager::instance();
    CGroup group;
    group.id = L"g1";
    group.name = L"项目群";
    group.fixed = true;
    data->saveGroup(group, 1);
    for (const auto& [id, name] : {std::pair<QString, QString>{"u10", "十"}, {"u9", "九"}}) {
        data->saveUser(makePerson(id, name));
        data->addFriend(toUnicode(id));
    }
    // a1 is a colleague and a friend.
    data->addFriend(L"a1");
    QVERIFY(storeHistoryMessage({"a1", "h1", kHistoryBase, MsgTypeText, "你好"}));
    QVERIFY(storeHistoryMessage({"g1", "h2", kHistoryBase, MsgTypeText, "群消息", "乙一",
                                 ConversationGroup}));
}

void TestMsgHistoryWin::cleanupTestCase() {
    m_fixture.tearDown();
}

void TestMsgHistoryWin::frameAndLook() {
    CMsgHistoryWin win;
    QCOMPARE(win.windowTitle(), QStringLiteral("消息管理器"));
    QCOMPARE(win.minimumSize(), QSize(810, 500));
    // Nothing is built before the first show.
    QVERIFY(!win.showBox());
    QCOMPARE(win.tree()->count(), 0);
    win.resize(810, 500);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QVERIFY(qobject_cast<CMsgHistoryShowBox*>(win.showBox()));
    QCOMPARE(win.showBox()->parentWidget(), static_cast<QWidget*>(win.rightColumn()));
    QCOMPARE(win.titleRow()->height(), 36);
    QCOMPARE(win.titleIcon()->size(), QSize(15, 16));
    QCOMPARE(win.leftColumn()->width(), 180);
    QVERIFY(win.titleBar());
    QCOMPARE(win.titleBar()->width(), 200);
    QCOMPARE(win.findChild<QLabel*>("titleLabel")->text(), QStringLiteral("消息管理器"));
    QCOMPARE(treeLines(win.tree()), (QStringList{"0:通讯录", "1:群组", "2:好友"}));
    QCOMPARE(win.showBox()->state(), 4);
    // The plain base shows a plain box.
    CBaseMsgHistoryWin base;
    base.show();
    QVERIFY(QTest::qWaitForWindowExposed(&base));
    QVERIFY(base.showBox());
    QVERIFY(!qobject_cast<CMsgHistoryShowBox*>(base.showBox()));
    base.setShowBox(nullptr);
    QVERIFY(base.showBox());
}

void TestMsgHistoryWin::organisationLoadsLazily() {
    CMsgHistoryWin win;
    win.resize(810, 600);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CBaseListTree* tree = win.tree();
    clickTreeRow(tree, win.contactsRoot());
    QCOMPARE(treeLines(tree), (QStringList{"0:通讯录", "  qm:启明科技", "1:群组", "2:好友"}));
    CBaseListItemEx* qm = rowOf(tree, "qm", 6);
    QCOMPARE(qm->toolTip(), QStringLiteral("启明科技"));
    clickTreeRow(tree, qm);
    clickTreeRow(tree, rowOf(tree, "rd", 6));
    clickTreeRow(tree, rowOf(tree, "mk", 6));
    // People before sub-departments; 双岗 under both departments.
    QCOMPARE(treeLines(tree),
             (QStringList{"0:通讯录", "  qm:启明科技", "    boss:老板", "    rd:研发部",
                          "      a1:甲一", "      twice:双岗", "      rd-c:客户端组",
                          "    mk:市场部", "      twice:双岗", "      b1:乙一", "1:群组",
                          "2:好友"}));
    CBaseListItemEx* colleague = rowOf(tree, "a1", 7);
    QCOMPARE(colleague->property("belong").toString(), QStringLiteral("user"));
    QVERIFY(colleague->toolTip().isEmpty());

    // Collapsing and opening "通讯录" again reads nothing: the rows stay.
    CDataManager::instance()->replaceRootDepartments(
        std::vector<CDepartment>{makeDepartment("new", "新公司", "", 3, 0)});
    clickTreeRow(tree, win.contactsRoot());
    clickTreeRow(tree, win.contactsRoot());
    QVERIFY(!rowOf(tree, "new", 6));
    seedOrganisation();
}

void TestMsgHistoryWin::organisationEvents() {
    CMsgHistoryWin win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CBaseListTree* tree = win.tree();
    // Before "通讯录" was opened: a top-level department's answer fills it,
    // and the entry then counts as loaded.
    CDepartment qm = makeDepartment("qm", "启明", "", 1, 4);
    qm.users = {makePerson("boss", "老板")};
    qm.children = {makeDepartment("rd", "研发部", "qm", 1, 2)};
    postDepartment(qm);
    QCOMPARE(treeLines(tree), (QStringList{"0:通讯录", "  qm:启明", "    boss:老板",
                                           "    rd:研发部", "1:群组", "2:好友"}));
    clickTreeRow(tree, win.contactsRoot());
    QCOMPARE(tree->rowsById("qm").size(), 1);
    // The same answer again, renamed and with a newcomer: no duplicates.
    qm.name = L"启明科技";
    qm.users.push_back(makePerson("new", "新人"));
    postDepartment(qm);
    QCOMPARE(treeLines(tree),
             (QStringList{"0:通讯录", "  qm:启明科技", "    boss:老板", "    rd:研发部",
                          "    new:新人", "1:群组", "2:好友"}));
    // Unknown parent, or a failed load: ignored.
    postDepartment(makeDepartment("deep", "深层", "nowhere", 1, 0));
    CDepartment failed = makeDepartment("qm", "失败", "", 1, 0);
    postDepartment(failed, NS_FAILURE);
    QVERIFY(!rowOf(tree, "deep", 6));
    QCOMPARE(rowOf(tree, "qm", 6)->name(), QStringLiteral("启明科技"));
    // A department whose id is that of an entry is still its own row.
    postDepartment(makeDepartment("1", "编号一", "qm", 3, 0));
    QCOMPARE(win.groupsRoot()->name(), QStringLiteral("群组"));
    QCOMPARE(tree->rowsById("1").size(), 2);
    QCOMPARE(tree->findChildRow(rowOf(tree, "qm", 6), "1")->name(), QStringLiteral("编号一"));
}

void TestMsgHistoryWin::groupsAndFriends() {
    CMsgHistoryWin win;
    win.resize(810, 600);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CBaseListTree* tree = win.tree();
    // The colleague a1 is shown first; as a friend a1 still gets a row.
    clickTreeRow(tree, win.contactsRoot());
    clickTreeRow(tree, rowOf(tree, "qm", 6));
    QVERIFY2(rowOf(tree, "rd", 6), qPrintable(treeLines(tree).join('|')));
    clickTreeRow(tree, rowOf(tree, "rd", 6));
    clickTreeRow(tree, win.groupsRoot());
    clickTreeRow(tree, win.friendsRoot());
    const int groups = tree->childRows(win.groupsRoot()).size();
    CBaseListItemEx* group = tree->childRows(win.groupsRoot()).value(0);
    QVERIFY(group);
    QCOMPARE(group->id(), QStringLiteral("g1"));
    QCOMPARE(group->itemType(), 1);
    QCOMPARE(group->toolTip(), QStringLiteral("项目群"));
    QCOMPARE(group->property("belong").toString(), QStringLiteral("group"));
    QStringList friends;
    for (CBaseListItemEx* row : tree->childRows(win.friendsRoot())) {
        friends << row->id();
        QCOMPARE(row->property("belong").toString(), QStringLiteral("user"));
    }
    QCOMPARE(friends, (QStringList{"a1", "u10", "u9"}));
    // A friend who is also a colleague gets a row of each kind.
    QCOMPARE(tree->rowsById("a1").size(), 2);
    QCOMPARE(rowOf(tree, "a1", 1)->name(), QStringLiteral("甲一"));
    // Read once per window: a later group shows only in a new manager.
    // (The store may outlive a run: the late group's id is new each time.)
    CGroup later;
    later.id = toUnicode(QStringLiteral("late%1").arg(QDateTime::currentMSecsSinceEpoch()));
    later.name = L"后来的群";
    later.fixed = true;
    CDataManager::instance()->saveGroup(later, 2);
    clickTreeRow(tree, win.groupsRoot());
    clickTreeRow(tree, win.groupsRoot());
    QCOMPARE(tree->childRows(win.groupsRoot()).size(), groups);
    win.addGroupRow(nullptr, nullptr);
    QCOMPARE(tree->childRows(win.groupsRoot()).size(), groups + 1);
    QVERIFY(tree->findChildRow(win.groupsRoot(), toQString(later.id)));
}

void TestMsgHistoryWin::friendOrder_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("texts, not numbers") << QStringList{"u9", "u10", "u1"}
                                        << QStringList{"u1", "u10", "u9"};
    QTest::newRow("prefix first") << QStringList{"ab", "a", "abc"} << QStringList{"a", "ab", "abc"};
    // U+1F600 is D83D DE00 in UTF-16: before U+FF21, though its code point is larger.
    QTest::newRow("UTF-16 code units")
        << QStringList{QString::fromUtf8("\uFF21"), QString::fromUtf8("\U0001F600"), "z"}
        << QStringList{"z", QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uFF21")};
}

void TestMsgHistoryWin::friendOrder() {
    QFETCH(QStringList, ids);
    QFETCH(QStringList, sorted);
    std::vector<CUser> users;
    for (const QString& id : ids) {
        users.push_back(makePerson(id, "名" + id));
    }
    QList<CUser*> list;
    for (CUser& user : users) {
        list << &user;
    }
    CMsgHistoryWin::sortById(list);
    QStringList out;
    for (CUser* user : list) {
        out << toQString(user->id);
    }
    QCOMPARE(out, sorted);
}

void TestMsgHistoryWin::clickShowsConversation() {
    CMsgHistoryWin win;
    win.resize(810, 600);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    CBaseListTree* tree = win.tree();
    auto* box = qobject_cast<CMsgHistoryShowBox*>(win.showBox());
    clickTreeRow(tree, win.friendsRoot());
    clickTreeRow(tree, tree->findChildRow(win.friendsRoot(), "a1"));
    QCOMPARE(toQString(box->session().id), QStringLiteral("a1"));
    QCOMPARE(box->session().belong, 0);
    QCOMPARE(box->messageView()->rows().size(), 1);
    clickTreeRow(tree, win.groupsRoot());
    clickTreeRow(tree, tree->findChildRow(win.groupsRoot(), "g1"));
    QCOMPARE(toQString(box->session().id), QStringLiteral("g1"));
    QCOMPARE(box->session().belong, 1);
    QCOMPARE(box->messageView()->rows().first()->itemId(), QStringLiteral("h2"));
}

QTEST_MAIN(TestMsgHistoryWin)
#include "tst_msghistorywin.moc"
