// The organisation tree over a store filled through the data layer, without
// a server: the tree built level by level, a person in two departments, the
// first row opened, collapsing that loads nothing, rebuilding on event 3 and
// ignoring a department without a parent row; department labels with and
// without the online count; presence from events 30 and 31 on every row of a
// person and every department of the paths; the context menu's conditions;
// the card on a click, the chat on a double click; subscribing on show and
// cancelling on hide.
#include <QTest>

#include <memory>

#include "ContactsTestSupport.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/data/Photo.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/HeadButton.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/LabelEx.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/contacts/AddressTreeShowBox.h"
#include "UI/contacts/AddressUserRow.h"
#include "UI/contacts/UserPreViewWinEx.h"

namespace {

const QString kSelf = QStringLiteral("me");

// 研发部's level, with the newcomer a2 or without.
CDepartment rdLevel(bool newcomer) {
    CDepartment rd = makeDepartment("rd", "研发部", "qm", 1, newcomer ? 6 : 5);
    CUser quiet = makePerson("t0", "静默");
    quiet.talk = false;
    rd.users = {makePerson("a1", "甲一"), makePerson("twice", "双岗"), makePerson(kSelf, "我"),
                quiet};
    if (newcomer) {
        rd.users.push_back(makePerson("a2", "甲二"));
    }
    rd.children = {makeDepartment("rd-c", "客户端组", "rd", 1, 1)};
    return rd;
}

// The company 启明科技 (qm) with 研发部 (rd, with 客户端组 rd-c below it) and
// 市场部 (v-oamk: a virtual department, shown without online count); 双岗
// works in rd and v-oamk; a second company
// "other" with 大部门 (400 people). a1 is a friend, t0 may not be talked to.
void seedOrganisation(CDataManager* data) {
    CDepartment qm = makeDepartment("qm", "启明科技", "", 1, 8);
    CDepartment other = makeDepartment("other", "另一公司", "", 2, 1);
    data->replaceRootDepartments(std::vector<CDepartment>{qm, other});
    qm.users = {makePerson("boss", "老板")};
    qm.children = {makeDepartment("rd", "研发部", "qm", 1, 5),
                   makeDepartment("v-oamk", "市场部", "qm", 2, 3, false)};
    data->replaceDepartmentLevel(qm);
    data->replaceDepartmentLevel(rdLevel(false));
    CDepartment mk = makeDepartment("v-oamk", "市场部", "qm", 2, 3, false);
    mk.users = {makePerson("twice", "双岗"), makePerson("b1", "乙一")};
    data->replaceDepartmentLevel(mk);
    CDepartment rdc = makeDepartment("rd-c", "客户端组", "rd", 1, 1);
    rdc.users = {makePerson("c1", "丙一")};
    data->replaceDepartmentLevel(rdc);
    other.users = {makePerson("o1", "外一")};
    other.children = {makeDepartment("big", "大部门", "other", 1, 400)};
    data->replaceDepartmentLevel(other);
    CDepartment big = makeDepartment("big", "大部门", "other", 1, 400);
    for (int i = 0; i < 400; ++i) {
        big.users.push_back(
            makePerson(QStringLiteral("n%1").arg(i), QStringLiteral("成员%1").arg(i)));
    }
    data->replaceDepartmentLevel(big);
    data->addFriend(L"a1");
}

// Every row in tree order: "id" for a department (with its label after a
// colon), "  id/sub text" for a person, indented two blanks per level.
QStringList treeLines(CBaseListTree* tree) {
    QStringList lines;
    for (CBaseListItemEx* row : tree->childRows(nullptr)) {
        const QString pad(row->indent() / 10, QLatin1Char(' '));
        if (row->itemType() == 6) {
            lines << pad + row->id() + ":" + row->name();
        } else {
            lines << pad + row->id() + "/" + row->subLabel()->text();
        }
    }
    return lines;
}

// Every head is the default picture, as before any download.
CHeadWidgetManagerEx::HeadSource defaultHeads() {
    return [](const QString&, int, CPhoto* photo) {
        photo->path = toUnicode(CSkinManager::instance()->defaultUserHead());
        photo->image = QImage(toQString(photo->path));
    };
}

CDataList* statesList(const std::vector<CState>& states) {
    auto* list = new CDataList;
    for (const CState& state : states) {
        auto* copy = new CState;
        copy->copyFrom(state);
        list->elements.push_back(copy);
    }
    return list;
}

}  // namespace

class TestAddressTree : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstShowBuildsTwoLevels();
    void expandingLoadsAndCollapsingDoesNot();
    void rebuildOnEvent3();
    void labelsAndPresence();
    void statesListNamesOnlyWhoIsOnline();
    void menus_data();
    void menus();
    void addFriendFindsThePersonAgain();
    void clicks();
    void subscribeFollowsShowAndHide();
    void rowsCheapUntilSeen();
    void waitingRowsTakePresenceWhenMade();

private:
    CBaseListTree* tree() const { return m_panel->listTree(); }
    CBaseListItemEx* row(const QString& id, int index = 0) const {
        const QList<CBaseListItemEx*> rows = tree()->rowsById(id);
        return index < rows.size() ? rows.at(index) : nullptr;
    }
    void expand(const QString& id) {
        if (!tree()->isExpanded(row(id))) {
            clickTreeRow(tree(), row(id));
        }
    }

    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
    std::unique_ptr<CAddressTreeShowBox> m_panel;
    QStringList m_commands;
    CDataManager* m_data = nullptr;
};

void TestAddressTree::initTestCase() {
    QVERIFY(openOfflineCore(kSelf, QStringLiteral("我")));
    m_data = CDataManager::instance();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource(defaultHeads());
    orvel()->setCommandSeam([this](const QJsonObject& command) {
        m_commands << command.value(QStringLiteral("type")).toString();
    });
    seedOrganisation(m_data);
}

void TestAddressTree::init() {
    m_data->clearStates();
    m_commands.clear();
    m_hub = std::make_unique<RecordingHub>();
    m_panel = std::make_unique<CAddressTreeShowBox>();
    m_panel->resize(700, 900);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
}

void TestAddressTree::cleanup() {
    m_panel.reset();
    m_hub.reset();
}

void TestAddressTree::firstShowBuildsTwoLevels() {
    // The top level and the level below each company; the first row is open.
    QCOMPARE(treeLines(tree()), (QStringList{"qm:启明科技(0/8)", "  boss/离线", "  rd:研发部(0/5)",
                                             "  v-oamk:市场部(3)", "other:另一公司(0/1)",
                                             "  o1/离线", "  big:大部门(0/400)"}));
    QVERIFY(tree()->isExpanded(row("qm")));
    QVERIFY(!tree()->isExpanded(row("other")));
    QVERIFY(!tree()->isExpanded(row("rd")));
    QCOMPARE(row("qm")->toolTip(), QStringLiteral("启明科技(0/8)"));
    QCOMPARE(row("v-oamk")->property("isShowOnlineState").toBool(), false);
    QCOMPARE(row("rd")->property("UserCount").toInt(), 5);
    // An offline head is grey; only rows in view have widgets.
    auto* boss = qobject_cast<CAddressUserRow*>(row("boss"));
    QVERIFY(boss && boss->isGray());
    QVERIFY(boss->headWidget()->isGray());
    // The card is made hidden, below the logo.
    QVERIFY(m_panel->userCard());
    QVERIFY(!m_panel->userCard()->isVisible());
    QVERIFY(m_panel->findChild<QWidget*>("logoWin")->isVisible());
    QCOMPARE(m_commands, QStringList{"subscribeState"});
}

void TestAddressTree::expandingLoadsAndCollapsingDoesNot() {
    expand("rd");
    QCOMPARE(treeLines(tree()).mid(2, 6),
             (QStringList{"  rd:研发部(0/5)", "    a1/离线", "    twice/离线", "    me/离线",
                          "    t0/离线", "    rd-c:客户端组(0/1)"}));
    expand("v-oamk");
    // A person of two departments has a row in each.
    QCOMPARE(tree()->rowsById("twice").size(), 2);

    // A colleague joins 研发部 in the store: closing the department reads
    // nothing, opening it again shows the newcomer.
    QVERIFY(m_data->replaceDepartmentLevel(rdLevel(true)));
    clickTreeRow(tree(), row("rd"));
    QVERIFY(!tree()->isExpanded(row("rd")));
    QVERIFY(!row("a2"));
    clickTreeRow(tree(), row("rd"));
    QVERIFY(tree()->isExpanded(row("rd")));
    QVERIFY(row("a2"));
    QCOMPARE(row("rd")->name(), QStringLiteral("研发部(0/6)"));
    // The level as it was, for the other tests.
    QVERIFY(m_data->replaceDepartmentLevel(rdLevel(false)));
}

void TestAddressTree::rebuildOnEvent3() {
    expand("rd");
    // The server's answer for 研发部: its rows are replaced below it.
    CDepartment answer = makeDepartment("rd", "研发部（新）", "qm", 1, 2);
    answer.users = {makePerson("a1", "甲一"), makePerson("z9", "新人")};
    m_panel->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), &answer);
    QCOMPARE(treeLines(tree()).mid(2, 3),
             (QStringList{"  rd:研发部（新）(0/2)", "    a1/离线", "    z9/离线"}));
    QVERIFY(!row("rd-c"));
    // A failed answer, and a department whose parent has no row, change nothing.
    CDepartment failed = makeDepartment("rd", "失败", "qm", 1, 0);
    m_panel->update(NT_ORGANIZATION_LOADED, NS_FAILURE, UnicodeString(), UnicodeString(), &failed);
    CDepartment orphan = makeDepartment("x", "无主部门", "nowhere", 1, 1);
    orphan.users = {makePerson("x1", "某人")};
    const QStringList before = treeLines(tree());
    m_panel->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), &orphan);
    QCOMPARE(treeLines(tree()), before);
    QVERIFY(!row("x") && !row("x1"));
}

void TestAddressTree::labelsAndPresence() {
    QCOMPARE(CAddressTreeShowBox::departmentLabel("研发部", 3, 12, true), QString("研发部(3/12)"));
    QCOMPARE(CAddressTreeShowBox::departmentLabel("研发部", 3, 12, false), QString("研发部(12)"));
    expand("rd");
    expand("v-oamk");
    // Event 30: the two named people go online on every row; each department
    // on their paths is counted again.
    const std::vector<CState> states = {makeState("twice", 0, 5, {"qm,rd", "qm,v-oamk"}),
                                        makeState("c1", 0, 5, {"qm,rd,rd-c"})};
    for (const CState& state : states) {
        m_data->saveState(state);
    }
    std::unique_ptr<CDataList> list(statesList(states));
    m_panel->update(NT_STATES_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), list.get());
    QCOMPARE(row("twice", 0)->subLabel()->text(), QStringLiteral("在线"));
    QCOMPARE(row("twice", 1)->subLabel()->text(), QStringLiteral("在线"));
    QVERIFY(!qobject_cast<CAddressUserRow*>(row("twice", 1))->isGray());
    // Built offline and now in colour, the head is still round.
    CHeadWidget* head = row("twice", 0)->headWidget();
    QVERIFY(!head->isGray());
    const QImage picture = head->button()->icon().pixmap(head->button()->size()).toImage();
    // Inside the square picture's rounded corner, outside the circle.
    const int corner = picture.width() / 8;
    QCOMPARE(qAlpha(picture.pixel(corner, corner)), 0);
    QVERIFY(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)) > 0);
    QCOMPARE(row("qm")->name(), QStringLiteral("启明科技(2/8)"));
    QCOMPARE(row("rd")->name(), QStringLiteral("研发部(2/5)"));
    QCOMPARE(row("rd-c")->name(), QStringLiteral("客户端组(1/1)"));
    QCOMPARE(row("v-oamk")->name(), QStringLiteral("市场部(3)"));
    QCOMPARE(row("a1")->subLabel()->text(), QStringLiteral("离线"));

    // Event 31: 双岗 leaves; both rows and every department of the paths follow.
    const CState gone = makeState("twice", 1, 6, {"qm,rd", "qm,v-oamk"});
    m_data->saveState(gone);
    CState event = gone;
    m_panel->update(NT_STATE_CHANGED, NS_SUCCESS, UnicodeString(), UnicodeString(), &event);
    QCOMPARE(row("twice", 0)->subLabel()->text(), QStringLiteral("离线"));
    QCOMPARE(row("twice", 1)->subLabel()->text(), QStringLiteral("离线"));
    QVERIFY(row("twice", 0)->headWidget()->isGray());
    QCOMPARE(row("qm")->name(), QStringLiteral("启明科技(1/8)"));
    QCOMPARE(row("rd")->name(), QStringLiteral("研发部(1/5)"));
    QCOMPARE(row("rd")->toolTip(), QStringLiteral("研发部(1/5)"));

    // A failed event changes nothing.
    const CState back = makeState("twice", 0, 7, {"qm,rd"});
    m_data->saveState(back);
    event = back;
    m_panel->update(NT_STATE_CHANGED, NS_FAILURE, UnicodeString(), UnicodeString(), &event);
    QCOMPARE(row("twice", 0)->subLabel()->text(), QStringLiteral("离线"));
}

void TestAddressTree::statesListNamesOnlyWhoIsOnline() {
    expand("rd");
    m_data->saveState(makeState("a1", 0, 1, {"qm,rd"}));
    std::unique_ptr<CDataList> first(statesList({makeState("a1", 0, 1, {"qm,rd"})}));
    m_panel->update(NT_STATES_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), first.get());
    QCOMPARE(row("a1")->subLabel()->text(), QStringLiteral("在线"));
    QCOMPARE(row("rd")->name(), QStringLiteral("研发部(1/5)"));
    // Hidden and shown again: the list was emptied, and the new one does not
    // name a1, so a1 reads offline and the departments count again.
    m_data->clearStates();
    m_data->saveState(makeState("boss", 0, 2, {"qm"}));
    std::unique_ptr<CDataList> second(statesList({makeState("boss", 0, 2, {"qm"})}));
    m_panel->update(NT_STATES_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), second.get());
    QCOMPARE(row("a1")->subLabel()->text(), QStringLiteral("离线"));
    QCOMPARE(row("boss")->subLabel()->text(), QStringLiteral("在线"));
    QCOMPARE(row("rd")->name(), QStringLiteral("研发部(0/5)"));
    QCOMPARE(row("qm")->name(), QStringLiteral("启明科技(1/8)"));
}

void TestAddressTree::menus_data() {
    QTest::addColumn<QString>("rowId");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("colleague") << "b1" << QStringList{"添加好友"};
    QTest::newRow("own row") << kSelf << QStringList{};
    QTest::newRow("friend") << "a1" << QStringList{};
    QTest::newRow("talk not allowed") << "t0" << QStringList{};
    QTest::newRow("department") << "rd" << QStringList{};
    QTest::newRow("person the store lacks") << "ghost" << QStringList{"添加好友"};
}

void TestAddressTree::menus() {
    QFETCH(QString, rowId);
    QFETCH(QStringList, menu);
    expand("rd");
    expand("v-oamk");
    // A person the answer names but the store does not hold.
    CDepartment mk = makeDepartment("v-oamk", "市场部", "qm", 2, 3, false);
    mk.users = {makePerson("twice", "双岗"), makePerson("b1", "乙一"), makePerson("ghost", "访客")};
    m_panel->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), &mk);
    MenuProbe probe;
    QCOMPARE(probe.rightClick(tree(), row(rowId), QStringLiteral("添加好友")), menu);
    if (!menu.isEmpty()) {
        QTRY_COMPARE(m_hub->calls, QStringList{"showAddFriend " + rowId});
    } else {
        QCoreApplication::processEvents();
        QCOMPARE(m_hub->calls, QStringList{});
    }
}

void TestAddressTree::addFriendFindsThePersonAgain() {
    expand("v-oamk");
    MenuProbe probe;
    // The rows are rebuilt while the menu is open: the person is found again.
    QCOMPARE(probe.rightClick(tree(), row("b1"), QStringLiteral("添加好友")),
             QStringList{"添加好友"});
    CDepartment mk = makeDepartment("v-oamk", "市场部", "qm", 2, 3, false);
    mk.users = {makePerson("b1", "乙一")};
    m_panel->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), &mk);
    QTRY_COMPARE(m_hub->calls, QStringList{"showAddFriend b1"});
    // The person left the tree before the menu's choice was handled: nothing.
    m_hub->calls.clear();
    QCOMPARE(probe.rightClick(tree(), row("b1"), QStringLiteral("添加好友")),
             QStringList{"添加好友"});
    mk.users = {makePerson("twice", "双岗")};
    m_panel->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), &mk);
    QCoreApplication::processEvents();
    QCOMPARE(m_hub->calls, QStringList{});
}

void TestAddressTree::clicks() {
    expand("v-oamk");
    // A click on a person shows the card alone in the pane, filled.
    clickTreeRow(tree(), row("b1"));
    CUserPreViewWinEx* card = m_panel->userCard();
    QVERIFY(card->isVisible());
    QVERIFY(!m_panel->findChild<QWidget*>("logoWin")->isVisible());
    QCOMPARE(card->userId(), QStringLiteral("b1"));
    QCOMPARE(card->rows().value("Name").value->text(), QStringLiteral("乙一"));
    // A person the store lacks shows no card.
    CDepartment mk = makeDepartment("v-oamk", "市场部", "qm", 2, 3, false);
    mk.users = {makePerson("b1", "乙一"), makePerson("ghost", "访客")};
    m_panel->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, UnicodeString(), UnicodeString(), &mk);
    clickTreeRow(tree(), row("ghost"));
    QCOMPARE(card->userId(), QStringLiteral("b1"));
    // Double clicks: a person's chat opens; a department opens nothing.
    clickTreeRow(tree(), row("b1"), true);
    clickTreeRow(tree(), row("other"), true);
    QCOMPARE(m_hub->calls, QStringList{"openSession b1 0 0"});
}

void TestAddressTree::subscribeFollowsShowAndHide() {
    m_panel->hide();
    m_panel->show();
    m_panel->hide();
    QCOMPARE(m_commands, (QStringList{"subscribeState", "cancelSubscribe", "subscribeState",
                                      "cancelSubscribe"}));
    // Hidden, the tree still follows presence.
    m_data->saveState(makeState("boss", 0, 3, {"qm"}));
    CState state = makeState("boss", 0, 3, {"qm"});
    m_panel->update(NT_STATE_CHANGED, NS_SUCCESS, UnicodeString(), UnicodeString(), &state);
    QCOMPARE(row("boss")->subLabel()->text(), QStringLiteral("在线"));
    QCOMPARE(row("qm")->name(), QStringLiteral("启明科技(1/8)"));
}

// 400 people opened: only the rows in view get widgets, and only their heads
// are asked for.
void TestAddressTree::rowsCheapUntilSeen() {
    QStringList asked;
    m_heads->setHeadSource([&asked](const QString& id, int kind, CPhoto* photo) {
        asked << id;
        defaultHeads()(id, kind, photo);
    });
    expand("other");
    expand("big");
    QVERIFY(row("n399"));
    const auto builtRows = [this] {
        int built = 0;
        for (int i = 0; i < 400; ++i) {
            built += row(QStringLiteral("n%1").arg(i))->isBuilt() ? 1 : 0;
        }
        return built;
    };
    QTRY_VERIFY(builtRows() > 0);
    const int built = builtRows();
    QVERIFY2(built < 40, qPrintable(QString::number(built)));
    QVERIFY2(asked.filter(QRegularExpression("^n\\d+$")).size() <= built,
             qPrintable(asked.join(' ')));
    QVERIFY(!row("n399")->isBuilt());
    // Scrolled into view, a row is built with its head bound to the person.
    tree()->scrollToItem(row("n399")->listItem());
    QTRY_VERIFY(row("n399")->isBuilt());
    QVERIFY(asked.contains("n399"));
    QCOMPARE(row("n399")->headWidget()->headId(), QStringLiteral("n399"));
    QVERIFY(row("n399")->headWidget()->isGray());
    m_heads->setHeadSource(defaultHeads());
}

// People wait in the tree unmade: a presence change makes no row, and the row
// made later shows the presence of then.
void TestAddressTree::waitingRowsTakePresenceWhenMade() {
    expand("other");
    expand("big");
    QVERIFY(tree()->holdsRow("n300"));
    QVERIFY(tree()->madeRowsById("n300").isEmpty());
    m_data->saveState(makeState("n300", 0, 3, {"other,big"}));
    CState state = makeState("n300", 0, 3, {"other,big"});
    m_panel->update(NT_STATE_CHANGED, NS_SUCCESS, UnicodeString(), UnicodeString(), &state);
    QVERIFY(tree()->madeRowsById("n300").isEmpty());
    QCOMPARE(row("big")->name(), QStringLiteral("大部门(1/400)"));
    auto* person = qobject_cast<CAddressUserRow*>(row("n300"));
    QVERIFY(person);
    QCOMPARE(person->name(), QStringLiteral("成员300"));
    QVERIFY(!person->isGray());
    QCOMPARE(person->subLabel()->text(), QStringLiteral("在线"));
    QCOMPARE(person->indent(), row("big")->indent() + 20);
    // Made, it follows presence like any row.
    m_data->saveState(makeState("n300", 1, 4, {"other,big"}));
    state = makeState("n300", 1, 4, {"other,big"});
    m_panel->update(NT_STATE_CHANGED, NS_SUCCESS, UnicodeString(), UnicodeString(), &state);
    QCOMPARE(person->subLabel()->text(), QStringLiteral("离线"));
    QVERIFY(person->isGray());
}

QTEST_MAIN(TestAddressTree)
#include "tst_addresstree.moc"
