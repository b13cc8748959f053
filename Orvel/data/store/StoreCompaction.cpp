#include "StoreCompaction.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LoginEpoch.h"
#include "RefusalHooks.h"
#include "RowChanges.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "StorageHealth.h"

namespace {

std::atomic<int> g_lastOutcome{int(CStoreCompaction::Outcome::NotNeeded)};
std::atomic<int> g_tries{0};
std::atomic<int> g_finished{0};
std::atomic<int> g_done{0};
std::atomic<qint64> g_longestHoldMs{0};
std::atomic<int> g_steps{0};
std::atomic<void (*)()> g_stepHook{nullptr};
// The log still holds pages of a compaction: cut when no reader holds it.
std::atomic<bool> g_logToCut{false};
std::atomic<int> g_copies{0};

// Runs every row of the statement; SQLite's result code.
int runAll(sqlite3* db, const char* text) {
    sqlite3_stmt* statement = nullptr;
    int done = sqlite3_prepare_v2(db, text, -1, &statement, nullptr);
    while (done == SQLITE_OK || done == SQLITE_ROW) {
        done = sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return done == SQLITE_DONE ? SQLITE_OK : done;
}

// A connection of the compaction's own to the current file: what fails on
// it is reported to no one (a compaction that cannot run is no refusal), and
// it never waits for another client's lock.
class OwnConnection {
public:
    OwnConnection() = default;
    ~OwnConnection() { close(); }
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;

    // With the store's lock held.
    bool open() {
        close();
        m_path = CSqlConnection::currentFile();
        m_generation = CSqlConnection::fileGeneration();
        if (m_path.isEmpty() || !QFileInfo::exists(m_path) ||
            sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            close();
            return false;
        }
        // Nothing goes to the temporary folder, and the log is kept small;
        // its checkpoints run off the store's lock (none inside a step).
        sqlite3_exec(m_db,
                     "PRAGMA temp_store=MEMORY; PRAGMA synchronous=NORMAL; "
                     "PRAGMA journal_size_limit=4194304; PRAGMA wal_autocheckpoint=0",
                     nullptr, nullptr, nullptr);
        return true;
    }
    // With the store's lock held: still the store's file.
    bool current() const {
        return m_db && m_generation == CSqlConnection::fileGeneration() &&
               m_path == CSqlConnection::currentFile();
    }
    void close() {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    sqlite3* db() const { return m_db; }
    const QString& path() const { return m_path; }

private:
    sqlite3* m_db = nullptr;
    QString m_path;
    quint64 m_generation = 0;
};

// A refusal of the store's writes waits: the compaction leaves the store to
// what ends it.
bool refusalWaits() {
    CRefusalHooks& hooks = CRefusalHooks::current();
    return CStorageHealth::instance().failing(CStorageHealth::Store) ||
           CSqlConnection::damageKept() || hooks.mendRefusingWrites() || hooks.leftWritesWait();
}

using Outcome = CStoreCompaction::Outcome;

// Held for one step: the store's lock, and the login's step when given.
class StepHold {
public:
    explicit StepHold(quint64 login) : m_step(login ? new CLoginEpoch::Step(login) : nullptr) {
        if (!m_step || *m_step) {
            m_lock.lock();
            m_held = true;
            m_clock.start();
        }
    }
    ~StepHold() {
        if (m_held) {
            const qint64 held = m_clock.elapsed();
            qint64 longest = g_longestHoldMs.load();
            while (held > longest && !g_longestHoldMs.compare_exchange_weak(longest, held)) {
            }
            m_lock.unlock();
        }
        delete m_step;
    }
    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;
    // The login lasts (or none was given).
    bool live() const { return m_held; }
    // Since the lock was taken.
    qint64 heldMs() const { return m_held ? m_clock.elapsed() : 0; }

private:
    CLoginEpoch::Step* m_step;
    std::recursive_timed_mutex& m_lock = CSqlConnection::lock();
    bool m_held = false;
    QElapsedTimer m_clock;
};

// The log cut to nothing, never waiting for a reader: false while another
// connection still reads it (or writes). With the store's lock held.
bool cutLog(sqlite3* db) {
    int logFrames = -1;
    int copied = -1;
    const int done =
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    // Not in log mode: nothing to cut.
    return done == SQLITE_OK;
}

// A name as a statement quotes it.
QByteArray quoted(const QByteArray& name) {
    QByteArray inner = name;
    inner.replace('"', "\"\"");
    return '"' + inner + '"';
}

// The statements that make the tables (or indexes) of a schema of the
// connection, by name. False when the schema could not be read.
bool schemaOf(sqlite3* db, const char* schema, const char* type,
              std::map<QByteArray, QByteArray>& made) {
    const QByteArray text = QByteArray("select name, sql from ") + schema +
                            ".sqlite_master where type=?1 and sql is not null and name not like "
                            "'sqlite\\_%' escape '\\'";
    sqlite3_stmt* statement = nullptr;
    int done = sqlite3_prepare_v2(db, text.constData(), -1, &statement, nullptr);
    if (done == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, type, -1, SQLITE_STATIC);
        while ((done = sqlite3_step(statement)) == SQLITE_ROW) {
            made[QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)))] =
                QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        }
    }
    sqlite3_finalize(statement);
    return done == SQLITE_DONE;
}

// A table of the schema has no row ids: a copy could not be brought up to
// its rows by their ids (nor its writes be recorded by them).
bool withoutRowIds(const std::map<QByteArray, QByteArray>& tables) {
    return std::any_of(tables.begin(), tables.end(), [](const auto& table) {
        return table.second.toUpper().contains("WITHOUT ROWID");
    });
}

// Copies rows of the store's table (attached as "live") into the copy's, by
// their ids (all of them when rows is null): a row gone from the store goes
// from the copy. VACUUM INTO keeps every row's id, so the ids name the same
// rows; every row written since the copy was taken is recorded under each id
// it had, so a row not recorded is the same in both. The recorded rows all
// leave the copy before the store's are put in: a row put in then meets no
// row of the copy that the store no longer holds (a REPLACE of its key would
// otherwise take that row's place, or stay beside it under another id).
bool copyRows(sqlite3* made, const QByteArray& table, const std::set<qint64>* rows) {
    QByteArray columns = "rowid";
    sqlite3_stmt* statement = nullptr;
    int done = sqlite3_prepare_v2(made, "select name from pragma_table_info(?1, 'live')", -1,
                                  &statement, nullptr);
    if (done == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.constData(), table.size(), SQLITE_STATIC);
        while ((done = sqlite3_step(statement)) == SQLITE_ROW) {
            columns +=
                ',' + quoted(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    sqlite3_finalize(statement);
    if (done != SQLITE_DONE || columns == "rowid") {
        return false;
    }
    // A key met twice fails the catch-up (the copy is not used) rather than
    // replace a row, whatever the table's own answer to a conflict.
    const QByteArray insert = "insert or abort into main." + quoted(table) + " (" + columns +
                              ") select " + columns + " from live." + quoted(table);
    if (!rows) {
        return runAll(made, insert.constData()) == SQLITE_OK;
    }
    const QByteArray dropText = "delete from main." + quoted(table) + " where rowid=?1";
    const QByteArray addText = insert + " where rowid=?1";
    bool whole = true;
    for (const QByteArray& text : {dropText, addText}) {
        sqlite3_stmt* step = nullptr;
        whole =
            whole && sqlite3_prepare_v2(made, text.constData(), -1, &step, nullptr) == SQLITE_OK;
        for (auto row = rows->begin(); whole && row != rows->end(); ++row) {
            sqlite3_bind_int64(step, 1, *row);
            whole = sqlite3_step(step) == SQLITE_DONE;
            sqlite3_reset(step);
        }
        sqlite3_finalize(step);
    }
    return whole;
}

// Brings the copy up to the store (attached as "live") in one transaction
// of the copy: the rows written since the copy was taken, tables made,
// changed or dropped since (a table dropped and made again is copied whole),
// and the indexes. Writes the changes only, never the copy again.
bool catchUp(sqlite3* made, const CRowChanges::Taken& taken) {
    std::map<QByteArray, QByteArray> liveTables;
    std::map<QByteArray, QByteArray> copyTables;
    bool whole = runAll(made, "BEGIN") == SQLITE_OK &&
                 schemaOf(made, "live", "table", liveTables) &&
                 schemaOf(made, "main", "table", copyTables);
    // One made meanwhile: the copy is not used.
    whole = whole && !withoutRowIds(liveTables);
    std::set<QByteArray> anew = taken.whole;
    for (const auto& table : liveTables) {
        const auto copied = copyTables.find(table.first);
        if (copied == copyTables.end() || copied->second != table.second) {
            anew.insert(table.first);
        }
    }
    for (const auto& table : copyTables) {
        if (!liveTables.count(table.first)) {
            anew.insert(table.first);
        }
    }
    for (auto table = anew.begin(); whole && table != anew.end(); ++table) {
        const auto live = liveTables.find(*table);
        whole = runAll(made, ("drop table if exists main." + quoted(*table)).constData()) ==
                    SQLITE_OK &&
                (live == liveTables.end() || (runAll(made, live->second.constData()) == SQLITE_OK &&
                                              copyRows(made, *table, nullptr)));
    }
    for (auto table = taken.rows.begin(); whole && table != taken.rows.end(); ++table) {
        if (!anew.count(table->first) && liveTables.count(table->first)) {
            whole = copyRows(made, table->first, &table->second);
        }
    }
    std::map<QByteArray, QByteArray> liveIndexes;
    std::map<QByteArray, QByteArray> copyIndexes;
    whole = whole && schemaOf(made, "live", "index", liveIndexes) &&
            schemaOf(made, "main", "index", copyIndexes);
    std::vector<QByteArray> stale;
    for (const auto& index : copyIndexes) {
        const auto live = liveIndexes.find(index.first);
        if (live == liveIndexes.end() || live->second != index.second) {
            stale.push_back(index.first);
        }
    }
    for (auto index = stale.begin(); whole && index != stale.end(); ++index) {
        whole = runAll(made, ("drop index main." + quoted(*index)).constData()) == SQLITE_OK;
        copyIndexes.erase(*index);
    }
    for (auto index = liveIndexes.begin(); whole && index != liveIndexes.end(); ++index) {
        if (!copyIndexes.count(index->first)) {
            whole = runAll(made, index->second.constData()) == SQLITE_OK;
        }
    }
    // The store's own number (a clear's wish to wipe in it) as it is now.
    const qint64 version = CSqlDamage::firstNumber(made, "PRAGMA live.user_version");
    whole = whole && version >= 0 &&
            runAll(made, ("PRAGMA main.user_version=" + QByteArray::number(version)).constData()) ==
                SQLITE_OK;
    if (whole && runAll(made, "COMMIT") == SQLITE_OK) {
        return true;
    }
    runAll(made, "ROLLBACK");
    return false;
}

// Rows written meanwhile are brought into the copy off the store's lock
// until no more than these wait; the rest under the lock, at the switch.
constexpr size_t kRowsLeftForTheSwitch = 256;
constexpr int kCatchUpRounds = 4;

// Copies the store into a file made incremental beside it (no lock held,
// the copy read in one read transaction), brings it up to what was written
// meanwhile and has it take the store's place: one copy in all, whatever is
// written meanwhile. Nothing is written while another client has the store
// open: the copy could not take its place then.
Outcome convert(OwnConnection& own, qint64 keptBytes, quint64 login,
                const std::function<bool()>& stopped) {
    const QString path = own.path();
    if (!CStorageHealth::hasRoom(QFileInfo(path).absolutePath(),
                                 keptBytes + CStoreCompaction::kFreeRoomKept)) {
        return Outcome::NoRoom;
    }
    if (!CSqlConnection::aloneOnFile()) {
        return Outcome::Busy;
    }
    // One conversion at a time (the worker's, a clear's): the record of
    // the rows written is one.
    static std::mutex converting;
    std::lock_guard<std::mutex> oneAtATime(converting);
    {
        StepHold hold(login);
        if (!hold.live()) {
            return Outcome::Stopped;
        }
        if (!own.current()) {
            return Outcome::Busy;
        }
        // Nor is the copy written for nothing.
        std::map<QByteArray, QByteArray> tables;
        if (!schemaOf(own.db(), "main", "table", tables) || withoutRowIds(tables)) {
            return Outcome::Failed;
        }
        // From here every write of this client is recorded for the copy.
        CRowChanges::begin();
    }
    struct Recording {
        ~Recording() { CRowChanges::end(); }
    } recording;
    g_tries.fetch_add(1);
    const QString copy = path + QStringLiteral(".mending-%1-c%2").arg(::getpid()).arg(++g_copies);
    const QByteArray copyName = QFile::encodeName(copy);
    sqlite3* reader = nullptr;
    Outcome outcome = Outcome::Failed;
    struct Watch {
        quint64 login;
        const std::function<bool()>* stopped;
        // Another client is looked for now and then during the copy: it
        // could write what no record holds.
        bool lookForOthers;
        bool otherClient;
        QElapsedTimer sinceLook;
    } watch{login, &stopped, true, false, QElapsedTimer()};
    watch.sinceLook.start();
    const auto progress = [](void* data) -> int {
        auto* w = static_cast<Watch*>(data);
        if ((w->login && !CLoginEpoch::isLive(w->login)) || CSqlDamage::mendsStopped() ||
            (*w->stopped && (*w->stopped)())) {
            return 1;
        }
        if (w->lookForOthers && w->sinceLook.elapsed() >= 200) {
            w->sinceLook.restart();
            w->otherClient = !CSqlConnection::aloneOnFile();
        }
        return w->otherClient ? 1 : 0;
    };
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &reader, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_progress_handler(reader, 1000, progress, &watch);
        // The copy gives its free pages back in steps from now on.
        sqlite3_exec(reader,
                     "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-2048; "
                     "PRAGMA auto_vacuum=INCREMENTAL",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        int done = sqlite3_prepare_v2(reader, "VACUUM INTO ?1", -1, &statement, nullptr);
        if (done == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, copyName.constData(), copyName.size(),
                              SQLITE_TRANSIENT);
            done = sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
        outcome = watch.otherClient                              ? Outcome::Busy
                  : done == SQLITE_DONE                          ? Outcome::Done
                  : done == SQLITE_INTERRUPT                     ? Outcome::Stopped
                  : done == SQLITE_BUSY || done == SQLITE_LOCKED ? Outcome::Busy
                  : done == SQLITE_FULL                          ? Outcome::NoRoom
                                                                 : Outcome::Failed;
    }
    sqlite3_close_v2(reader);
    watch.lookForOthers = false;
    sqlite3* made = nullptr;
    if (outcome == Outcome::Done) {
        // A file of its own until it takes the store's place, where the
        // store's connections put it in log mode again. The store is read
        // beside it, read only, to bring it up to date.
        const QByteArray live =
            QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toUtf8() + "?mode=ro";
        sqlite3_stmt* attach = nullptr;
        if (sqlite3_open_v2(copyName.constData(), &made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                            nullptr) != SQLITE_OK ||
            runAll(made, "PRAGMA journal_mode=DELETE") != SQLITE_OK ||
            CSqlDamage::firstNumber(made, "PRAGMA auto_vacuum") != 2 ||
            sqlite3_prepare_v2(made, "ATTACH DATABASE ?1 AS live", -1, &attach, nullptr) !=
                SQLITE_OK ||
            sqlite3_bind_text(attach, 1, live.constData(), live.size(), SQLITE_STATIC) !=
                SQLITE_OK ||
            sqlite3_step(attach) != SQLITE_DONE) {
            outcome = Outcome::Failed;
        }
        sqlite3_finalize(attach);
        sqlite3_busy_timeout(made, CSqlConnection::kLockWaitMs);
        sqlite3_progress_handler(made, 1000, progress, &watch);
    }
    // What was written during the copy, off the lock while much waits.
    CRowChanges::Taken pending;
    for (int round = 0; outcome == Outcome::Done && round < kCatchUpRounds; ++round) {
        if (!CSqlConnection::aloneOnFile()) {
            outcome = Outcome::Busy;
            break;
        }
        {
            StepHold hold(login);
            if (!hold.live() || (stopped && stopped())) {
                outcome = Outcome::Stopped;
                break;
            }
            if (!own.current()) {
                outcome = Outcome::Busy;
                break;
            }
            pending.merge(CRowChanges::take());
        }
        if (pending.whole.empty() && pending.rowCount() <= kRowsLeftForTheSwitch) {
            break;
        }
        if (!catchUp(made, pending)) {
            outcome = Outcome::Failed;
        }
        pending = CRowChanges::Taken();
    }
    if (outcome == Outcome::Done) {
        StepHold hold(login);
        if (!hold.live() || (stopped && stopped())) {
            outcome = Outcome::Stopped;
        } else if (!own.current() || refusalWaits()) {
            outcome = Outcome::Busy;
        } else {
            // Once the store is this client's alone, under the store's lock:
            // the rest of what was written meanwhile goes into the copy.
            const auto broughtUp = [&own, &made, &pending](QString& why) {
                pending.merge(CRowChanges::take());
                const bool whole = catchUp(made, pending);
                sqlite3_close_v2(made);
                made = nullptr;
                own.close();
                if (!whole) {
                    why = QStringLiteral("the copy could not take what the store was written");
                }
                return whole;
            };
            QString error;
            outcome = CSqlConnection::putMendedFile(copy, error, broughtUp, false)
                          ? Outcome::Done
                          : Outcome::Failed;
            if (!own.open()) {
                outcome = Outcome::Failed;
            }
        }
    }
    sqlite3_close_v2(made);
    for (const char* suffix : {"", "-journal"}) {
        std::remove(QFile::encodeName(copy + QLatin1String(suffix)).constData());
    }
    return outcome;
}

}  // namespace

namespace {

// Waits for the pause between two steps; false once the compaction is to
// stop (asked, the login ended, the mends stopped), within a slice.
bool pauseUnlessStopped(std::chrono::milliseconds pause, quint64 login,
                        const std::function<bool()>& stopped) {
    constexpr std::chrono::milliseconds kSlice{20};
    const auto until = std::chrono::steady_clock::now() + pause;
    for (;;) {
        if ((login && !CLoginEpoch::isLive(login)) || (stopped && stopped()) ||
            CSqlDamage::mendsStopped()) {
            return false;
        }
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return true;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kSlice));
    }
}

// The pages of the next step. Each step holds the lock well under the
// window's bound whatever the disk's pace: the pages start few, double while
// steps are quick, and halve after a slow step while the time shrinks with
// them. When it does not (half the pages took as long, or twice as many
// hardly longer), the time is the step's own and not its pages' (the sync
// of the log's restart on a disk other programs keep busy): fewer pages
// would only mean more steps and syncs, so they grow again.
class StepSize {
public:
    int pages() const { return m_pages; }
    void took(int pages, qint64 ms) {
        const int previousPages = m_lastPages;
        const qint64 previousMs = m_lastMs;
        m_lastPages = pages;
        m_lastMs = ms;
        if (ms < kQuickMs) {
            grow();
            return;
        }
        if (ms <= kSlowMs) {
            return;
        }
        const bool compared = previousMs > kSlowMs && previousPages != pages;
        const bool notThePages =
            compared && (pages < previousPages ? ms * 4 > previousMs * 3 : ms * 4 < previousMs * 5);
        if (notThePages) {
            grow();
        } else {
            m_pages = std::max(1, pages / 2);
        }
    }

private:
    static constexpr qint64 kQuickMs = 12;
    static constexpr qint64 kSlowMs = 50;
    void grow() { m_pages = std::min(CStoreCompaction::kMostStepPages, m_pages * 2); }
    int m_pages = CStoreCompaction::kFirstStepPages;
    int m_lastPages = 0;
    qint64 m_lastMs = 0;
};

// (A wipe's wish is kept in the file: see kWipeMark.)
Outcome finish(Outcome outcome, bool /*wipe*/) {
    g_lastOutcome = int(outcome);
    g_finished.fetch_add(1);
    if (outcome == Outcome::Done) {
        g_done.fetch_add(1);
    }
    return outcome;
}

// The room a step of pages needs in the store's log: each page moved, the
// pages that point at it and the map of pointers, and the header.
qint64 stepRoom(int pages, qint64 pageSize) {
    return 3 * qint64(pages) * (pageSize + 24) + 4 * pageSize;
}

}  // namespace

CStoreCompaction::Outcome CStoreCompaction::compact(bool wipe, quint64 login,
                                                    const std::function<bool()>& stopped) {
    // Answers to the program's end until its connection is closed.
    CSqlConnection::FileWork work;
    OwnConnection own;
    StepSize stepSize;
    int stepPages = stepSize.pages();
    bool wrote = false;
    bool converted = false;
    bool copyFailed = false;
    // The wait after a step that held the lock past kStalledStepMs: none
    // while steps are quick.
    std::chrono::milliseconds stalledWait{0};
    for (;;) {
        qint64 keptBytes = 0;
        qint64 heldMs = 0;
        {
            StepHold hold(login);
            if (!hold.live() || (stopped && stopped()) || CSqlDamage::mendsStopped()) {
                return finish(Outcome::Stopped, wipe);
            }
            // A transaction of this thread is open (its lock is held): the
            // compaction's own connection could not write.
            if (CSqlConnection::ownsTransaction() || refusalWaits()) {
                return finish(Outcome::Busy, wipe);
            }
            if (!own.current() && !own.open()) {
                return finish(Outcome::NotNeeded, wipe);
            }
            sqlite3* db = own.db();
            const qint64 pageSize = CSqlDamage::firstNumber(db, "PRAGMA page_size");
            const qint64 pages = CSqlDamage::firstNumber(db, "PRAGMA page_count");
            const qint64 freePages = CSqlDamage::firstNumber(db, "PRAGMA freelist_count");
            const qint64 mode = CSqlDamage::firstNumber(db, "PRAGMA auto_vacuum");
            // A clear's wish to wipe, kept in the file with the clear.
            const qint64 version = CSqlDamage::firstNumber(db, "PRAGMA user_version");
            const bool marked = version > 0 && (version & kWipeMark) != 0;
            wipe = wipe || marked;
            if (pageSize <= 0 || pages < 0 || freePages < 0 || mode < 0) {
                // Another client holds the file in a way that refuses a
                // read now.
                return finish(Outcome::Busy, wipe);
            }
            // A count of free pages past the file's own is damage, for the
            // mend.
            const bool worth =
                wrote || wipe || (freePages * pageSize >= kFreeRoomKept && freePages * 4 >= pages);
            if (freePages == 0 || freePages >= pages || !worth) {
                // Every page is given back: the wish leaves the file.
                if (freePages == 0 && marked) {
                    const QByteArray unmark =
                        "PRAGMA user_version=" + QByteArray::number(version & ~kWipeMark);
                    wrote = runAll(db, unmark.constData()) == SQLITE_OK || wrote;
                }
                if ((wrote || g_logToCut.load()) && !cutLog(db)) {
                    g_logToCut = true;
                } else if (wrote) {
                    g_logToCut = false;
                }
                return finish(wrote || converted ? Outcome::Done : Outcome::NotNeeded, wipe);
            }
            // Most of the file free (a large record cleared): a copy of what
            // it keeps writes less than moving pages in steps.
            const bool copyCheaper = mode == 2 && !wrote && !converted && !copyFailed &&
                                     (pages - freePages) * 8 < freePages;
            if (mode == 2 && !copyCheaper) {
                if (!CStorageHealth::hasRoom(QFileInfo(own.path()).absolutePath(),
                                             stepRoom(stepPages, pageSize))) {
                    return finish(Outcome::NoRoom, wipe);
                }
                if (!wrote) {
                    g_tries.fetch_add(1);
                }
                wrote = true;
                QElapsedTimer clock;
                clock.start();
                const QByteArray step =
                    "PRAGMA incremental_vacuum(" + QByteArray::number(stepPages) + ")";
                const int done = runAll(db, step.constData());
                if (done != SQLITE_OK) {
                    g_logToCut = true;
                    return finish(done == SQLITE_BUSY || done == SQLITE_LOCKED ? Outcome::Busy
                                                                               : Outcome::Failed,
                                  wipe);
                }
                stepSize.took(stepPages, clock.elapsed());
                stepPages = stepSize.pages();
                g_steps.fetch_add(1);
                if (void (*hook)() = g_stepHook.load()) {
                    hook();
                }
                heldMs = hold.heldMs();
            } else if ((mode != 0 && !copyCheaper) || converted) {
                // Full vacuum gives pages back at every commit by itself.
                return finish(converted ? Outcome::Done : Outcome::NotNeeded, wipe);
            } else {
                keptBytes = (pages - freePages) * pageSize;
            }
        }
        if (keptBytes == 0) {
            // The log keeps no more than a step or two: copied into the
            // file as far as no reader holds it, without waiting for one and
            // off the store's lock (it blocks no other connection).
            sqlite3_wal_checkpoint_v2(own.db(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr);
            // A pause between steps: a thread waiting for the store's lock
            // (the window's) gets it before the next step, however busy the
            // machine, and the disk is not kept busy by upkeep alone. A step
            // that stalled (the disk's syncs slow) is followed by a pause of
            // nine times its hold at least, growing while steps stall.
            std::chrono::milliseconds pause = kStepPause;
            if (heldMs > kStalledStepMs) {
                // The worker's wait grows too; a clear that waits for its
                // wipe keeps to the nine times.
                stalledWait = !login ? std::chrono::milliseconds(0)
                              : stalledWait.count() == 0
                                  ? kFirstStalledWait
                                  : std::min(kLongestStalledWait, stalledWait * 2);
                pause = std::max({pause, std::chrono::milliseconds(9 * heldMs), stalledWait});
            } else {
                stalledWait = std::chrono::milliseconds(0);
            }
            if (!pauseUnlessStopped(pause, login, stopped)) {
                return finish(Outcome::Stopped, wipe);
            }
            continue;
        }
        // A store of an earlier client: written anew once, off the lock.
        const bool incremental = CSqlDamage::firstNumber(own.db(), "PRAGMA auto_vacuum") == 2;
        const Outcome copied = convert(own, keptBytes, login, stopped);
        if (copied == Outcome::Stopped || (copied != Outcome::Done && !incremental)) {
            return finish(copied, wipe);
        }
        if (copied != Outcome::Done) {
            // In steps after all.
            copyFailed = true;
            if (!own.current() && !own.open()) {
                return finish(Outcome::NotNeeded, wipe);
            }
            continue;
        }
        converted = true;
    }
}

CStoreCompaction::Outcome CStoreCompaction::lastOutcome() {
    return Outcome(g_lastOutcome.load());
}

int CStoreCompaction::tries() {
    return g_tries.load();
}

int CStoreCompaction::finished() {
    return g_finished.load();
}

int CStoreCompaction::doneCount() {
    return g_done.load();
}

qint64 CStoreCompaction::longestHoldMs() {
    return g_longestHoldMs.load();
}

int CStoreCompaction::steps() {
    return g_steps.load();
}

void CStoreCompaction::setStepHookForTests(void (*hook)()) {
    g_stepHook = hook;
}

CStoreCompaction& CStoreCompaction::instance() {
    static CStoreCompaction compaction;
    return compaction;
}

CStoreCompaction::CStoreCompaction() {
    setMaxThreads(1);
}

CStoreCompaction::~CStoreCompaction() {
    stopForGood();
}

void CStoreCompaction::watch(quint64 login) {
    m_login = login;
    m_gaveUpFor = 0;
    request();
}

void CStoreCompaction::stopWatching() {
    m_login = 0;
}

void CStoreCompaction::request() {
    const quint64 login = m_login.load();
    if (!CLoginEpoch::isLive(login) || m_gaveUpFor.load() == login) {
        return;
    }
    m_asked = true;
    start();
}

void CStoreCompaction::run() {
    pthread_setname_np(pthread_self(), "store-compact");
    std::chrono::milliseconds logWait = kFirstLogWait;
    while (!isStopping()) {
        const quint64 login = m_login.load();
        if (!CLoginEpoch::isLive(login)) {
            return;
        }
        const unsigned long long seen = startsSeen();
        if (m_asked.exchange(false)) {
            const Outcome outcome =
                compact(false, login, [this, login] { return isStopping() || m_login != login; });
            if (outcome == Outcome::Failed) {
                // Not again in this login: a disk that refused it would
                // refuse it again.
                m_gaveUpFor = login;
            }
            logWait = kFirstLogWait;
            continue;
        }
        if (!g_logToCut.load()) {
            return;
        }
        // Another client's reader held the log: cut once it has gone.
        if (!waitForLater(std::chrono::steady_clock::now() + logWait, seen)) {
            return;
        }
        if (m_asked.load()) {
            continue;
        }
        logWait = std::min(kLongestLogWait, logWait * 2);
        CSqlConnection::FileWork work;
        StepHold hold(login);
        if (!hold.live() || isStopping()) {
            return;
        }
        OwnConnection own;
        if (own.open() && cutLog(own.db())) {
            g_logToCut = false;
        }
    }
}
