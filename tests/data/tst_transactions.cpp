// Work that must stand or fall together: the scoped transaction commits only
// when asked, rolls back on every other path and always frees the store; a
// group list and an upgrade that fail half-way leave the earlier rows.
#include <QTest>

#include <thread>

#include "DbUpgrade.h"
#include "Group.h"
#include "RecordBuilders.h"
#include "SqlConnection.h"
#include "SqlStore.h"
#include "GroupTables.h"
#include "MessageTables.h"
#include "SqlTransaction.h"
#include "StorageHealth.h"
#include "StoreTestSupport.h"

namespace {

// Writes from another thread: it waits while this thread holds the store.
bool insertFromAnotherThread(const UnicodeString& value) {
    bool ok = false;
    std::thread writer([&] {
        CSqlStore store;
        CSqlStatement insert(L"insert into T values (:a)");
        CSqlStore::bindText(insert, L"a", value);
        ok = store.exec(insert);
    });
    writer.join();
    return ok;
}

}  // namespace

class TestTransactions : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"tx"};
    CSqlStore m_store;
    CGroupTables m_groupTables;
    CMessageTables m_messageTables;

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
    }

    void init() {
        QVERIFY(m_store.open(toUnicode(m_files.next())));
        QVERIFY(m_store.exec(L"create table T (a TEXT)"));
    }

    void endings_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("kept");
        QTest::newRow("committed") << "commit" << 1;
        QTest::newRow("left without commit") << "scope" << 0;
        QTest::newRow("rolled back") << "rollback" << 0;
        QTest::newRow("inner level rolled back") << "inner" << 0;
    }
    void endings() {
        QFETCH(QString, ending);
        QFETCH(int, kept);
        {
            CSqlTransaction transaction(m_store);
            QVERIFY(transaction.isActive());
            QVERIFY(m_store.exec(L"insert into T values ('x')"));
            if (ending == "inner") {
                CSqlTransaction inner(m_store);
                QVERIFY(m_store.exec(L"insert into T values ('y')"));
            }
            if (ending == "commit") {
                QVERIFY(transaction.commit());
            } else if (ending == "rollback") {
                transaction.rollback();
            } else if (ending == "inner") {
                // The inner part failed, so the whole does.
                QVERIFY(!transaction.commit());
            }
            QCOMPARE(transaction.isActive(), ending == "scope");
        }
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), kept);
        // The store is free again for every thread.
        QVERIFY(insertFromAnotherThread(L"after"));
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), kept + 1);
        QVERIFY(!CSqlStore().commit());
    }

    // A writer that gives up when the disk refuses one of its writes, and so
    // rolls its transaction back, still tells its caller that the disk
    // refused it, as a single refused write tells it.
    void aWriteTheDiskRefusedStillTellsItAfterTheRollback() {
        LogCapture log;
        QVERIFY(m_store.createChatTable(CSqlStore::chatTableName(L"u-peer")));
        // The table of deleted texts needs a page the full disk refuses.
        CSqlConnection::setStoreFaultsForTests(true);
        const bool deleted = m_messageTables.deleteLocalMessage(L"u-peer", L"m1");
        const bool disk = CSqlConnection::lastFailureWasDisk();
        CSqlConnection::setStoreFaultsForTests(false);
        CStorageHealth::instance().resetForTests();
        QVERIFY(!deleted);
        QVERIFY(disk);
        // Nothing of it stays, and the store is free again.
        QVERIFY(!m_messageTables.isMessageDeleted(L"u-peer", L"m1"));
        QVERIFY(m_messageTables.deleteLocalMessage(L"u-peer", L"m1"));
        QVERIFY(m_messageTables.isMessageDeleted(L"u-peer", L"m1"));
    }

    void noDatabaseNoTransaction() {
        m_store.close();
        LogCapture log;
        CSqlTransaction transaction(m_store);
        QVERIFY(!transaction.isActive());
        QVERIFY(!transaction.commit());
    }

    // A group list stored as a whole: one group that cannot be written
    // leaves the list stored before.
    void aGroupListThatFailsKeepsTheEarlierList() {
        QVERIFY(m_store.createGroupsTable());
        QVERIFY(m_groupTables.saveGroup(group("G0", "earlier"), 1));
        QVERIFY(
            m_store.exec(L"create trigger refuse before insert on Groups when new.name='refused' "
                         L"begin select raise(abort,'refused'); end"));
        LogCapture log;
        {
            CSqlTransaction transaction(m_store);
            QVERIFY(m_groupTables.clearFixedGroups());
            QVERIFY(m_groupTables.saveGroup(group("G1", "one"), 1));
            QVERIFY(!m_groupTables.saveGroup(group("G2", "refused"), 2));
        }
        std::vector<CGroup> list;
        QVERIFY(m_groupTables.getGroups(list, true, 10));
        QCOMPARE(int(list.size()), 1);
        QCOMPARE(toQString(list.front().id), QString("G0"));
    }

    // An upgrade whose statement fails for real half-way keeps nothing of
    // its earlier steps, and the levels keep their md5.
    void anUpgradeThatFailsKeepsTheDatabase() {
        QVERIFY(m_store.exec(L"create table Users (id TEXT, name TEXT)"));
        QVERIFY(m_store.exec(L"create table Departments (id TEXT, md5 TEXT)"));
        QVERIFY(m_store.exec(L"insert into Departments values ('d1','abc')"));
        QVERIFY(
            m_store.exec(L"create trigger refuse before update on Departments "
                         L"begin select raise(abort,'refused'); end"));
        LogCapture log;
        CDbUpgrade upgrade;
        QVERIFY(!upgrade.upgrade(L"2.0.1"));
        QCOMPARE(rows(m_store, L"select group_concat(name) as r from pragma_table_info('Users')"),
                 QStringList({"id,name"}));
        QCOMPARE(rows(m_store, L"select md5 as r from Departments"), QStringList({"abc"}));
        // With the obstacle gone it runs whole.
        QVERIFY(m_store.exec(L"drop trigger refuse"));
        QVERIFY(upgrade.upgrade(L"2.0.1"));
        QCOMPARE(rows(m_store, L"select md5 as r from Departments"), QStringList({""}));
    }
};

QTEST_GUILESS_MAIN(TestTransactions)
#include "tst_transactions.moc"
