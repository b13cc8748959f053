// The tables of the user's database as the sqlite3 tool sees them, their row
// rules, and the upgrade of databases written by earlier clients.
#include <QTest>

#include <QTemporaryDir>

#include "DbSchema.h"
#include "DbUpgrade.h"
#include "SqlStore.h"
#include "StoreTestSupport.h"

namespace {

// The Users table as the earliest clients wrote it.
const wchar_t* const kOldUsers =
    L"create table Users (id TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE, name TEXT, "
    L"headImg TEXT, headImg2 TEXT, mobile TEXT, telephone TEXT, email TEXT, signature TEXT, "
    L"md5 TEXT, sex INTEGER DEFAULT 0, isTop INTEGER DEFAULT 0, topTime INTEGER DEFAULT 0, "
    L"entrances TEXT, positions TEXT)";

// The upgrade test takes these names as the complete table list of its upgraded database, so a
// table added here must also be created there or its comparison fails. The table made by
// createDeletedMessagesTable() is left out, because that test does not create it in the old
// database.
const char* const kTables[] = {"Departments", "Users", "DepartmentUser", "UserRelation", "Groups",
                               "Hello",       "App"};

// Stops at the first table that cannot be made and returns false. It is also run twice on one
// database, so each create call has to succeed when its table already exists.
bool createAllTables(CSqlStore& store) {
    return store.createDepartmentsTable() && store.createUsersTable() &&
           store.createDepartmentUserTable() && store.createUserRelationTable() &&
           store.createGroupsTable() && store.createHelloTable() && store.createAppTable() &&
           store.createDeletedMessagesTable();
}

// Every column of the table as "name|type|notnull|default|pk", sorted: the
// order of columns added later differs, the columns must not.
QStringList columnsOf(CSqlStore& store, const QString& table) {
    QStringList columns;
    CSqlQuery query;
    if (!store.exec(toUnicode("pragma table_info(" + table + ")"), &query)) {
        return columns;
    }
    while (query.next()) {
        columns << QStringList({toQString(query.text("name")), toQString(query.text("type")),
                                toQString(query.text("notnull")),
                                toQString(query.text("dflt_value")), toQString(query.text("pk"))})
                       .join('|');
    }
    columns.sort();
    return columns;
}

QStringList tablesOf(CSqlStore& store) {
    QStringList tables;
    CSqlQuery query;
    store.exec(L"select name from sqlite_master where type='table' order by name", &query);
    while (query.next()) {
        tables << toQString(query.text("name"));
    }
    return tables;
}

QStringList indexesOf(CSqlStore& store) {
    QStringList indexes;
    CSqlQuery query;
    // The indexes SQLite makes by itself for PRIMARY KEY and UNIQUE have a null sql, so the
    // condition leaves only those made by a CREATE INDEX statement.
    store.exec(
        L"select name from sqlite_master where type='index' and sql is not null order by name",
        &query);
    while (query.next()) {
        indexes << toQString(query.text("name"));
    }
    return indexes;
}

// SQLite's plan of the statement, its steps joined by "; ".
QString planOf(CSqlStore& store, const UnicodeString& statement) {
    QStringList steps;
    CSqlQuery query;
    // SQLite only explains the statement here and does not run it, so a delete can be passed
    // without losing rows.
    store.exec(L"EXPLAIN QUERY PLAN " + statement, &query);
    while (query.next()) {
        steps << toQString(query.text("detail"));
    }
    return steps.join("; ");
}

bool hasColumn(CSqlStore& store, const QString& table, const QString& column) {
    // The comparison is exact, although SQLite ignores letter case in column names: a table
    // holding ROOM has no "room" here. The test of a column in other letter case depends on this.
    for (const QString& line : columnsOf(store, table)) {
        if (line.section('|', 0, 0) == column) {
            return true;
        }
    }
    return false;
}

}  // namespace

// QtTest runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. The tests share one store, so each starts with a new file from
// openNewFile() and depends on nothing an earlier test wrote.
class TestSchema : public QObject {
    Q_OBJECT

private:
    // Declared before the store so that it is destroyed after it: members go in reverse order, and
    // the store is gone before the object that hands out its files.
    DatabaseFiles m_files{"Qiro"};
    CSqlStore m_store;

    // Returns the path, or an empty text when the file cannot be opened. QVERIFY cannot be used in
    // a function that returns a value, so callers have to check the result.
    QString openNewFile() {
        const QString path = m_files.next();
        // The previous test's file is usually still open here, so open() has to change over to the
        // new one by itself.
        if (!m_store.open(toUnicode(path))) {
            return QString();
        }
        return path;
    }

    // An earlier client's database: the old Users table with one user, and
    // department levels marked loaded.
    void writeOldDatabase() {
        QVERIFY(m_store.exec(kOldUsers));
        // This row exists before any column is added, so it shows which values an upgrade gives to
        // users already stored.
        QVERIFY(m_store.exec(L"insert into Users (id,name) values ('u1','张三')"));
        QVERIFY(m_store.createDepartmentsTable());
        QVERIFY(
            m_store.exec(L"insert into Departments (id,name,corpId,parentId,md5) "
                         L"values ('d1','研发部','c1','','abc')"));
    }

private slots:
    void initTestCase() {
        // When this slot fails, QtTest runs none of the tests.
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
    }

    void schemaAsTheToolPrintsIt() {
        if (!haveSqliteTool()) {
            QSKIP("the sqlite3 tool is not installed");
        }
        const QString path = openNewFile();
        QVERIFY(!path.isEmpty());
        // Each writer creates its table every time it runs.
        QVERIFY(createAllTables(m_store));
        QVERIFY(createAllTables(m_store));
        const UnicodeString chat = CSqlStore::chatTableName(L"张三");
        QCOMPARE(int(chat.size()), 37);
        QVERIFY(m_store.createChatTable(chat));
        QVERIFY(m_store.createChatTable(chat));
        // Closed first, so that the tool reads a file the store no longer has open.
        m_store.close();

        QFile expected(QStringLiteral(QIRO_SOURCE_DIR "/tests/data/expected_schema.sql"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        // SQLite keeps the text of each CREATE statement and .schema prints it, so even a change
        // of spacing in a statement has to be made in the expected file too.
        QCOMPARE(sqliteTool(path, ".schema"), QString::fromUtf8(expected.readAll()));
    }

    // A database of an earlier client has the organisation tables without
    // their indexes: it gains them when it is opened, and the level
    // statements then search instead of scanning.
    void anOldDatabaseGainsTheOrganisationIndexes() {
        const QString path = openNewFile();
        QVERIFY(!path.isEmpty());
        // The bare statements are run instead of the store's own create calls to get these two
        // tables without indexes; the check below confirms that there are none.
        QVERIFY(m_store.exec(DbSchema::createDepartments));
        QVERIFY(m_store.exec(DbSchema::createDepartmentUser));
        QVERIFY(m_store.createUsersTable());
        QCOMPARE(indexesOf(m_store), QStringList());
        const UnicodeString statements[] = {
            L"delete from Departments where parentId='d1'",
            L"delete from DepartmentUser where departmentId='d1'",
            L"select * from Departments where parentId='d1' ORDER BY sort asc",
            L"select * from Users,DepartmentUser as d where d.departmentId='d1' and "
            L"id==d.userId ORDER BY d.sort asc"};
        // Shows that the plan does scan without the index; otherwise the checks after reopening
        // could pass without proving anything.
        QVERIFY(planOf(m_store, statements[0]).contains("SCAN"));
        m_store.close();

        // Nothing else runs between the two index checks, so it is open() that adds the indexes.
        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(indexesOf(m_store),
                 QStringList({"DepartmentUser_departmentId", "Departments_parentId"}));
        for (const UnicodeString& statement : statements) {
            const QString plan = planOf(m_store, statement);
            // "TEMP B-TREE" would mean that SQLite sorts the rows itself. The two ordered selects
            // avoid it only if the index holds sort after the column searched for, so dropping
            // sort from an index fails here.
            QVERIFY2(plan.contains("USING INDEX") && !plan.contains("SCAN") &&
                         !plan.contains("TEMP B-TREE"),
                     qPrintable(plan));
        }
        // Opening again changes nothing.
        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(indexesOf(m_store).size(), 2);
    }

    void aWholeRowIsReplaced() {
        QVERIFY(!openNewFile().isEmpty());
        QVERIFY(createAllTables(m_store));
        // The values differ from the defaults on purpose: 0 against 1, and a text against null. A
        // column that kept its old value would therefore show.
        QVERIFY(
            m_store.exec(L"replace into App (id,name,status,isVisible,md5) "
                         L"values ('a1','old',0,0,'m')"));
        // SQLite's replace deletes the row with the same id and inserts a new one; it does not
        // update the columns named.
        QVERIFY(m_store.exec(L"replace into App (id,name) values ('a1','new')"));
        CSqlQuery query;
        QVERIFY(m_store.exec(L"select * from App", &query));
        QVERIFY(query.next());
        QCOMPARE(toQString(query.text("name")), QString("new"));
        // Left out of the statement: the default, not the old value.
        QCOMPARE(query.toInt("status"), 1);
        QCOMPARE(query.toInt("isVisible"), 1);
        QVERIFY(query.value("md5").isNull());
        QVERIFY(!query.next());
    }

    // No unique key covers these rows, so replace finds no conflict and works as a plain insert. A
    // writer that must not double them has to delete the old rows first.
    void departmentUsersMayStandTwice() {
        QVERIFY(!openNewFile().isEmpty());
        QVERIFY(m_store.createDepartmentUserTable());
        for (int i = 0; i < 2; ++i) {
            QVERIFY(
                m_store.exec(L"replace into DepartmentUser (departmentId,userId,sort) "
                             L"values ('d1','u1',0)"));
        }
        CSqlQuery query;
        QVERIFY(m_store.exec(L"select count(*) as n from DepartmentUser", &query));
        QVERIFY(query.next());
        QCOMPARE(query.toInt("n"), 2);
    }

    void requiredColumnsTakeTheEmptyTextButNotNull() {
        QVERIFY(!openNewFile().isEmpty());
        QVERIFY(m_store.createGroupsTable());
        QVERIFY(m_store.createDepartmentsTable());
        LogCapture log;
        CSqlStatement group(L"replace into Groups (id,name) values (:id,:name)");
        // An empty text has to be bound as '' and not as null, or the NOT NULL columns would
        // refuse the row.
        CSqlStore::bindText(group, L"id", L"g1");
        CSqlStore::bindText(group, L"name", L"");
        QVERIFY(m_store.exec(group));
        CSqlStatement root(
            L"replace into Departments (id,name,corpId,parentId) values "
            L"(:id,:name,:corpId,:parentId)");
        CSqlStore::bindText(root, L"id", L"c1");
        CSqlStore::bindText(root, L"name", L"公司");
        CSqlStore::bindText(root, L"corpId", L"");
        CSqlStore::bindText(root, L"parentId", L"");
        QVERIFY(m_store.exec(root));
        // The name is left out and so is null. Replace would fill a NOT NULL column from its
        // default, but this one has none, so the statement fails. Giving the column a default
        // would make it succeed.
        QVERIFY(!m_store.exec(L"replace into Groups (id) values ('g2')"));
    }

    void upgradedDatabaseMatchesAFreshOne() {
        QVERIFY(!openNewFile().isEmpty());
        QVERIFY(createAllTables(m_store));
        QMap<QString, QStringList> fresh;
        for (const char* table : kTables) {
            fresh[table] = columnsOf(m_store, table);
            // Without this check, two empty lists would compare as equal further down.
            QVERIFY(!fresh[table].isEmpty());
        }

        QVERIFY(!openNewFile().isEmpty());
        writeOldDatabase();
        // Tables no step changes, as the earlier client made them.
        QVERIFY(m_store.createDepartmentUserTable() && m_store.createUserRelationTable() &&
                m_store.createGroupsTable() && m_store.createHelloTable() &&
                m_store.createAppTable());
        // Makes sure the old table really lacks something; otherwise the upgrade would have
        // nothing to prove.
        QVERIFY(columnsOf(m_store, "Users") != fresh["Users"]);

        LogCapture log;
        // The upgrade is handed no store: it works on the database m_store has open, so m_store
        // must stay open until it has run.
        CDbUpgrade upgrade;
        QVERIFY(upgrade.upgrade(L"2.0.1"));
        QStringList allTables(std::begin(kTables), std::end(kTables));
        // Both sides sort by character code, so "DepartmentUser" comes before "Departments"
        // because 'U' is less than 's'. A sort that ignores letter case would put them the other
        // way round.
        allTables.sort();
        // The whole list is compared, so a table that a step left behind would fail here too.
        QCOMPARE(tablesOf(m_store), allTables);
        for (const char* table : kTables) {
            QCOMPARE(columnsOf(m_store, table), fresh[table]);
        }

        CSqlQuery user;
        QVERIFY(m_store.exec(L"select * from Users where id='u1'", &user));
        QVERIFY(user.next());
        QCOMPARE(toQString(user.text("name")), QString("张三"));
        for (const char* flag : {"talk1", "right1", "open1", "group1"}) {
            QCOMPARE(user.toInt(flag), 1);
        }
        QVERIFY(user.value("room").isNull());
        CSqlQuery department;
        QVERIFY(m_store.exec(L"select md5 from Departments", &department));
        QVERIFY(department.next());
        QCOMPARE(toQString(department.text("md5")), QString(""));
    }

    void stepsNewerThanTheStoredVersionRun_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("qqAdded");
        QTest::addColumn<bool>("md5Emptied");
        QTest::addColumn<bool>("talkAdded");
        QTest::addColumn<bool>("roomAdded");
        QTest::newRow("none stored") << "" << true << true << true << true;
        QTest::newRow("2.0.1 counts as 2.0.1.0") << "2.0.1" << true << true << true << true;
        QTest::newRow("2.0.1.2") << "2.0.1.2" << false << true << true << true;
        QTest::newRow("2.0.1.3") << "2.0.1.3" << false << false << true << true;
        QTest::newRow("2.0.1.6") << "2.0.1.6" << false << false << false << true;
        QTest::newRow("2.0.1.7") << "2.0.1.7" << false << false << false << false;
        QTest::newRow("the client's version") << "2.0.2.2" << false << false << false << false;
        QTest::newRow("numbers, not texts") << "2.0.1.10" << false << false << false << false;
    }

    void stepsNewerThanTheStoredVersionRun() {
        QFETCH(QString, stored);
        QFETCH(bool, qqAdded);
        QFETCH(bool, md5Emptied);
        QFETCH(bool, talkAdded);
        QFETCH(bool, roomAdded);
        QVERIFY(!openNewFile().isEmpty());
        writeOldDatabase();
        CDbUpgrade upgrade;
        // True is also the answer when no step is due, as for the last three rows.
        QVERIFY(upgrade.upgrade(toUnicode(stored)));
        QCOMPARE(hasColumn(m_store, "Users", "qq"), qqAdded);
        QCOMPARE(hasColumn(m_store, "Users", "weiXin"), qqAdded);
        QCOMPARE(hasColumn(m_store, "Users", "idNumber"), qqAdded);
        QCOMPARE(hasColumn(m_store, "Users", "talk1"), talkAdded);
        QCOMPARE(hasColumn(m_store, "Users", "group1"), talkAdded);
        QCOMPARE(hasColumn(m_store, "Users", "room"), roomAdded);
        CSqlQuery department;
        QVERIFY(m_store.exec(L"select md5 from Departments", &department));
        QVERIFY(department.next());
        QCOMPARE(department.text("md5").empty(), md5Emptied);
    }

    // A new user's store has no table yet: the steps have nothing to do and
    // try nothing, so the first start logs no failed statement; the tables
    // come later from their writers, with every column.
    void aNewUsersEmptyDatabaseIsDone() {
        QVERIFY(!openNewFile().isEmpty());
        LogCapture log;
        CDbUpgrade upgrade;
        QVERIFY(upgrade.upgrade(L""));
        QVERIFY(tablesOf(m_store).isEmpty());
        // The empty log is what shows that no statement was tried and failed; the return value
        // alone would not.
        QCOMPARE(log.text("info.log"), QString());
        QVERIFY(m_store.createUsersTable());
        QVERIFY(hasColumn(m_store, "Users", "room"));
    }

    // Columns that are there already (a settings file that lost its version,
    // an upgrade cut short, a name in other letter case) are not added
    // again, and nothing is logged; the rest of the steps still run.
    void presentColumnsAreNotAddedAgain_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("before");       // run on the old database first
        QTest::addColumn<QStringList>("columns");  // of Users afterwards, among others
        const QStringList all{"qq",     "weiXin", "idNumber", "talk1",
                              "right1", "open1",  "group1",   "room"};
        // "current" is not SQL but a marker for the test, which then builds today's tables instead
        // of the old ones.
        QTest::newRow("a current database without version") << ""
                                                            << "current" << all;
        QTest::newRow("a step cut short") << "2.0.1"
                                          << "alter table Users add qq TEXT" << all;
        QTest::newRow("a column in other letter case")
            << "2.0.1.6"
            << "alter table Users add ROOM TEXT" << QStringList{"ROOM"};
    }
    void presentColumnsAreNotAddedAgain() {
        QFETCH(QString, stored);
        QFETCH(QString, before);
        QFETCH(QStringList, columns);
        QVERIFY(!openNewFile().isEmpty());
        if (before == QLatin1String("current")) {
            QVERIFY(createAllTables(m_store));
            QVERIFY(
                m_store.exec(L"insert into Departments (id,corpId,parentId,md5) "
                             L"values ('d1','c1','','abc')"));
        } else {
            writeOldDatabase();
            QVERIFY(m_store.exec(toUnicode(before)));
        }
        // Taken after the preparing statement, so a column added by that statement is already
        // counted.
        const int columnsBefore = columnsOf(m_store, "Users").size();
        LogCapture log;
        CDbUpgrade upgrade;
        QVERIFY(upgrade.upgrade(toUnicode(stored)));
        QCOMPARE(log.text("info.log"), QString());
        for (const QString& column : columns) {
            QVERIFY2(hasColumn(m_store, "Users", column), qPrintable(column));
        }
        // In the step cut short, the old table has 14 columns and qq makes 15; the upgrade still
        // adds the other seven of the list, so the count must grow. In the other two cases nothing
        // is missing and it must stay the same.
        if (before != QLatin1String("alter table Users add qq TEXT")) {
            QCOMPARE(columnsOf(m_store, "Users").size(), columnsBefore);
        }
        CSqlQuery department;
        QVERIFY(m_store.exec(L"select md5 from Departments", &department));
        QVERIFY(department.next());
        QCOMPARE(department.text("md5").empty(), stored != QLatin1String("2.0.1.6"));
    }

    void aStepThatReallyFailsIsReported() {
        QVERIFY(!openNewFile().isEmpty());
        LogCapture log;
        // A view cannot take columns: the step cannot be done.
        QVERIFY(m_store.exec(L"create view Users as select 1 as id"));
        CDbUpgrade upgrade;
        // Only the room step is due from this version, so the false result comes from that step.
        QVERIFY(!upgrade.upgrade(L"2.0.1.6"));

        m_store.close();
        QVERIFY(!upgrade.upgrade(L""));
        QVERIFY(upgrade.upgrade(L"2.0.2.2"));
    }
};

// The tests need no window system, so a plain QCoreApplication is enough. The moc include below is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
