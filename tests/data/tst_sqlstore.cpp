// The SQLite store: bound values, reading columns, failures and their log
// entries, transactions, and several threads on the store at once.
#include <QScopeGuard>
#include <QTest>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlStore.h"
#include "MessageTables.h"
#include "SqlTransaction.h"
#include "StorageHealth.h"
#include "StoreTestSupport.h"
#include "ReadErrorVfs.h"
#include "fixtures/TestFiles.h"

#include <sqlite3.h>

namespace {

constexpr int kPageSize = 4096;

// A store of a few pages, all in the file itself (none in its log): table T
// of 200 rows.
bool fillPages(CSqlStore& store) {
    if (!store.exec(L"create table T (a TEXT)")) {
        return false;
    }
    CSqlStatement insert(L"insert into T values (:a)");
    CSqlStore::bindText(insert, L"a", UnicodeString(100, L'x'));
    for (int i = 0; i < 200; ++i) {
        if (!store.exec(insert)) {
            return false;
        }
    }
    return store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace

class TestSqlStore : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"store"};
    CSqlStore m_store;
    CMessageTables m_messageTables;

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
    }

    void init() { QVERIFY(m_store.open(toUnicode(m_files.next()))); }

    // A case that failed midway leaves no fault to the next.
    void cleanup() {
        CSqlConnection::setStoreFaultsForTests(false);
        CStorageHealth::instance().resetForTests();
    }

    // A worker's queries stay on the worker's own connection: nothing of them
    // may touch the GUI thread's default connection (Qt warns when it does).
    void workerQueriesNeverTouchTheDefaultConnection() {
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                if (text.contains(QLatin1String("does not belong to the calling thread"))) {
                    warnings << text;
                }
            });
        QVERIFY(m_store.exec(L"create table W (id TEXT PRIMARY KEY)"));
        Worker worker;
        int rows = -1;
        worker.run([&] {
            QVERIFY(m_store.exec(L"replace into W (id) values ('a')"));
            rows = countRows(m_store, L"select count(*) as n from W");
        });
        qInstallMessageHandler(previous);
        QCOMPARE(rows, 1);
        QCOMPARE(warnings, QStringList());
    }

    void boundValuesComeBackAsGiven_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("apostrophe") << "O'Brien";
        QTest::newRow("a later placeholder") << "write to :email now";
        QTest::newRow("quote and placeholder") << "it's :note and :id";
        QTest::newRow("statement in a value") << "x'); drop table T; --";
        QTest::newRow("empty") << "";
        QTest::newRow("Chinese") << "张三的签名：你好";
        QTest::newRow("line breaks and tabs") << "a\nb\r\n\tc";
        QTest::newRow("backslash and wildcards") << "C:\\tmp\\%_";
        QTest::newRow("long") << QString(20000, QChar(0x4e2d));
    }

    void boundValuesComeBackAsGiven() {
        QFETCH(QString, value);
        QVERIFY(m_store.exec(
            L"create table T (id TEXT NOT NULL PRIMARY KEY, email TEXT NOT NULL, note TEXT)"));
        CSqlStatement insert(L"replace into T (id,email,note) values (:id,:email,:note)");
        CSqlStore::bindText(insert, L"id", toUnicode(value));
        CSqlStore::bindText(insert, L"email", toUnicode(value));
        CSqlStore::bindText(insert, L"note", toUnicode(value));
        QVERIFY(m_store.exec(insert));

        CSqlStatement select(L"select *, typeof(email) as kind from T where id=:id");
        CSqlStore::bindText(select, L"id", toUnicode(value));
        CSqlQuery query;
        QVERIFY(m_store.exec(select, &query));
        QVERIFY(query.next());
        QCOMPARE(toQString(query.text("id")), value);
        QCOMPARE(toQString(query.text("email")), value);
        QCOMPARE(toQString(query.text("note")), value);
        // The empty text is stored as text, not as NULL.
        QCOMPARE(toQString(query.text("kind")), QString("text"));
        QVERIFY(!query.next());
    }

    void aPlaceholderThatBeginsAnotherIsNotTouched() {
        QVERIFY(m_store.exec(L"create table U (id TEXT, idNumber TEXT, headImg TEXT)"));
        CSqlStatement insert(
            L"insert into U (id,idNumber,headImg) values (:id,:idNumber,:headImg)");
        CSqlStore::bindText(insert, L"id", L"u1");
        CSqlStore::bindText(insert, L"idNumber", L"110101");
        CSqlStore::bindText(insert, L"headImg", L"h0");
        QVERIFY(m_store.exec(insert));

        CSqlStatement update(L"update U set headImg=:headImg where id=:id");
        CSqlStore::bindText(update, L"id", L"u1");
        CSqlStore::bindText(update, L"headImg", L"h1");
        QCOMPARE(toQString(update.filledText()),
                 QString("update U set headImg='h1' where id='u1'"));
        QVERIFY(m_store.exec(update));

        CSqlQuery query;
        QVERIFY(m_store.exec(L"select * from U", &query));
        QVERIFY(query.next());
        QCOMPARE(toQString(query.text("idNumber")), QString("110101"));
        QCOMPARE(toQString(query.text("headImg")), QString("h1"));
    }

    void filledTextShowsTheValuesAsLiterals_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("literal");
        QTest::newRow("text with apostrophe") << "text"
                                              << "'O''Brien'";
        QTest::newRow("negative int") << "int"
                                      << "-5";
        QTest::newRow("negative long") << "long"
                                       << "-2147483648";
        QTest::newRow("int64") << "int64"
                               << "-1700000000123";
        QTest::newRow("true as int") << "bool"
                                     << "1";
    }

    void filledTextShowsTheValuesAsLiterals() {
        QFETCH(QString, kind);
        QFETCH(QString, literal);
        CSqlStatement statement(L"select * from Users where a=:a and b=:b");
        if (kind == "text") {
            CSqlStore::bindText(statement, L"a", L"O'Brien");
        } else if (kind == "int") {
            CSqlStore::bindInt(statement, L"a", -5);
        } else if (kind == "long") {
            CSqlStore::bindLong(statement, L"a", INT_MIN);
        } else if (kind == "int64") {
            CSqlStore::bindInt64(statement, L"a", -1700000000123);
        } else {
            CSqlStore::bindInt(statement, L"a", true);
        }
        // A value that looks like a placeholder stays as it is.
        CSqlStore::bindText(statement, L"b", L":a");
        QCOMPARE(toQString(statement.filledText()),
                 "select * from Users where a=" + literal + " and b=':a'");
    }

    void numbersComeBackAsGiven() {
        QVERIFY(m_store.exec(L"create table N (i INTEGER, l INTEGER, big INTEGER, flag INTEGER)"));
        CSqlStatement insert(L"insert into N (i,l,big,flag) values (:i,:l,:big,:flag)");
        CSqlStore::bindInt(insert, L"i", -7);
        CSqlStore::bindLong(insert, L"l", INT_MAX);
        CSqlStore::bindInt64(insert, L"big", Q_INT64_C(4611686018427387905));
        CSqlStore::bindInt(insert, L"flag", false);
        QVERIFY(m_store.exec(insert));
        CSqlQuery query;
        QVERIFY(m_store.exec(L"select * from N", &query));
        QVERIFY(query.next());
        QCOMPARE(query.toInt("i"), -7);
        QCOMPARE(query.toInt("l"), INT_MAX);
        QCOMPARE(query.toInt64("big"), Q_INT64_C(4611686018427387905));
        QCOMPARE(query.toInt("flag"), 0);
    }

    void theFirstValueOfAPlaceholderIsUsed() {
        QVERIFY(m_store.exec(L"create table T (id TEXT)"));
        CSqlStatement insert(L"insert into T (id) values (:id)");
        CSqlStore::bindText(insert, L"id", L"first");
        CSqlStore::bindText(insert, L"id", L"second");
        QVERIFY(m_store.exec(insert));
        CSqlQuery query;
        QVERIFY(m_store.exec(L"select id from T", &query));
        QVERIFY(query.next());
        QCOMPARE(toQString(query.text("id")), QString("first"));
    }

    void readingColumns_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<qint64>("asInt64");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<bool>("nonZero");
        QTest::addColumn<bool>("isOne");
        QTest::newRow("NULL") << "NULL"
                              << "" << 0 << qint64(0) << false << false << false;
        QTest::newRow("0") << "0"
                           << "0" << 0 << qint64(0) << false << false << false;
        QTest::newRow("1") << "1"
                           << "1" << 1 << qint64(1) << true << true << true;
        QTest::newRow("2") << "2"
                           << "2" << 2 << qint64(2) << true << true << false;
        QTest::newRow("-3") << "-3"
                            << "-3" << -3 << qint64(-3) << true << true << false;
        QTest::newRow("real cut toward zero")
            << "12.9"
            << "12.9" << 13 << qint64(12) << true << true << false;
        QTest::newRow("negative real cut toward zero")
            << "-12.9"
            << "-12.9" << -13 << qint64(-12) << true << true << false;
        QTest::newRow("beyond 32 bits")
            << "9007199254740993"
            << "9007199254740993" << 0 << Q_INT64_C(9007199254740993) << true << true << false;
        QTest::newRow("not a number") << "'abc'"
                                      << "abc" << 0 << qint64(0) << true << false << false;
        QTest::newRow("Chinese") << QString::fromUtf8("'中文'") << QString::fromUtf8("中文") << 0
                                 << qint64(0) << true << false << false;
        QTest::newRow("blob") << "X'6869'"
                              << "hi" << 0 << qint64(0) << true << false << false;
        // Broken UTF-8 reads as SQLite's own conversion gives it: each
        // sequence that a lead byte cuts short becomes U+FFFD.
        QTest::newRow("lead byte for the continuation")
            << "cast(X'61c3c3' as text)" << QString::fromUtf8("a\xef\xbf\xbd\xef\xbf\xbd") << 0
            << qint64(0) << true << false << false;
        QTest::newRow("lead byte inside three bytes")
            << "cast(X'e6c3a9' as text)" << QString::fromUtf8("\xef\xbf\xbd\xc3\xa9") << 0
            << qint64(0) << true << false << false;
    }

    void readingColumns() {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QFETCH(int, asInt);
        QFETCH(qint64, asInt64);
        QFETCH(bool, asBool);
        QFETCH(bool, nonZero);
        QFETCH(bool, isOne);
        CSqlQuery query;
        QVERIFY(m_store.exec(toUnicode("select " + stored + " as v"), &query));
        QVERIFY(query.next());
        QCOMPARE(toQString(query.text("v")), text);
        QCOMPARE(query.toInt("v"), asInt);
        QCOMPARE(query.toInt64("v"), asInt64);
        QCOMPARE(query.toBool("v"), asBool);
        QCOMPARE(query.isNonZero("v"), nonZero);
        QCOMPARE(query.isOne("v"), isOne);
        // Names are matched without regard to case.
        QCOMPARE(toQString(query.text("V")), text);
        // A column the result does not have reads empty.
        QVERIFY(!query.hasColumn("missing"));
        QVERIFY(query.text("missing").empty());
        QCOMPARE(query.toInt("missing"), 0);
        QCOMPARE(query.toInt64("missing"), qint64(0));
        QCOMPARE(query.toBool("missing"), false);
    }

    void splitListColumn_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("entries");  // entries joined by "|", fields by ","
        QTest::newRow("empty text") << ""
                                    << "";
        QTest::newRow("two entries") << "c1@公司一;c2@公司二"
                                     << "c1,公司一|c2,公司二";
        QTest::newRow("empty entry kept") << "a;;b"
                                          << "a||b";
        QTest::newRow("empty fields kept") << "a@@b@"
                                           << "a,,b,";
    }

    void splitListColumn() {
        QFETCH(QString, text);
        QFETCH(QString, entries);
        QStringList joined;
        for (const auto& entry : CSqlStore::splitListColumn(toUnicode(text))) {
            QStringList fields;
            for (const auto& field : entry) {
                fields << toQString(field);
            }
            joined << fields.join(',');
        }
        QCOMPARE(joined.join('|'), entries);
    }

    void aFailedStatementIsLoggedWithItsValues() {
        LogCapture log;
        CSqlStatement insert(L"insert into Missing (a) values (:a)");
        CSqlStore::bindText(insert, L"a", L"O'Brien");
        QVERIFY(!m_store.exec(insert));
        QVERIFY(QString::fromStdWString(CSqlStore::lastError()).contains("no such table"));
        const QString entries = log.text("info.log");
        QVERIFY2(entries.contains("sql错误-"), qPrintable(entries));
        QVERIFY2(entries.contains("no such table: Missing"), qPrintable(entries));
        QVERIFY2(entries.contains("insert into Missing (a) values ('O''Brien')"),
                 qPrintable(entries));

        QVERIFY(m_store.exec(L"select 1"));
        QVERIFY(CSqlStore::lastError().empty());
    }

    // A full disk (the page limit at the file's size: SQLite fails every write
    // that needs a new page with SQLITE_FULL) is reported as the store's
    // failure once, with one warning naming the file, and not logged once a
    // statement; a commit that gets through ends it. A commit SQLite refuses
    // for another reason (a commit hook) is logged as before, and is no
    // failure of the disk.
    void diskFailuresAreReportedOnceAnEpisode() {
        LogCapture log;
        CStorageHealth& health = CStorageHealth::instance();
        health.resetForTests();
        QVERIFY(m_store.exec(L"create table Big (a text)"));
        // Longer than a page.
        const auto insert = [this] {
            CSqlStatement statement(L"insert into Big (a) values (:a)");
            CSqlStore::bindText(statement, L"a", UnicodeString(6000, L'x'));
            return m_store.exec(statement);
        };
        CSqlConnection::setStoreFaultsForTests(true);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(!insert());
        }
        QVERIFY(health.failing(CStorageHealth::Store));
        const QString warnings = log.text("warning.log");
        QCOMPARE(warnings.count("local store write failed"), 1);
        QVERIFY2(warnings.contains(CSqlConnection::currentFile()), qPrintable(warnings));
        QVERIFY(!log.text("info.log").contains("disk is full"));

        CSqlConnection::setStoreFaultsForTests(false);
        {
            CSqlTransaction transaction(m_store);
            QVERIFY(insert());
            QVERIFY(transaction.commit());
        }
        QVERIFY(!health.failing(CStorageHealth::Store));

        CSqlConnection::setStoreFaultsForTests(false, true);
        {
            CSqlTransaction transaction(m_store);
            QVERIFY(insert());
            QVERIFY(!transaction.commit());
        }
        CSqlConnection::setStoreFaultsForTests(false);
        QVERIFY(!health.failing(CStorageHealth::Store));
        QVERIFY(log.text("info.log").contains("sql错误-"));
        QCOMPARE(countRows(m_store, L"select count(*) as n from Big"), 1);
    }

    void aTextOfTwoStatementsRunsNeither() {
        // The second would silently not run, so the text is refused whole.
        QVERIFY(!m_store.exec(L"create table A (x); create table B (y)"));
        QVERIFY(!CSqlStore::lastError().empty());
        CSqlQuery query;
        QVERIFY(m_store.exec(L"select count(*) as n from sqlite_master where name in ('A','B')",
                             &query));
        QVERIFY(query.next());
        QCOMPARE(query.toInt("n"), 0);
        // A single statement with its terminator runs.
        QVERIFY(m_store.exec(L"create table A (x);"));
    }

    void statementsFailWhileNoDatabaseIsOpen() {
        LogCapture log;
        m_store.close();
        QVERIFY(!m_store.exec(L"create table T (a TEXT)"));
        CSqlQuery query;
        QVERIFY(!m_store.exec(L"select 1 as n", &query));
        QVERIFY(!query.next());
        QVERIFY(query.text("n").empty());
        QVERIFY(log.text("info.log").contains("sql错误-"));
        QVERIFY(log.text("info.log").contains("create table T (a TEXT)"));
        QVERIFY(!m_store.transaction());

        QVERIFY(m_store.open(toUnicode(m_files.next())));
        QVERIFY(m_store.exec(L"create table T (a TEXT)"));
    }

    void aFailedOpenIsLogged() {
        LogCapture log;
        const QString path = m_files.path("no/such/folder/Qiro.db");
        QVERIFY(!m_store.open(toUnicode(path)));
        const QString errors = log.text("error.log");
        QVERIFY2(errors.contains("打开数据失败 - "), qPrintable(errors));
        QVERIFY2(errors.contains(" - " + path), qPrintable(errors));
        QVERIFY(!m_store.exec(L"select 1"));

        QVERIFY(!m_store.open(UnicodeString()));
        QVERIFY(!m_store.exec(L"select 1"));
    }

    void theDatabaseUsesWriteAheadLogging() {
        CSqlQuery query;
        QVERIFY(m_store.exec(L"PRAGMA journal_mode", &query));
        QVERIFY(query.next());
        QCOMPARE(toQString(query.text("journal_mode")), QString("wal"));
    }

    // A store SQLite finds damaged or not a database at open is set aside
    // whole (the bytes as they were) and a new, sound one begun; the list's
    // handler hears of it once. An empty store begins again too, with
    // nothing to keep; a sound one is left alone.
    void aDamagedStoreIsSetAsideAtOpen_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<int>("begunAgain");
        QTest::newRow("sound") << "" << false << 0;
        QTest::newRow("header overwritten") << "header" << true << 1;
        QTest::newRow("pages overwritten") << "pages" << true << 1;
        QTest::newRow("cut to half") << "half" << true << 1;
        QTest::newRow("0 bytes") << "empty" << false << 1;
    }
    void aDamagedStoreIsSetAsideAtOpen() {
        QFETCH(QString, damage);
        QFETCH(bool, setAside);
        QFETCH(int, begunAgain);
        const QString path = m_files.next();
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(fillPages(m_store));
        m_store.close();
        const qint64 size = QFileInfo(path).size();
        QVERIFY(size > 4 * kPageSize);
        if (damage == "header") {
            QVERIFY(overwriteBytes(path, 0, QByteArray(100, 'x')));
        } else if (damage == "pages") {
            QVERIFY(overwriteBytes(path, 2 * kPageSize, QByteArray(2 * kPageSize, char(0xa5))));
        } else if (damage == "half") {
            QVERIFY(QFile::resize(path, size / 2));
        } else if (damage == "empty") {
            QVERIFY(QFile::resize(path, 0));
        }
        const QByteArray damaged = readBytes(path);

        int calls = 0;
        CSqlStore::setStoreBegunAgainHandler([&calls] { ++calls; });
        LogCapture log;
        const bool opened = m_store.open(toUnicode(path));
        CSqlStore::setStoreBegunAgainHandler(nullptr);
        QVERIFY(opened);
        QCOMPARE(calls, begunAgain);
        const QStringList aside = asideOf(path);
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        if (setAside) {
            QCOMPARE(readBytes(m_files.path(aside.first())), damaged);
            QVERIFY(log.text("warning.log").contains(aside.first()));
        }
        CSqlQuery check;
        QVERIFY(m_store.exec(L"PRAGMA quick_check", &check) && check.next());
        QCOMPARE(check.value("quick_check").toString(), QString("ok"));
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), damage.isEmpty() ? 200 : -1);
        QVERIFY(m_store.exec(L"create table if not exists T (a TEXT)"));
        QVERIFY(m_store.exec(L"insert into T values ('new')"));
    }

    // A conversation table made again in the new store after a set-aside
    // gets its time index again: what the process knew of the old file's
    // indexes goes with it.
    void aNewStoreIndexesItsTablesAgain() {
        const QString path = m_files.next();
        const UnicodeString table = CSqlStore::chatTableName(L"u-index");
        const UnicodeString indexed =
            L"select count(*) as n from sqlite_master where type='index' and name='" + table +
            L"_time'";
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(m_store.createChatTable(table) && m_messageTables.ensureChatIndex(table));
        QCOMPARE(countRows(m_store, indexed), 1);
        m_store.close();
        QVERIFY(overwriteBytes(path, 0, QByteArray(100, 'x')));
        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(asideOf(path).size(), 1);
        QVERIFY(m_store.createChatTable(table) && m_messageTables.ensureChatIndex(table));
        QCOMPARE(countRows(m_store, indexed), 1);
    }

    // In a store too big for a whole check, the first statement that reads
    // a damaged page finds it: the next statement moves the store aside with
    // its log and runs on a new one. Another thread's connection, still open
    // on the moved file, leaves the new store's log alone when it closes,
    // and then reads what the new store holds.
    void damageFoundByAStatementMovesTheStoreAside() {
        const QString path = m_files.next();
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(fillPages(m_store));
        const int root =
            countRows(m_store, L"select rootpage as n from sqlite_master where name='T'");
        QVERIFY(root > 1);
        Worker worker;
        int seen = -2;
        worker.run([&] {
            CSqlStore store;
            seen = countRows(store, L"select count(*) as n from sqlite_master");
        });
        QCOMPARE(seen, 1);
        QVERIFY(overwriteBytes(path, (root - 1) * kPageSize, QByteArray(kPageSize, char(0xa5))));

        int calls = 0;
        CSqlStore::setStoreBegunAgainHandler([&calls] { ++calls; });
        CSqlStore::setWholeCheckLimitForTests(0);
        LogCapture log;
        const bool opened = m_store.open(toUnicode(path));
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        QVERIFY(opened);
        QCOMPARE(calls, 0);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), -1);
        QVERIFY(CSqlConnection::damageNoted());
        QVERIFY(m_store.exec(L"create table N (a TEXT)"));
        QVERIFY(m_store.exec(L"insert into N values ('kept')"));
        CSqlStore::setStoreBegunAgainHandler(nullptr);
        QCOMPARE(calls, 1);
        QVERIFY(!CSqlConnection::damageNoted());
        const QStringList aside = asideOf(path);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QFile::exists(m_files.path(aside.first() + "-wal")));
        QVERIFY(QFile::exists(path + "-wal"));

        // The worker's connection closes on the moved file and opens the new.
        worker.run([&] {
            CSqlStore store;
            seen = countRows(store, L"select count(*) as n from N where a='kept'");
        });
        QCOMPARE(seen, 1);
        QVERIFY(QFile::exists(path + "-wal"));
        QCOMPARE(countRows(m_store, L"select count(*) as n from N"), 1);
    }

    // A read the disk refuses (EIO) comes back from SQLite as a malformed
    // file. Neither a statement that meets it while the store runs nor the
    // check at open sets the sound store aside, also when the check on a
    // fresh connection meets a refused read too: the failure goes to the
    // storage health, and the store keeps every row and is used again.
    // With a schema of several pages, after those of T, the fresh check's
    // first read of the schema is refused. (At open the connection's first
    // statement reads the schema before any check.)
    void aReadErrorKeepsTheStore_data() {
        QTest::addColumn<bool>("atOpen");
        QTest::addColumn<int>("failedReads");
        QTest::addColumn<bool>("longSchema");
        QTest::newRow("a statement, one read refused") << false << 1 << false;
        QTest::newRow("a statement, the check's read refused too") << false << 2 << false;
        QTest::newRow("a statement, the check's schema read refused") << false << 2 << true;
        QTest::newRow("the check at open, one read refused") << true << 1 << false;
        QTest::newRow("the check at open, the second check's read refused too")
            << true << 2 << false;
    }
    void aReadErrorKeepsTheStore() {
        QFETCH(bool, atOpen);
        QFETCH(int, failedReads);
        QFETCH(bool, longSchema);
        ReadErrorVfs::install();
        const QString path = m_files.next();
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(fillPages(m_store));
        for (int i = 0; longSchema && i < 40; ++i) {
            const UnicodeString table = CSqlStore::chatTableName(std::to_wstring(i));
            QVERIFY(m_store.createChatTable(table) && m_messageTables.ensureChatIndex(table));
        }
        QVERIFY(m_store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)"));
        if (longSchema) {
            // Every page of the schema but its first lies past T's.
            const int schemaPages =
                countRows(m_store, L"select count(*) as n from dbstat where name='sqlite_schema'");
            QVERIFY2(schemaPages > 2, qPrintable(QString::number(schemaPages)));
        }
        m_store.close();

        int calls = 0;
        CSqlStore::setStoreBegunAgainHandler([&calls] { ++calls; });
        LogCapture log;
        const int failures = CStorageHealth::instance().failureCount();
        if (atOpen) {
            ReadErrorVfs::failReads(failedReads);
            QVERIFY(m_store.open(toUnicode(path)));
        } else {
            // Opened with its schema read only: the statement is the first
            // to read the table's pages.
            CSqlStore::setWholeCheckLimitForTests(0);
            const bool opened = m_store.open(toUnicode(path));
            CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
            QVERIFY(opened);
            ReadErrorVfs::failReads(failedReads);
            QCOMPARE(countRows(m_store, L"select count(*) as n from T"), -1);
        }
        QCOMPARE(ReadErrorVfs::pending(), 0);
        QVERIFY(!CSqlConnection::damageNoted());
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 200);
        QVERIFY(m_store.exec(L"insert into T values ('after')"));
        CSqlStore::setStoreBegunAgainHandler(nullptr);
        QCOMPARE(calls, 0);
        QCOMPARE(asideOf(path), QStringList());
        QCOMPARE(CStorageHealth::instance().failureCount(), failures + 1);
        QVERIFY(!log.text("warning.log").contains(QString::fromUtf8("损坏")));
        m_store.close();
        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 201);
    }

    // An index that disagrees with its table (the quick check passes, the
    // whole one does not): a DELETE, an UPDATE of the indexed column or an
    // INSERT OR REPLACE of its rows fails as a malformed file. The index is
    // built again from the table after one quick check and one whole check
    // (not one a statement), and the statement then runs: no row lost, the
    // file passes the whole check, the tip goes, nothing set aside.
    void anIndexThatDisagreesWithItsTableIsBuiltAgain_data() {
        QTest::addColumn<QString>("statement");
        QTest::newRow("delete") << "delete from T where rowid=205";
        QTest::newRow("update of the indexed column") << "update T set b='new' where rowid=205";
        QTest::newRow("insert or replace")
            << "insert or replace into T (rowid,a,b) values (205,'a205','new')";
    }
    void anIndexThatDisagreesWithItsTableIsBuiltAgain() {
        QFETCH(QString, statement);
        const QString path = m_files.next();
        // Rows 201 to 220 are indexed by the wrong column.
        QVERIFY(misindexedStore(m_store, path));

        // Every statement of the mend runs on a thread that is not this one.
        std::mutex ranLock;
        QStringList ran;
        QStringList ranHere;
        const std::thread::id here = std::this_thread::get_id();
        // A check that fails returns early: the hook, which holds this
        // function's locals, must not outlive it.
        const auto unhook = qScopeGuard([] { CSqlDamage::setMendHookForTests(nullptr); });
        CSqlDamage::setMendHookForTests([&](const QString& text, bool running) {
            std::lock_guard<std::mutex> hold(ranLock);
            if (!running) {
                ran << text;
                if (std::this_thread::get_id() == here) {
                    ranHere << text;
                }
            }
        });
        LogCapture log;
        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(checkOf(m_store, L"PRAGMA quick_check"), QString("ok"));
        QVERIFY(!CStorageHealth::instance().failing(CStorageHealth::Store));
        const int checks = CSqlDamage::fileChecksForTests();
        const UnicodeString text = toUnicode(statement);
        QVERIFY(!m_store.exec(text));
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        // Fails on until the index is built again (while it is, refused as
        // on a full disk), then done once.
        QTRY_VERIFY_WITH_TIMEOUT(m_store.exec(text), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::writesWaitForMend(), 30000);
        QCOMPARE(CSqlDamage::fileChecksForTests() - checks, 2);
        const bool deleted = statement.startsWith("delete");
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), deleted ? 219 : 220);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T where rowid=205 and b='new'"),
                 deleted ? 0 : 1);
        QCOMPARE(countRows(m_store,
                           L"select count(*) as n from T where rowid<>205 and "
                           L"a='a'||rowid and b='b'||rowid"),
                 219);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        // The mend's outcome is taken in by a statement after it ends, which a
        // slow machine may not have run yet: the write goes again until then.
        QTRY_VERIFY_WITH_TIMEOUT(m_store.exec(L"update T set b='later' where rowid=210") &&
                                     !CStorageHealth::instance().failing(CStorageHealth::Store),
                                 30000);
        QCOMPARE(asideOf(path), QStringList());
        QTRY_VERIFY(log.text("warning.log").contains(QString::fromUtf8("已修复")));
        CSqlDamage::setMendHookForTests(nullptr);
        std::lock_guard<std::mutex> hold(ranLock);
        QVERIFY2(ran.contains("REINDEX \"T_b\";"), qPrintable(ran.join('\n')));
        QCOMPARE(ranHere, QStringList());
    }

    // Damage that no statement meets, only SQLite's check of the store: a
    // NULL where none is allowed, the count of free pages in the header (one
    // row of the check, "*** in database main ***" and what it found). Found
    // at open, or by the first write a wrong count refuses in a store too
    // big to be checked at open, it is damage: mended in place when the file
    // written anew loses nothing, else set aside. Either way the store then
    // passes the check, and the next start finds nothing (no tip).
    void damageOnlyTheCheckSeesIsDamage_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("atOpen");
        QTest::addColumn<bool>("mended");
        QTest::newRow("a NULL where none is allowed") << "null" << true << false;
        QTest::newRow("too few free pages counted") << "fewer" << true << true;
        QTest::newRow("more free pages counted than the file has") << "more" << false << true;
    }
    void damageOnlyTheCheckSeesIsDamage() {
        QFETCH(QString, damage);
        QFETCH(bool, atOpen);
        QFETCH(bool, mended);
        const QString path = m_files.next();
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(fillPages(m_store));
        QVERIFY(m_store.exec(L"create table N (a TEXT NOT NULL)"));
        QVERIFY(m_store.exec(L"insert into N values ('x')"));
        QVERIFY(m_store.exec(L"delete from T where rowid>50"));
        QVERIFY(m_store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)"));
        const int freePages =
            countRows(m_store, L"select freelist_count as n from pragma_freelist_count");
        const int pages = countRows(m_store, L"select page_count as n from pragma_page_count");
        QVERIFY(freePages > 2);
        m_store.close();
        if (damage == "null") {
            QVERIFY(execOnFile(path,
                               "PRAGMA writable_schema=ON;"
                               "update sqlite_master set sql='create table N (a TEXT)' "
                               "where name='N'"));
            QVERIFY(execOnFile(path, "insert into N values (NULL)"));
            QVERIFY(execOnFile(path,
                               "PRAGMA writable_schema=ON;"
                               "update sqlite_master set sql='create table N (a TEXT NOT "
                               "NULL)' where name='N'"));
        } else {
            QVERIFY(overwriteBytes(path, 36,
                                   headerNumber(damage == "fewer" ? freePages - 2 : pages + 100)));
        }

        LogCapture log;
        CSqlStore::setWholeCheckLimitForTests(atOpen ? 4 * 1024 * 1024 : 0);
        const bool opened = m_store.open(toUnicode(path));
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        QVERIFY(opened);
        if (atOpen) {
            // The open does not wait for the mend it started.
            QTRY_VERIFY_WITH_TIMEOUT(mendOver(), 30000);
        } else {
            QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 50);
            // A row longer than a page needs pages the header's count makes
            // up: the first try finds the damage and starts the mend, and is
            // not stored; a try after the mend is, once.
            CSqlStatement insert(L"insert into T values (:a)");
            CSqlStore::bindText(insert, L"a", UnicodeString(6000, L'y'));
            QVERIFY(!m_store.exec(insert));
            // The mend runs on a thread of its own; the store goes on.
            QTRY_VERIFY_WITH_TIMEOUT(mendOver(), 30000);
            QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 50);
            QVERIFY(m_store.exec(insert));
        }
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(asideOf(path).size(), mended ? 0 : 1);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"),
                 mended ? (atOpen ? 50 : 51) : -1);
        QVERIFY(
            log.text("warning.log").contains(QString::fromUtf8(mended ? "已修复" : "已另存为")));
        QVERIFY(!CStorageHealth::instance().failing(CStorageHealth::Store));
        m_store.close();

        CStorageHealth::instance().resetForTests();
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(!CStorageHealth::instance().failing(CStorageHealth::Store));
        QCOMPARE(CStorageHealth::instance().tip(), QString());
        QCOMPARE(asideOf(path).size(), mended ? 0 : 1);
        QCOMPARE(checkOf(m_store, L"PRAGMA quick_check"), QString("ok"));
        QVERIFY(m_store.exec(L"create table if not exists T (a TEXT)"));
        QVERIFY(m_store.exec(L"insert into T values ('new')"));
    }

    void aTransactionOutlivesAFailedStatement() {
        LogCapture log;
        QVERIFY(m_store.exec(L"create table T (a TEXT NOT NULL)"));
        QVERIFY(m_store.transaction());
        QVERIFY(m_store.exec(L"insert into T values ('one')"));
        QVERIFY(!m_store.exec(L"insert into Missing values ('x')"));
        QVERIFY(!m_store.exec(L"insert into T values (NULL)"));
        QVERIFY(m_store.exec(L"insert into T values ('two')"));
        QVERIFY(m_store.commit());
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 2);

        QVERIFY(m_store.transaction());
        QVERIFY(m_store.exec(L"insert into T values ('three')"));
        QVERIFY(m_store.commit());
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 3);
    }

    void commitWithoutTransactionFails() {
        LogCapture log;
        QVERIFY(!m_store.commit());
        QVERIFY(m_store.transaction());
        QVERIFY(m_store.commit());
        QVERIFY(!m_store.commit());
    }

    void nestedTransactionsMakeOne() {
        QVERIFY(m_store.exec(L"create table T (a TEXT)"));
        QVERIFY(m_store.transaction());
        QVERIFY(m_store.exec(L"insert into T values ('outer')"));
        QVERIFY(m_store.transaction());
        QVERIFY(m_store.exec(L"insert into T values ('inner')"));
        QVERIFY(m_store.commit());
        QVERIFY(m_store.commit());
        QVERIFY(!m_store.commit());
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 2);
    }

    void otherThreadsFollowASwitchOfFile() {
        const QString first = m_files.path("first.db");
        const QString second = m_files.path("second.db");
        Worker worker;
        bool ok = false;
        QVERIFY(m_store.open(toUnicode(first)));
        worker.run([&] {
            CSqlStore store;
            ok = store.exec(L"create table T (a TEXT)") &&
                 store.exec(L"insert into T values ('in first')");
        });
        QVERIFY(ok);
        QVERIFY(m_store.open(toUnicode(second)));
        worker.run([&] {
            CSqlStore store;
            ok = store.exec(L"create table T (a TEXT)") &&
                 store.exec(L"insert into T values ('in second')");
        });
        QVERIFY(ok);
        m_store.close();
        worker.run([&] {
            CSqlStore store;
            ok = store.exec(L"insert into T values ('nowhere')");
        });
        QVERIFY(!ok);

        QVERIFY(m_store.open(toUnicode(first)));
        CSqlQuery query;
        QVERIFY(m_store.exec(L"select a from T", &query));
        QVERIFY(query.next());
        QCOMPARE(toQString(query.text("a")), QString("in first"));
        QVERIFY(!query.next());
        // The query still holds its statement of the first file when the
        // store switches: the first file's connection closes all the same
        // (the sanitizers report a connection left open), and the query
        // reads nothing more.
        QVERIFY(m_store.open(toUnicode(second)));
        QVERIFY(!query.next());
        QCOMPARE(countRows(m_store, L"select count(*) as n from T where a='in second'"), 1);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 1);
    }

    // Statements are prepared once per connection and run again with new
    // values; a reopen or a switch to another user's file drops them, and
    // the statements then read the new file.
    void preparedStatementsAreReusedAndDroppedWithTheirFile() {
        const QString alice = m_files.path("alice.db");
        const QString bob = m_files.path("bob.db");
        auto fill = [&](const QString& owner) {
            QVERIFY(m_store.exec(L"create table T (id INTEGER, owner TEXT, note TEXT)"));
            for (int i = 0; i < 500; ++i) {
                CSqlStatement insert(L"insert into T (id,owner,note) values (:id,:owner,:note)");
                CSqlStore::bindInt(insert, L"id", i);
                CSqlStore::bindText(insert, L"owner", toUnicode(owner));
                // Left out every other time: the row gets NULL, not the
                // value of the run before.
                if (i % 2 == 0) {
                    CSqlStore::bindText(insert, L"note", L"even");
                }
                QVERIFY(m_store.exec(insert));
            }
        };
        auto ownerOf = [&](int id) {
            CSqlStatement select(L"select owner as r from T where id=:id");
            CSqlStore::bindInt(select, L"id", id);
            CSqlQuery query;
            return m_store.exec(select, &query) && query.next() ? toQString(query.text("r"))
                                                                : QString("<none>");
        };
        QVERIFY(m_store.open(toUnicode(alice)));
        fill("alice");
        const int kept = CSqlConnection::preparedStatementCount();
        QVERIFY(kept >= 2);
        for (int i = 0; i < 500; ++i) {
            QCOMPARE(ownerOf(i), QString("alice"));
        }
        // Many runs, no new statements.
        QCOMPARE(CSqlConnection::preparedStatementCount(), kept + 1);
        QCOMPARE(rows(m_store, L"select count(*) as r from T where note is null"),
                 QStringList{"250"});

        // A user switch.
        QVERIFY(m_store.open(toUnicode(bob)));
        QCOMPARE(CSqlConnection::preparedStatementCount(), 0);
        fill("bob");
        QCOMPARE(ownerOf(7), QString("bob"));
        // A reopen of the same file, and a close.
        QVERIFY(m_store.open(toUnicode(alice)));
        QCOMPARE(CSqlConnection::preparedStatementCount(), 0);
        QCOMPARE(ownerOf(7), QString("alice"));
        m_store.close();
        QCOMPARE(ownerOf(7), QString("<none>"));
        QCOMPARE(CSqlConnection::preparedStatementCount(), 0);
        QVERIFY(m_store.open(toUnicode(bob)));
        QCOMPARE(ownerOf(7), QString("bob"));
    }

    // The same statement run again while the rows of its first run are still
    // being read gets a statement of its own; neither disturbs the other.
    void aStatementRunInsideItsOwnRowsReadsBoth() {
        QVERIFY(m_store.exec(L"create table T (id INTEGER)"));
        for (int i = 1; i <= 3; ++i) {
            CSqlStatement insert(L"insert into T (id) values (:id)");
            CSqlStore::bindInt(insert, L"id", i);
            QVERIFY(m_store.exec(insert));
        }
        const wchar_t* select = L"select id from T where id>=:from order by id";
        CSqlStatement outerStatement(select);
        CSqlStore::bindInt(outerStatement, L"from", 1);
        CSqlQuery outer;
        QVERIFY(m_store.exec(outerStatement, &outer));
        QStringList seen;
        while (outer.next()) {
            const int id = outer.toInt("id");
            CSqlStatement innerStatement(select);
            CSqlStore::bindInt(innerStatement, L"from", id);
            CSqlQuery inner;
            QVERIFY(m_store.exec(innerStatement, &inner));
            int count = 0;
            while (inner.next()) {
                ++count;
            }
            seen << QString("%1:%2").arg(id).arg(count);
        }
        QCOMPARE(seen, QStringList({"1:3", "2:2", "3:1"}));
    }

    // A statement that failed is prepared afresh and runs again.
    void aStatementRunsAgainAfterItFailed() {
        QVERIFY(m_store.exec(L"create table T (a TEXT NOT NULL)"));
        LogCapture log;
        const wchar_t* insert = L"insert into T (a) values (:a)";
        CSqlStatement bad(insert);
        QVERIFY(!m_store.exec(bad));
        CSqlStatement good(insert);
        CSqlStore::bindText(good, L"a", L"x");
        QVERIFY(m_store.exec(good));
        QCOMPARE(rows(m_store, L"select a as r from T"), QStringList{"x"});
    }

    void aThreadEndingInItsTransactionReleasesTheStore() {
        QVERIFY(m_store.exec(L"create table T (a TEXT)"));
        LogCapture log;
        std::thread worker([] {
            CSqlStore store;
            store.transaction();
            store.exec(L"insert into T values ('left behind')");
        });
        worker.join();
        QVERIFY(m_store.exec(L"insert into T values ('after')"));
        // The unfinished work is rolled back, and said so.
        QCOMPARE(countRows(m_store, L"select count(*) as n from T"), 1);
        QVERIFY(log.text("info.log").contains(QString::fromUtf8("事务未提交")));
    }

    // The GUI thread and two workers at once; one worker writes inside a
    // transaction while the others try to get in.
    void threadsTakeTurnsAndEveryRowArrives() {
        const int rows = 200;
        QVERIFY(
            m_store.exec(L"create table R (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                         L"writer TEXT NOT NULL, n INTEGER NOT NULL, note TEXT)"));
        std::atomic<int> failures{0};
        std::mutex halfMutex;
        std::condition_variable halfWay;
        bool half = false;

        auto insertRow = [&](CSqlStore& store, const UnicodeString& writer, int n) {
            CSqlStatement insert(L"insert into R (writer,n,note) values (:writer,:n,:note)");
            CSqlStore::bindText(insert, L"writer", writer);
            CSqlStore::bindInt(insert, L"n", n);
            CSqlStore::bindText(insert, L"note", writer + L"'s row :n " + std::to_wstring(n));
            if (!store.exec(insert)) {
                ++failures;
            }
        };

        std::thread inTransaction([&] {
            CSqlStore store;
            if (!store.transaction()) {
                ++failures;
            }
            for (int n = 0; n < rows; ++n) {
                insertRow(store, L"T", n);
                if (n == rows / 2) {
                    {
                        std::lock_guard<std::mutex> hold(halfMutex);
                        half = true;
                    }
                    halfWay.notify_all();
                }
            }
            if (!store.commit()) {
                ++failures;
            }
        });
        std::thread plain([&] {
            CSqlStore store;
            for (int n = 0; n < rows; ++n) {
                insertRow(store, L"W", n);
                CSqlQuery query;
                if (!store.exec(L"select count(*) as n from R where writer='W'", &query) ||
                    !query.next() || query.toInt("n") != n + 1) {
                    ++failures;
                }
            }
        });

        bool gotHalfWay = false;
        {
            std::unique_lock<std::mutex> hold(halfMutex);
            gotHalfWay = halfWay.wait_for(hold, std::chrono::seconds(30), [&] { return half; });
        }
        // Waits for the transaction's commit before it is let in.
        for (int n = 0; gotHalfWay && n < rows; ++n) {
            insertRow(m_store, L"G", n);
        }
        inTransaction.join();
        plain.join();
        QVERIFY(gotHalfWay);
        QCOMPARE(failures.load(), 0);

        for (const wchar_t* writer : {L"T", L"W", L"G"}) {
            CSqlStatement select(L"select * from R where writer=:writer order by n");
            CSqlStore::bindText(select, L"writer", writer);
            CSqlQuery query;
            QVERIFY(m_store.exec(select, &query));
            int n = 0;
            while (query.next()) {
                QCOMPARE(query.toInt("n"), n);
                QVERIFY(query.text("note") ==
                        UnicodeString(writer) + L"'s row :n " + std::to_wstring(n));
                ++n;
            }
            QCOMPARE(n, rows);
        }
        // The transaction's rows stand together, and the GUI thread's first
        // row came after them.
        CSqlQuery span;
        QVERIFY(m_store.exec(L"select min(seq) as low, max(seq) as high from R where writer='T'",
                             &span));
        QVERIFY(span.next());
        QCOMPARE(span.toInt("high") - span.toInt("low"), rows - 1);
        const int highT = span.toInt("high");
        CSqlQuery gui;
        QVERIFY(m_store.exec(L"select min(seq) as low from R where writer='G'", &gui));
        QVERIFY(gui.next());
        QVERIFY(gui.toInt("low") > highT);
    }
};

QTEST_GUILESS_MAIN(TestSqlStore)
#include "tst_sqlstore.moc"
