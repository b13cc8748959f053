// The address-book box on a store filled through the data layer, with the
// commands it sends recorded and the hub's calls listed: friends grouped
// under their pinyin initials, the category rows ordered, retitled and hidden
// by the client configuration, the red dot of friend requests, clicks and
// double clicks on every kind of row, deleting a friend after confirmation,
// and the actions of the search results and "发起群聊".
#include <QSignalSpy>

#include "ContactsTestSupport.h"
#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/NotifyTypes.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/BoxLayout.h"
#include "UI/Core/MessageBox.h"
#include "UI/Core/NewMsgTipBox.h"
#include "UI/Core/SkinManager.h"
#include "UI/contacts/AddressBox.h"
#include "UI/contacts/BaseAddressShowBox.h"
#include "UI/contacts/UserMenu.h"
#include "UI/contacts/UserPreViewWinEx.h"

namespace {

// The rows after the category block: "[X]" for a caption, name/id for a friend.
QStringList friendRows(CAddressBox& box) {
    QStringList out;
    CBaseListWidget* list = box.listWidget();
    for (int i = list->topCount(); i < list->count(); ++i) {
        CBaseListItemEx* row = list->rowAt(i);
        // Item type 2 marks a caption. A caption without a letter comes out as "[]", while a
        // nameless friend f1 comes out as "/f1", so the two stay distinct in the expected lists.
        out << (row->itemType() == 2 ? QStringLiteral("[%1]").arg(row->name())
                                     : row->name() + '/' + row->id());
    }
    return out;
}

// The visible category rows in display order, "id:text".
QStringList categoryRows(CAddressBox& box) {
    QStringList out;
    CBaseListWidget* list = box.listWidget();
    for (int i = 0; i < list->topCount(); ++i) {
        CBaseListItemEx* row = list->rowAt(i);
        // A hidden category keeps its place in the list and still counts in topCount(), so it has
        // to be skipped here.
        if (!list->item(i)->isHidden()) {
            out << row->id() + ':' + row->name();
        }
    }
    return out;
}

// The id is the configuration's key ("GroupList"), not the row id ("2"). An empty title keeps the
// row's built-in text.
CClientConfigItem entry(const QString& id, const QString& title, bool enabled) {
    CClientConfigItem item;
    item.id = toUnicode(id);
    item.name = toUnicode(title);
    item.enabled = enabled;
    return item;
}

bool dotShown(CBaseListItemEx* row) {
    // isVisibleTo(row) ignores whether the window itself is on screen, so the answer does not
    // depend on the box being exposed yet. A row that has no dot object counts as not shown.
    return row->redDot() && row->redDot()->isVisibleTo(row);
}

}  // namespace

// One offline core, skin, head manager and hub serve the whole run, while each test builds its own
// CAddressBox on the stack. Qt Test calls init() before and cleanup() after every test function
// and every data row, so a test starts from three friends and the built-in configuration. The
// tests then change the store or settings, drive the box through its slots, update() or real right
// clicks, and compare the rows with the recorded commands, hub calls and message boxes.
class TestAddressBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void groupingAndOrder_data();
    void groupingAndOrder();
    void rebuildOnFriendEvents();
    void categoriesFromConfiguration_data();
    void categoriesFromConfiguration();
    void panelsAndFirstShow();
    void newFriendDot();
    void rowClicks();
    void contextMenuOnlyOnFriends();
    void deleteConfirmedOrCancelled();
    void searchAndGroupActions();
    void userMenuOnSearchResults();

private:
    // Adds to the friends already in the store; a test that wants an exact set calls
    // clearFriends() first.
    void setFriends(const QList<QPair<QString, QString>>& friends);

    // Members are destroyed in reverse order, so the hub unregisters itself first and the skin
    // goes last. QTEST_MAIN creates the application before this object, so it outlives all three.
    std::unique_ptr<CSkinManager> m_skin;
    std::unique_ptr<CHeadWidgetManagerEx> m_heads;
    std::unique_ptr<RecordingHub> m_hub;
    CDataManager* m_data = nullptr;
    QList<QJsonObject> m_commands;
    // Each message box asked for, as "title|text".
    QStringList m_boxes;
    // What the next message box returns; set it before the action that asks.
    bool m_answer = false;
};

void TestAddressBox::initTestCase() {
    // The core comes first because the lines below reach into it through orvel(). If this check
    // fails, Qt Test skips all the test functions.
    QVERIFY(openOfflineCore(QStringLiteral("me"), QStringLiteral("我")));
    m_data = CDataManager::instance();
    m_skin = std::make_unique<CSkinManager>(QStringLiteral("://Image/skin.ini"));
    m_heads = std::make_unique<CHeadWidgetManagerEx>();
    m_heads->setHeadSource(solidHeadSource());
    m_hub = std::make_unique<RecordingHub>();
    orvel()->setCommandSeam([this](const QJsonObject& command) { m_commands << command; });
    // Confirmations are answered from m_answer at once, so no modal dialog waits for a user and
    // stalls the run.
    CMessageBox::setAnswerer(
        [this](const QString& title, const QString& text, QWidget*, bool, bool) {
            m_boxes << title + '|' + text;
            return m_answer;
        });
}

void TestAddressBox::init() {
    m_commands.clear();
    m_hub->calls.clear();
    m_boxes.clear();
    // Friends left by an earlier test, even one that stopped halfway, go before the standard three
    // are added. Tests count on the result: three friends under three captions, six rows.
    m_data->clearFriends();
    setFriends({{"f1", "海风"}, {"f2", "白云"}, {"f3", "Alpha"}});
}

void TestAddressBox::cleanup() {
    // Back to the built-in configuration.
    CClientConfig builtIn;
    // A default-constructed CClientConfig supplies the built-in values. This runs after a failed
    // test too, so categories hidden by one test do not stay hidden in the next.
    CClientConfigData data;
    builtIn.copyTo(data);
    orvel()->config()->clientConfig.set(data);
}

void TestAddressBox::setFriends(const QList<QPair<QString, QString>>& friends) {
    for (const auto& person : friends) {
        // The user is saved first because addFriend() takes just the id; the name shown in the row
        // comes from the saved record. A failing QVERIFY returns from this helper alone: the test
        // is marked failed, but its body carries on.
        QVERIFY(m_data->saveUser(makePerson(person.first, person.second)));
        QVERIFY(m_data->addFriend(toUnicode(person.first)));
    }
}

// ids and names run in parallel; rows is the output expected from friendRows(). In the first case
// 白云 (bai) goes under B and 海风 (hai) under H, while Alpha goes under the empty caption ahead of
// both.
void TestAddressBox::groupingAndOrder_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("Chinese and Latin")
        << QStringList{"f1", "f2", "f3"} << QStringList{"海风", "白云", "Alpha"}
        << QStringList{"[]", "Alpha/f3", "[B]", "白云/f2", "[H]", "海风/f1"};
    // 海 is a prefix of 海风, so it sorts ahead although it is added second.
    QTest::newRow("prefix first") << QStringList{"f1", "f2"} << QStringList{"海风", "海"}
                                  << QStringList{"[H]", "海/f2", "海风/f1"};
    // Digits and Latin letters share the empty caption, in code-unit order
    // (digits, upper case, lower case); no pinyin order inside a letter.
    QTest::newRow("digits and case")
        << QStringList{"f1", "f2", "f3", "f4"} << QStringList{"bob", "Alice", "9号", "张三"}
        << QStringList{"[]", "9号/f3", "Alice/f2", "bob/f1", "[Z]", "张三/f4"};
    QTest::newRow("empty name") << QStringList{"f1", "f2"} << QStringList{"", "周"}
                                << QStringList{"[]", "/f1", "[Z]", "周/f2"};
    // Ids that are category numbers or letters stay friends of their own.
    QTest::newRow("ids like rows")
        << QStringList{"2", "B", "0"} << QStringList{"白云", "北京", "Zed"}
        << QStringList{"[]", "Zed/0", "[B]", "北京/B", "白云/2"};
    // Without friends there are no captions either, not even the empty one.
    QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
}

void TestAddressBox::groupingAndOrder() {
    QFETCH(QStringList, ids);
    QFETCH(QStringList, names);
    QFETCH(QStringList, rows);
    QList<QPair<QString, QString>> friends;
    for (int i = 0; i < ids.size(); ++i) {
        friends << qMakePair(ids[i], names[i]);
    }
    // init() has already stored three friends, which would mix with this row's own.
    m_data->clearFriends();
    setFriends(friends);
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The friends are filled in by showing the box; before show() the list holds just the category
    // rows, as categoriesFromConfiguration() checks.
    QVERIFY(box.friendsLoaded());
    // Order under a letter goes by code unit: in "ids like rows" 北京 (U+5317) comes before 白云
    // (U+767D), though bai precedes bei in pinyin.
    QCOMPARE(friendRows(box), rows);
    // The category block is untouched.
    QCOMPARE(box.listWidget()->rowAt(0)->id(), QStringLiteral("0"));
    QCOMPARE(box.listWidget()->rowAt(3)->id(), QStringLiteral("3"));
}

void TestAddressBox::rebuildOnFriendEvents() {
    CAddressBox box;
    box.show();
    QCOMPARE(friendRows(box).size(), 6);
    // Each name opens a letter not yet in the list (C, L, W), so a rebuild has to add a caption as
    // well as a friend.
    const struct {
        NOTIFY_TYPE type;
        QString id;
        QString name;
    } steps[] = {{NT_FRIEND_LIST, "f4", "陈静"},
                 {NT_FRIEND_REFUSED_OR_REMOVED, "f5", "李娜"},
                 {NT_FRIEND_ADDED, "f6", "王芳"}};
    for (const auto& step : steps) {
        setFriends({{step.id, step.name}});
        // A failed or started event leaves the list as it is.
        box.update(step.type, NS_FAILURE, L"", L"", nullptr);
        box.update(step.type, NS_STARTED, L"", L"", nullptr);
        // The friend is in the store by now, so its absence shows that the rows change on the
        // success event and not on the write.
        QVERIFY(!friendRows(box).contains(step.name + '/' + step.id));
        box.update(step.type, NS_SUCCESS, L"", L"", nullptr);
        QVERIFY2(friendRows(box).contains(step.name + '/' + step.id), qPrintable(step.name));
    }
    QCOMPARE(friendRows(box), (QStringList{"[]", "Alpha/f3", "[B]", "白云/f2", "[C]", "陈静/f4",
                                           "[H]", "海风/f1", "[L]", "李娜/f5", "[W]", "王芳/f6"}));
    // A friend removed from the store goes with the next rebuild.
    QVERIFY(m_data->removeFriend(L"f5"));
    box.update(NT_FRIEND_REFUSED_OR_REMOVED, NS_SUCCESS, L"f5", L"", nullptr);
    QVERIFY(!friendRows(box).contains("李娜/f5"));
    QVERIFY(!friendRows(box).contains("[L]"));
    // Four categories, then five friends under five captions ([], B, C, H, W). Removing f5 took
    // two rows, since L had no other friend.
    QCOMPARE(box.listWidget()->count(), 4 + 10);
    m_data->clearFriends();
}

void TestAddressBox::categoriesFromConfiguration_data() {
    // Entries "id:title:enabled" in list order.
    QTest::addColumn<QStringList>("entries");
    // Row ids stay fixed whatever the order or title: FriendCorp is "3" even when it is listed
    // first.
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("built-in") << QStringList{}
                              << QStringList{"0:新的好友", "1:通讯录", "2:群组", "3:友好企业"};
    QTest::newRow("reordered and titled")
        << QStringList{"FriendCorp:伙伴:1", "CorpAddBook::1", "NewFriend:申请:1", "GroupList::1"}
        << QStringList{"3:伙伴", "1:通讯录", "0:申请", "2:群组"};
    QTest::newRow("GroupList missing")
        << QStringList{"NewFriend::1", "CorpAddBook::1", "FriendCorp::1"}
        << QStringList{"0:新的好友", "1:通讯录", "3:友好企业"};
    // "CorpGroup" has no row but takes its index: GroupList goes to index 1.
    QTest::newRow("CorpGroup first") << QStringList{"CorpGroup:x:1", "GroupList::1", "NewFriend::1"}
                                     << QStringList{"2:群组", "0:新的好友"};
    // A disabled entry hides its row even when it carries a title, just as a missing entry does.
    QTest::newRow("disabled") << QStringList{"NewFriend:申请:0", "CorpAddBook::1"}
                              << QStringList{"1:通讯录"};
    QTest::newRow("none of the four") << QStringList{"CorpGroup::1", "Other::1"} << QStringList{};
}

void TestAddressBox::categoriesFromConfiguration() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, shown);
    // The built-in case sets nothing and relies on the configuration that cleanup() restores.
    if (!entries.isEmpty()) {
        CClientConfigData config;
        for (const QString& text : entries) {
            // split() keeps empty parts, so "CorpAddBook::1" still yields three and parts[1] is
            // the empty title.
            const QStringList parts = text.split(':');
            config.addBookMenu.set(entry(parts[0], parts[1], parts[2] == "1"));
        }
        orvel()->config()->clientConfig.set(config);
    }
    CAddressBox box;
    // The box has not been shown yet, so the constructor alone must have applied the
    // configuration. Joining the lists makes a failure print the whole order.
    QCOMPARE(categoryRows(box).join(' '), shown.join(' '));
    // Hidden categories are counted: four rows exist even when none is visible, and no friend is
    // loaded yet.
    QCOMPARE(box.listWidget()->count(), 4);
    if (entries.isEmpty()) {
        return;
    }
    // Friends come after the block, whatever its order.
    box.resize(800, 560);
    box.show();
    QCOMPARE(friendRows(box).first(), QStringLiteral("[]"));
    for (int i = 0; i < 4; ++i) {
        QVERIFY(box.isCategoryId(box.listWidget()->rowAt(i)->id()));
    }
}

void TestAddressBox::panelsAndFirstShow() {
    // With row "1" hidden by the configuration the organisation panel is
    // still the page shown first.
    CClientConfigData config;
    config.addBookMenu.set(entry("NewFriend", "", true));
    config.addBookMenu.set(entry("CorpAddBook", "", false));
    orvel()->config()->clientConfig.set(config);
    CAddressBox box;
    // Neither the card nor the organisation panel exists until the box is shown.
    QVERIFY(!box.userCard());
    QVERIFY(!box.rightLayout()->childById("1"));
    box.resize(800, 560);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The index is both the category's row id and its panel's id in the right layout.
    const char* const types[] = {"CNewFriendShowBox", "CAddressTreeShowBox", "CGroupShowBox",
                                 "CFriendCorpShowBox"};
    for (int i = 0; i < 4; ++i) {
        QWidget* panel = box.rightLayout()->childById(QString::number(i));
        QVERIFY(panel);
        QCOMPARE(panel->metaObject()->className(), types[i]);
        QCOMPARE(panel->isVisible(), i == 1);
    }
    // The friend card sits under "5", and nothing is registered under "4". It is built with the
    // panels but stays hidden until a friend is clicked.
    QVERIFY(!box.rightLayout()->childById("4"));
    QCOMPARE(box.rightLayout()->childById("5"), static_cast<QWidget*>(box.userCard()));
    QVERIFY(!box.userCard()->isVisible());
}

void TestAddressBox::newFriendDot() {
    CConfigService* config = orvel()->config();
    config->userConfig.update([](CUserSettings& s) { s.existNewFriend = false; });
    // A friend whose id is "0" is no category row.
    setFriends({{"0", "零号"}});
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    CBaseListItemEx* row = box.listWidget()->rowAt(0);
    QCOMPARE(row->id(), QStringLiteral("0"));
    CBaseListItemEx* namesake = nullptr;
    // Both rows answer to "0", so the friend is found by ruling out the category row.
    for (CBaseListItemEx* other : box.listWidget()->rowsById("0")) {
        namesake = other != row ? other : namesake;
    }
    QVERIFY(namesake && namesake->name() == QStringLiteral("零号"));
    QVERIFY(!dotShown(row));
    // init() emptied the list, so this one call comes from building and showing the box: menu
    // entry 1, dot off.
    QCOMPARE(m_hub->calls, QStringList{"setMenuRedDot 1 0"});

    // The friend module sets the flag, then posts 27.
    config->userConfig.update([](CUserSettings& s) { s.existNewFriend = true; });
    m_hub->calls.clear();
    // The flag is already true here, so a dot that stays off proves the box waits for the success
    // event.
    box.update(NT_FRIEND_REQUEST, NS_FAILURE, L"u9", L"", nullptr);
    box.update(NT_FRIEND_REQUEST, NS_STARTED, L"u9", L"", nullptr);
    QVERIFY(!dotShown(row));
    QVERIFY(m_hub->calls.isEmpty());
    box.update(NT_FRIEND_REQUEST, NS_SUCCESS, L"u9", L"", nullptr);
    QVERIFY(dotShown(row));
    QVERIFY(!dotShown(namesake));
    QCOMPARE(m_hub->calls, QStringList{"setMenuRedDot 1 1"});

    // Opening the requests clears the dot on both and writes the setting.
    m_hub->calls.clear();
    box.onItemClicked(row);
    QVERIFY(!dotShown(row));
    QCOMPARE(m_hub->calls, QStringList{"setMenuRedDot 1 0"});
    QVERIFY(!config->userConfig.values().existNewFriend);
    // A fresh object loads the file from disk, which shows the setting was saved and not just
    // changed in memory.
    CUserConfig reread;
    reread.load(config->paths.userDir + L"config.txt", config->paths.filesDir);
    QVERIFY(!reread.values().existNewFriend);
    QVERIFY(box.rightLayout()->childById("0")->isVisible());
    // Also when no dot was shown.
    m_hub->calls.clear();
    box.onItemClicked(row);
    QCOMPARE(m_hub->calls, QStringList{"setMenuRedDot 1 0"});
}

void TestAddressBox::rowClicks() {
    // A friend whose id is "2" opens the card, not the group panel.
    setFriends({{"2", "白杨"}});
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Showing the box reports the red dot to the hub, so that call is dropped before the clicks
    // are checked.
    m_hub->calls.clear();
    CBaseListWidget* list = box.listWidget();
    // A caption's id is its letter; the type check makes sure that no friend was found instead.
    CBaseListItemEx* caption = list->findRow("B");
    QVERIFY(caption && caption->itemType() == 2);
    // A caption does nothing: the organisation panel stays.
    box.onItemClicked(caption);
    QVERIFY(box.rightLayout()->childById("1")->isVisible());
    box.onItemDoubleClicked(caption);
    box.onItemDoubleClicked(box.categoryItem(QStringLiteral("GroupList")));
    QVERIFY2(m_hub->calls.isEmpty(), qPrintable(m_hub->calls.join(", ")));

    box.onItemClicked(box.categoryItem(QStringLiteral("GroupList")));
    QVERIFY(box.rightLayout()->childById("2")->isVisible());
    QVERIFY(!box.rightLayout()->childById("1")->isVisible());

    CBaseListItemEx* person = list->findRow("f2");
    box.onItemClicked(person);
    QVERIFY(box.userCard()->isVisible());
    QVERIFY(!box.rightLayout()->childById("2")->isVisible());
    QCOMPARE(box.userCard()->userId(), QStringLiteral("f2"));
    box.onItemDoubleClicked(person);
    // Type 0 is a single user, and the last 0 means no split. A group gets type 1, as in
    // searchAndGroupActions().
    QCOMPARE(m_hub->calls, QStringList{"openSession f2 0 0"});
    CBaseListItemEx* namesake = nullptr;
    // The group category and this friend share the id "2", so the name tells them apart.
    for (CBaseListItemEx* other : list->rowsById("2")) {
        namesake = other->name() == QStringLiteral("白杨") ? other : namesake;
    }
    QVERIFY(namesake);
    box.onItemClicked(namesake);
    QCOMPARE(box.userCard()->userId(), QStringLiteral("2"));
    QVERIFY(!box.rightLayout()->childById("2")->isVisible());
    box.onItemDoubleClicked(namesake);
    QCOMPARE(m_hub->calls.last(), QStringLiteral("openSession 2 0 0"));
}

void TestAddressBox::contextMenuOnlyOnFriends() {
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    m_commands.clear();
    CBaseListWidget* list = box.listWidget();
    MenuProbe probe;
    const auto at = [list](const QString& id) {
        return list->visualItemRect(list->findRow(id)->listItem()).center();
    };
    QVERIFY(probe.rightClickAt(list, at("B")).isEmpty());
    QVERIFY(probe.rightClickAt(list, at("1")).isEmpty());
    QVERIFY(probe.rightClickAt(list, QPoint(20, list->viewport()->height() - 3)).isEmpty());
    // No entry is chosen, so the probe reads the menu and closes it; neither a confirmation nor a
    // command may follow.
    QCOMPARE(probe.rightClickAt(list, at("f1")), QStringList{"删除"});
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(m_commands.isEmpty());
}

void TestAddressBox::deleteConfirmedOrCancelled() {
    // A name that looks like markup is shown as it is.
    setFriends({{"f7", "<b>赵</b>"}});
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    m_commands.clear();
    CBaseListWidget* list = box.listWidget();
    MenuProbe probe;
    // Taken once and used for both right clicks, since cancelling leaves the rows where they are.
    const QPoint at = list->visualItemRect(list->findRow("f7")->listItem()).center();

    m_answer = false;
    QCOMPARE(probe.rightClickAt(list, at, QStringLiteral("删除")), QStringList{"删除"});
    QCOMPARE(m_boxes, QStringList{"删除好友|是否删除好友<b>赵</b>?"});
    QVERIFY(m_commands.isEmpty());
    QVERIFY(list->findRow("f7"));

    m_answer = true;
    probe.rightClickAt(list, at, QStringLiteral("删除"));
    QCOMPARE(m_commands.size(), 1);
    QCOMPARE(m_commands[0].value("userId").toString(), QStringLiteral("f7"));
    // The list is rebuilt from the store at once; the server's removal comes
    // later as event 28.
    QCOMPARE(friendRows(box).size(), 7);
    m_answer = false;
    m_data->removeFriend(L"f7");
}

void TestAddressBox::searchAndGroupActions() {
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    m_hub->calls.clear();
    box.onSearKeyChanged(QStringLiteral("bai"));
    // The second argument picks the session type: "group" opens type 1, "user" type 0.
    box.onSearchItemClicked(QStringLiteral("g1"), QStringLiteral("group"));
    box.onSearchItemClicked(QStringLiteral("f2"), QStringLiteral("user"));
    QCOMPARE(m_hub->calls, (QStringList{"openSession g1 1 0", "openSession f2 0 0"}));
    QVERIFY(box.listWidget()->isVisible());
    m_hub->calls.clear();
    box.onAddGroupBtnClicked(false);
    QCOMPARE(m_hub->calls, QStringList{"startCreateGroup"});
    QVERIFY(box.searchKey().isEmpty());
}

void TestAddressBox::userMenuOnSearchResults() {
    // Declared before the box, so it is destroyed after it. The friend list's own delete menu
    // works without it, as contextMenuOnlyOnFriends() shows.
    CUserMenuHolder menus;
    CAddressBox box;
    box.resize(800, 560);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.onSearKeyChanged(QStringLiteral("li"));
    CSearchResultItem hit;
    hit.id = QStringLiteral("u7");
    hit.name = QStringLiteral("李雷");
    hit.params = QStringLiteral("user");
    // The hits are handed in directly, so the test does not depend on what a search for "li" would
    // find in the store.
    box.showSearchResults({{QStringLiteral("联系人"), {hit}}});
    CBaseListWidget* results = box.searchListWidget();
    QVERIFY(results->isVisible());
    CBaseListItemEx* row = results->findRow(QStringLiteral("u7"));
    QVERIFY(row);
    m_hub->calls.clear();
    MenuProbe probe;
    const QPoint at = results->visualItemRect(row->listItem()).center();
    QCOMPARE(probe.rightClickAt(results, at, QStringLiteral("查看资料")),
             (QStringList{"查看资料", "加为好友", "发送消息"}));
    QCOMPARE(m_hub->calls, QStringList{"showUserData u7"});
    // A right click beside the hits shows nothing.
    QVERIFY(probe.rightClickAt(results, QPoint(20, results->viewport()->height() - 3)).isEmpty());
}

// Supplies main() with a QApplication. The .moc include below is needed because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(TestAddressBox)
#include "tst_addressbox.moc"
