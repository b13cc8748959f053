// The groups, friend-request and app tables.
#include <QTest>

#include <QTemporaryDir>

#include "App.h"
#include "Group.h"
#include "Hello.h"
#include "RecordBuilders.h"
#include "SqlStore.h"
#include "GroupTables.h"
#include "StoreTestSupport.h"

namespace {

// Flattens each member to "id/name/role", for example "u1/N1/1", so one list comparison checks the
// count, the order and all three fields, and a mismatch shows up as readable text.
QStringList memberTexts(const std::vector<CGroupMember>& members) {
    QStringList texts;
    for (const CGroupMember& m : members) {
        texts << toQString(m.id + L"/" + m.name + L"/") + QString::number(m.role);
    }
    return texts;
}

QStringList groupIds(const std::vector<CGroup>& groups) {
    QStringList ids;
    for (const CGroup& g : groups) {
        ids << toQString(g.id);
    }
    return ids;
}

// Fills only the id, a name derived from it ("name A" for "A"), the message id and the time. Tests
// that care about the other fields set them on the returned record.
CHello hello(const QString& id, qint64 time, const QString& messageId) {
    CHello h;
    h.id = toUnicode(id);
    h.name = toUnicode("name " + id);
    h.mesSvrId = toUnicode(messageId);
    h.time = time;
    return h;
}

}  // namespace

// Qt Test runs the private slots: initTestCase once, then init before each test function and
// before each row of a _data table. Every case therefore starts on the database that init has just
// opened, which is why many checks select from a whole table without a where clause. The group
// tables object is never handed m_store, yet raw SQL through m_store sees the rows it saves, so
// both work on the same open database.
class TestGroupTables : public QObject {
    Q_OBJECT

private:
    // Declared before m_store, so it is destroyed after it and the files object outlives the store
    // that opened its paths.
    DatabaseFiles m_files{"g"};
    CSqlStore m_store;
    CGroupTables m_groupTables;

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
    }

    // Takes the next path for each case and reopens the same store object on it. Tests rely on
    // this to find no rows of an earlier case.
    void init() { QVERIFY(m_store.open(toUnicode(m_files.next()))); }

    // ---- Groups ----

    void membersAndHeadsColumns() {
        // Members are stored as id@name@role and heads as id@name, both joined with ";". The role
        // of a head is not written, so u1 goes in with role 1 and comes back from the heads column
        // with role 0.
        CGroup g = group("G1", "Team");
        g.members = {member("u1", "N1", 1), member("u2", "N2", 0)};
        g.heads = {member("u1", "N1", 1), member("u2", "N2", 0)};
        QVERIFY(m_groupTables.saveGroup(g, 0));
        // Joins both columns with "#" so that a single string shows the exact stored text,
        // independent of the parser used by getGroup.
        QCOMPARE(rows(m_store, L"select members||'#'||heads as r from Groups"),
                 QStringList({"u1@N1@1;u2@N2@0#u1@N1;u2@N2"}));

        CGroup read;
        QVERIFY(m_groupTables.getGroup(L"G1", read));
        QCOMPARE(memberTexts(read.members), QStringList({"u1/N1/1", "u2/N2/0"}));
        QCOMPARE(memberTexts(read.heads), QStringList({"u1/N1/0", "u2/N2/0"}));
    }

    void groupFieldsRoundTrip() {
        // The apostrophe and the ":name" and ":id" texts check that values are neither broken by
        // SQL quoting nor mistaken for statement placeholders.
        CGroup g = group("G'1", "It's :name");
        g.intro = L"intro :id";
        g.ownerId = L"owner";
        g.createTime = 1500000000;
        g.system = true;
        g.disturb = 0;
        g.top = true;
        g.count = 7;
        g.md5 = L"m";
        g.memberMd5 = L"mm";
        g.headMd5 = L"hm";
        g.joinTime = 42;
        g.topTime = 5;
        // The second argument is the sort value. It is passed separately from the record but read
        // back into its sort field.
        QVERIFY(m_groupTables.saveGroup(g, 3));

        CGroup read;
        // Values that differ from both the saved ones and 0 show what the read does to each field:
        // joinTime changes from 99 to 0, while topTime keeps 77 and does not become the saved 5.
        read.topTime = 77;
        read.joinTime = 99;
        QVERIFY(m_groupTables.getGroup(L"G'1", read));
        QCOMPARE(toQString(read.name), QString("It's :name"));
        QCOMPARE(toQString(read.intro), QString("intro :id"));
        QCOMPARE(toQString(read.ownerId), QString("owner"));
        QCOMPARE(read.createTime, 1500000000);
        QCOMPARE(read.system, true);
        QCOMPARE(read.disturb, 0);
        QCOMPARE(read.fixed, true);
        QCOMPARE(read.top, true);
        QCOMPARE(read.count, 7);
        QCOMPARE(toQString(read.md5 + L"/" + read.memberMd5 + L"/" + read.headMd5),
                 QString("m/mm/hm"));
        QCOMPARE(read.sort, 3);
        // Not stored: the join time reads 0, the pin time stays the record's.
        QCOMPARE(read.joinTime, 0);
        QCOMPARE(read.topTime, 77);
        QVERIFY(read.members.empty());
    }

    void groupWithoutNameIsStoredButNotRead() {
        QVERIFY(m_groupTables.saveGroup(group("G-empty", ""), 1));
        QVERIFY(m_groupTables.saveGroup(group("G-ok", "ok"), 2));
        // The raw select proves that both rows were written, so the misses below come from the
        // readers' filter and not from a failed save.
        QCOMPARE(rows(m_store, L"select id as r from Groups order by id"),
                 QStringList({"G-empty", "G-ok"}));

        CGroup read;
        QVERIFY(!m_groupTables.getGroup(L"G-empty", read));
        std::vector<CGroup> list;
        QVERIFY(m_groupTables.getGroups(list, true, 9999));
        QCOMPARE(groupIds(list), QStringList({"G-ok"}));
        list.clear();
        QVERIFY(m_groupTables.searchFixedGroups(L"", list, 10));
        QCOMPARE(groupIds(list), QStringList({"G-ok"}));
    }

    void sortColumnMarkers_data() {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QString>("text");
        // Only -1 means "leave the column out". Other negative numbers are real sort values, so -5
        // is written like 0 or 12.
        QTest::newRow("left out") << -1 << "insert into T (a ) values (1 )";
        QTest::newRow("zero") << 0 << "insert into T (a ,sort) values (1 ,0)";
        QTest::newRow("negative") << -5 << "insert into T (a ,sort) values (1 ,-5)";
        QTest::newRow("positive") << 12 << "insert into T (a ,sort) values (1 ,12)";
    }

    void sortColumnMarkers() {
        QFETCH(int, sort);
        QFETCH(QString, text);
        // The two markers must be filled or dropped together, otherwise the column list and the
        // value list would differ in length. With 12 they become ",sort" and ",12"; with -1 both
        // vanish and just the blanks before them remain.
        CSqlStatement statement(L"insert into T (a :SortName) values (1 :SortValue)");
        CGroupTables::bindSortColumn(statement, sort);
        QCOMPARE(toQString(statement.text), text);
    }

    void savedSortValue_data() {
        QTest::addColumn<int>("sort");
        QTest::addColumn<int>("stored");
        QTest::newRow("five") << 5 << 5;
        QTest::newRow("left out becomes 0") << -1 << 0;
    }

    void savedSortValue() {
        QFETCH(int, sort);
        QFETCH(int, stored);
        // The first save puts 7 in the row, so the second one shows that a left-out sort ends as 0
        // and does not keep the old value. The single expected row also shows that saving the same
        // id again adds no second one.
        QVERIFY(m_groupTables.saveGroup(group("G", "g"), 7));
        QVERIFY(m_groupTables.saveGroup(group("G", "g"), sort));
        QCOMPARE(rows(m_store, L"select sort as r from Groups"),
                 QStringList({QString::number(stored)}));
    }

    void listReaders() {
        // Saved out of sort order, so the expected lists can only come from ordering by sort and
        // not by insertion.
        QVERIFY(m_groupTables.saveGroup(group("F3", "alpha three"), 3));
        QVERIFY(m_groupTables.saveGroup(group("F1", "alpha one"), 1));
        QVERIFY(m_groupTables.saveGroup(group("F2", "beta"), 2));
        QVERIFY(m_groupTables.saveGroup(group("N0", "alpha not fixed", false), 0));

        std::vector<CGroup> list;
        // With false the list holds fixed groups only, so N0 is missing although its sort value is
        // the lowest. With true it comes first.
        QVERIFY(m_groupTables.getGroups(list, false, 9999));
        QCOMPARE(groupIds(list), QStringList({"F1", "F2", "F3"}));
        list.clear();
        // The limit applies after sorting: of sort values 0, 1, 2 and 3 the first two remain, N0
        // and F1.
        QVERIFY(m_groupTables.getGroups(list, true, 2));
        QCOMPARE(groupIds(list), QStringList({"N0", "F1"}));
        list.clear();
        // A limit of 0 yields no rows, and a reader that finds nothing returns false. Callers
        // cannot tell an empty result from a failure by the return value alone.
        QVERIFY(!m_groupTables.getGroups(list, true, 0));
        QVERIFY(list.empty());

        QVERIFY(m_groupTables.searchFixedGroups(L"alpha", list, 10));
        QCOMPARE(groupIds(list), QStringList({"F1", "F3"}));
        list.clear();
        QVERIFY(m_groupTables.searchFixedGroups(L"alpha", list, 1));
        QCOMPARE(groupIds(list), QStringList({"F1"}));
    }

    void searchKeysMatchAsWritten_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("ids");
        // "%" and "_" match only themselves.
        QTest::newRow("percent") << "a%c" << QStringList();
        // As a SQL LIKE wildcard, "a_c" would also find "xabcx" and "a-c", and "a%c" would find "a
        // long c" as well. The empty expectations hold only if the key is matched literally.
        QTest::newRow("underscore") << "a_c" << QStringList();
        QTest::newRow("percent alone") << "%" << QStringList({"G5"});
        QTest::newRow("underscore alone") << "_" << QStringList({"G5"});
        QTest::newRow("backslash") << "\\" << QStringList({"G6"});
        QTest::newRow("plain") << "abc" << QStringList({"G1"});
        QTest::newRow("apostrophe") << "o'b" << QStringList({"G4"});
        QTest::newRow("none") << "zzz" << QStringList();
    }

    void searchKeysMatchAsWritten() {
        QFETCH(QString, key);
        QFETCH(QStringList, ids);
        QVERIFY(m_groupTables.saveGroup(group("G1", "xabcx"), 1));
        QVERIFY(m_groupTables.saveGroup(group("G2", "a long c"), 2));
        QVERIFY(m_groupTables.saveGroup(group("G3", "a-c"), 3));
        QVERIFY(m_groupTables.saveGroup(group("G4", "o'brien"), 4));
        QVERIFY(m_groupTables.saveGroup(group("G5", "50%_off"), 5));
        QVERIFY(m_groupTables.saveGroup(group("G6", "a\\b"), 6));
        std::vector<CGroup> list;
        // The search matches anywhere in the name and returns true exactly when at least one group
        // is found, so the expected result follows from the id list.
        QCOMPARE(m_groupTables.searchFixedGroups(toUnicode(key), list, 10), !ids.isEmpty());
        QCOMPARE(groupIds(list), ids);
    }

    void membersColumnParsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Entries are split at ";" and their fields at "@". A missing or non-numeric role becomes
        // 0, a missing name stays empty and fields after the third are ignored. Only an entry
        // without an id is dropped, and the entries after it are still read.
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("role not a number") << "u1@N1@x" << QStringList({"u1/N1/0"});
        QTest::newRow("no role") << "u1@N1" << QStringList({"u1/N1/0"});
        QTest::newRow("id only") << "u1" << QStringList({"u1//0"});
        QTest::newRow("extra fields") << "u1@N1@1@z" << QStringList({"u1/N1/1"});
        QTest::newRow("empty id dropped") << "@N@1;u2@N2@1" << QStringList({"u2/N2/1"});
        QTest::newRow("empty parts") << ";u1@N1@0;" << QStringList({"u1/N1/0"});
    }

    void membersColumnParsing() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        std::vector<CGroupMember> list;
        CGroupTables::parseMembersColumn(toUnicode(text), list);
        QCOMPARE(memberTexts(list), expected);
    }

    void deleteAndClearFixed() {
        QVERIFY(m_groupTables.saveGroup(group("F1", "f1"), 1));
        QVERIFY(m_groupTables.saveGroup(group("F2", "f2"), 2));
        QVERIFY(m_groupTables.saveGroup(group("N1", "n1", false), 3));
        // Removes F2 alone, so the later clearing still has the fixed group F1 to remove while N1
        // must survive it.
        QVERIFY(m_groupTables.deleteGroup(L"F2"));
        CGroup read;
        QVERIFY(!m_groupTables.getGroup(L"F2", read));
        QVERIFY(m_groupTables.clearFixedGroups());
        QCOMPARE(rows(m_store, L"select id as r from Groups"), QStringList({"N1"}));
    }

    // No table exists on a newly opened database until something is saved, so the calls here must
    // return false quietly. That includes the delete and the status update, not just the reads.
    void readersFailBeforeTheTablesExist() {
        LogCapture log;
        std::vector<CGroup> groups;
        CGroup g;
        std::vector<CHello> hellos;
        CHello h;
        CApp a;
        QVERIFY(!m_groupTables.getGroups(groups, true, 10));
        QVERIFY(!m_groupTables.getGroup(L"G", g));
        QVERIFY(!m_groupTables.deleteGroup(L"G"));
        QVERIFY(!m_groupTables.getHellos(hellos));
        QVERIFY(!m_groupTables.setHelloStatus(L"u", 1));
        QVERIFY(!m_groupTables.getHelloByMessageId(L"m", h));
        QVERIFY(!m_groupTables.getApp(L"a", a));
        // Nothing was stored in them yet: no failure to log.
        QCOMPARE(log.text("info.log").count("sql错误-"), 0);
    }

    // ---- Friend requests ----

    void helloNewestFirstOnePerRequester() {
        QVERIFY(m_groupTables.saveHello(hello("A", 1000, "m1")));
        QVERIFY(m_groupTables.saveHello(hello("B", 3000, "m2")));
        QVERIFY(m_groupTables.saveHello(hello("C", 2000, "m3")));
        // A second request of A replaces the first.
        CHello again = hello("A", 1700000000123, "m4");
        // The new request has its own message id and time as well as this text. All three must
        // replace the old ones, which is why the lookup by "m1" fails afterwards.
        again.message = L"again";
        QVERIFY(m_groupTables.saveHello(again));

        std::vector<CHello> list;
        QVERIFY(m_groupTables.getHellos(list));
        QStringList order;
        for (const CHello& h : list) {
            order << toQString(h.id + L"/" + h.mesSvrId);
        }
        QCOMPARE(order, QStringList({"A/m4", "B/m2", "C/m3"}));
        // The value needs more than 32 bits, so a narrower column read or conversion would change
        // it.
        QCOMPARE(list[0].time, Q_INT64_C(1700000000123));
        QCOMPARE(toQString(list[0].message), QString("again"));

        CHello byMessage;
        QVERIFY(!m_groupTables.getHelloByMessageId(L"m1", byMessage));
        QVERIFY(m_groupTables.getHelloByMessageId(L"m2", byMessage));
        QCOMPARE(toQString(byMessage.id), QString("B"));
    }

    void helloFieldsAndStatus() {
        CHello h = hello("A", 5, "m");
        h.fromType = 3;
        h.sourceType = 4;
        h.status = 0;
        h.message = L"let's talk :time";
        h.des = true;
        QVERIFY(m_groupTables.saveHello(h));
        // The status is addressed by the requester's id, whereas the lookup below uses the message
        // id. The remaining checks show that the update leaves the other fields alone.
        QVERIFY(m_groupTables.setHelloStatus(L"A", 2));
        CHello read;
        QVERIFY(m_groupTables.getHelloByMessageId(L"m", read));
        QCOMPARE(toQString(read.name), QString("name A"));
        QCOMPARE(read.fromType, 3);
        QCOMPARE(read.sourceType, 4);
        QCOMPARE(read.status, 2);
        QCOMPARE(read.time, Q_INT64_C(5));
        QCOMPARE(toQString(read.message), QString("let's talk :time"));
        QCOMPARE(read.des, true);
    }

    void helloDesIsTrueOnlyForOne_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("des");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("NULL") << "NULL" << false;
    }

    void helloDesIsTrueOnlyForOne() {
        QFETCH(QString, stored);
        QFETCH(bool, des);
        QVERIFY(m_groupTables.saveHello(hello("A", 1, "m")));
        // Written with raw SQL because a bool field cannot produce 2 or NULL. The text is not
        // quoted, so "NULL" becomes a real SQL null.
        QVERIFY(m_store.exec(toUnicode("update Hello set des=" + stored)));
        std::vector<CHello> list;
        QVERIFY(m_groupTables.getHellos(list));
        QCOMPARE(list[0].des, des);
    }

    // ---- Applications ----

    void appRoundTrip() {
        CApp app;
        app.id = L"app1";
        app.name = L"考勤";
        app.appType = L"web";
        app.desc = L"desc 'quoted'";
        // Contains ":url" so that a value resembling a placeholder is shown to be stored
        // unchanged.
        app.url = L"http://example.invalid/a?x=1&y=:url";
        app.configUrl = L"cfg";
        app.iconUrl = L"icon";
        app.iconMd5 = L"im";
        // Larger than 4294967295, the highest unsigned 32-bit value, so the size must stay 64 bits
        // wide on both the save and the read.
        app.iconSize = Q_INT64_C(5000000000);
        app.iconId = L"iid";
        app.status = 2;
        app.isVisible = true;
        app.iconExt = L"png";
        app.md5 = L"m";
        QVERIFY(m_groupTables.saveApp(app));
        CApp read;
        QVERIFY(m_groupTables.getApp(L"app1", read));
        QCOMPARE(toQString(read.name), QString("考勤"));
        QCOMPARE(toQString(read.appType + L"|" + read.desc + L"|" + read.url + L"|" +
                           read.configUrl + L"|" + read.iconUrl + L"|" + read.iconMd5 + L"|" +
                           read.iconId + L"|" + read.iconExt + L"|" + read.md5),
                 QString("web|desc 'quoted'|http://example.invalid/a?x=1&y=:url|cfg|icon|im|iid|"
                         "png|m"));
        QCOMPARE(read.iconSize, Q_INT64_C(5000000000));
        QCOMPARE(read.status, 2);
        QCOMPARE(read.isVisible, true);
        QVERIFY(!m_groupTables.getApp(L"other", read));
    }

    void appVisibility_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("visible");
        // Only a stored 1 counts as visible. Other non-zero numbers, such as 2 and -1, read as
        // false, unlike the usual C++ conversion to bool.
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("-1") << "-1" << false;
        QTest::newRow("NULL") << "NULL" << false;
    }

    void appVisibility() {
        QFETCH(QString, stored);
        QFETCH(bool, visible);
        CApp app;
        app.id = L"a";
        QVERIFY(m_groupTables.saveApp(app));
        QVERIFY(m_store.exec(toUnicode("update App set isVisible=" + stored)));
        CApp read;
        // Starts from the opposite of the expected value, so the case fails if getApp leaves the
        // field untouched, for instance on NULL.
        read.isVisible = !visible;
        QVERIFY(m_groupTables.getApp(L"a", read));
        QCOMPARE(read.isVisible, visible);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGroupTables)
#include "tst_grouptables.moc"
