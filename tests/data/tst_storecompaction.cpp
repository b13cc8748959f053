// The room of the store's free pages given back to the disk: never holding
// a read of the window's thread, never a refusal when it cannot run (no
// room, a small temporary folder, another client reading the log), tried
// again when it can, and a clear whose texts are nowhere in the store's
// files once it has returned.
//
// A slow disk (each write of another thread than the test's own slowed,
// ReadErrorVfs's write hook) makes the store written anew under its lock
// hold a read for most of a second, where steps hold it a few dozen ms. A
// disk that other programs keep busy makes each sync slow (its sync hook).
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "LoginEpoch.h"
#include "MessageTables.h"
#include "ReadErrorVfs.h"
#include "SqlConnection.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "StoreCompaction.h"
#include "StoreTestSupport.h"
#include "SqlTransaction.h"
#include "fixtures/DiskFull.h"
#include "fixtures/NoFreeBlock.h"
#include "fixtures/Sanitized.h"

namespace {

const UnicodeString kPeer = L"u-peer";
std::thread::id g_testThread;
std::atomic<bool> g_slowDisk{false};

// Writes of other threads than the test's take 0.2 ms each (a disk of
// 20 MB/s): the store of 3.5 MB written anew takes over 3,000 writes. The
// time is slept 2 ms at a time, so that a busy machine's late wake-ups do
// not stretch it tenfold.
std::atomic<int> g_owedWrites{0};
void slowWrite() {
    if (g_slowDisk.load() && std::this_thread::get_id() != g_testThread &&
        g_owedWrites.fetch_add(1) % 10 == 9) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Each sync takes 200 ms, as on a disk that other programs keep writing to.
std::atomic<bool> g_slowSyncs{false};
constexpr std::chrono::milliseconds kSlowSync{200};
void slowSync() {
    if (g_slowSyncs.load()) {
        std::this_thread::sleep_for(kSlowSync);
    }
}

// A row stored by another thread at the first write of a copy of the store
// (an earlier client's store written anew): as texts arrive meanwhile. The
// bytes written into copies are counted.
std::atomic<bool> g_writeDuringCopy{false};
std::atomic<qint64> g_copyBytes{0};

// What else happens while a copy is written, on another thread than the
// copy's: at its first write, or at the first write of each of its phases
// (the copy itself, then each catch-up of what was written meanwhile, seen
// at the first write of its journal).
enum class Meanwhile {
    Nothing,
    // A row of Kept deleted at the copy's first write.
    RowDeleted,
    // 300 rows stored into Kept at each phase that runs off the store's lock
    // (the last one, under the lock at the switch, has none).
    RowsAtEachPhase,
    // A row stored into a table without row ids at the copy's first write.
    RowWithoutRowId,
    // Another client opens the store at the copy's first write (and keeps
    // it open); each write of the copy then takes a millisecond, so a copy
    // goes on a while after it.
    OtherClientOpens,
};
std::atomic<Meanwhile> g_meanwhile{Meanwhile::Nothing};
constexpr int kRowsAPhase = 300;
std::atomic<int> g_phases{0};
bool g_lastWasJournal = true;
int g_otherClient = -1;

// Another client's hold of the store (the shared lock beside it); -1 when
// it could not be taken.
int openAsAnotherClient(const QString& path) {
    const int other =
        ::open(QFile::encodeName(CSqlConnection::lockPath(path)).constData(), O_RDWR | O_CLOEXEC);
    struct flock shared {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    if (other >= 0 && ::fcntl(other, F_OFD_SETLK, &shared) != 0) {
        ::close(other);
        return -1;
    }
    return other;
}

// Runs the statement on a thread of its own (its own connection), unless
// the store's lock is held (the switch's catch-up): false then.
bool storeMeanwhile(const std::wstring& statement) {
    bool ran = false;
    std::thread([&statement, &ran] {
        std::unique_lock<std::recursive_timed_mutex> free(CSqlConnection::lock(), std::try_to_lock);
        if (free.owns_lock()) {
            free.unlock();
            ran = CSqlStore().exec(statement);
        }
    }).join();
    return ran;
}

void copyWritten(const char* path, int bytes) {
    if (!path || !std::strstr(path, ".mending-")) {
        return;
    }
    g_copyBytes += bytes;
    const bool journal = std::strstr(path, "-journal") != nullptr;
    const bool phase = journal && !g_lastWasJournal;
    const bool first = g_lastWasJournal && !journal && g_phases.load() == 0;
    g_lastWasJournal = journal;
    if (g_writeDuringCopy.exchange(false)) {
        std::thread([] {
            CSqlStore().exec(L"insert into Kept values ('stored during the copy')");
        }).join();
    }
    const Meanwhile meanwhile = g_meanwhile.load();
    if (meanwhile == Meanwhile::OtherClientOpens) {
        if (g_otherClient < 0) {
            g_otherClient = openAsAnotherClient(
                QString::fromLocal8Bit(path).section(QStringLiteral(".mending-"), 0, 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    if (meanwhile == Meanwhile::RowsAtEachPhase && (first || phase) &&
        storeMeanwhile(L"with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                       std::to_wstring(kRowsAPhase) +
                       L") insert into Kept select printf('phase %d', i) from n")) {
        ++g_phases;
    }
    if (!first) {
        return;
    }
    if (meanwhile == Meanwhile::RowDeleted &&
        storeMeanwhile(L"delete from Kept where rowid=(select min(rowid) from Kept)")) {
        ++g_phases;
    }
    if (meanwhile == Meanwhile::RowWithoutRowId &&
        storeMeanwhile(L"insert into Plain values ('stored during the copy', 1)")) {
        ++g_phases;
    }
}

// A disk that never answers the first move of the store's files at a switch
// (the store's lock held meanwhile), until the test lets it go.
std::mutex g_switchLock;
std::condition_variable g_switchChanged;
bool g_holdSwitch = false;
bool g_switchHeld = false;
void holdSwitch(int step) {
    std::unique_lock<std::mutex> hold(g_switchLock);
    if (step != 0 || !g_holdSwitch) {
        return;
    }
    g_switchHeld = true;
    g_switchChanged.notify_all();
    g_switchChanged.wait(hold, [] { return !g_holdSwitch; });
}
void letSwitchGo() {
    std::lock_guard<std::mutex> hold(g_switchLock);
    g_holdSwitch = false;
    g_switchChanged.notify_all();
}

// Rows of each table of the compacted store: 16,000 (3.5 MB), or for a
// measured run QIRO_COMPACT_STORE_MB (its tables' whole size), on the
// machine's own disk (not slowed).
int tableRows() {
    const int mb = qEnvironmentVariableIntValue("QIRO_COMPACT_STORE_MB");
    return mb > 0 ? int(qint64(mb) * 1024 * 1024 / 2 / 217) : 16000;
}

// The longest a read of the window's thread may wait for the compaction.
// Unoptimised under the sanitizers, SQLite's own work under the lock runs up
// to ten times slower, as the window's does (GuiThreadWatchdog.h).
constexpr qint64 kLongestReadWaitMs = kSanitized ? 2500 : 250;

qint64 fileSize(const QString& path) {
    return QFileInfo(path).size();
}

// Times the marker is found in the store's files (the database and its log).
int readableIn(const QString& path, const QByteArray& marker) {
    int found = 0;
    for (const QString& name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly)) {
            found += file.readAll().count(marker);
        }
    }
    return found;
}

// A store at path as an earlier client made it: its tables made before any
// of this client's connections set how it gives pages back.
bool makeEarlierStore(const QString& path) {
    sqlite3* db = nullptr;
    const bool made = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "PRAGMA journal_mode=WAL; create table Early (a TEXT)",
                                   nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

// Rows of a hundred bytes and more in a table of its own (made when
// missing), in one transaction, the log then copied into the file.
bool fillTable(CSqlStore& store, const UnicodeString& table, int rows) {
    return store.exec(L"create table IF NOT EXISTS " + table + L" (a TEXT)") &&
           store.exec(L"with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                      toUnicode(QString::number(rows)) + L") insert into " + table +
                      L" select printf('%0200d', i) from n") &&
           store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)");
}

// Rows of the kept table (-1: the store could not count them).
qint64 keptRows(CSqlStore& store) {
    CSqlQuery rows;
    return store.exec(CSqlStatement(L"select count(*) as n from Kept"), &rows) && rows.next()
               ? rows.toInt64("n")
               : -1;
}

// What the window's thread sees while work runs on another thread: the
// longest wait of one of its reads of the store for the store's lock,
// reading until done holds (a minute at most; half an hour for a measured
// run).
struct ReadWaits {
    qint64 longestMs = 0;
    // All the reads waited, and the time they were read in.
    qint64 waitedMs = 0;
    qint64 spanMs = 0;
    int reads = 0;
    // Reads that found nothing (the window would show "no result").
    int missed = 0;
};
ReadWaits readWhile(CSqlStore& store, const std::function<bool()>& done) {
    ReadWaits waits;
    QElapsedTimer whole;
    whole.start();
    const qint64 longest = tableRows() == 16000 ? 60000 : 1800000;
    while (!done() && whole.elapsed() < longest) {
        {
            QElapsedTimer one;
            one.start();
            CStoreHold hold(CStoreHold::Read);
            waits.longestMs = std::max(waits.longestMs, one.elapsed());
            waits.waitedMs += one.elapsed();
            CSqlQuery query;
            if (!store.exec(CSqlStatement(L"select count(*) as n from Kept"), &query) ||
                !query.next() || query.toInt64("n") == 0) {
                ++waits.missed;
            }
        }
        ++waits.reads;
        QTest::qWait(5);
    }
    waits.spanMs = whole.elapsed();
    return waits;
}

}  // namespace

class TestStoreCompaction : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"compact"};
    CSqlStore m_store;
    QString m_path;
    quint64 m_login = 0;

    // A store of about 4 MB kept after 4 MB freed: the freed table made
    // first, so its pages lie before the kept ones and giving them back
    // moves every kept page.
    void makeStore(bool earlier) {
        m_path = m_files.next();
        if (earlier) {
            QVERIFY(makeEarlierStore(m_path));
        }
        QVERIFY(m_store.open(toUnicode(m_path)));
        CSqlQuery mode;
        QVERIFY(m_store.exec(CSqlStatement(L"PRAGMA auto_vacuum"), &mode) && mode.next());
        QCOMPARE(mode.toInt64("auto_vacuum"), qint64(earlier ? 0 : 2));
        QVERIFY(fillTable(m_store, L"Freed", tableRows()));
        QVERIFY(fillTable(m_store, L"Kept", tableRows()));
        QVERIFY(m_store.exec(L"drop table Freed"));
        QVERIFY(m_store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    // The login whose worker gives the room back.
    void beginLogin() {
        m_login = CLoginEpoch::begin();
        CStoreCompaction::instance().watch(m_login);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
        g_testThread = std::this_thread::get_id();
        ReadErrorVfs::install();
        ReadErrorVfs::setWriteHook(&slowWrite);
        ReadErrorVfs::setSyncHook(&slowSync);
        ReadErrorVfs::setFileWriteHook(&copyWritten);
    }

    void cleanup() {
        g_slowDisk = false;
        g_slowSyncs = false;
        g_writeDuringCopy = false;
        g_meanwhile = Meanwhile::Nothing;
        DiskFull::makeRoom();
        CStoreCompaction::instance().stopWatching();
        CLoginEpoch::end();
        CStoreCompaction::instance().stop();
        CStorageHealth::instance().resetForTests();
    }

    void cleanupTestCase() { CStoreCompaction::instance().stopForGood(); }

    // The room goes back while the window reads: a new store in steps, an
    // earlier client's store written anew once beside it, off the lock.
    // Neither needs the temporary folder: a full one is no refusal.
    void roomGivenBackWithoutHoldingReads_data() {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("tempFull");
        QTest::newRow("new store, slow disk") << false << false;
        QTest::newRow("earlier client's store, slow disk") << true << false;
        QTest::newRow("new store, temporary folder full") << false << true;
        QTest::newRow("earlier client's store, temporary folder full") << true << true;
    }
    void roomGivenBackWithoutHoldingReads() {
        QFETCH(bool, earlier);
        QFETCH(bool, tempFull);
        makeStore(earlier);
        const qint64 before = fileSize(m_path);
        const qint64 kept = before / 2 + 1024 * 1024;
        QVERIFY2(before > 6 * 1024 * 1024, qPrintable(QString::number(before)));
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        char* const tempBefore = sqlite3_temp_directory;
        if (tempFull) {
            sqlite3_temp_directory = sqlite3_mprintf("%s", QFile::encodeName(temp.path()).data());
            DiskFull::fill(QFile::encodeName(temp.path()));
        }
        const int refusedBefore = DiskFull::refusedCount();
        const int failuresBefore = CStorageHealth::instance().failureCount();
        const int finished = CStoreCompaction::finished();
        g_slowDisk = tableRows() == 16000;
        beginLogin();
        // A refusal's end asks too, as it does after a login.
        std::thread asker([this] { m_store.giveBackFreePages(); });
        const ReadWaits waits =
            readWhile(m_store, [this, kept] { return fileSize(m_path) < kept; });
        asker.join();
        // The copy in the store's place, its switch ended: the window's
        // reads no longer go on the files it replaced.
        QTRY_VERIFY_WITH_TIMEOUT(CStoreCompaction::finished() > finished, 60000);
        g_slowDisk = false;
        if (tempFull) {
            DiskFull::makeRoom();
            sqlite3_free(sqlite3_temp_directory);
            sqlite3_temp_directory = tempBefore;
        }
        qInfo(
            "store %lld bytes, %lld after; %d reads, the longest waited %lld ms, all %lld ms of "
            "%lld (the longest step %lld ms)",
            before, fileSize(m_path), waits.reads, waits.longestMs, waits.waitedMs, waits.spanMs,
            CStoreCompaction::longestHoldMs());
        QVERIFY2(fileSize(m_path) < kept, qPrintable(QString::number(fileSize(m_path))));
        QVERIFY2(waits.longestMs < kLongestReadWaitMs,
                 qPrintable(QString::number(waits.longestMs)));
        QCOMPARE(DiskFull::refusedCount(), refusedBefore);
        QCOMPARE(CStorageHealth::instance().failureCount(), failuresBefore);
        QVERIFY(!CStorageHealth::instance().failing());
        // Every kept row is there, and the store now gives room back in
        // steps.
        QCOMPARE(keptRows(m_store), qint64(tableRows()));
        CSqlQuery mode;
        QVERIFY(m_store.exec(CSqlStatement(L"PRAGMA auto_vacuum"), &mode) && mode.next());
        QCOMPARE(mode.toInt64("auto_vacuum"), qint64(2));
    }

    // A step that restarts the store's log syncs it under the store's lock,
    // as every write of the store does then; where other programs keep the
    // disk busy, each sync takes long. The compaction then leaves the lock
    // free nine tenths of the time at least (stepping every few ms, it held
    // it a third of the time), and gives the room back once the disk is
    // quick again.
    void aBusyDiskLeftToTheWindowMostOfTheTime() {
        makeStore(false);
        const qint64 kept = fileSize(m_path) / 2 + 1024 * 1024;
        const int stepsBefore = CStoreCompaction::steps();
        const int failuresBefore = CStorageHealth::instance().failureCount();
        constexpr int kSlowSteps = 4;
        g_slowSyncs = true;
        beginLogin();
        const ReadWaits slow = readWhile(m_store, [stepsBefore] {
            return CStoreCompaction::steps() >= stepsBefore + kSlowSteps;
        });
        const qint64 spanMs = slow.spanMs;
        g_slowSyncs = false;
        qInfo(
            "syncs slowed: %d steps in %lld ms, the window's reads waited %lld ms (the longest "
            "%lld ms)",
            CStoreCompaction::steps() - stepsBefore, spanMs, slow.waitedMs, slow.longestMs);
        QVERIFY(CStoreCompaction::steps() >= stepsBefore + kSlowSteps);
        QVERIFY2(slow.waitedMs * 5 < spanMs, qPrintable(QString::number(slow.waitedMs)));
        // Once the disk is quick again, the room goes back.
        const ReadWaits quick =
            readWhile(m_store, [this, kept] { return fileSize(m_path) < kept; });
        QVERIFY2(fileSize(m_path) < kept, qPrintable(QString::number(fileSize(m_path))));
        QVERIFY2(quick.longestMs < kLongestReadWaitMs,
                 qPrintable(QString::number(quick.longestMs)));
        QCOMPARE(CStorageHealth::instance().failureCount(), failuresBefore);
        QCOMPARE(keptRows(m_store), qint64(tableRows()));
    }

    // Another client reads the store as the compaction ends: its log cannot
    // be cut then, and nothing waits for that reader with the store's lock
    // held; the log is cut once the reader has gone.
    void logCutOnceTheReaderGoes() {
        makeStore(false);
        sqlite3* reader = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_path).constData(), &reader,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        QCOMPARE(
            sqlite3_exec(reader, "BEGIN; select count(*) from Kept", nullptr, nullptr, nullptr),
            SQLITE_OK);
        const int doneBefore = CStoreCompaction::doneCount();
        beginLogin();
        // A refusal's end asks too.
        std::thread asker([this] { m_store.giveBackFreePages(); });
        bool done = false;
        const ReadWaits waits = readWhile(m_store, [doneBefore, &done] {
            done = CStoreCompaction::doneCount() > doneBefore;
            return done;
        });
        asker.join();
        QVERIFY2(waits.longestMs < kLongestReadWaitMs,
                 qPrintable(QString::number(waits.longestMs)));
        QVERIFY(done);
        QVERIFY(fileSize(m_path + "-wal") > 0);
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        QTRY_COMPARE_WITH_TIMEOUT(fileSize(m_path + "-wal"), qint64(0), 30000);
        QVERIFY2(fileSize(m_path) < 4 * 1024 * 1024, qPrintable(QString::number(fileSize(m_path))));
        QVERIFY(!CStorageHealth::instance().failing());
    }

    // Without room on the store's disk for a step nothing is written and
    // nothing is refused; once the room is back the next ask (a refusal's
    // end) gives the room back.
    void triedAgainOnceRoomIsBack_data() {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("new store") << false;
        QTest::newRow("earlier client's store") << true;
    }
    void triedAgainOnceRoomIsBack() {
        QFETCH(bool, earlier);
        makeStore(earlier);
        const qint64 before = fileSize(m_path);
        const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
        const int refusedBefore = DiskFull::refusedCount();
        const int failuresBefore = CStorageHealth::instance().failureCount();
        {
            // A few KB: less than a step (or the copy) needs.
            NoFreeBlock::Armed full(folder, 8 * 1024);
            DiskFull::fill(folder);
            DiskFull::leaveRoom(8 * 1024);
            QCOMPARE(CStoreCompaction::compact(false), CStoreCompaction::Outcome::NoRoom);
            const int finished = CStoreCompaction::finished();
            beginLogin();
            QTRY_VERIFY_WITH_TIMEOUT(CStoreCompaction::finished() > finished, 30000);
            QCOMPARE(CStoreCompaction::lastOutcome(), CStoreCompaction::Outcome::NoRoom);
            QCOMPARE(fileSize(m_path), before);
            QCOMPARE(DiskFull::refusedCount(), refusedBefore);
            QCOMPARE(CStorageHealth::instance().failureCount(), failuresBefore);
            DiskFull::makeRoom();
        }
        m_store.giveBackFreePages();
        QTRY_VERIFY2_WITH_TIMEOUT(fileSize(m_path) < 4 * 1024 * 1024,
                                  qPrintable(QString::number(fileSize(m_path))), 30000);
        QCOMPARE(CStorageHealth::instance().failureCount(), failuresBefore);
    }

    // An earlier client's store is written anew once in all: rows stored
    // while its copy is written are brought into the copy, which then takes
    // the store's place (the bytes the copies take are counted). While
    // another client has the store open (the lock beside it held), nothing
    // is written; once it has gone, the next ask writes the one copy.
    // The store that takes the old one's place holds what the old one held
    // at the switch: a row deleted during the copy stays deleted, and the
    // rows stored during each catch-up are there, the last ones (stored
    // after the last catch-up off the store's lock) too. A table without row
    // ids, whose rows the copy cannot be brought up to by their ids, keeps
    // the store as it is, and no copy is written for it. Another client
    // that opens the store during the copy ends it soon (not a whole copy
    // written for nothing) and quietly: once it has gone, the next ask of
    // the same login writes the copy.
    void anEarlierStoreWrittenAnewOnce_data() {
        QTest::addColumn<bool>("otherClient");
        QTest::addColumn<int>("meanwhile");
        QTest::newRow("a row stored during the copy") << false << int(Meanwhile::Nothing);
        QTest::newRow("another client has it open") << true << int(Meanwhile::Nothing);
        QTest::newRow("a row deleted during the copy") << false << int(Meanwhile::RowDeleted);
        QTest::newRow("rows stored during each catch-up")
            << false << int(Meanwhile::RowsAtEachPhase);
        QTest::newRow("a row stored in a table without row ids")
            << false << int(Meanwhile::RowWithoutRowId);
        QTest::newRow("another client opens it during the copy")
            << false << int(Meanwhile::OtherClientOpens);
    }
    void anEarlierStoreWrittenAnewOnce() {
        QFETCH(bool, otherClient);
        QFETCH(int, meanwhile);
        const Meanwhile what = Meanwhile(meanwhile);
        makeStore(true);
        if (what == Meanwhile::RowWithoutRowId) {
            QVERIFY(m_store.exec(L"create table Plain (k TEXT PRIMARY KEY, v) WITHOUT ROWID"));
            QVERIFY(m_store.exec(L"insert into Plain values ('stored before', 1)"));
            QVERIFY(m_store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        const qint64 before = fileSize(m_path);
        const qint64 keptBytes = before / 2;
        int other = -1;
        if (otherClient) {
            other = openAsAnotherClient(m_path);
            QVERIFY(other >= 0);
        }
        g_copyBytes = 0;
        g_phases = 0;
        g_lastWasJournal = true;
        g_otherClient = -1;
        g_writeDuringCopy = what == Meanwhile::Nothing;
        g_meanwhile = what;
        int finished = CStoreCompaction::finished();
        const int triesBefore = CStoreCompaction::tries();
        beginLogin();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreCompaction::finished() > finished, 60000);
        qint64 aborted = 0;
        if (otherClient || what == Meanwhile::OtherClientOpens) {
            g_meanwhile = Meanwhile::Nothing;
            aborted = g_copyBytes.load();
            qInfo("with another client on the store: outcome %d, %lld bytes copied",
                  int(CStoreCompaction::lastOutcome()), aborted);
            QCOMPARE(CStoreCompaction::lastOutcome(), CStoreCompaction::Outcome::Busy);
            // Seen within a moment of the copy (each write of it slowed).
            QVERIFY2(aborted < keptBytes / 2, qPrintable(QString::number(aborted)));
            QCOMPARE(fileSize(m_path), before);
            ::close(otherClient ? other : g_otherClient);
            finished = CStoreCompaction::finished();
            m_store.giveBackFreePages();
            QTRY_VERIFY_WITH_TIMEOUT(CStoreCompaction::finished() > finished, 60000);
        }
        g_meanwhile = Meanwhile::Nothing;
        qInfo("store %lld bytes, %lld after; the copies took %lld bytes; %d phases wrote", before,
              fileSize(m_path), g_copyBytes.load(), g_phases.load());
        CSqlQuery mode;
        QVERIFY(m_store.exec(CSqlStatement(L"PRAGMA auto_vacuum"), &mode) && mode.next());
        if (what == Meanwhile::RowWithoutRowId) {
            // Every row of the table kept (one stored during a copy too,
            // were one written), and the store takes writes as before.
            QVERIFY(m_store.exec(L"insert into Plain values ('stored after', 1)"));
            CSqlQuery plain;
            QVERIFY(m_store.exec(CSqlStatement(L"select count(*) as n from Plain"), &plain) &&
                    plain.next());
            QCOMPARE(plain.toInt64("n"), qint64(2 + g_phases.load()));
            // Not even a copy written for nothing.
            QCOMPARE(g_copyBytes.load(), qint64(0));
            QCOMPARE(CStoreCompaction::tries(), triesBefore);
            QCOMPARE(keptRows(m_store), qint64(tableRows()));
            QCOMPARE(CStoreCompaction::lastOutcome(), CStoreCompaction::Outcome::Failed);
            QCOMPARE(mode.toInt64("auto_vacuum"), qint64(0));
            return;
        }
        QCOMPARE(CStoreCompaction::lastOutcome(), CStoreCompaction::Outcome::Done);
        QVERIFY(!g_writeDuringCopy.load());
        qint64 rows = tableRows();
        if (what == Meanwhile::Nothing || what == Meanwhile::OtherClientOpens) {
            rows += what == Meanwhile::Nothing ? 1 : 0;
        } else if (what == Meanwhile::RowDeleted) {
            QCOMPARE(g_phases.load(), 1);
            rows -= 1;
        } else {
            // The copy and the catch-ups that ran off the lock: more than
            // the switch takes under it.
            QVERIFY2(g_phases.load() >= 3, qPrintable(QString::number(g_phases.load())));
            rows += kRowsAPhase * g_phases.load();
        }
        QCOMPARE(keptRows(m_store), rows);
        QVERIFY2(fileSize(m_path) < before / 2 + 1024 * 1024,
                 qPrintable(QString::number(fileSize(m_path))));
        // One copy of what the store keeps, and what was stored meanwhile.
        const qint64 meanwhileBytes = what == Meanwhile::RowsAtEachPhase ? 8 * 256 * 1024 : 0;
        QVERIFY2(g_copyBytes.load() - aborted < fileSize(m_path) + 256 * 1024 + meanwhileBytes,
                 qPrintable(QString::number(g_copyBytes.load())));
        QCOMPARE(mode.toInt64("auto_vacuum"), qint64(2));
    }

    // An earlier client's store written anew on a disk that other programs
    // keep busy (each sync 200 ms): the last catch-up and the switch hold
    // the store's lock through their syncs, but the store's files stay
    // what they were until the copy takes their place, equal to it then:
    // every read of the window's thread finds what the store holds, none
    // waiting for the switch's syncs.
    void aBusyDisksSwitchLeavesTheWindowItsReads() {
        makeStore(true);
        const int finished = CStoreCompaction::finished();
        const int failuresBefore = CStorageHealth::instance().failureCount();
        g_slowSyncs = true;
        beginLogin();
        const ReadWaits waits =
            readWhile(m_store, [finished] { return CStoreCompaction::finished() > finished; });
        g_slowSyncs = false;
        qInfo("%d reads in %lld ms, %d found nothing; the longest waited %lld ms", waits.reads,
              waits.spanMs, waits.missed, waits.longestMs);
        QCOMPARE(CStoreCompaction::lastOutcome(), CStoreCompaction::Outcome::Done);
        QCOMPARE(waits.missed, 0);
        QVERIFY2(waits.longestMs < kLongestReadWaitMs,
                 qPrintable(QString::number(waits.longestMs)));
        QCOMPARE(CStorageHealth::instance().failureCount(), failuresBefore);
        QCOMPARE(keptRows(m_store), qint64(tableRows()));
        CSqlQuery mode;
        QVERIFY(m_store.exec(CSqlStatement(L"PRAGMA auto_vacuum"), &mode) && mode.next());
        QCOMPARE(mode.toInt64("auto_vacuum"), qint64(2));
    }

    // A switch to the compacted copy that the disk holds in a move of the
    // store's files holds the store's lock as long: the window's thread does
    // not wait for it past a moment. Its read finds what the store holds
    // (the files its connection has, equal to the copy), its write and its
    // transaction are refused as a mend refuses them (no damage, no tip);
    // once the switch has ended, the writers are told to do again what was
    // refused, and the store reads and takes writes as before.
    void aHeldSwitchLeavesTheWindowAlone() {
        makeStore(true);
        // The conversation's newest text: what a refusal's mark made during
        // the switch names as the text before which the store is whole.
        QVERIFY(CMessageTables().saveMessage(
            *peerText(kPeer, QStringLiteral("before the switch"), 500, true)));
        const int failuresBefore = CStorageHealth::instance().failureCount();
        std::atomic<int> recovered{0};
        const int observer =
            CStorageHealth::instance().addRecoveryObserver([&recovered] { ++recovered; });
        {
            std::lock_guard<std::mutex> hold(g_switchLock);
            g_holdSwitch = true;
            g_switchHeld = false;
        }
        CSqlConnection::setAsideStepHookForTests(&holdSwitch);
        const int finished = CStoreCompaction::finished();
        beginLogin();
        {
            std::unique_lock<std::mutex> hold(g_switchLock);
            QVERIFY(g_switchChanged.wait_for(hold, std::chrono::minutes(2),
                                             [] { return g_switchHeld; }));
        }
        // Should the window wait for the switch after all, the disk answers
        // after 20 s and the waits below tell.
        std::thread disk([] {
            std::unique_lock<std::mutex> hold(g_switchLock);
            g_switchChanged.wait_for(hold, std::chrono::seconds(20), [] { return !g_holdSwitch; });
            g_holdSwitch = false;
            g_switchChanged.notify_all();
        });
        QElapsedTimer waited;
        waited.start();
        const qint64 read = keptRows(m_store);
        const bool readRefused = CSqlConnection::lastFailureWasDisk();
        CMessage last;
        const bool lastFound = CMessageTables().getLastMessage(kPeer, ConversationUser, last, true);
        const qint64 readMs = waited.restart();
        const bool saved = CMessageTables().saveMessage(
            *peerText(kPeer, QStringLiteral("during the switch"), 1000, true));
        const qint64 writeMs = waited.restart();
        const bool writeRefused = CSqlConnection::lastFailureWasDisk();
        bool began = false;
        bool committed = true;
        {
            CSqlTransaction transaction(m_store);
            began = transaction.isActive();
            m_store.exec(L"insert into Kept values ('in a transaction during the switch')");
            committed = transaction.commit();
        }
        const qint64 transactionMs = waited.elapsed();
        const bool commitRefused = CSqlConnection::lastFailureWasDisk();
        letSwitchGo();
        disk.join();
        qInfo("the window waited %lld ms to read, %lld to write, %lld for a transaction", readMs,
              writeMs, transactionMs);
        QTRY_VERIFY_WITH_TIMEOUT(CStoreCompaction::finished() > finished, 60000);
        CSqlConnection::setAsideStepHookForTests(nullptr);
        // A moment past the wait it may give a switch, nothing like the hold.
        const qint64 bound = CStoreHold::kWindowWait.count() + (kSanitized ? 3000 : 1000);
        QVERIFY2(readMs < bound, qPrintable(QString::number(readMs)));
        QVERIFY2(writeMs < bound, qPrintable(QString::number(writeMs)));
        QVERIFY2(transactionMs < bound, qPrintable(QString::number(transactionMs)));
        QCOMPARE(read, qint64(tableRows()));
        QVERIFY(!readRefused);
        QVERIFY(lastFound);
        QCOMPARE(toQString(last.id), QStringLiteral("before the switch"));
        QVERIFY(!saved);
        QVERIFY(writeRefused);
        QVERIFY(began);
        QVERIFY(!committed);
        QVERIFY(commitRefused);
        QVERIFY(!CSqlConnection::damageNoted());
        QCOMPARE(CStorageHealth::instance().failureCount(), failuresBefore);
        QCOMPARE(CStoreCompaction::lastOutcome(), CStoreCompaction::Outcome::Done);
        QTRY_VERIFY_WITH_TIMEOUT(recovered.load() > 0, 10000);
        CStorageHealth::instance().removeRecoveryObserver(observer);
        // Nothing of the refused writes went in; done again, they do.
        QCOMPARE(keptRows(m_store), qint64(tableRows()));
        QVERIFY(CMessageTables().saveMessage(
            *peerText(kPeer, QStringLiteral("during the switch"), 1000, true)));
        QVERIFY(m_store.exec(L"insert into Kept values ('in a transaction during the switch')"));
        QCOMPARE(keptRows(m_store), qint64(tableRows() + 1));
    }

    // A clear's compaction runs on the clear's thread, the store's lock let
    // go between its steps: a read of the window's waits a step at most on
    // a slow disk, and on a disk other programs keep busy (each step's sync
    // slow) the lock is free most of the time, each pause nine times the
    // step's hold.
    void aClearLeavesTheWindowItsReads_data() {
        QTest::addColumn<bool>("busyDisk");
        QTest::newRow("slow disk") << false;
        QTest::newRow("busy disk") << true;
    }
    void aClearLeavesTheWindowItsReads() {
        QFETCH(bool, busyDisk);
        m_path = m_files.next();
        QVERIFY(m_store.open(toUnicode(m_path)));
        // The record first: its pages lie before the kept ones.
        QVERIFY(fillTable(m_store, CSqlStore::chatTableName(kPeer), 16000));
        QVERIFY(fillTable(m_store, L"Kept", 16000));
        const qint64 before = fileSize(m_path);
        constexpr int kSlowSteps = 4;
        const int stepsBefore = CStoreCompaction::steps();
        g_slowDisk = !busyDisk;
        g_slowSyncs = busyDisk;
        std::atomic<bool> cleared{false};
        bool done = false;
        std::thread clear([this, &cleared, &done] {
            done = m_store.clearChatTables();
            cleared = true;
        });
        const ReadWaits waits = readWhile(m_store, [&cleared, busyDisk, stepsBefore] {
            return cleared.load() ||
                   (busyDisk && CStoreCompaction::steps() >= stepsBefore + kSlowSteps);
        });
        g_slowDisk = false;
        g_slowSyncs = false;
        clear.join();
        qInfo(
            "%d steps; the reads waited %lld ms of %lld (the longest %lld ms); store %lld "
            "bytes, %lld after",
            CStoreCompaction::steps() - stepsBefore, waits.waitedMs, waits.spanMs, waits.longestMs,
            before, fileSize(m_path));
        QVERIFY(done);
        if (busyDisk) {
            QVERIFY(CStoreCompaction::steps() >= stepsBefore + kSlowSteps);
            QVERIFY2(waits.waitedMs * 5 < waits.spanMs,
                     qPrintable(QString::number(waits.waitedMs)));
        } else {
            QVERIFY2(waits.longestMs < kLongestReadWaitMs,
                     qPrintable(QString::number(waits.longestMs)));
        }
        QVERIFY2(fileSize(m_path) < before / 2 + 1024 * 1024,
                 qPrintable(QString::number(fileSize(m_path))));
        QCOMPARE(keptRows(m_store), qint64(16000));
    }

    // A clear of a record far under a quarter of the store: once it has
    // returned, none of its texts is in the store's files, whatever store
    // it is; the rest of the store stays.
    // On a disk that other programs keep busy, the clear's steps grow
    // rather than shrink: each costs a slow sync whatever its pages, and a
    // step of one page each would keep the clear going for hours.
    // A row stored while an earlier client's store is written anew for the
    // clear is kept, and the copy takes the store's place all the same. A
    // clear on a disk without room for a step has its pages given back once
    // the room is back, after a restart too.
    void clearedTextsUnreadable_data() {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("busyDisk");
        QTest::addColumn<int>("texts");
        QTest::addColumn<bool>("storedMeanwhile");
        QTest::addColumn<bool>("noRoom");
        QTest::newRow("new store") << false << false << 3000 << false << false;
        QTest::newRow("earlier client's store") << true << false << 3000 << false << false;
        QTest::newRow("new store, busy disk") << false << true << 20000 << false << false;
        QTest::newRow("earlier client's store, a row stored meanwhile")
            << true << false << 3000 << true << false;
        QTest::newRow("new store, no room until a restart")
            << false << false << 3000 << false << true;
    }
    void clearedTextsUnreadable() {
        QFETCH(bool, earlier);
        QFETCH(bool, busyDisk);
        QFETCH(int, texts);
        QFETCH(bool, storedMeanwhile);
        QFETCH(bool, noRoom);
        m_path = m_files.next();
        if (earlier) {
            QVERIFY(makeEarlierStore(m_path));
        }
        QVERIFY(m_store.open(toUnicode(m_path)));
        QVERIFY(fillTable(m_store, L"Kept", 16000));
        QVERIFY(m_store.transaction());
        for (int i = 0; i < texts; ++i) {
            QVERIFY(CMessageTables().saveMessage(
                *peerText(kPeer, QStringLiteral("CLEAREDTEXT%1").arg(i), 1000 + i, true)));
        }
        QVERIFY(m_store.commit());
        const QByteArray marker("CLEAREDTEXT");
        QVERIFY(readableIn(m_path, marker) >= texts);
        const int stepsBefore = CStoreCompaction::steps();
        g_slowSyncs = busyDisk;
        g_writeDuringCopy = storedMeanwhile;
        if (noRoom) {
            // The worker of a login gives the room back once it is asked
            // (its first look, before the clear, finds nothing to do).
            const int finished = CStoreCompaction::finished();
            beginLogin();
            QTRY_VERIFY_WITH_TIMEOUT(CStoreCompaction::finished() > finished, 30000);
            const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
            NoFreeBlock::Armed full(folder, 16 * 1024);
            QVERIFY(m_store.clearChatTables());
            QCOMPARE(CStoreCompaction::lastOutcome(), CStoreCompaction::Outcome::NoRoom);
            QVERIFY(readableIn(m_path, marker) > 0);
        } else {
            QVERIFY(m_store.clearChatTables());
        }
        g_slowSyncs = false;
        const int steps = CStoreCompaction::steps() - stepsBefore;
        if (noRoom) {
            // The wish to wipe lasts past a restart: the store opened again
            // and a new login's worker gives the pages back.
            CStoreCompaction::instance().stopWatching();
            CLoginEpoch::end();
            CStoreCompaction::instance().stop();
            m_store.close();
            QVERIFY(m_store.open(toUnicode(m_path)));
            beginLogin();
            QTRY_COMPARE_WITH_TIMEOUT(readableIn(m_path, marker), 0, 30000);
        }
        QVERIFY(!g_writeDuringCopy.load());
        const int readable = readableIn(m_path, marker);
        qInfo("cleared texts readable in the store's files: %d (outcome %d, %d steps)", readable,
              int(CStoreCompaction::lastOutcome()), steps);
        if (readable) {
            QProcess::execute(
                "sh", {"-c", "strings -t d '" + m_path + "' | grep CLEARED | head -3; ls -la '" +
                                 m_path + "'*; sqlite3 '" + m_path +
                                 "' 'PRAGMA freelist_count; select name from sqlite_master'"});
        }
        QCOMPARE(readable, 0);
        // Steps shrunk to a page each would take hundreds. A quiet machine
        // takes 9 at most; a loaded one a few more, its steps' times varying
        // beside their pages.
        QVERIFY2(steps <= 40, qPrintable(QString::number(steps)));
        QCOMPARE(keptRows(m_store), qint64(16000 + (storedMeanwhile ? 1 : 0)));
        QVERIFY(!CStorageHealth::instance().failing());
    }
};

QTEST_GUILESS_MAIN(TestStoreCompaction)
#include "tst_storecompaction.moc"
