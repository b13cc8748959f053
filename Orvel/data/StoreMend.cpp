#include "StoreMend.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QVariant>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "SqlConnection.h"
#include "SqlStatement.h"
#include "SqlStore.h"
#include "SqlTransaction.h"
#include "Utility.h"

namespace {

// One mend: the file it mends and the copy it writes.
struct MendRun {
    QString path;
    QString copy;
    quint64 generation = 0;
    CSqlDamage::Stop stop;
};

struct MendGate {
    std::mutex lock;
    std::condition_variable ended;
    // Mends not yet ended, and their threads (stopAll waits for them).
    std::vector<std::shared_ptr<MendRun>> runs;
    int threads = 0;
    // The replay's thread runs (at most one), and what stops it (a logout,
    // a move of the store, the quit: its checkpoint too, see runReplay).
    bool replaying = false;
    std::shared_ptr<CSqlDamage::Stop> replayStop;
    std::atomic<int> running{0};
    quint64 copies = 0;
};

MendGate& gate() {
    // Never destroyed: a mend thread still running at exit ends here.
    static MendGate* const made = new MendGate;
    return *made;
}

// The store's journal, guarded by the store's lock.
struct Journal {
    QString store;
    sqlite3* db = nullptr;
    // Told apart from a journal made anew after this one went: the store
    // remembers the last entry replayed by the journal's token.
    QString token;
    // A transaction's writes, gathered until its commit.
    std::vector<CSqlStatement> entry;
    // Every statement the journal holds, as written there (see holds).
    QSet<QByteArray> written;
};

Journal& journalOf() {
    static Journal* const made = new Journal;
    return *made;
}

// The journal holds writes not yet replayed (read without the lock).
std::atomic<bool> g_pending{false};
// The user logged out of the current file: its mend and replay stopped, and
// none starts until the store is opened or closed (see stopUntilReopened).
std::atomic<bool> g_held{false};
// The calling thread replays the journal: its writes go to the store.
thread_local bool t_replaying = false;
std::atomic<void (*)()> g_journalHook{nullptr};

QString journalPath(const QString& store) {
    return store + QStringLiteral("-pending");
}

// Made empty and the user's alone before SQLite opens it, which would make
// it with the umask's mode.
void makeOwnFile(const QString& path) {
    const int made =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0) {
        ::close(made);
    }
}

void removeFile(const QString& path) {
    std::remove(QFile::encodeName(path).constData());
}

void writeStatement(QDataStream& out, const CSqlStatement& statement) {
    out << toQString(statement.text) << quint32(statement.values().size());
    for (const auto& value : statement.values()) {
        out << value.first << value.second;
    }
}

QByteArray statementBytes(const CSqlStatement& statement) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    writeStatement(out, statement);
    return bytes;
}

QByteArray entryBytes(const std::vector<CSqlStatement>& statements) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(statements.size());
    for (const CSqlStatement& statement : statements) {
        writeStatement(out, statement);
    }
    return bytes;
}

std::vector<CSqlStatement> entryStatements(const QByteArray& bytes) {
    std::vector<CSqlStatement> statements;
    QDataStream in(bytes);
    quint32 count = 0;
    in >> count;
    for (quint32 s = 0; s < count && in.status() == QDataStream::Ok; ++s) {
        QString text;
        quint32 values = 0;
        in >> text >> values;
        CSqlStatement statement(toUnicode(text));
        for (quint32 v = 0; v < values && in.status() == QDataStream::Ok; ++v) {
            QString placeholder;
            QVariant value;
            in >> placeholder >> value;
            // Kept with its colon; setValue adds one.
            statement.setValue(toUnicode(placeholder.mid(1)), value);
        }
        statements.push_back(std::move(statement));
    }
    return statements;
}

int execOn(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void closeJournal(Journal& journal) {
    sqlite3_close(journal.db);
    journal.db = nullptr;
    journal.token.clear();
    journal.written.clear();
}

// The entries of the open journal after the number given, in order; at
// most limit of them (-1: all).
std::vector<std::pair<qint64, QByteArray>> entriesAfter(Journal& journal, qint64 last,
                                                        int limit = -1) {
    std::vector<std::pair<qint64, QByteArray>> entries;
    sqlite3_stmt* read = nullptr;
    if (sqlite3_prepare_v2(journal.db, "select n, entry from Entries where n>?1 order by n limit ?2",
                           -1, &read, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(read, 1, last);
        sqlite3_bind_int(read, 2, limit);
        while (sqlite3_step(read) == SQLITE_ROW) {
            entries.emplace_back(
                sqlite3_column_int64(read, 0),
                QByteArray(static_cast<const char*>(sqlite3_column_blob(read, 1)),
                           sqlite3_column_bytes(read, 1)));
        }
    }
    sqlite3_finalize(read);
    return entries;
}

// Opens the journal of the current store; made when create is set.
bool openJournal(Journal& journal, bool create, QString& error) {
    if (journal.db) {
        return true;
    }
    const QString path = journalPath(journal.store);
    if (journal.store.isEmpty() || (!create && !QFileInfo::exists(path))) {
        return false;
    }
    makeOwnFile(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        CSqlConnection::noteFailure(db, path);
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, CSqlConnection::kBusyTimeoutMs);
    // Each entry committed is kept when the process is killed, as the
    // store's own commits are (its level too, see CSqlConnection).
    execOn(db, "PRAGMA journal_mode=WAL");
    execOn(db, "PRAGMA synchronous=NORMAL");
    if (execOn(db,
               "create table IF NOT EXISTS Entries (n INTEGER PRIMARY KEY AUTOINCREMENT, "
               "entry BLOB NOT NULL);"
               "create table IF NOT EXISTS Token (token TEXT NOT NULL)") != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        CSqlConnection::noteFailure(db, path);
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* read = nullptr;
    QString token;
    if (sqlite3_prepare_v2(db, "select token from Token", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW) {
        token = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
    }
    sqlite3_finalize(read);
    if (token.isEmpty()) {
        token = QString::number(QRandomGenerator::global()->generate64(), 16);
        sqlite3_stmt* write = nullptr;
        const QByteArray bytes = token.toUtf8();
        int done = sqlite3_prepare_v2(db, "insert into Token values (?1)", -1, &write, nullptr);
        if (done == SQLITE_OK) {
            sqlite3_bind_text(write, 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            done = sqlite3_step(write) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        }
        sqlite3_finalize(write);
        if (done != SQLITE_OK) {
            error = QString::fromUtf8(sqlite3_errmsg(db));
            CSqlConnection::noteFailure(db, path);
            sqlite3_close(db);
            return false;
        }
    }
    journal.db = db;
    journal.token = token;
    for (const auto& entry : entriesAfter(journal, 0)) {
        for (const CSqlStatement& statement : entryStatements(entry.second)) {
            journal.written.insert(statementBytes(statement));
        }
    }
    return true;
}

bool appendEntry(const std::vector<CSqlStatement>& statements, QString& error) {
    Journal& journal = journalOf();
    if (!openJournal(journal, true, error)) {
        return false;
    }
    const QByteArray bytes = entryBytes(statements);
    sqlite3_stmt* write = nullptr;
    int done = sqlite3_prepare_v2(journal.db, "insert into Entries (entry) values (?1)", -1,
                                  &write, nullptr);
    if (done == SQLITE_OK) {
        sqlite3_bind_blob(write, 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        done = sqlite3_step(write) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(journal.db);
    }
    sqlite3_finalize(write);
    if (done != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(journal.db));
        CSqlConnection::noteFailure(journal.db, journalPath(journal.store));
        return false;
    }
    for (const CSqlStatement& statement : statements) {
        journal.written.insert(statementBytes(statement));
    }
    g_pending = true;
    if (void (*hook)() = g_journalHook.load()) {
        hook();
    }
    return true;
}

// Whether the journal of the current store holds an entry.
bool holdsEntries(Journal& journal) {
    QString error;
    if (!openJournal(journal, false, error)) {
        return false;
    }
    sqlite3_stmt* read = nullptr;
    bool any = false;
    if (sqlite3_prepare_v2(journal.db, "select 1 from Entries limit 1", -1, &read, nullptr) ==
        SQLITE_OK) {
        any = sqlite3_step(read) == SQLITE_ROW;
    }
    sqlite3_finalize(read);
    return any;
}

// The journal replayed whole: it goes (the store keeps its token with the
// last entry, which no new journal has), unless another client, which may
// write into it, has the store open: then it stays, empty.
// Its files are renamed (the name free at once) and removed by removeGone
// once the store's lock is let go: a large file takes its time to go.
void dropJournal(Journal& journal) {
    // Its log is not written into the file that goes (a close would).
    sqlite3_db_config(journal.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    closeJournal(journal);
    const QString path = journalPath(journal.store);
    CSqlConnection::whileAlone([&path] {
        for (const char* suffix : {"-wal", "-shm", ""}) {
            const QString name = path + QLatin1String(suffix);
            if (std::rename(QFile::encodeName(name).constData(),
                            QFile::encodeName(name + QStringLiteral(".gone")).constData()) != 0) {
                removeFile(name);
            }
        }
    });
    g_pending = false;
}

// Without the store's lock: the files of a journal dropped beside path go.
void removeGone(const QString& store) {
    for (const char* suffix : {"-wal", "-shm", ""}) {
        removeFile(journalPath(store) + QLatin1String(suffix) + QStringLiteral(".gone"));
    }
}

// Whether the store's folder has room for a mended copy of it: the free
// space of its disk and the size a file of this process may reach (a limit
// refuses a write as a full disk does).
bool hasRoomFor(const QString& path) {
    const qint64 needed = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    struct statvfs disk = {};
    if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &disk) == 0 &&
        qint64(disk.f_bavail) * qint64(disk.f_frsize) < needed) {
        return false;
    }
    rlimit limit = {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           qint64(limit.rlim_cur) >= needed;
}

// Sleeps a moment, or less once the stop came; false when it came.
bool pause(const std::function<bool()>& stopped, int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        if (stopped()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !stopped();
}

// A mend the disk had no room for waits until it has (looked at every
// second), then runs again: meanwhile the writes go on into the journal, and
// the damage is met by none. False when it was stopped first.
bool waitForRoom(const MendRun& run) {
    const auto stopped = [&run] { return run.stop.stopped(); };
    while (pause(stopped, 1000)) {
        if (hasRoomFor(run.path)) {
            return true;
        }
    }
    return false;
}

// How one step of the replay ended: more waits, the journal is replayed
// whole, the disk or the damage refused the step (tried again later), or the
// replay is to stop (see replayMayGoOn).
enum class ReplayStep { More, Done, Refused, Stopped };

// A step replays entries for this long at most (at least one), then lets the
// store's lock go: nobody waits for the replay longer than this and the
// step's commit. The entries of a step double while a step with its commit
// takes less, and halve while it takes more than twice as long: on a slow
// disk the commit of a few entries takes long.
constexpr int kReplayStepMs = 10;
constexpr int kReplayStepEntries = 256;
constexpr int kReplayFirstEntries = 1;
// Between two steps the lock stays free this long: a thread woken to take it
// gets it (the lock is not fair: taken again at once, it could be taken
// again and again before the waiting thread runs).
constexpr int kReplayGapMs = 2;
// The steps whose commits the log gathers before the thread copies it into
// the file (about as many pages as SQLite's own checkpoints gather).
constexpr int kStepsACheckpoint = 8;
// After a refusal the step is tried again this much later.
constexpr int kReplayRetryMs = 1000;

// With the store's lock held: whether the journal may be replayed now into
// the current file (not once the process ends or the user logged out, not
// into a file it does not belong to, nor while a mend of the file runs or
// its damage waits for one).
bool replayMayGoOn(const Journal& journal) {
    return !CSqlDamage::mendsStopped() && !g_held.load() && g_pending.load() &&
           !journal.store.isEmpty() && journal.store == CSqlConnection::currentFile() &&
           !CStoreMend::running(CSqlConnection::fileGeneration()) &&
           !CSqlConnection::damageNoted();
}

// With the gate's lock held: every mend and the replay stop at once.
void stopRuns(MendGate& g) {
    for (const auto& run : g.runs) {
        run->stop.stop();
    }
    if (g.replayStop) {
        g.replayStop->stop();
    }
}

// The replay's thread: the last step ended (unless a replay that began
// after a stop of this one runs).
void endReplay(const CSqlDamage::Stop& stop) {
    MendGate& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.replayStop.get() == &stop) {
        g.replaying = false;
    }
}

// One step of the replay, with the store's lock held for it alone: the
// entries after the last one the store took, in order, in one transaction
// of the store with the number of the last, so none is replayed twice.
ReplayStep replayStep(const CSqlDamage::Stop& stop, int entries, QString& dropped) {
    std::lock_guard<std::recursive_mutex> hold(CSqlConnection::lock());
    Journal& journal = journalOf();
    QString error;
    if (stop.stopped() || !replayMayGoOn(journal)) {
        endReplay(stop);
        return ReplayStep::Stopped;
    }
    if (!openJournal(journal, false, error)) {
        g_pending = false;
        endReplay(stop);
        return ReplayStep::Stopped;
    }
    t_replaying = true;
    CSqlStore store;
    // Its commits, and the thread's end, hold nobody up with a copy of the
    // log into the file: the thread makes it between its steps.
    CSqlConnection::checkpointOnlyWhenAsked();
    const UnicodeString token = toUnicode(journal.token);
    qint64 last = 0;
    {
        CSqlStatement read(L"select last from PendingWritesDone where journal=:journal");
        CSqlStore::bindText(read, L"journal", token);
        CSqlQuery query;
        if (query.run(read) && query.next()) {
            last = query.toInt64("last");
        }
    }
    const quint64 generation = CSqlConnection::fileGeneration();
    // A logout, the quit or a move of the store ends the step at once.
    const auto mustStop = [generation, &stop] {
        return stop.stopped() || g_held.load() || CSqlConnection::fileGeneration() != generation;
    };
    bool refused = false;
    bool stopped = false;
    qint64 replayed = last;
    {
        QElapsedTimer took;
        took.start();
        CSqlTransaction transaction(store);
        refused = !transaction.isActive() ||
                  !store.exec(L"create table IF NOT EXISTS PendingWritesDone "
                              L"(journal TEXT PRIMARY KEY, last INTEGER)");
        for (const auto& entry : entriesAfter(journal, last, entries)) {
            if (!refused && mustStop()) {
                // Rolled back: not even the step's commit waits for the disk.
                stopped = true;
            }
            if (refused || stopped || (replayed > last && took.elapsed() >= kReplayStepMs)) {
                break;
            }
            for (const CSqlStatement& statement : entryStatements(entry.second)) {
                // A statement that would have failed anyway (a constraint) is
                // logged and the entry goes on, as its transaction did; one the
                // disk or the damage refused keeps the step's entries for later.
                if (!store.exec(statement) && (CSqlConnection::lastFailureWasDisk() ||
                                               CSqlConnection::damageNoted())) {
                    refused = true;
                    break;
                }
            }
            if (!refused) {
                replayed = entry.first;
            }
        }
        if (!refused && !stopped && replayed > last) {
            CSqlStatement mark(
                L"replace into PendingWritesDone (journal,last) values (:journal,:last)");
            CSqlStore::bindText(mark, L"journal", token);
            CSqlStore::bindInt64(mark, L"last", replayed);
            refused = !store.exec(mark) || !transaction.commit();
        }
    }
    t_replaying = false;
    if (stopped) {
        endReplay(stop);
        return ReplayStep::Stopped;
    }
    if (refused) {
        // Rolled back with its transaction: none of the step's entries went.
        replayed = last;
    }
    if (!refused && !CSqlConnection::damageNoted()) {
        if (!entriesAfter(journal, replayed, 1).empty()) {
            // What was replayed leaves the journal with its file, at the end:
            // the store's mark skips it meanwhile.
            return ReplayStep::More;
        }
        dropJournal(journal);
        dropped = journal.store;
        CSqlConnection::noteWritten();
        endReplay(stop);
        return ReplayStep::Done;
    }
    // Refused: what was replayed goes from the journal, the rest waits.
    sqlite3_stmt* forget = nullptr;
    if (sqlite3_prepare_v2(journal.db, "delete from Entries where n<=?1", -1, &forget, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_int64(forget, 1, replayed);
        sqlite3_step(forget);
    }
    sqlite3_finalize(forget);
    if (CSqlConnection::damageNoted()) {
        // Mended (the replay goes on after it) or set aside now, not at the
        // next statement.
        endReplay(stop);
        CSqlStore::setAsideIfDamaged();
        return ReplayStep::Stopped;
    }
    return ReplayStep::Refused;
}

// The replay's thread: steps until the journal is replayed or the replay is
// to stop; a step the disk refused is tried again a second later, not at
// every write (each try is a failing statement).
void runReplay(std::shared_ptr<CSqlDamage::Stop> stop) {
    pthread_setname_np(pthread_self(), "store-replay");
    ReplayStep step = ReplayStep::More;
    int entries = kReplayFirstEntries;
    for (int steps = 1; step == ReplayStep::More || step == ReplayStep::Refused; ++steps) {
        if (CSqlConnection::processEnding()) {
            // Looked at without the store's lock: a connection closing at
            // the exit holds the exit's lock while it waits for the store's.
            endReplay(*stop);
            break;
        }
        QElapsedTimer took;
        took.start();
        QString dropped;
        step = replayStep(*stop, entries, dropped);
        if (!dropped.isEmpty()) {
            removeGone(dropped);
        }
        if (took.elapsed() < kReplayStepMs) {
            entries = std::min(entries * 2, kReplayStepEntries);
        } else if (took.elapsed() > 2 * kReplayStepMs) {
            entries = std::max(entries / 2, 1);
        }
        if (step == ReplayStep::Done || steps % kStepsACheckpoint == 0) {
            // Interrupted by a stop: a slow disk holds no stop up.
            CSqlConnection::checkpointLog(*stop);
        }
        if (step == ReplayStep::More) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReplayGapMs));
        }
        if (step == ReplayStep::Refused &&
            !pause([&stop] { return stop->stopped() || g_held.load(); }, kReplayRetryMs)) {
            // The next step ends it.
            continue;
        }
    }
    MendGate& g = gate();
    {
        // Nothing of the process is touched after this.
        std::lock_guard<std::mutex> gateHold(g.lock);
        --g.threads;
    }
    g.ended.notify_all();
}

// With the store's lock held: the replay's thread starts unless it runs.
void startReplay() {
    MendGate& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    // One that was told to stop ends at its next step.
    if ((g.replaying && !g.replayStop->stopped()) || CSqlDamage::mendsStopped()) {
        return;
    }
    g.replaying = true;
    g.replayStop = std::make_shared<CSqlDamage::Stop>();
    ++g.threads;
    std::thread(runReplay, g.replayStop).detach();
}

// On the mend's thread: writes the mended copy, puts it in the store's
// place when the store is still that file, and has the journal replayed
// into it.
void runMend(std::shared_ptr<MendRun> run, CSqlDamage::Plan plan) {
    pthread_setname_np(pthread_self(), "store-mend");
    QString error;
    CSqlDamage::Outcome outcome = CSqlDamage::Outcome::Stopped;
    for (;;) {
        removeFile(run->copy);
        makeOwnFile(run->copy);
        outcome = CSqlDamage::mend(run->path, plan, run->copy, run->stop, error);
        if (outcome != CSqlDamage::Outcome::Kept || run->stop.stopped()) {
            break;
        }
        // The disk may have refused the copy for lack of room: it goes
        // (the room it took is free again) before the room is looked at.
        removeFile(run->copy);
        removeFile(run->copy + QStringLiteral("-journal"));
        if (hasRoomFor(run->path) || !waitForRoom(*run)) {
            break;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> hold(CSqlConnection::lock());
        const bool current = !run->stop.stopped() &&
                             CSqlConnection::fileGeneration() == run->generation &&
                             CSqlConnection::currentFile() == run->path;
        if (!current) {
            // A logout, a switch or the quit: the store stays as it was, its
            // journal waits for its next open.
            outcome = CSqlDamage::Outcome::Stopped;
        } else if (outcome == CSqlDamage::Outcome::Mended &&
                   !CSqlConnection::putMendedFile(run->copy, error)) {
            // Another client has the store open, or the folder refused a
            // rename: the store is kept as it is and looked at again at its
            // next open (not mended again and again meanwhile).
            outcome = CSqlDamage::Outcome::Kept;
        }
        {
            MendGate& g = gate();
            std::lock_guard<std::mutex> gateHold(g.lock);
            g.runs.erase(std::remove(g.runs.begin(), g.runs.end(), run), g.runs.end());
            g.running = int(g.runs.size());
        }
        if (outcome != CSqlDamage::Outcome::Stopped) {
            CSqlConnection::takeMendOutcome(run->generation, outcome, error);
            if (!CSqlDamage::mendsStopped() && !CSqlConnection::processEnding()) {
                CStoreMend::replay();
            }
        }
    }
    removeFile(run->copy);
    removeFile(run->copy + QStringLiteral("-journal"));
    MendGate& g = gate();
    {
        // Nothing of the process is touched after this.
        std::lock_guard<std::mutex> gateHold(g.lock);
        --g.threads;
    }
    g.ended.notify_all();
}

}  // namespace

void CStoreMend::start(const QString& path, quint64 generation, const CSqlDamage::Plan& plan) {
    MendGate& g = gate();
    auto run = std::make_shared<MendRun>();
    run->path = path;
    run->generation = generation;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        run->copy = path + QStringLiteral(".mending-%1-%2").arg(::getpid()).arg(++g.copies);
        g.runs.push_back(run);
        g.running = int(g.runs.size());
        ++g.threads;
    }
    std::thread(runMend, run, plan).detach();
}

bool CStoreMend::running(quint64 generation) {
    MendGate& g = gate();
    if (g.running.load() == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(g.lock);
    return std::any_of(g.runs.begin(), g.runs.end(), [generation](const auto& run) {
        return generation == 0 || run->generation == generation;
    });
}

void CStoreMend::tidyBeside(const QString& path) {
    const QString mended = path + QStringLiteral(".mended");
    const QString before = path + QStringLiteral(".premend");
    if (QFileInfo::exists(mended)) {
        if (!QFileInfo::exists(path)) {
            // The store's files had moved aside: the mended copy, with the
            // journal's entries it holds marked, takes their place.
            std::rename(QFile::encodeName(mended).constData(), QFile::encodeName(path).constData());
        } else {
            // Stopped before the store moved: what moved of its log comes
            // back, and the journal is replayed into the store again.
            for (const char* suffix : {"-wal", "-shm"}) {
                const QString from = before + QLatin1String(suffix);
                const QString to = path + QLatin1String(suffix);
                if (QFileInfo::exists(from) && !QFileInfo::exists(to)) {
                    std::rename(QFile::encodeName(from).constData(),
                                QFile::encodeName(to).constData());
                }
            }
            removeFile(mended);
        }
    }
    const bool storeThere = QFileInfo::exists(path);
    for (const char* suffix : {"", "-shm", "-wal"}) {
        const QString aside = before + QLatin1String(suffix);
        if (storeThere) {
            // Left of a switch that ended.
            removeFile(aside);
        } else {
            // A switch that was being undone: the store's files come back.
            std::rename(QFile::encodeName(aside).constData(),
                        QFile::encodeName(path + QLatin1String(suffix)).constData());
        }
    }
    // A dropped journal a stop left.
    removeGone(path);
    // Copies no mend of this process writes now.
    const QFileInfo store(path);
    const QStringList copies = store.dir().entryList(
        {store.fileName() + QStringLiteral(".mending-*")}, QDir::Files | QDir::Hidden);
    MendGate& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    for (const QString& name : copies) {
        const QString copy = store.dir().filePath(name);
        const bool inUse = std::any_of(g.runs.begin(), g.runs.end(), [&copy](const auto& run) {
            return copy == run->copy || copy == run->copy + QStringLiteral("-journal");
        });
        if (!inUse) {
            removeFile(copy);
        }
    }
}

void CStoreMend::fileChanged(const QString& path) {
    {
        MendGate& g = gate();
        std::lock_guard<std::mutex> hold(g.lock);
        // Ended at once: a mend's thread drops the copy.
        stopRuns(g);
    }
    Journal& journal = journalOf();
    if (journal.store == path && journal.db) {
        return;
    }
    closeJournal(journal);
    journal.entry.clear();
    journal.store = path;
    g_pending = !path.isEmpty() && holdsEntries(journal);
    if (!g_pending) {
        closeJournal(journal);
    }
}

void CStoreMend::stopAll() {
    CSqlDamage::stopMends();
    MendGate& g = gate();
    std::unique_lock<std::mutex> hold(g.lock);
    stopRuns(g);
    // A step SQLite cannot interrupt (the sync of the copy) may outlast
    // this: the process then ends as if killed, the store as it was.
    g.ended.wait_for(hold, std::chrono::seconds(2), [&g] { return g.threads == 0; });
}

bool CStoreMend::writesGoToJournal() {
    // After a logout the damage no mend mends now is met by no write.
    return !t_replaying &&
           (g_pending.load() || running(CSqlConnection::fileGeneration()) ||
            (g_held.load() && CSqlConnection::damageNoted()));
}

bool CStoreMend::journalInUse() {
    return g_pending.load() || running();
}

bool CStoreMend::journal(const CSqlStatement& statement, QString& error) {
    return appendEntry({statement}, error);
}

void CStoreMend::beginEntry() {
    journalOf().entry.clear();
}

void CStoreMend::addToEntry(const CSqlStatement& statement) {
    journalOf().entry.push_back(statement);
}

bool CStoreMend::commitEntry(QString& error) {
    Journal& journal = journalOf();
    std::vector<CSqlStatement> statements = std::move(journal.entry);
    journal.entry.clear();
    return statements.empty() || appendEntry(statements, error);
}

void CStoreMend::dropEntry() {
    journalOf().entry.clear();
}

void CStoreMend::replay() {
    // Not into a file whose damage waits for a mend (after a stop).
    if (t_replaying || !g_pending.load() || g_held.load() || CSqlDamage::mendsStopped() ||
        journalOf().store != CSqlConnection::currentFile() ||
        running(CSqlConnection::fileGeneration()) || CSqlConnection::damageNoted()) {
        return;
    }
    startReplay();
}

bool CStoreMend::replaying() {
    MendGate& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    return g.replaying;
}

void CStoreMend::stopUntilReopened() {
    g_held = true;
    MendGate& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    stopRuns(g);
}

bool CStoreMend::heldUntilReopened() {
    return g_held.load();
}

void CStoreMend::storeOpening() {
    g_held = false;
}

bool CStoreMend::holds(const CSqlStatement& statement) {
    if (!journalInUse()) {
        return false;
    }
    Journal& journal = journalOf();
    const QByteArray bytes = statementBytes(statement);
    return journal.written.contains(bytes) ||
           std::any_of(journal.entry.begin(), journal.entry.end(),
                       [&bytes](const CSqlStatement& gathered) {
                           return statementBytes(gathered) == bytes;
                       });
}

void CStoreMend::setJournalHookForTests(void (*hook)()) {
    g_journalHook = hook;
}
