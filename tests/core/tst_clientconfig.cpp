// The server-driven client layout: its built-in defaults, the reading of the
// configuration JSON, the copy the windows get with default titles filled in,
// and the cache file it is loaded from.
#include <QTest>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "Orvel/core/ClientConfig.h"
#include "Orvel/core/Utility.h"

namespace {

// Writes a list as id=name pairs in list order, with "!" after a disabled item, so one text
// comparison covers content, order and flags. "mobile=!" is the item mobile with no name,
// disabled.
QString describe(const CClientConfigList& list) {
    QStringList parts;
    for (const CClientConfigItem& item : list)
        parts << toQString(item.id) + "=" + toQString(item.name) + (item.enabled ? "" : "!");
    return parts.join(',');
}

// Both arguments are pasted in unescaped: listJson must be a valid JSON array and md5 must hold no
// quotes. Otherwise parsing fails and the result is an empty object.
QJsonObject entries(const QByteArray& listJson, const QByteArray& md5 = "m1") {
    return QJsonDocument::fromJson("{\"md5\":\"" + md5 + "\",\"list\":" + listJson + "}").object();
}

}  // namespace

// parse() runs once for each row of parse_data(); the other tests build their own configuration,
// so no state passes between them.
class TestClientConfig : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void parse_data();
    void parse();
    void listFindAndSet();
    void loadAppliesOverDefaults();
    void readersDuringUpdates();
};

void TestClientConfig::defaults() {
    CClientConfig config;
    CClientConfigData data;
    // Nothing was set or loaded before, so the copy shows the built-in layout.
    config.copyTo(data);
    QVERIFY(data.md5.empty());
    QCOMPARE(describe(data.homeTabs),
             QString::fromUtf8("Recent=消息,AddressBook=通讯录,AppCenter=应用,CorpCircle=圈子"));
    QCOMPARE(describe(data.addBookMenu),
             QString::fromUtf8("NewFriend=新的好友,CorpAddBook=通讯录,GroupList=群组,"
                               "FriendCorp=友好企业,CorpGroup=企业群"));
    QVERIFY(data.card.isEmpty());
    QVERIFY(data.allowEditData);
}

// Each row is applied over the defaults, so a column the row's entries don't touch expects the
// built-in value. homeTabs is compared before the copy and thus shows empty names for tabs the
// server listed.
void TestClientConfig::parse_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("homeTabs");     // after parsing, before default titles
    QTest::addColumn<QString>("addBookMenu");  // as the windows see it (copyTo)
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("allowEditData");

    const QString tabs =
        QString::fromUtf8("Recent=消息,AddressBook=通讯录,AppCenter=应用,CorpCircle=圈子");
    const QString menu = QString::fromUtf8(
        "NewFriend=新的好友,CorpAddBook=通讯录,GroupList=群组,FriendCorp=友好企业,CorpGroup="
        "企业群");

    // The server's list replaces the built-in one: the order is turned round and the two tabs it
    // doesn't name are gone.
    QTest::newRow("tabs in the server's order")
        << QByteArray(
               R"([{"type":"text","key":"HomeView_ActivateTabId","value":"AppCenter,Recent"}])")
        << "AppCenter=,Recent=" << menu << "" << true;
    QTest::newRow("type in capitals, key in small letters")
        << QByteArray(R"([{"type":"TEXT","key":"homeview_activatetabid","value":"Recent"}])")
        << "Recent=" << menu << "" << true;
    // The server titles only GroupList; NewFriend gets its default title in the copy.
    QTest::newRow("menu, then a title")
        << QByteArray(R"([{"type":"text","key":"AddBook_UpMenu","value":"GroupList,NewFriend"},)"
                      R"({"type":"text","key":"AddBook_UpMenu_GroupList_Title","value":"团队"}])")
        << tabs << QString::fromUtf8("GroupList=团队,NewFriend=新的好友") << "" << true;
    // Entries are applied in order. The title lands on the built-in menu, which the next entry
    // then replaces, so GroupList falls back to its default title.
    QTest::newRow("title before its menu has no effect")
        << QByteArray(R"([{"type":"text","key":"AddBook_UpMenu_GroupList_Title","value":"团队"},)"
                      R"({"type":"text","key":"AddBook_UpMenu","value":"GroupList,NewFriend"}])")
        << tabs << QString::fromUtf8("GroupList=群组,NewFriend=新的好友") << "" << true;
    QTest::newRow("title of the built-in menu")
        << QByteArray(
               R"([{"type":"text","key":"AddBook_UpMenu_CorpGroup_Title","value":"组织群"}])")
        << tabs
        << QString::fromUtf8(
               "NewFriend=新的好友,CorpAddBook=通讯录,GroupList=群组,"
               "FriendCorp=友好企业,CorpGroup=组织群")
        << "" << true;
    // The ids listed under "card" become disabled items, hence the "!" after each.
    QTest::newRow("card rows hidden")
        << QByteArray(R"([{"type":"text","key":"card","value":"mobile,email"}])") << tabs << menu
        << "mobile=!,email=!" << true;
    // The empty part between the commas is kept as an item with an empty id, shown as a bare "=".
    QTest::newRow("two commas in a row")
        << QByteArray(
               R"([{"type":"text","key":"HomeView_ActivateTabId","value":"Recent,,AppCenter"}])")
        << "Recent=,=,AppCenter=" << menu << "" << true;
    // The first spelling stays, so the result is "recent" and not "RECENT".
    QTest::newRow("ids differing in case are one item")
        << QByteArray(R"([{"type":"text","key":"HomeView_ActivateTabId","value":"recent,RECENT"}])")
        << "recent=" << menu << "" << true;
    QTest::newRow("allowEditData 0")
        << QByteArray(R"([{"type":"text","key":"allowEditData","value":"0"}])") << tabs << menu
        << "" << false;
    // An empty value leaves editing allowed, unlike "0" in the row above.
    QTest::newRow("allowEditData empty")
        << QByteArray(R"([{"type":"text","key":"allowEditData","value":""}])") << tabs << menu << ""
        << true;
    // Three entries are skipped: one of another type, one with an unknown key and the number 5,
    // which is no object. If the type were not checked, the tabs would shrink to Recent.
    QTest::newRow("other type ignored")
        << QByteArray(R"([{"type":"json","key":"HomeView_ActivateTabId","value":"Recent"},)"
                      R"({"type":"text","key":"unknown","value":"x"},5])")
        << tabs << menu << "" << true;
}

void TestClientConfig::parse() {
    QFETCH(QByteArray, list);
    QFETCH(QString, homeTabs);
    CClientConfig config;
    // Parsing changes only what the entries name, so the data must start as the defaults and not
    // empty.
    CClientConfigData data = config.defaults();
    parseClientConfigJson(entries(list), data);
    QCOMPARE(toQString(data.md5), QStringLiteral("m1"));
    QCOMPARE(describe(data.homeTabs), homeTabs);

    config.set(data);
    CClientConfigData seen;
    config.copyTo(seen);
    QTEST(describe(seen.addBookMenu), "addBookMenu");
    QTEST(describe(seen.card), "card");
    QTEST(seen.allowEditData, "allowEditData");
}

void TestClientConfig::listFindAndSet() {
    CClientConfigList list;
    CClientConfigItem item;
    item.id = L"Recent";
    item.name = L"x";
    list.set(item);
    CClientConfigItem found;
    found.id = L"untouched";
    // A miss must leave the output item as it was, which the id "untouched" shows.
    QVERIFY(!list.find(L"Other", found));
    QCOMPARE(toQString(found.id), QStringLiteral("untouched"));
    QVERIFY(list.find(L"RECENT", found));
    QCOMPARE(toQString(found.id), QStringLiteral("Recent"));
    QCOMPARE(toQString(found.name), QStringLiteral("x"));

    item.id = L"recent";
    item.enabled = false;
    // The id matches without regard to case, so the item is replaced, not added. set() takes over
    // the new spelling as well, from "Recent" to "recent".
    list.set(item);
    QCOMPARE(list.size(), 1);
    QCOMPARE(toQString(list.at(0).id), QStringLiteral("recent"));
    QVERIFY(!list.at(0).enabled);

    // setItemsFlag keeps an existing item's name.
    list.setItemsFlag(L"RECENT,New", true);
    // The existing item also keeps its spelling and is enabled again, as the missing "!" shows.
    // New is appended with an empty name.
    QCOMPARE(describe(list), QStringLiteral("recent=x,New="));
    // A title for an unknown id adds no item.
    list.setItemTitle(L"missing", L"t");
    QCOMPARE(list.size(), 2);
}

void TestClientConfig::loadAppliesOverDefaults() {
    QTemporaryDir dir;
    const UnicodeString path = toUnicode(dir.path() + "/sc.db");
    CClientConfig config;
    // Missing, empty and non-object files change nothing.
    CClientConfigData server;
    // This layout has an md5 but no tabs, so it can't be mistaken for the built-in one with its
    // four tabs.
    server.md5 = L"server";
    config.set(server);
    config.load(path);
    QVERIFY(writeTextFile(path, L""));
    config.load(path);
    QVERIFY(writeTextFile(path, L"[1,2]"));
    config.load(path);
    CClientConfigData data;
    config.copyTo(data);
    QCOMPARE(toQString(data.md5), QStringLiteral("server"));
    // Had a failed load fallen back to the defaults, four tabs would be here.
    QVERIFY(data.homeTabs.isEmpty());

    // A readable file is applied over the built-in layout, not over current.
    QVERIFY(writeTextFile(
        path,
        L"{\"md5\":\"disk\",\"list\":[{\"type\":\"text\",\"key\":\"card\",\"value\":\"a\"}]}"));
    config.load(path);
    config.copyTo(data);
    QCOMPARE(toQString(data.md5), QStringLiteral("disk"));
    // The file names no tabs and the current layout had none, so these four can only come from the
    // defaults.
    QCOMPARE(data.homeTabs.size(), 4);
    QCOMPARE(describe(data.card), QStringLiteral("a=!"));

    config.resetToDefaults();
    config.copyTo(data);
    QVERIFY(data.md5.empty());
    QVERIFY(data.card.isEmpty());
}

void TestClientConfig::readersDuringUpdates() {
    // The dispatcher applies answers while the GUI thread copies: a copy is
    // always one whole layout.
    CClientConfig config;
    // Layout a has four tabs and b has one, so the md5 tells how many tabs a whole copy must have.
    CClientConfigData a = config.defaults();
    a.md5 = L"a";
    CClientConfigData b;
    b.md5 = L"b";
    b.homeTabs.setItemsFlag(L"Recent", true);
    std::atomic<bool> done{false};
    std::thread dispatcher([&] {
        for (int i = 0; i < 5000; ++i) {
            // Odd steps set a and even ones b. Every hundredth step is even, so the reset there
            // always follows b and changes the tab count from one to four.
            config.set(i % 2 ? a : b);
            if (i % 100 == 0)
                config.resetToDefaults();
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        CClientConfigData seen;
        config.copyTo(seen);
        // Anything but "b" means four tabs: layout a, or the defaults with their empty md5, which
        // are also what is seen before the first set().
        const int expected = seen.md5 == L"b" ? 1 : 4;
        if (seen.homeTabs.size() != expected)
            ++torn;
    }
    // Mismatches are counted and checked only after the join. A failing QCOMPARE returns from the
    // function, and destroying a thread that is still joinable ends the program.
    dispatcher.join();
    QCOMPARE(torn, 0);
}

QTEST_GUILESS_MAIN(TestClientConfig)
#include "tst_clientconfig.moc"
