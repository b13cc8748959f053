// The organisation tables: department levels and roots, users with their
// list columns and their downloaded head stamp, and friends.
#include <QTest>

#include <QTemporaryDir>

#include "Department.h"
#include "Entrance.h"
#include "Position.h"
#include "RecordBuilders.h"
#include "SqlStore.h"
#include "OrganisationTables.h"
#include "StoreTestSupport.h"
#include "User.h"

namespace {

// In SQLite, || yields NULL as soon as one operand is NULL, so md5 goes through ifnull to keep the
// row readable. This also tells a NULL md5, printed as NULL, from an empty one, printed as nothing
// between two bars. Ordering by id makes the expected lists independent of the write order.
const wchar_t* const kDepartmentRows =
    L"select id||'|'||name||'|'||corpId||'|'||parentId||'|'||ifnull(md5,'NULL')||'|'||"
    L"userCount||'|'||sort as r from Departments order by id";
// Sorting by the stored sort value first lets the expected list show the position of each user
// within its department; userId only breaks ties.
const wchar_t* const kLinkRows =
    L"select departmentId||'|'||userId||'|'||sort as r from DepartmentUser "
    L"order by departmentId, sort, userId";

// Fills the fixed columns with predictable values, so an expected row can be worked out from the
// arguments: department("C1", "D", 5) is stored as C1, N-C1, corp, D, then the md5, 3 and 5.
// Without an md5 argument the field is empty text, not a NULL.
CDepartment department(const QString& id, const QString& parentId, int sort,
                       const QString& md5 = QString()) {
    CDepartment d;
    d.id = toUnicode(id);
    d.name = toUnicode("N-" + id);
    d.corpId = L"corp";
    d.parentId = toUnicode(parentId);
    d.md5 = toUnicode(md5);
    d.userCount = 3;
    d.sort = sort;
    return d;
}

// Flattens each entry to id/name, so one QCOMPARE checks count, order and both fields. An empty
// name still leaves its slash, as in "a/".
QStringList entranceTexts(const std::vector<CEntrance>& entrances) {
    QStringList texts;
    for (const CEntrance& e : entrances) {
        texts << toQString(e.id + L"/" + e.name);
    }
    return texts;
}

// Six fields joined by five slashes, so an entry with nothing in it reads "/////" and an empty
// field in the middle stays visible.
QStringList positionTexts(const std::vector<CPosition>& positions) {
    QStringList texts;
    for (const CPosition& p : positions) {
        texts << toQString(p.id + L"/" + p.name + L"/" + p.corpId + L"/" + p.corpName + L"/" +
                           p.departmentId + L"/" + p.departmentName);
    }
    return texts;
}

}  // namespace

// Runs the table code against real SQLite files. Most tests write through m_organisationTables and
// then check the result twice over: raw rows are selected through m_store, and records are read
// back through the getters. The tables object is not handed the store, so the tests rely on both
// reaching the database that init() opened.
class TestOrganisation : public QObject {
    Q_OBJECT

private:
    // Declared before the store, so it is destroyed after it: the store goes away before the
    // object that supplied its database paths.
    DatabaseFiles m_files{"org"};
    CSqlStore m_store;
    COrganisationTables m_organisationTables;

private slots:
    // Qt Test calls this once before the first test. If a check fails here, the tests are not run.
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
    }

    // Qt Test calls this before each test function and again for each row of a data-driven one.
    // The new path gives every run a database without tables, which the tests for a first write or
    // a read before any write depend on.
    void init() { QVERIFY(m_store.open(toUnicode(m_files.next()))); }

    void levelReplaceLeavesExactlyTheFetchedLevel() {
        // Stored before: D with an old child C0 (and its own child), C1 with a
        // grandchild G1, and a user link of D that the server no longer lists.
        CDepartment before = department("D", "R", 2, "old");
        // C0 is missing from the later fetch and has to disappear, while C1 is listed again and
        // has to survive with a new sort value.
        before.children.push_back(department("C0", "D", 1));
        before.children.push_back(department("C1", "D", 2));
        before.users.push_back(user("U0"));
        QVERIFY(m_organisationTables.replaceDepartmentLevel(before));
        // Loads C1 as a level of its own, which gives it an md5 and the child G1. Both matter
        // below: the md5 has to go and G1 has to stay when the parent D is replaced.
        CDepartment c1 = department("C1", "D", 2, "c1md5");
        c1.children.push_back(department("G1", "C1", 1));
        QVERIFY(m_organisationTables.replaceDepartmentLevel(c1));

        CDepartment fetched = department("D", "R", 2, "md5-D");
        fetched.children.push_back(department("C1", "D", 5));
        fetched.children.push_back(department("C2", "D", 6));
        fetched.users.push_back(user("U1"));
        fetched.users.push_back(user("U2"));
        QVERIFY(m_organisationTables.replaceDepartmentLevel(fetched));

        // C1 was stored with c1md5 and sort 2. Being listed as a child of D rewrites its row with
        // sort 5 and a NULL md5. G1 hangs below C1, not directly below D, so replacing D leaves it
        // alone.
        QCOMPARE(rows(m_store, kDepartmentRows), QStringList({
                                                     "C1|N-C1|corp|D|NULL|3|5",
                                                     "C2|N-C2|corp|D|NULL|3|6",
                                                     "D|N-D|corp|R|md5-D|3|2",
                                                     "G1|N-G1|corp|C1|NULL|3|1",
                                                 }));
        // The sort value of a link is the index in the users vector, counted from 0. The link to
        // U0 is gone because the fetched level does not list that user.
        QCOMPARE(rows(m_store, kLinkRows), QStringList({"D|U1|0", "D|U2|1"}));
        // The user rows are written with the level, the old one stays.
        CUser u;
        QVERIFY(m_organisationTables.getUser(L"U2", u));
        QCOMPARE(toQString(u.name), QString("Name U2"));
        QVERIFY(m_organisationTables.getUser(L"U0", u));
    }

    void aFirstLevelWithoutUsersCountsAsLoaded() {
        // On a new database no user link exists yet; the level still gets
        // its md5, so it is not fetched again and again.
        CDepartment level = department("R", "", 1, "md5-R");
        level.children.push_back(department("A", "R", 1));
        QVERIFY(m_organisationTables.replaceDepartmentLevel(level));
        CDepartment read;
        // The read has to succeed although R has no user link: an empty user list is a valid
        // level, not a missing department.
        QVERIFY(m_organisationTables.getDepartment(L"R", read));
        QCOMPARE(toQString(read.md5), QString("md5-R"));
    }

    // The table is created by hand before the first save, so the writes meet its CHECK on the
    // name. ON CONFLICT REPLACE belongs to the id column and does not soften that CHECK: a user
    // named "refused" makes the statement fail. The column list has to keep up with the columns
    // that saving a user writes, or the earlier level would fail as well.
    void aFailedUserKeepsTheEarlierLevel() {
        // A Users table that refuses one name stands in for any failed write.
        QVERIFY(
            m_store.exec(L"create table Users (id TEXT NOT NULL PRIMARY KEY UNIQUE ON "
                         L"CONFLICT REPLACE, name TEXT CHECK(name <> 'refused'), headImg "
                         L"TEXT, headImg2 TEXT, mobile TEXT, telephone TEXT, email TEXT, "
                         L"signature TEXT, md5 TEXT, sex INTEGER, isTop INTEGER, topTime "
                         L"INTEGER, qq TEXT, weiXin TEXT, idNumber TEXT, entrances TEXT, "
                         L"positions TEXT, talk1 INTEGER, right1 INTEGER, open1 INTEGER, "
                         L"group1 INTEGER, room TEXT)"));
        CDepartment earlier = department("D", "", 1, "md5-old");
        earlier.children.push_back(department("C0", "D", 1));
        earlier.users.push_back(user("U0"));
        QVERIFY(m_organisationTables.replaceDepartmentLevel(earlier));

        CDepartment level = department("D", "", 1, "md5-D");
        // The failing level differs from the stored one in md5, child and users, so a partial
        // write of any of these would show up in the rows below.
        level.children.push_back(department("C1", "D", 1));
        level.users.push_back(user("U1"));
        // The refused user stands between two acceptable ones, so the failure falls in the middle
        // of the list rather than at its edge.
        level.users.push_back(user("U2", "refused"));
        level.users.push_back(user("U3"));
        // The capture has to exist before the failing call, since its text is checked for the SQL
        // error right after.
        LogCapture log;
        QVERIFY(!m_organisationTables.replaceDepartmentLevel(level));
        QVERIFY(log.text("info.log").contains("sql错误-"));

        // Nothing of the failed replace stays: the earlier rows and md5 do,
        // so the level is fetched again.
        QCOMPARE(rows(m_store, kDepartmentRows),
                 QStringList({"C0|N-C0|corp|D|NULL|3|1", "D|N-D|corp||md5-old|3|1"}));
        QCOMPARE(rows(m_store, kLinkRows), QStringList({"D|U0|0"}));
        CUser u;
        QVERIFY(m_organisationTables.getUser(L"U0", u));
        // U1 would have been accepted on its own. Its absence shows that the level is written as a
        // whole or not at all.
        QVERIFY(!m_organisationTables.getUser(L"U1", u));
        QVERIFY(!m_organisationTables.getUser(L"U2", u));
        // The transaction is over: the next one works.
        QVERIFY(m_store.transaction());
        QVERIFY(m_store.commit());
    }

    void rootReplacementOrdersAndKeepsStoredColumns() {
        CDepartment r1 = department("R1", "", 1, "m1");
        // Company and count differ from the helper's "corp" and 3, so the check below can tell
        // kept values from defaults.
        r1.corpId = L"corp-1";
        r1.userCount = 40;
        r1.children.push_back(department("R1.a", "R1", 1));
        QVERIFY(m_organisationTables.replaceDepartmentLevel(r1));
        QVERIFY(m_organisationTables.replaceDepartmentLevel(department("R9", "", 2, "m9")));

        CEntrance e2;
        e2.id = L"R2";
        e2.name = L"Second";
        CEntrance e1;
        e1.id = L"R1";
        e1.name = L"First renamed";
        // R2 is passed before R1 to show that the sort value comes from the position in the
        // vector, counted from 1: R2 gets 1 and R1 moves from 1 to 2. An entrance brings just an
        // id and a name here, so the other columns of R1 come from its stored row, while the new
        // R2 gets empty texts and a count of 0.
        QVERIFY(m_organisationTables.replaceRootDepartments(std::vector<CEntrance>{e2, e1}));

        // R9 is gone, R1 keeps its company and count, both lose their md5,
        // and the child of R1 stays.
        QCOMPARE(rows(m_store, kDepartmentRows), QStringList({
                                                     "R1|First renamed|corp-1|||40|2",
                                                     "R1.a|N-R1.a|corp|R1|NULL|3|1",
                                                     "R2|Second||||0|1",
                                                 }));
        std::vector<CDepartment> roots;
        // Roots come back by sort value, not by id: R2 with 1 stands before R1 with 2. Each root
        // also brings its direct children.
        QVERIFY(m_organisationTables.getRootDepartments(roots));
        QCOMPARE(int(roots.size()), 2);
        QCOMPARE(toQString(roots[0].id), QString("R2"));
        QCOMPARE(toQString(roots[1].id), QString("R1"));
        QCOMPARE(int(roots[1].children.size()), 1);
        QCOMPARE(toQString(roots[1].children[0].id), QString("R1.a"));
    }

    // Uses the overload that takes departments, on a database without tables. The helper sets
    // corp, a count of 3 and here a sort of 0, yet the row shows an empty company, 0 and 1: for a
    // new root, company and count are not taken from the record, and sort is again the position
    // counted from 1.
    void rootReplacementCreatesItsTable() {
        CDepartment root = department("R", "", 0);
        QVERIFY(m_organisationTables.replaceRootDepartments(std::vector<CDepartment>{root}));
        QCOMPARE(rows(m_store, kDepartmentRows), QStringList({"R|N-R||||0|1"}));
    }

    void departmentReadsUsersAndChildrenInOrder() {
        CDepartment level = department("D", "", 1, "m");
        // Children are added against their sort order and users against their id order. The
        // children must come back by sort, 1 before 9, and the users in the order in which they
        // were listed, U-b before U-a.
        level.children.push_back(department("C-late", "D", 9));
        level.children.push_back(department("C-early", "D", 1));
        level.users.push_back(user("U-b"));
        level.users.push_back(user("U-a"));
        QVERIFY(m_organisationTables.replaceDepartmentLevel(level));
        // A link whose user has no row gives no user.
        QVERIFY(m_organisationTables.saveDepartmentUser(L"D", L"U-missing", 2));

        CDepartment read;
        // A leftover child in the target record must not survive the read; otherwise the count
        // below would be 3 instead of 2.
        read.children.push_back(department("stale", "", 0));
        QVERIFY(m_organisationTables.getDepartment(L"D", read));
        QCOMPARE(toQString(read.id), QString("D"));
        QCOMPARE(read.userCount, 3);
        // D is stored with sort 1, so a reader that filled this field would give 1 here.
        QCOMPARE(read.sort, 9999);  // not read: the record's own
        QCOMPARE(int(read.users.size()), 2);
        QCOMPARE(toQString(read.users[0].id), QString("U-b"));
        QCOMPARE(toQString(read.users[1].id), QString("U-a"));
        QCOMPARE(int(read.children.size()), 2);
        QCOMPARE(toQString(read.children[0].id), QString("C-early"));
        QCOMPARE(toQString(read.children[1].id), QString("C-late"));
        QVERIFY(read.children[0].users.empty());
    }

    void unknownDepartmentIsNotFoundAndCleared() {
        // Storing D first makes sure the table exists, so the lookup below fails because of the
        // unknown id and not because of a missing table.
        QVERIFY(m_organisationTables.replaceDepartmentLevel(department("D", "", 1)));
        // The record is filled beforehand, so the empty fields at the end can only come from the
        // failed lookup clearing it.
        CDepartment read = department("X", "", 3);
        read.users.push_back(user("U"));
        read.children.push_back(department("Y", "X", 1));
        QVERIFY(!m_organisationTables.getDepartment(L"nope", read));
        QVERIFY(read.id.empty());
        QVERIFY(read.users.empty());
        QVERIFY(read.children.empty());
    }

    void readersFindNothingBeforeTheFirstLevel() {
        CDepartment read;
        std::vector<CDepartment> roots;
        QVERIFY(!m_organisationTables.getDepartment(L"D", read));
        QVERIFY(!m_organisationTables.getRootDepartments(roots));
        // A single department row does not create its table.
        LogCapture log;
        // Unlike the level and root replacements, this call expects its table to be there, and it
        // reports the SQL error in the log. The capture starts after the two reads above, so the
        // logged text belongs to this save.
        QVERIFY(!m_organisationTables.saveDepartment(department("D", "", 1)));
        QVERIFY(log.text("info.log").contains("sql错误-"));
    }

    // The rows pin one rule: an id that starts with "v-oa" and has no dot switches the flag off.
    // Any other id leaves the flag as it was, so "v-oa.1" gives true for true and false for false.
    // The match is case-sensitive and tied to the start of the id, hence the rows "V-OA1" and
    // "x-v-oa".
    void virtualDepartmentsShowNoOnlineCount_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("v-oa without dot") << "v-oa123" << true << false;
        QTest::newRow("v-oa with dot keeps true") << "v-oa.1" << true << true;
        QTest::newRow("v-oa with dot keeps false") << "v-oa.1" << false << false;
        QTest::newRow("v-oa alone") << "v-oa" << true << false;
        QTest::newRow("v-oa inside") << "x-v-oa" << true << true;
        QTest::newRow("other case") << "V-OA1" << true << true;
    }

    void virtualDepartmentsShowNoOnlineCount() {
        QFETCH(QString, id);
        QFETCH(bool, before);
        QFETCH(bool, after);
        QVERIFY(m_organisationTables.replaceDepartmentLevel(department(id, "", 1)));
        // The row is selected by hand because the test calls the row reader directly. The reader
        // works on the query's current row, so next() has to come first.
        CSqlStatement select(L"select * from Departments where id=:id");
        CSqlStore::bindText(select, L"id", toUnicode(id));
        CSqlQuery query;
        QVERIFY(m_store.exec(select, &query));
        QVERIFY(query.next());
        CDepartment read;
        // Set before the read because the reader may leave the flag untouched; the expected value
        // depends on what was there.
        read.isShowOnlineState = before;
        COrganisationTables::readDepartmentRow(query, read);
        QCOMPARE(read.isShowOnlineState, after);
    }

    // headImg2 has its own writer. Through the steps below headImg goes h1, h2, h3, while headImg2
    // goes empty, h1, h1, h1: saving a user does not store the headImg2 of the record, neither for
    // a new row nor over an existing one.
    void savedUserKeepsTheStoredHeadImg2() {
        CUser u = user("U1");
        u.headImg = L"h1";
        u.headImg2 = L"from-record";
        QVERIFY(m_organisationTables.saveUser(u));
        CUser read;
        QVERIFY(m_organisationTables.getUser(L"U1", read));
        QVERIFY(read.headImg2.empty());  // a new row

        QVERIFY(m_organisationTables.setUserHeadImg2(L"U1", L"h1"));
        // Both fields change in the record, but just headImg may reach the row. A save that wrote
        // "other" would lose the value set by setUserHeadImg2.
        u.headImg = L"h2";
        u.headImg2 = L"other";
        QVERIFY(m_organisationTables.saveUser(u));
        // Each read uses a new record, so a value left over from an earlier read cannot satisfy
        // the checks.
        CUser again;
        QVERIFY(m_organisationTables.getUser(L"U1", again));
        QCOMPARE(toQString(again.headImg), QString("h2"));
        QCOMPARE(toQString(again.headImg2), QString("h1"));

        // The single-column update must leave headImg2 alone, just as the full save does.
        QVERIFY(m_organisationTables.setUserHeadImg(L"U1", L"h3"));
        CUser third;
        QVERIFY(m_organisationTables.getUser(L"U1", third));
        QCOMPARE(toQString(third.headImg), QString("h3"));
        QCOMPARE(toQString(third.headImg2), QString("h1"));
    }

    void userFieldsRoundTrip() {
        // The apostrophes in id and name would end an SQL text literal if the values were pasted
        // in unescaped. The id is used for the lookup too, so reading has to cope with it as well
        // as writing.
        CUser u = user("U'1", "O'Brien");
        u.headImg = L"hi";
        u.mobile = L"138";
        u.telephone = L"010";
        u.email = L"a@b.c";
        // The text contains what looks like the statement's own placeholders. If binding replaced
        // names in text that already held earlier values, the signature would come back with the
        // email or id inside it.
        u.signature = L"write to :email and :id";
        u.md5 = L"m";
        u.sex = 2;
        u.isTop = true;
        // A negative value shows that the sign survives both writing and reading.
        u.topTime = -12;
        u.qq = L"q";
        u.weiXin = L"w";
        u.idNumber = L"110101";
        u.talk = false;
        u.right = true;
        u.open = false;
        u.group = false;
        u.room = L"R-1";
        QVERIFY(m_organisationTables.saveUser(u));
        CUser r;
        QVERIFY(m_organisationTables.getUser(L"U'1", r));
        QCOMPARE(toQString(r.name), QString("O'Brien"));
        QCOMPARE(toQString(r.signature), QString("write to :email and :id"));
        QCOMPARE(toQString(r.email), QString("a@b.c"));
        QCOMPARE(toQString(r.idNumber), QString("110101"));
        // Seven plain text fields are compared in one go. The values differ from each other, so
        // two swapped columns would change the joined text.
        QCOMPARE(toQString(r.mobile + r.telephone + r.md5 + r.qq + r.weiXin + r.room + r.headImg),
                 QString("138010mqwR-1hi"));
        QCOMPARE(r.sex, 2);
        QCOMPARE(r.isTop, true);
        QCOMPARE(r.topTime, -12);
        QCOMPARE(r.talk, false);
        QCOMPARE(r.right, true);
        QCOMPARE(r.open, false);
        QCOMPARE(r.group, false);
    }

    // A flag is true for any non-zero number in these rows, including 2 and -1. Times lose their
    // fraction towards zero, so -12.9 becomes -12 and not -13. A time that does not fit into 32
    // bits reads as 0 instead of a wrapped value, and NULL reads as 0 or false.
    void storedNumbersReadAsSpecified_data() {
        QTest::addColumn<QString>("isTop");
        QTest::addColumn<QString>("topTime");
        QTest::addColumn<QString>("talk1");
        QTest::addColumn<bool>("top");
        QTest::addColumn<int>("time");
        QTest::addColumn<bool>("talk");
        QTest::newRow("plain") << "1"
                               << "1700000000"
                               << "1" << true << 1700000000 << true;
        QTest::newRow("two and fraction") << "2"
                                          << "12.9"
                                          << "2" << true << 12 << true;
        QTest::newRow("negative fraction") << "0"
                                           << "-12.9"
                                           << "0" << false << -12 << false;
        QTest::newRow("beyond 32 bits") << "0"
                                        << "1700000000000"
                                        << "-1" << false << 0 << true;
        QTest::newRow("NULL") << "NULL"
                              << "NULL"
                              << "NULL" << false << 0 << false;
    }

    void storedNumbersReadAsSpecified() {
        QFETCH(QString, isTop);
        QFETCH(QString, topTime);
        QFETCH(QString, talk1);
        QFETCH(bool, top);
        QFETCH(int, time);
        QFETCH(bool, talk);
        QVERIFY(m_organisationTables.saveUser(user("U")));
        // The values go into the statement unquoted, so "NULL" becomes an SQL NULL and "12.9" a
        // number rather than a text. The update needs no where clause because the table holds one
        // user.
        QVERIFY(m_store.exec(toUnicode(QString("update Users set isTop=%1, topTime=%2, talk1=%3")
                                           .arg(isTop, topTime, talk1))));
        CUser r;
        QVERIFY(m_organisationTables.getUser(L"U", r));
        QCOMPARE(r.isTop, top);
        QCOMPARE(r.topTime, time);
        QCOMPARE(r.talk, talk);
    }

    // Pins the stored text format: ";" between entries, "@" between fields, no separator at the
    // end. Rows already stored have to stay readable, so a change to this layout affects existing
    // databases.
    void listColumnsAreWrittenAsLaidOut() {
        CUser u = user("U");
        CEntrance e1;
        e1.id = L"c1";
        e1.name = L"Corp One";
        CEntrance e2;
        e2.id = L"c2";
        e2.name = L"公司二";
        u.entrances = {e1, e2};
        CPosition p;
        p.id = L"p1";
        p.name = L"Engineer";
        p.corpId = L"c1";
        p.corpName = L"Corp One";
        p.departmentId = L"d1";
        p.departmentName = L"R&D";
        CPosition q;
        // Everything but the name is left empty. All five separators are still written, giving
        // "@Lead@@@@", so the name keeps its place as the second field.
        q.name = L"Lead";
        u.positions = {p, q};
        QVERIFY(m_organisationTables.saveUser(u));
        QCOMPARE(rows(m_store, L"select entrances||'#'||positions as r from Users"),
                 QStringList({"c1@Corp One;c2@公司二#p1@Engineer@c1@Corp One@d1@R&D;@Lead@@@@"}));

        CUser r;
        QVERIFY(m_organisationTables.getUser(L"U", r));
        QCOMPARE(entranceTexts(r.entrances), QStringList({"c1/Corp One", "c2/公司二"}));
        QCOMPARE(positionTexts(r.positions),
                 QStringList({"p1/Engineer/c1/Corp One/d1/R&D", "/Lead////"}));
    }

    void userWithoutCompaniesOrPosts() {
        QVERIFY(m_organisationTables.saveUser(user("U")));
        // The brackets and the "#" make empty columns visible. They also prove that both columns
        // hold empty text: a NULL in either would turn the whole result into NULL.
        QCOMPARE(rows(m_store, L"select '['||entrances||'#'||positions||']' as r from Users"),
                 QStringList({"[#]"}));
        CUser r;
        QVERIFY(m_organisationTables.getUser(L"U", r));
        QVERIFY(r.entrances.empty());
        // The two lists differ on empty text: no entrances come back as an empty list, but no
        // positions come back as one position with six empty fields. Code that counts positions
        // has to expect this.
        QCOMPARE(positionTexts(r.positions), QStringList({"/////"}));
    }

    // An entry needs an id: "@A" and the empty parts of ";;a@A;" are dropped. A missing name is
    // accepted and stays empty, and fields after the second are ignored.
    void entrancesColumnParsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("two") << "a@A;b@B" << QStringList({"a/A", "b/B"});
        QTest::newRow("three fields") << "a@A@extra" << QStringList({"a/A"});
        QTest::newRow("empty id dropped") << "@A;b@B" << QStringList({"b/B"});
        QTest::newRow("id only") << "a" << QStringList({"a/"});
        QTest::newRow("empty parts") << ";;a@A;" << QStringList({"a/A"});
    }

    void entrancesColumnParsing() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        std::vector<CEntrance> list;
        // The list starts with one entry to show that the parser appends and does not clear; the
        // expected result therefore begins with "kept/".
        list.emplace_back();
        list.back().id = L"kept";
        COrganisationTables::parseEntrancesColumn(toUnicode(text), list);
        QCOMPARE(entranceTexts(list), QStringList({"kept/"}) + expected);
    }

    // Unlike entrances, empty parts are kept here: the empty text gives one blank position, and
    // "1@2;" gives two because of the part after the semicolon. Missing fields stay empty, and a
    // seventh field is ignored.
    void positionsColumnParsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList({"/////"});
        QTest::newRow("two fields") << "a@b" << QStringList({"a/b////"});
        QTest::newRow("seven fields") << "1@2@3@4@5@6@7" << QStringList({"1/2/3/4/5/6"});
        QTest::newRow("two entries, one empty") << "1@2;" << QStringList({"1/2////", "/////"});
    }

    void positionsColumnParsing() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        std::vector<CPosition> list;
        COrganisationTables::parsePositionsColumn(toUnicode(text), list);
        QCOMPARE(positionTexts(list), expected);
    }

    void friends() {
        std::vector<CUser> list;
        {
            // Before the first friend the relation table does not exist:
            // nothing was stored in it, no failure to log.
            LogCapture log;
            // All three calls return false without logging, in contrast to saveDepartment, which
            // logs an SQL error when its table is missing.
            QVERIFY(!m_organisationTables.getFriends(list));
            QVERIFY(!m_organisationTables.removeFriend(L"F1"));
            QVERIFY(!m_organisationTables.clearFriends());
            QCOMPARE(log.text("info.log"), QString());
        }
        // N1 is saved as a user but not added as a friend, so its absence from the list shows that
        // friends are picked by the relation and not from all users.
        for (const char* id : {"F1", "F2", "F3", "N1"}) {
            QVERIFY(m_organisationTables.saveUser(user(id)));
        }
        QVERIFY(m_organisationTables.addFriend(L"F1"));
        QVERIFY(m_organisationTables.addFriend(L"F2"));
        // F2 is added twice on purpose. The single removal below has to leave no trace of it, so a
        // second add must not leave a link behind.
        QVERIFY(m_organisationTables.addFriend(L"F2"));
        QVERIFY(m_organisationTables.addFriend(L"F3"));
        QVERIFY(m_organisationTables.removeFriend(L"F2"));
        QVERIFY(m_organisationTables.getFriends(list));
        QStringList ids;
        for (const CUser& u : list) {
            ids << toQString(u.id);
        }
        // Sorted here because the test makes no demand on the order in which friends are returned.
        ids.sort();
        QCOMPARE(ids, QStringList({"F1", "F3"}));

        QVERIFY(m_organisationTables.clearFriends());
        std::vector<CUser> none;
        // The relation table exists by now but is empty, and the result is false again. A caller
        // cannot tell "no friends" from "no table" by the return value.
        QVERIFY(!m_organisationTables.getFriends(none));
        CUser stays;
        // Clearing friends removes the relations and keeps the user rows.
        QVERIFY(m_organisationTables.getUser(L"F1", stays));
    }
};

// Provides main() with a QCoreApplication, so the test runs without a display. The moc file has to
// be included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestOrganisation)
#include "tst_organisation.moc"
