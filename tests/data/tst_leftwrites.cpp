// The writes an earlier version of the client kept beside the store while a
// mend of it ran ("<store>-pending": a small SQLite file of entries, each
// the statements of one write or transaction, and the token of that file;
// the store marks in PendingWritesDone the last entry of a token it took).
// At the store's next open the entries after the mark are written once, in
// one transaction, and the file goes; a damaged file gives what can be read,
// and what it lost is fetched again as when the store begins again. Until
// they are in the store it takes no other write of this client: a full or
// unreadable disk, another client's write lock or a mend of the store keeps
// them beside it (a read that failed proves no damage), and so does a disk
// with less room than they need (no try is made then). The store's probe
// takes them up once the store takes writes and the disk has their room
// (never a write, which may be the window's), before the writes refused
// meanwhile are done again, so none of them lands over a newer write of its
// row.
#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QTest>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <sqlite3.h>

#include "ReadErrorVfs.h"
#include "SqlConnection.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "StoreTestSupport.h"
#include "LoginEpoch.h"
#include "StoreProbe.h"
#include "fixtures/DiskFull.h"
#include "fixtures/LeftWritesFile.h"
#include "fixtures/NoFreeBlock.h"
#include "fixtures/TestFiles.h"

namespace {

using LeftWritesFile::Entry;
using LeftWritesFile::LeftStatement;
using LeftWritesFile::writeLeftWrites;

const QString kInsert = QStringLiteral("insert into Log (v,n) values (:v,:n)");

LeftStatement insertOf(const QString& v, const QVariant& n) {
    return {kInsert, {{":v", v}, {":n", n}}};
}

// What the store's log holds: "v|n" a row, by v.
QStringList logOf(CSqlStore& store) {
    return rows(store, L"select v||'|'||ifnull(n,'null') as r from Log order by v");
}

constexpr int kWaitMs = 30000;

// The entries of the refusal tests: the row the store holds changed, and a
// new one.
QVector<Entry> oneChangedTwoAdded() {
    return {{{"update Log set n=:n where v=:v", {{":v", "one"}, {":n", 1}}}}, {insertOf("two", 2)}};
}

// This session's newer write of the row the entries change.
const wchar_t* const kNewerWrite = L"update Log set n=5 where v='one'";

// What another connection reads of the store's log, as "v|n" rows by v.
QStringList logOnFile(const QString& path) {
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "select v||'|'||ifnull(n,'null') from Log order by v", -1, &read,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(read) == SQLITE_ROW) {
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
        }
    }
    sqlite3_finalize(read);
    sqlite3_close(db);
    return rows;
}

// The calls of the recovery observers while it exists, and what the store
// held at the first of them (the writers do again what was refused after
// it).
class RecoveryLook {
public:
    explicit RecoveryLook(const QString& path) : m_state(std::make_shared<State>()) {
        std::shared_ptr<State> state = m_state;
        m_key = CStorageHealth::instance().addRecoveryObserver([state, path] {
            if (state->calls++ == 0) {
                state->logAtFirst = logOnFile(path);
            }
        });
    }
    ~RecoveryLook() { CStorageHealth::instance().removeRecoveryObserver(m_key); }
    RecoveryLook(const RecoveryLook&) = delete;
    RecoveryLook& operator=(const RecoveryLook&) = delete;

    int calls() const { return m_state->calls.load(); }
    // Read once the calls are over.
    QStringList logAtFirst() const { return m_state->logAtFirst; }

private:
    struct State {
        std::atomic<int> calls{0};
        QStringList logAtFirst;
    };
    std::shared_ptr<State> m_state;
    int m_key = 0;
};

// The files of the left writes still beside the store.
QStringList leftFiles(const QString& path) {
    QStringList left;
    for (const char* suffix : {"-pending", "-pending-wal", "-pending-shm", "-pending.owner"}) {
        if (QFileInfo::exists(path + suffix)) {
            left << suffix;
        }
    }
    return left;
}

}  // namespace

class TestLeftWrites : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"left"};
    CSqlStore m_store;
    int m_begunAgain = 0;

    // A store at a new path with the table the entries write, holding the
    // rows given, and the mark of the token when one is given; closed.
    QString storeWith(const QStringList& statements, const QString& markedToken = QString(),
                      int mark = 0) {
        const QString path = m_files.next();
        bool made =
            m_store.open(toUnicode(path)) && m_store.exec(L"create table Log (v TEXT, n INTEGER)");
        for (const QString& statement : statements) {
            made = made && m_store.exec(toUnicode(statement));
        }
        if (!markedToken.isEmpty()) {
            CSqlStatement marked(L"insert into PendingWritesDone values (:journal, :last)");
            CSqlStore::bindText(marked, L"journal", toUnicode(markedToken));
            CSqlStore::bindInt(marked, L"last", mark);
            made = made &&
                   m_store.exec(
                       L"create table PendingWritesDone "
                       L"(journal TEXT PRIMARY KEY, last INTEGER)") &&
                   m_store.exec(marked);
        }
        m_store.close();
        // A new file begins the store again: not the left writes' doing.
        m_begunAgain = 0;
        return made ? path : QString();
    }

    // The same, with a table T whose deleted rows left free pages, and a
    // header that counts 100 free pages more than the file has: the open
    // finds the damage, and only a copy written anew mends it.
    QString misfreedStoreWith(const QStringList& statements) {
        const QString path = storeWith(statements);
        const bool made = !path.isEmpty() && freePagesMiscounted(m_store, path);
        m_begunAgain = 0;
        return made ? path : QString();
    }

    int marksTables() {
        return countRows(m_store,
                         L"select count(*) as n from sqlite_master where "
                         L"name='PendingWritesDone'");
    }

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        ReadErrorVfs::install();
        QVERIFY(CSqlStore::setup());
    }

    void init() {
        m_begunAgain = 0;
        CSqlStore::setStoreBegunAgainHandler([this] { ++m_begunAgain; });
    }

    void cleanup() {
        DiskFull::makeRoom();
        ReadErrorVfs::failReads(0);
        m_store.close();
        CSqlConnection::setStoreFaultsForTests(false);
        CSqlStore::setStoreBegunAgainHandler(nullptr);
        CStorageHealth::instance().resetForTests();
    }

    // Three entries (a write; a transaction of an insert and an update; a
    // delete and an insert), texts with an apostrophe, a 64-bit number and
    // a NULL among their values. The store took the first two already (its
    // mark of that file's token), or none (no mark, or a mark of another
    // file's token): either way each is in the store once after the open,
    // the file and the marks go, and the next open writes nothing again.
    void theLeftWritesAreTakenUpOnce_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("markedToken");
        QTest::addColumn<int>("mark");
        const QString zero = "insert into Log values ('zero', 0)";
        QTest::newRow("no mark") << QStringList{zero} << QString() << 0;
        QTest::newRow("the first two taken")
            << QStringList{zero, "insert into Log values ('one', 11)",
                           "insert into Log values ('it''s two', 1099511627776)"}
            << "journal-a" << 2;
        QTest::newRow("a mark of another file")
            << QStringList{zero, "insert into Log values ('other', 5)"} << "journal-b" << 2;
    }
    void theLeftWritesAreTakenUpOnce() {
        QFETCH(QStringList, stored);
        QFETCH(QString, markedToken);
        QFETCH(int, mark);
        const QString path = storeWith(stored, markedToken, mark);
        QVERIFY(!path.isEmpty());
        const QVector<Entry> entries{
            {insertOf("one", 1)},
            {insertOf("it's two", qlonglong(1) << 40),
             {"update Log set n=:n where v=:v", {{":v", "one"}, {":n", 11}}}},
            {{"delete from Log where v=:v", {{":v", "zero"}}}, insertOf("three", QVariant())}};
        QVERIFY(writeLeftWrites(path, "journal-a", entries));

        for (int open = 0; open < 2; ++open) {
            QVERIFY(m_store.open(toUnicode(path)));
            QStringList expected{"it's two|1099511627776", "one|11", "three|null"};
            if (markedToken == "journal-b") {
                expected << "other|5";
                expected.sort();
            }
            QCOMPARE(logOf(m_store), expected);
            QCOMPARE(leftFiles(path), QStringList());
            QCOMPARE(marksTables(), 0);
            QCOMPARE(m_begunAgain, 0);
            m_store.close();
        }
    }

    // On a full disk the store takes none of the entries (the first would
    // fit, the second needs pages the disk refuses): one transaction, so
    // nothing is written and the file waits; the next open with room
    // writes them all, once.
    void aFullDiskLeavesTheLeftWritesForTheNextOpen() {
        const QString path = storeWith({"insert into Log values ('zero', 0)"});
        QVERIFY(!path.isEmpty());
        const QVector<Entry> entries{{insertOf("small", 1)},
                                     {insertOf(QString(20000, QLatin1Char('L')), 2)}};
        QVERIFY(writeLeftWrites(path, "journal-a", entries));
        const QByteArray left = readBytes(path + "-pending");

        CSqlConnection::setStoreFaultsForTests(true);
        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(logOf(m_store), QStringList{"zero|0"});
        QVERIFY(leftFiles(path).contains("-pending"));
        QCOMPARE(readBytes(path + "-pending"), left);
        m_store.close();

        CSqlConnection::setStoreFaultsForTests(false);
        for (int open = 0; open < 2; ++open) {
            QVERIFY(m_store.open(toUnicode(path)));
            QCOMPARE(countRows(m_store, L"select count(*) as n from Log"), 3);
            QCOMPARE(countRows(m_store, L"select count(*) as n from Log where v='small'"), 1);
            QCOMPARE(countRows(m_store, L"select length(v) as n from Log where n=2"), 20000);
            QCOMPARE(leftFiles(path), QStringList());
            m_store.close();
        }
        QCOMPARE(m_begunAgain, 0);
    }

    // A file a disk fault damaged halfway: the entries it still gives are
    // written, in order and once; the rest, reported done to its writers
    // then, is fetched again (the store's begun-again handler runs once),
    // and the file goes.
    void aDamagedFileGivesWhatCanBeRead() {
        const QString path = storeWith({});
        QVERIFY(!path.isEmpty());
        constexpr int kEntries = 300;
        QVector<Entry> entries;
        for (int i = 1; i <= kEntries; ++i) {
            entries.append({insertOf(
                QString("entry %1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(200, 'x'), i)});
        }
        QVERIFY(writeLeftWrites(path, "journal-a", entries));
        // A page in the middle overwritten: the entries before it read.
        const qint64 pages = QFileInfo(path + "-pending").size() / 4096;
        QVERIFY(overwriteBytes(path + "-pending", pages / 2 * 4096, QByteArray(4096, '\xff')));

        QVERIFY(m_store.open(toUnicode(path)));
        const int written = countRows(m_store, L"select count(*) as n from Log");
        qInfo("%d of %d entries read", written, kEntries);
        QVERIFY2(written > 0 && written < kEntries, qPrintable(QString::number(written)));
        // The first ones, each once.
        QCOMPARE(countRows(m_store, L"select count(distinct n) as n from Log"), written);
        QCOMPARE(countRows(m_store, L"select max(n) as n from Log"), written);
        QCOMPARE(m_begunAgain, 1);
        QCOMPARE(leftFiles(path), QStringList());
        m_store.close();

        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(countRows(m_store, L"select count(*) as n from Log"), written);
        QCOMPARE(m_begunAgain, 1);
    }

    // The first open meets a disk full to its last byte, a store whose
    // pages cannot be read (nor those of the file beside it), the file
    // beside it alone unreadable, or another client that holds the store's
    // write lock past the wait for it: nothing of the file is in the store,
    // and it stays. No write of this session gets in before it: the writer
    // is refused as on a full disk (and shown to the user, the lock's refusal
    // as the disk's), and still once the fault is gone, for a write never
    // takes the file up (the window's thread may be the writer). The store's
    // probe takes it up once the store takes writes; then the writers are
    // told once to do again what was refused, and what they do lands over
    // it; nothing is fetched again, and the next open writes nothing over
    // the newer write.
    void aRefusingStoreKeepsTheLeftWritesUntilItTakesWrites_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("disk full to its last byte") << "full";
        QTest::newRow("reads failing") << "reads";
        QTest::newRow("the file beside the store unreadable") << "pending reads";
        QTest::newRow("write lock held") << "lock";
    }
    void aRefusingStoreKeepsTheLeftWritesUntilItTakesWrites() {
        QFETCH(QString, fault);
        const QString path = storeWith({"insert into Log values ('one', 0)"});
        QVERIFY(!path.isEmpty());
        QVERIFY(writeLeftWrites(path, "journal-a", oneChangedTwoAdded()));
        const QByteArray left = readBytes(path + "-pending");
        LogCapture log;
        RecoveryLook recovery(path);

        // The other client's connection, closed (its transaction rolled
        // back) when it goes.
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(nullptr, &sqlite3_close);
        if (fault == "full") {
            DiskFull::fill(QFile::encodeName(QFileInfo(path).absolutePath()));
        } else if (fault == "reads") {
            // Every page past the schema, of the store and of the file.
            ReadErrorVfs::failReads(1 << 30, 4096);
        } else if (fault == "pending reads") {
            ReadErrorVfs::failReads(1 << 30, 4096, "-pending");
        } else {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                     SQLITE_OPEN_READWRITE, nullptr),
                     SQLITE_OK);
            other.reset(db);
            QCOMPARE(sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(leftFiles(path).contains("-pending"));
        QCOMPARE(readBytes(path + "-pending"), left);
        QVERIFY(refusedAsOnAFullDisk(m_store.exec(kNewerWrite)));
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        DiskFull::makeRoom();
        ReadErrorVfs::failReads(0);
        other.reset();
        QVERIFY(refusedAsOnAFullDisk(m_store.exec(kNewerWrite)));
        QCOMPARE(logOf(m_store), QStringList{"one|0"});
        QVERIFY(leftFiles(path).contains("-pending"));

        {
            ProbeWatching probe;
            QTRY_VERIFY_WITH_TIMEOUT(leftFiles(path).isEmpty(), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!CStoreProbe::refusalWaits(), kWaitMs);
        }
        QCOMPARE(recovery.calls(), 1);
        QCOMPARE(recovery.logAtFirst(), (QStringList{"one|1", "two|2"}));
        QVERIFY(m_store.exec(kNewerWrite));
        QCOMPARE(logOf(m_store), (QStringList{"one|5", "two|2"}));
        QVERIFY(!CStorageHealth::instance().failing());
        m_store.close();

        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(logOf(m_store), (QStringList{"one|5", "two|2"}));
        QCOMPARE(m_begunAgain, 0);
    }

    // The file waits on a disk with less room than its take-up needs (a
    // store's log of its rows, and the store grown by as much): the open
    // does not try it, and neither does the probe, however often its small
    // write gets through, nor any write of this session: nothing of it is
    // written into the store's log, the disk's refusal is shown (one log
    // line) and stays shown while the store refuses writes. Once the disk
    // has the room the probe takes the file up, read entry by entry, the
    // tip goes and the writers do again what was refused.
    void theLeftWritesWaitForTheirRoom() {
        const QString path = storeWith({"insert into Log values ('one', 0)"});
        QVERIFY(!path.isEmpty());
        QVector<Entry> entries = oneChangedTwoAdded();
        for (int i = 0; i < 400; ++i) {
            entries.append({insertOf(QString("bulk %1 ").arg(i) + QString(2000, 'b'), i)});
        }
        QVERIFY(writeLeftWrites(path, "journal-a", entries));
        const qint64 journal = QFileInfo(path + "-pending").size();
        LogCapture log;
        RecoveryLook recovery(path);
        auto noRoom = std::make_unique<NoFreeBlock::Armed>(
            QFile::encodeName(QFileInfo(path).absolutePath()), journal + journal / 2);

        QVERIFY(m_store.open(toUnicode(path)));
        const qint64 storeLog = QFileInfo(path + "-wal").size();
        CStorageHealth& health = CStorageHealth::instance();
        QVERIFY(health.failing(CStorageHealth::Store));
        QCOMPARE(health.tip(), CStorageHealth::tipFor(ENOSPC));
        for (int write = 0; write < 20; ++write) {
            QVERIFY(refusedAsOnAFullDisk(m_store.exec(kNewerWrite)));
        }
        {
            ProbeWatching probe;
            const int tries = CStoreProbe::instance().tries();
            QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= tries + 3, kWaitMs);
            QVERIFY(leftFiles(path).contains("-pending"));
            QCOMPARE(health.tip(), CStorageHealth::tipFor(ENOSPC));
            QVERIFY(refusedAsOnAFullDisk(m_store.exec(kNewerWrite)));
            // The probe's small writes, a page each: none of the file.
            QVERIFY(QFileInfo(path + "-wal").size() < storeLog + journal / 4);
            QCOMPARE(logOf(m_store), QStringList{"one|0"});
            QCOMPARE(log.text("warning.log").count(QStringLiteral("local store write failed")), 1);

            noRoom.reset();
            QTRY_VERIFY_WITH_TIMEOUT(leftFiles(path).isEmpty(), kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!CStoreProbe::refusalWaits(), kWaitMs);
        }
        QVERIFY(health.tip().isEmpty());
        QCOMPARE(recovery.calls(), 1);
        QCOMPARE(recovery.logAtFirst().size(), 402);
        QVERIFY(recovery.logAtFirst().contains("one|1"));
        QVERIFY(m_store.exec(kNewerWrite));
        QCOMPARE(countRows(m_store, L"select count(*) as n from Log"), 402);
        QCOMPARE(countRows(m_store, L"select n from Log where v='one'"), 5);
    }

    // The first open finds the store damaged and mends it (held until let
    // go): the store refuses writes meanwhile, this session's write of the
    // row the file changes too, and the file waits. The mend's end, by its
    // copy in place or given up after three copies another writer made
    // stale, takes the file up before the writers are told to do again what
    // was refused; what they do again is the newer write, and the next open
    // writes nothing over it.
    void aMendOfTheStoreIsFollowedByTheLeftWrites_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("mended by a copy") << "copy";
        QTest::newRow("given up") << "given up";
    }
    void aMendOfTheStoreIsFollowedByTheLeftWrites() {
        QFETCH(QString, end);
        const QString path = misfreedStoreWith({"insert into Log values ('one', 0)"});
        QVERIFY(!path.isEmpty());
        QVERIFY(writeLeftWrites(path, "journal-a", oneChangedTwoAdded()));
        LogCapture log;
        // After each copy is taken.
        MendSteps steps("PRAGMA integrity_check");
        RecoveryLook recovery(path);

        QVERIFY(m_store.open(toUnicode(path)));
        QTRY_VERIFY_WITH_TIMEOUT(steps.arrivals() == 1, kWaitMs);
        QVERIFY(refusedAsOnAFullDisk(m_store.exec(kNewerWrite)));
        QVERIFY(leftFiles(path).contains("-pending"));
        QCOMPARE(logOf(m_store), QStringList{"one|0"});
        if (end == "given up") {
            QVERIFY(writePastThreeCopies(steps, path, kWaitMs));
        }
        steps.letAllGo();
        QVERIFY(mendEnded(kWaitMs));
        {
            // Told within the mend's hold of the store's lock.
            CStoreHold hold;
        }
        QVERIFY(recovery.calls() >= 1);
        QCOMPARE(recovery.logAtFirst(), (QStringList{"one|1", "two|2"}));
        QCOMPARE(leftFiles(path), QStringList());
        QCOMPARE(logOf(m_store), (QStringList{"one|1", "two|2"}));

        // The writer does again what was refused.
        QVERIFY(m_store.exec(kNewerWrite));
        m_store.close();
        QVERIFY(m_store.open(toUnicode(path)));
        // A store whose mend was given up is mended at this open.
        QVERIFY(mendEnded(kWaitMs));
        QCOMPARE(logOf(m_store), (QStringList{"one|5", "two|2"}));
        QCOMPARE(m_begunAgain, 0);
        // Each mend's thread drops its copy last.
        const QFileInfo store(path);
        QTRY_VERIFY_WITH_TIMEOUT(
            store.dir().entryList({store.fileName() + ".mending-*"}, QDir::Files).isEmpty(),
            kWaitMs);
    }
};

QTEST_GUILESS_MAIN(TestLeftWrites)
#include "tst_leftwrites.moc"
