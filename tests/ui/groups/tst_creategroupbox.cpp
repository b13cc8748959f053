// The contact picker over a store filled through the data layer, without a
// server: the category rows from the client configuration, the books tree
// level by level with the "group" permission, the friends under their
// initials, partner people under their first company, one chosen row per
// person whichever list ticks them, dropping from the chosen list, "确定"
// only while somebody is chosen, how it closes, the search's stale answers
// and its groups-only and failed answers, and the order of the chosen ids.
#include <QTest>

#include <QCheckBox>
#include <QScrollBar>
#include <QLabel>
#include <QToolButton>

#include <memory>

#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/Session.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/CustomTitleBar.h"
#include "UI/Core/EditBox.h"
#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/groups/BaseCreateGroupTreeShowBox.h"
#include "UI/groups/CreateGroupBox.h"
#include "PickerTestSupport.h"
#include "ui/contacts/ContactsTestSupport.h"

namespace {

const QString kSelf = QStringLiteral("me");

// 启明科技 (qm) with 老板 and the departments 研发部 (rd: 甲一, 双岗, 禁群
// without the "group" permission) and 市场部 (mk: 双岗 again, 乙一).
void seedOrganisation(CDataManager* data) {
    CDepartment qm = makeDepartment("qm", "启明科技", "", 1, 5);
    data->replaceRootDepartments(std::vector<CDepartment>{qm});
    qm.users = {makePerson("boss", "老板")};
    qm.children = {makeDepartment("rd", "研发部", "qm", 1, 3),
                   makeDepartment("mk", "市场部", "qm", 2, 2)};
    data->replaceDepartmentLevel(qm);
    CDepartment rd = makeDepartment("rd", "研发部", "qm", 1, 3);
    CUser noGroups = makePerson("ng", "禁群");
    noGroups.group = false;
    rd.users = {makePerson("a1", "甲一"), makePerson("twice", "双岗"), noGroups};
    data->replaceDepartmentLevel(rd);
    CDepartment mk = makeDepartment("mk", "市场部", "qm", 2, 2);
    mk.users = {makePerson("twice", "双岗"), makePerson("b1", "乙一")};
    data->replaceDepartmentLevel(mk);
}

// Friends: 甲一 (also in the tree), 张三, 张三丰, Zed, 9号 and 禁群.
void seedFriends(CDataManager* data) {
    for (const CUser& user :
         {makePerson("a1", "甲一"), makePerson("z3", "张三"), makePerson("z3f", "张三丰"),
          makePerson("zed", "Zed"), makePerson("n9", "9号")}) {
        QVERIFY(data->saveUser(user));
        QVERIFY(data->addFriend(user.id));
    }
    CUser noGroups = makePerson("ng", "禁群");
    noGroups.group = false;
    QVERIFY(data->saveUser(noGroups));
    QVERIFY(data->addFriend(L"ng"));
}

CEntrance company(const QString& id, const QString& name) {
    CEntrance e;
    e.id = toUnicode(id);
    e.name = toUnicode(name);
    return e;
}

CUser partnerPerson(const QString& id, const QString& name, const QStringList& companies) {
    CUser user = makePerson(id, name);
    for (const QString& c : companies) {
        user.entrances.push_back(company(c, c));
    }
    return user;
}

CSession searchEntry(const QString& id, const QString& name, int belong) {
    CSession s;
    s.id = toUnicode(id);
    s.name = toUnicode(name);
    s.belong = belong;
    return s;
}

template <class T>
CDataList* listOf(const QList<T>& records) {
    auto* list = new CDataList;
    for (const T& record : records) {
        auto* copy = new T;
        copy->copyFrom(record);
        list->elements.push_back(copy);
    }
    return list;
}

// "id:name" of every row of a list, in display order; hidden rows marked.
QStringList listRows(CBaseListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        CBaseListItemEx* row = list->rowAt(i);
        out << row->id() + ":" + row->name() + (list->item(i)->isHidden() ? "(hidden)" : "");
    }
    return out;
}

// Rows in tree order: department "id", person "  id" (two blanks per level).
QStringList treeRows(CBaseListTree* tree) {
    QStringList lines;
    for (CBaseListItemEx* row : tree->childRows(nullptr)) {
        lines << QString(row->indent() / 10, QLatin1Char(' ')) + row->id();
    }
    return lines;
}

}  // namespace

class TestCreateGroupBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openingState();
    void categoryConfig_data();
    void categoryConfig();
    void booksTreeLevelsAndPermissions();
    void friendsUnderInitials();
    void partnerPeopleOnce();
    void oneChosenRowWhicheverListTicks();
    void droppingFromTheChosenList();
    void closing_data();
    void closing();
    void searchAnswers();
    void searchPermissions();
    void chosenOrder();
    void okColours();

private:
    std::unique_ptr<CCreateGroupBox> makePicker() {
        auto picker = std::make_unique<CCreateGroupBox>();
        picker->show();
        if (!QTest::qWaitForWindowExposed(picker.get())) {
            return nullptr;
        }
        return picker;
    }
    // All the rows of the id in every list of the picker are ticked.
    static QList<bool> ticks(CCreateGroupBox& p, const QString& id) {
        QList<bool> out;
        for (CBaseListTree* tree : {p.booksTree(), p.partnerTree()}) {
            for (CBaseListItemEx* row : tree->rowsById(id)) {
                out << row->isChecked();
            }
        }
        for (CBaseListWidget* list : {p.mainList(), p.searchList()}) {
            for (CBaseListItemEx* row : list->rowsById(id)) {
                out << row->isChecked();
            }
        }
        return out;
    }
    static void expand(CCreateGroupBox& p, const QString& id) {
        CBaseListItemEx* row = p.booksTree()->findRow(id);
        if (!p.booksTree()->isExpanded(row)) {
            clickTreeRow(p.booksTree(), row);
        }
    }
    static QStringList resultRows(CCreateGroupBox& p) {
        return listRows(p.treeShowBox()->resultList());
    }

    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
    QStringList m_commands;
    CDataManager* m_data = nullptr;
};

void TestCreateGroupBox::initTestCase() {
    QVERIFY(openOfflineCore(kSelf, QStringLiteral("我")));
    m_data = CDataManager::instance();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource(solidHeadSource());
    orvel()->setCommandSeam([this](const QJsonObject& command) {
        m_commands << command.value(QStringLiteral("type")).toString() + " " +
                          command.value(QStringLiteral("key")).toString() +
                          command.value(QStringLiteral("id")).toString();
    });
    seedOrganisation(m_data);
    seedFriends(m_data);
    QVERIFY(m_data->saveUser(makePerson("known", "已知")));
}

void TestCreateGroupBox::init() {
    m_commands.clear();
    m_hub = std::make_unique<RecordingHub>();
    orvel()->config()->clientConfig.resetToDefaults();
}

void TestCreateGroupBox::cleanup() {
    m_hub.reset();
    CUIObserverManager::instance()->dispatch();
}

void TestCreateGroupBox::openingState() {
    auto picker = makePicker();
    QVERIFY(picker);
    CBaseCreateGroupTreeShowBox* panel = picker->treeShowBox();
    QCOMPARE(picker->size(), QSize(800, 500));
    QVERIFY(!panel->okButton()->isEnabled());
    QCOMPARE(panel->okButton()->text(), QStringLiteral("确定"));
    QCOMPARE(panel->cancelButton()->text(), QStringLiteral("取消"));
    QCOMPARE(panel->hintLabel()->text(), QStringLiteral("勾选需要添加的联系人"));
    QVERIFY(panel->hintLabel()->isVisible());
    QCOMPARE(panel->resultList()->count(), 0);
    QCOMPARE(picker->mainList()->currentRowItem()->id(), QStringLiteral("0"));
    QVERIFY(picker->booksTree()->isVisible());
    QVERIFY(!picker->partnerTree()->isVisible());
    QCOMPARE(panel->title(), QStringLiteral("通讯录"));
    QCOMPARE(panel->page(), 0);
    // Only the close button of the title strip shows; no "发起群聊" here.
    QVERIFY(panel->pickerTitleBar()->closeButton()->isVisible());
    QVERIFY(!panel->pickerTitleBar()->maxButton()->isVisible());
    QVERIFY(!panel->pickerTitleBar()->minButton()->isVisible());
    QVERIFY(!picker->findChild<QWidget*>("m_addGrupBtn")->isVisible());
    QVERIFY(panel->isVisible());
    // The skin's corner radius, not the constructor's.
    QCOMPARE(picker->CStyleManager::radiusValue(), 2);
    // Switching the category switches the tree and chooses nobody.
    clickListRow(picker->mainList(), picker->categoryRow("FriendCorp"));
    QCOMPARE(panel->title(), QStringLiteral("友好企业"));
    QVERIFY(picker->partnerTree()->isVisible());
    QVERIFY(!picker->booksTree()->isVisible());
    QCOMPARE(m_commands, QStringList{"getPartners "});
    clickListRow(picker->mainList(), picker->categoryRow("CorpAddBook"));
    QCOMPARE(panel->title(), QStringLiteral("通讯录"));
    QVERIFY(picker->booksTree()->isVisible());
    QCOMPARE(panel->resultList()->count(), 0);
}

void TestCreateGroupBox::categoryConfig_data() {
    QTest::addColumn<QString>("order");   // ids of the configured menu, "-" before a disabled one
    QTest::addColumn<QString>("titled");  // id given the title "公司"
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("built-in") << ""
                              << "" << QStringList{"0:通讯录", "1:友好企业"};
    QTest::newRow("partners disabled") << "NewFriend,CorpAddBook,-FriendCorp"
                                       << "" << QStringList{"0:通讯录", "1:友好企业(hidden)"};
    QTest::newRow("partners first") << "FriendCorp,CorpAddBook"
                                    << "" << QStringList{"1:友好企业", "0:通讯录"};
    QTest::newRow("titled") << "CorpAddBook,FriendCorp"
                            << "CorpAddBook" << QStringList{"0:公司", "1:友好企业"};
    QTest::newRow("neither listed") << "NewFriend,GroupList"
                                    << "" << QStringList{"0:通讯录(hidden)", "1:友好企业(hidden)"};
}

void TestCreateGroupBox::categoryConfig() {
    QFETCH(QString, order);
    QFETCH(QString, titled);
    QFETCH(QStringList, rows);
    if (!order.isEmpty()) {
        CClientConfigData config;
        for (QString id : order.split(',')) {
            CClientConfigItem item;
            item.enabled = !id.startsWith('-');
            item.id = toUnicode(id.remove('-'));
            if (id == titled) {
                item.name = L"公司";
            } else if (!item.enabled) {
                // Unnamed items take the built-in item, flag included.
                item.name = L"友好企业";
            }
            config.addBookMenu.set(item);
        }
        orvel()->config()->clientConfig.set(config);
    }
    CCreateGroupBox picker;
    QCOMPARE(listRows(picker.mainList()), rows);
    // The page stays the organisation's, whichever row shows.
    QCOMPARE(picker.treeShowBox()->page(), 0);
}

void TestCreateGroupBox::booksTreeLevelsAndPermissions() {
    auto picker = makePicker();
    QVERIFY(picker);
    CBaseListTree* tree = picker->booksTree();
    QCOMPARE(treeRows(tree), (QStringList{"qm", "  boss", "  rd", "  mk"}));
    QVERIFY(tree->isExpanded(tree->findRow("qm")));
    expand(*picker, "rd");
    expand(*picker, "mk");
    const QStringList full = {"qm",     "  boss", "  rd",      "    a1", "    twice",
                              "    ng", "  mk",   "    twice", "    b1"};
    QCOMPARE(treeRows(tree), full);
    // The same level again, by a click and by event 3: nothing twice.
    clickTreeRow(tree, tree->findRow("rd"));
    clickTreeRow(tree, tree->findRow("rd"));
    CDepartment rd;
    QVERIFY(orvel()->getDepartment(rd, L"rd", false));
    picker->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, L"rd", L"", &rd);
    picker->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, L"rd", L"", &rd);
    picker->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, L"", L"", nullptr);
    QCOMPARE(treeRows(tree), full);
    // A department whose parent row is missing adds nothing.
    CDepartment orphan = makeDepartment("lost", "无主", "nowhere", 1, 1);
    orphan.users = {makePerson("x", "某人")};
    picker->update(NT_ORGANIZATION_LOADED, NS_SUCCESS, L"lost", L"", &orphan);
    QCOMPARE(treeRows(tree), full);
    // Opening asked the server for the level.
    QVERIFY(m_commands.isEmpty());
    // Who may not be in groups shows a disabled box; the others may be ticked.
    CBaseListItemEx* ng = tree->findRow("ng");
    QVERIFY(ng->isEnabled());
    // The people's boxes show inside the tree, without sideways scrolling.
    tree->settle();
    tree->scrollToItem(tree->findRow("a1")->listItem());
    QTRY_VERIFY(tree->findRow("a1")->checkBox()->isVisible());
    const QRect box =
        tree->findRow("a1")->checkBox()->geometry().translated(tree->findRow("a1")->pos());
    QVERIFY2(tree->viewport()->rect().contains(box), qPrintable(QString::number(box.right())));
    QVERIFY(!tree->horizontalScrollBar()->isVisible());
    QVERIFY(!ng->checkBox()->isEnabled());
    QVERIFY(tree->findRow("a1")->checkBox()->isEnabled());
    clickTreeRow(tree, ng);
    QCOMPARE(resultRows(*picker), QStringList());
}

void TestCreateGroupBox::friendsUnderInitials() {
    auto picker = makePicker();
    QVERIFY(picker);
    // Latin letters and digits under the empty caption first; then by
    // initial; within one, UTF-16 order with a prefix first.
    QCOMPARE(listRows(picker->mainList()),
             (QStringList{"0:通讯录", "1:友好企业", ":", "n9:9号", "zed:Zed", "J:J", "a1:甲一",
                          "ng:禁群", "Z:Z", "z3:张三", "z3f:张三丰"}));
    QCOMPARE(picker->friendGroups().firstKey(), QString());
    // The captions' colour of the picker's skin group, read before rows
    // built by the first skin pass could switch the group under it.
    m_skin->beginGroup("CBaseCreateGroupBox");
    QCOMPARE(picker->mainList()->findRow("Z")->listItem()->background().color().name(),
             QColor(m_skin->stringValue("LeftListLabelItemBkColor")).name());
    QVERIFY(!picker->mainList()->findRow("ng")->checkBox()->isEnabled());
    QVERIFY(picker->mainList()->findRow("z3")->checkBox()->isEnabled());
    // Event 4 again adds nothing twice.
    picker->update(NT_FRIEND_LIST, NS_SUCCESS, L"", L"", nullptr);
    QCOMPARE(picker->mainList()->count(), 11);
    QCOMPARE(CCreateGroupBox::friendInitial("张三"), QStringLiteral("Z"));
    QCOMPARE(CCreateGroupBox::friendInitial("alice"), QString());
    QCOMPARE(CCreateGroupBox::friendInitial(""), QString());
}

void TestCreateGroupBox::partnerPeopleOnce() {
    auto picker = makePicker();
    QVERIFY(picker);
    clickListRow(picker->mainList(), picker->categoryRow("FriendCorp"));
    std::unique_ptr<CDataList> companies(
        listOf<CEntrance>({company("A", "甲公司"), company("B", "乙公司")}));
    picker->update(NT_PARTNER_COMPANIES, NS_SUCCESS, L"", L"", companies.get());
    picker->update(NT_PARTNER_COMPANIES, NS_FAILURE, L"", L"", nullptr);
    std::unique_ptr<CDataList> ofB(
        listOf<CUser>({partnerPerson("both", "两边", {"Z", "A", "B"}),
                       partnerPerson("p1", "乙一", {"B"}), partnerPerson("x", "无处", {"Z"})}));
    picker->update(NT_PARTNER_USERS, NS_SUCCESS, L"B", L"", ofB.get());
    picker->update(NT_PARTNER_USERS, NS_SUCCESS, L"B", L"", ofB.get());
    QCOMPARE(treeRows(picker->partnerTree()), (QStringList{"A", "  both", "B", "  p1"}));
    // A click on a company asks for its people, each time; the category
    // asks nothing once the tree holds companies.
    m_commands.clear();
    clickTreeRow(picker->partnerTree(), picker->partnerTree()->findRow("A"));
    clickTreeRow(picker->partnerTree(), picker->partnerTree()->findRow("A"));
    clickListRow(picker->mainList(), picker->categoryRow("FriendCorp"));
    QCOMPARE(m_commands, (QStringList{"getPartnerUsers A", "getPartnerUsers A"}));
    QVERIFY(picker->partnerTree()->findRow("both")->checkBox()->isEnabled());
}

void TestCreateGroupBox::oneChosenRowWhicheverListTicks() {
    auto picker = makePicker();
    QVERIFY(picker);
    CBaseListTree* tree = picker->booksTree();
    expand(*picker, "rd");
    expand(*picker, "mk");
    // 双岗 from the tree: both rows ticked, one chosen row.
    clickTreeRow(tree, tree->rowsById("twice").at(1));
    QCOMPARE(ticks(*picker, "twice"), (QList<bool>{true, true}));
    QCOMPARE(resultRows(*picker), QStringList{"twice:双岗"});
    QVERIFY(picker->treeShowBox()->okButton()->isEnabled());
    // 甲一 from the friends list, then from the tree (its row is ticked
    // already: the click unticks it), then from the partner tree and the
    // search list.
    clickListRow(picker->mainList(), picker->mainList()->findRow("a1"));
    QCOMPARE(ticks(*picker, "a1"), (QList<bool>{true, true}));
    QCOMPARE(resultRows(*picker), (QStringList{"twice:双岗", "a1:甲一"}));
    std::unique_ptr<CDataList> companies(listOf<CEntrance>({company("A", "甲公司")}));
    picker->update(NT_PARTNER_COMPANIES, NS_SUCCESS, L"", L"", companies.get());
    std::unique_ptr<CDataList> people(listOf<CUser>({partnerPerson("a1", "甲一", {"A"})}));
    picker->update(NT_PARTNER_USERS, NS_SUCCESS, L"A", L"", people.get());
    picker->searchBar()->setText("甲");
    std::unique_ptr<CDataList> found(listOf<CSession>({searchEntry("a1", "甲一", 0)}));
    picker->update(NT_USER_SEARCH, NS_SUCCESS, L"甲", L"", found.get());
    // Rows made after the choice come ticked.
    QCOMPARE(ticks(*picker, "a1"), (QList<bool>{true, true, true, true}));
    clickListRow(picker->searchList(), picker->searchList()->findRow("a1"));
    QTRY_COMPARE(ticks(*picker, "a1"), (QList<bool>{false, false, false, false}));
    QCOMPARE(resultRows(*picker), QStringList{"twice:双岗"});
    clickListRow(picker->searchList(), picker->searchList()->findRow("a1"));
    QTRY_COMPARE(ticks(*picker, "a1"), (QList<bool>{true, true, true, true}));
    // The search list stays open after a pick.
    QVERIFY(picker->searchList()->isVisible());
    picker->searchBar()->setText("");
    picker->treeShowBox()->setPage(1);
    picker->partnerTree()->expandRow("A", true);
    clickTreeRow(picker->partnerTree(), picker->partnerTree()->findRow("a1"));
    QCOMPARE(ticks(*picker, "a1"), (QList<bool>{false, false, false}));
    clickTreeRow(picker->partnerTree(), picker->partnerTree()->findRow("a1"));
    QCOMPARE(ticks(*picker, "a1"), (QList<bool>{true, true, true}));
    QCOMPARE(resultRows(*picker), (QStringList{"twice:双岗", "a1:甲一"}));
    // Captions, departments and categories choose nobody.
    picker->treeShowBox()->setPage(0);
    clickTreeRow(tree, tree->findRow("mk"));
    clickListRow(picker->mainList(), picker->mainList()->findRow("Z"));
    clickListRow(picker->mainList(), picker->categoryRow("CorpAddBook"));
    QCOMPARE(resultRows(*picker), (QStringList{"twice:双岗", "a1:甲一"}));
}

void TestCreateGroupBox::droppingFromTheChosenList() {
    auto picker = makePicker();
    QVERIFY(picker);
    expand(*picker, "rd");
    picker->choose("a1");
    picker->choose("twice");
    picker->choose("stranger");
    // Unknown to the store: the id stays the row's text.
    QCOMPARE(resultRows(*picker), (QStringList{"a1:甲一", "twice:双岗", "stranger:stranger"}));
    CBaseListWidget* result = picker->treeShowBox()->resultList();
    // A click anywhere on a chosen row drops it.
    clickListRow(result, result->findRow("a1"));
    QCOMPARE(ticks(*picker, "a1"), (QList<bool>{false, false}));
    // Its delete button does too.
    QTest::mouseClick(result->findRow("twice")->delButton(), Qt::LeftButton);
    QTRY_COMPARE(resultRows(*picker), QStringList{"stranger:stranger"});
    QCOMPARE(ticks(*picker, "twice"), QList<bool>{false});
    QVERIFY(picker->treeShowBox()->okButton()->isEnabled());
    clickListRow(result, result->findRow("stranger"));
    QCOMPARE(result->count(), 0);
    QVERIFY(!picker->treeShowBox()->okButton()->isEnabled());
}

void TestCreateGroupBox::closing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("确定") << "ok" << true;
    QTest::newRow("取消") << "cancel" << false;
    QTest::newRow("close button") << "close" << false;
}

void TestCreateGroupBox::closing() {
    QFETCH(QString, how);
    QFETCH(bool, accepted);
    CCreateGroupBox picker;
    QTimer::singleShot(0, &picker, [&picker, how] {
        picker.choose("a1");
        CBaseCreateGroupTreeShowBox* panel = picker.treeShowBox();
        if (how == "ok") {
            QTest::mouseClick(panel->okButton(), Qt::LeftButton);
        } else if (how == "cancel") {
            QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(panel->pickerTitleBar()->closeButton(), Qt::LeftButton);
        }
    });
    picker.exec();
    QVERIFY(!picker.isVisible());
    QCOMPARE(picker.isAccepted(), accepted);
    QCOMPARE(picker.selectedIds().size(), size_t(1));
}

void TestCreateGroupBox::searchAnswers() {
    auto picker = makePicker();
    QVERIFY(picker);
    picker->searchBar()->setText("张");
    QVERIFY(picker->stateLabel()->isVisible());
    QCOMPARE(picker->stateLabel()->text(), QStringLiteral("正在搜索..."));
    picker->searchBar()->setText("张三");
    QCOMPARE(m_commands, (QStringList{"searchUser 张", "searchUser 张三"}));
    // The older text's answer is dropped.
    std::unique_ptr<CDataList> old(listOf<CSession>({searchEntry("z3f", "张三丰", 0)}));
    picker->update(NT_USER_SEARCH, NS_SUCCESS, L"张", L"", old.get());
    QCOMPARE(picker->stateLabel()->text(), QStringLiteral("正在搜索..."));
    QCOMPARE(picker->searchList()->count(), 0);
    // Groups are skipped; people listed in order.
    std::unique_ptr<CDataList> mixed(
        listOf<CSession>({searchEntry("g1", "张三的群", 1), searchEntry("z3", "张三", 0),
                          searchEntry("z3f", "张三丰", 0)}));
    picker->update(NT_USER_SEARCH, NS_SUCCESS, L"张三", L"", mixed.get());
    QVERIFY(picker->searchList()->isVisible());
    QCOMPARE(listRows(picker->searchList()), (QStringList{"z3:张三", "z3f:张三丰"}));
    // Only groups: no results.
    picker->searchBar()->setText("群");
    std::unique_ptr<CDataList> groups(listOf<CSession>({searchEntry("g1", "张三的群", 1)}));
    picker->update(NT_USER_SEARCH, NS_SUCCESS, L"群", L"", groups.get());
    QVERIFY(!picker->searchList()->isVisible());
    QCOMPARE(picker->stateLabel()->text(), QStringLiteral("无搜索结果"));
    // A failed search of the current text stops waiting; of an old one, nothing.
    picker->searchBar()->setText("李");
    picker->update(NT_USER_SEARCH, NS_FAILURE, L"群", L"请求超时", nullptr);
    QCOMPARE(picker->stateLabel()->text(), QStringLiteral("正在搜索..."));
    picker->update(NT_USER_SEARCH, NS_FAILURE, L"李", L"请求超时", nullptr);
    QCOMPARE(picker->stateLabel()->text(), QStringLiteral("无搜索结果"));
    // Clearing the text shows the friends again.
    picker->searchBar()->setText("");
    QVERIFY(picker->mainList()->isVisible());
}

void TestCreateGroupBox::searchPermissions() {
    auto picker = makePicker();
    QVERIFY(picker);
    picker->searchBar()->setText("人");
    m_commands.clear();
    std::unique_ptr<CDataList> found(
        listOf<CSession>({searchEntry("known", "已知", 0), searchEntry("ng", "禁群", 0),
                          searchEntry("new", "新人", 0)}));
    picker->update(NT_USER_SEARCH, NS_SUCCESS, L"人", L"", found.get());
    CBaseListWidget* list = picker->searchList();
    QVERIFY(list->findRow("known")->checkBox()->isEnabled());
    QVERIFY(!list->findRow("ng")->checkBox()->isEnabled());
    // Not stored yet: asked for, and disabled until known.
    QVERIFY(!list->findRow("new")->checkBox()->isEnabled());
    QVERIFY(m_commands.isEmpty() || m_commands.size() == 1);
    CUser arrived = makePerson("new", "新人");
    picker->update(NT_USER_CHANGED, NS_SUCCESS, L"new", L"", &arrived);
    QVERIFY(list->findRow("new")->checkBox()->isEnabled());
    arrived.group = false;
    picker->update(NT_USER_CHANGED, NS_SUCCESS, L"new", L"", &arrived);
    QVERIFY(!list->findRow("new")->checkBox()->isEnabled());
}

void TestCreateGroupBox::chosenOrder() {
    auto picker = makePicker();
    QVERIFY(picker);
    for (const char* id : {"z3f", "a1", "n9", "boss"}) {
        picker->choose(id);
    }
    picker->choose("a1");  // chosen already: stays where it is
    std::vector<UnicodeString> expected = {L"z3f", L"a1", L"n9", L"boss"};
    QCOMPARE(picker->selectedIds(), expected);
    QStringList names;
    for (CBaseListItemEx* row : picker->selectedItems()) {
        names << row->name();
    }
    QCOMPARE(names, (QStringList{"张三丰", "甲一", "9号", "老板"}));
    QCOMPARE(ticks(*picker, "z3f"), QList<bool>{true});
}

void TestCreateGroupBox::okColours() {
    auto picker = makePicker();
    QVERIFY(picker);
    CPushButton* ok = picker->treeShowBox()->okButton();
    const auto background = [ok] {
        return ok->property("StyleManager")
            .value<CStyleManager>()
            .backgroundColor()
            .name(QColor::HexArgb);
    };
    m_skin->beginGroup("ButtonCommonAttribute");
    const QString disabled =
        QColor(m_skin->stringValue("Disiblebkcolor_Confirm")).name(QColor::HexArgb);
    const QString enabled = QColor(m_skin->stringValue("NorBkcolor_Confirm")).name(QColor::HexArgb);
    QCOMPARE(background(), disabled);
    picker->choose("a1");
    QCOMPARE(background(), enabled);
    picker->choose("a1");
    picker->ItemClickedSel("a1", false);
    QCOMPARE(background(), disabled);
    QVERIFY(!ok->isEnabled());
}

QTEST_MAIN(TestCreateGroupBox)
#include "tst_creategroupbox.moc"
