#include "SqlConnection.h"

#include <algorithm>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QVariant>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <thread>
#include <vector>

#include "AppPaths.h"
#include "DeferredFileSync.h"
#include "Logger.h"
#include "RefusalHooks.h"
#include "RowChanges.h"
#include "SqlDamage.h"
#include "StorageHealth.h"
#include "StoreLocks.h"
#include "SqlConnectionState.h"
#include "Utility.h"

using namespace SqlConnectionState;

namespace {

// Tests only: faults every connection takes on at its next use (see
// CSqlConnection::setStoreFaultsForTests).
std::atomic<quint64> g_faultGeneration{0};
std::atomic<bool> g_refuseGrowth{false};
std::atomic<bool> g_failCommits{false};

// Turns every COMMIT into a rollback: SQLite then fails the COMMIT itself.
int failCommitHook(void*) {
    return 1;
}

// Statement texts are long and most share their beginning ("select * from
// Chat_…"): the hash takes the length and a few dozen characters spread over
// the whole text instead of every character; equal hashes are told apart by
// the full comparison of the map.
struct StatementTextHash {
    std::size_t operator()(const UnicodeString& text) const {
        std::size_t hash = 1469598103934665603ULL ^ text.size();
        const std::size_t size = text.size();
        const std::size_t step = size / 48 + 1;
        auto mix = [&hash](wchar_t ch) {
            hash ^= std::size_t(ch);
            hash *= 1099511628211ULL;
        };
        for (std::size_t i = 0; i < size; i += step) {
            mix(text[i]);
        }
        // Table names (an MD5 each) sit near the start.
        for (std::size_t i = 0; i < size && i < 64; ++i) {
            mix(text[i]);
        }
        return hash;
    }
};

using StatementMap =
    std::unordered_map<UnicodeString, std::shared_ptr<CPreparedStatement>, StatementTextHash>;

// Tests only: called on each write refused for a mend.
std::atomic<void (*)()> g_refusalHook{nullptr};

// Another client's lock refused a write of the store since the last write
// that got through: a write that meets it again fails at once, so a lock
// held for minutes costs one wait, not one a write (each under the store's
// lock, which the window's thread may be waiting for).
std::atomic<bool> g_lockRefused{false};
// Tests only: called as a statement begins to wait for another's lock.
std::atomic<void (*)()> g_lockWaitHook{nullptr};

// The store's connections wait for another client's lock a moment only:
// every statement runs under the store's lock, and a thread waiting here
// holds up every other thread of the client, the window's among them.
int waitForOtherClient(void*, int tries) {
    if (g_lockRefused.load(std::memory_order_acquire)) {
        return 0;
    }
    if (tries == 0) {
        if (void (*hook)() = g_lockWaitHook.load()) {
            hook();
        }
    }
    static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50};
    constexpr int kSteps = int(sizeof(kDelays) / sizeof(kDelays[0]));
    int waited = 0;
    for (int i = 0; i < tries; ++i) {
        waited += kDelays[std::min(i, kSteps - 1)];
    }
    const int left = CSqlConnection::kLockWaitMs - waited;
    if (left <= 0) {
        return 0;
    }
    sqlite3_sleep(std::min(kDelays[std::min(tries, kSteps - 1)], left));
    return 1;
}

// Bumped each time a connection that was read only is opened again writable:
// the others that are read only open again at their next use (see
// CSqlConnection::reopenIfReadOnly).
std::atomic<quint64> g_writableAgain{0};

// A store in the data root is its user's alone whatever the umask: made so
// before SQLite opens it, which would make it with the umask's mode, and
// narrowed when it came in wider. SQLite gives its journal, log and
// shared-memory files the store's own mode.
void keepStoreToOwner(const QString& path) {
    if (!CAppPaths::isKeptPath(path)) {
        return;
    }
    const QByteArray name = QFile::encodeName(path);
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0) {
        ::close(made);
    } else {
        CAppPaths::keepToOwner(path);
    }
}

// Whether this process may write the store's file, its log and its
// shared-memory file now (a missing one: whether it can be made in the
// folder). Asked by name: a descriptor of the store opened and closed here
// would drop the locks the process holds on it.
bool storeFilesWritable(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    bool missing = false;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray name = QFile::encodeName(path + QLatin1String(suffix));
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) {
            if (errno != ENOENT) {
                return false;
            }
            missing = true;
        }
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return !missing || ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// At process exit the toolkit's list of connections, its driver plugin and
// the shared state above go with the other statics, while a worker thread
// that is just ending may still be closing its connection. A handler that
// runs before they go marks the exit; a connection closed after it leaves
// everything as it is (the operating system closes the file). The lock makes
// the handler wait for a closing that has already begun.
struct ExitMark {
    std::mutex lock;
    bool exiting = false;
    // What connections closed after the mark keep alive (never destroyed).
    std::vector<QSqlDatabase> handles;
    std::vector<StatementMap> statements;
};

ExitMark& exitMark() {
    // Never destroyed: threads may look at it during the exit itself.
    static ExitMark* const mark = new ExitMark;
    return *mark;
}

void markExit() {
    ExitMark& mark = exitMark();
    std::lock_guard<std::mutex> hold(mark.lock);
    mark.exiting = true;
}

// Called after a connection was added: the toolkit's list exists then, so
// the handler, registered later, runs before the list is destroyed.
void watchExit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(markExit); });
}

class ThreadConnection {
public:
    ~ThreadConnection();
    QSqlDatabase database();
    // SQLite's handle of the connection; null while it is not open.
    sqlite3* handle() const { return m_handle; }
    // Whether it is open on the file of that generation.
    bool onGeneration(quint64 generation) const {
        return m_handle && m_generation == generation;
    }
    // Registers this thread's connection under the toolkit's default name,
    // unless it is registered already.
    void registerAsDefault();
    // Statements prepared on this connection, by text (as the callers hold
    // it, so a statement found costs no conversion); they belong to the
    // connection's current file and go when it closes.
    StatementMap statements;
    // Every statement prepared on the current handle, the ones a query still
    // holds included: SQLite refuses to close a connection with a statement
    // left, and the toolkit's driver would then lose the handle, file and
    // all. They are finalized before each close.
    void noteMade(const std::shared_ptr<CPreparedStatement>& prepared);
    void finalizeAll();
    QString openError;
    QString lastError;
    int lastCode = 0;
    bool diskFailure = false;
    // SQLite opened it read only (its files could not be written then), or
    // a write of it was refused as read only.
    bool readOnly = false;
    // The next use opens it again.
    void reopen() { m_generation = 0; }

private:
    QString m_name;
    // The handle of the connection, kept so that each statement does not
    // look it up by name in the toolkit's list of connections.
    QSqlDatabase m_db;
    sqlite3* m_handle = nullptr;
    quint64 m_generation = 0;
    quint64 m_faultGeneration = 0;
    // The count of g_writableAgain when it was opened.
    quint64 m_writableSeen = 0;
    void applyFaultsForTests();
    std::vector<std::weak_ptr<CPreparedStatement>> m_made;
};

void ThreadConnection::noteMade(const std::shared_ptr<CPreparedStatement>& prepared) {
    if (m_made.size() >= 256) {
        m_made.erase(std::remove_if(m_made.begin(), m_made.end(),
                                    [](const std::weak_ptr<CPreparedStatement>& made) {
                                        return made.expired();
                                    }),
                     m_made.end());
    }
    m_made.push_back(prepared);
}

void ThreadConnection::finalizeAll() {
    statements.clear();
    for (const std::weak_ptr<CPreparedStatement>& made : m_made) {
        if (const std::shared_ptr<CPreparedStatement> held = made.lock()) {
            // A query still holding it then reads no rows.
            sqlite3_finalize(held->statement);
            held->statement = nullptr;
        }
    }
    m_made.clear();
}

thread_local ThreadConnection t_connection;

void ThreadConnection::registerAsDefault() {
    if (m_name.isEmpty() && !QSqlDatabase::contains(QSqlDatabase::defaultConnection)) {
        m_name = QString::fromLatin1(QSqlDatabase::defaultConnection);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        watchExit();
    }
}

QSqlDatabase ThreadConnection::database() {
    if (CStoreHold::readingPastSwitch()) {
        // The files it has, as they were before the switch: the switch
        // holds the state that tells which file is current.
        return m_db;
    }
    SharedState& state = shared();
    if (m_name.isEmpty()) {
        m_name = QStringLiteral("qiro_store_%1").arg(state.nextConnection.fetch_add(1));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        watchExit();
    }
    QSqlDatabase& db = m_db;
    // Not inside its own transaction: what it wrote there would be lost.
    const bool writableAgain =
        readOnly && m_writableSeen != g_writableAgain.load() &&
        !(state.transactionDepth > 0 && state.transactionOwner == std::this_thread::get_id());
    if (m_generation != state.generation || writableAgain) {
        m_generation = state.generation;
        m_writableSeen = g_writableAgain.load();
        readOnly = false;
        finalizeAll();
        db.close();
        m_handle = nullptr;
        openError.clear();
        if (state.file.isEmpty()) {
            openError = QStringLiteral("no database file is open");
        } else {
            db.setDatabaseName(state.file);
            if (!db.open()) {
                openError = db.lastError().text();
            } else {
                // In WAL mode NORMAL keeps every committed transaction when the
                // process is killed and syncs only at checkpoints, not at
                // every commit; the once-a-second sync of the conversation
                // list syncs the log before it (CDeferredFileSync). The level
                // belongs to the connection.
                m_handle = CSqlConnection::sqliteHandle(db);
                CSqlConnection::waitForOtherClients(m_handle);
                // A copy of the store made meanwhile takes in its writes.
                CRowChanges::watch(m_handle);
                QSqlQuery pragma(db);
                pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
                // A log grown large (a compaction, a long reader of another
                // client) is cut back at the next checkpoint that resets it.
                pragma.exec(QStringLiteral("PRAGMA journal_size_limit=%1")
                                .arg(CSqlConnection::kJournalSizeLimit));
                if (!m_handle) {
                    openError = QStringLiteral("the SQLite driver gives no handle");
                    db.close();
                }
                readOnly = m_handle && sqlite3_db_readonly(m_handle, "main") == 1;
                m_faultGeneration = 0;
            }
        }
    }
    if (m_handle && m_faultGeneration != g_faultGeneration.load(std::memory_order_relaxed)) {
        applyFaultsForTests();
    }
    return db;
}

void ThreadConnection::applyFaultsForTests() {
    m_faultGeneration = g_faultGeneration.load();
    // A limit below the file's size stops at its size: no page can be added.
    const char* limit =
        g_refuseGrowth.load() ? "PRAGMA max_page_count=1" : "PRAGMA max_page_count=2147483646";
    sqlite3_exec(m_handle, limit, nullptr, nullptr, nullptr);
    sqlite3_commit_hook(m_handle, g_failCommits.load() ? &failCommitHook : nullptr, nullptr);
}

// A thread that ends once the process ends (its mends stopped) while another
// holds the store's lock (a switch of files that a slow disk holds in a
// rename) waits for it a moment at most, once for all such threads: the
// quit does not wait for the disk.
bool lockForThreadEnd(std::recursive_timed_mutex& lock) {
    if (!CSqlDamage::mendsStopped()) {
        lock.lock();
        return true;
    }
    static std::atomic<bool> gaveUp{false};
    if (lock.try_lock_for(std::chrono::milliseconds(gaveUp ? 0 : 300))) {
        return true;
    }
    gaveUp = true;
    return false;
}

ThreadConnection::~ThreadConnection() {
    if (m_name.isEmpty()) {
        return;
    }
    // The store's lock before the exit's, in the order of every holder of
    // the store's lock that looks at the exit (a switch of files does).
    SharedState& state = shared();
    const bool locked = !CSqlConnection::processEnding() && lockForThreadEnd(state.lock);
    ExitMark& mark = exitMark();
    std::lock_guard<std::mutex> exitHold(mark.lock);
    if (!locked || mark.exiting) {
        if (locked) {
            state.lock.unlock();
        }
        // In the exit nothing of the toolkit may run, and without the lock
        // the file is left as a kill leaves it: the statements and the
        // handle are kept alive for good instead of being closed.
        mark.statements.push_back(std::move(statements));
        mark.handles.push_back(m_db);
        return;
    }
    {
        // A thread that ends inside its transaction left its work unfinished:
        // it is rolled back, and the other threads are not locked out.
        std::lock_guard<std::recursive_timed_mutex> hold(state.lock, std::adopt_lock);
        if (state.transactionDepth > 0 && state.transactionOwner == std::this_thread::get_id()) {
            writeLog(QStringLiteral("sql错误-"), QStringLiteral("线程结束时事务未提交，已回滚"));
            QString error;
            while (state.transactionDepth > 0) {
                CSqlConnection::rollback(error);
            }
        }
        finalizeAll();
        m_db.close();
        m_handle = nullptr;
        // No handle may be left when the connection is removed.
        m_db = QSqlDatabase();
    }
    QSqlDatabase::removeDatabase(m_name);
}

}  // namespace

sqlite3* CSqlConnection::sqliteHandle(const QSqlDatabase& db) {
    if (!db.isOpen() || !db.driver()) {
        return nullptr;
    }
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

SharedState& SqlConnectionState::shared() {
    // Never destroyed: a whole check still running at the process's exit
    // notes what it found here (see startWholeCheck).
    static SharedState* const state = new SharedState;
    return *state;
}

void SqlConnectionState::markDiskFailure() {
    t_connection.diskFailure = true;
}

void SqlConnectionState::logWarning(const QString& text) {
    // Not once the process ends: the logger may be gone.
    ExitMark& mark = exitMark();
    std::lock_guard<std::mutex> exitHold(mark.lock);
    CLogger* logger = mark.exiting ? nullptr : CLogger::instance();
    if (logger) {
        logger->warning(toUnicode(text));
    }
}

void SqlConnectionState::followFile() {
    t_connection.database();
}

bool SqlConnectionState::connectionOn(quint64 generation) {
    return t_connection.onGeneration(generation);
}

void SqlConnectionState::openUnlessOpen() {
    if (!t_connection.handle()) {
        t_connection.database();
    }
}

void CSqlConnection::registerDefault() {
    t_connection.registerAsDefault();
}

QSqlDatabase CSqlConnection::database() {
    return t_connection.database();
}

QString CSqlConnection::openError() {
    return t_connection.openError;
}

bool CSqlConnection::switchFile(const QString& path) {
    SharedState& state = shared();
    // Before the file is made: a switch of files stopped with the store
    // moved aside leaves no file at its path, and a new empty one there
    // would pass for the switch's end.
    putRightBeside(path);
    // A file of no page yet (none, or made empty just now): a new store.
    const bool fresh =
        QFileInfo(path).size() == 0 && QFileInfo(path + QStringLiteral("-wal")).size() == 0;
    keepStoreToOwner(path);
    state.file = path;
    ++state.generation;
    // Another file: no lock of another client met on it yet.
    g_lockRefused.store(false, std::memory_order_release);
    forgetDamage(state);
    CRefusalHooks::current().fileChanged();
    QSqlDatabase db = t_connection.database();
    if (!db.isOpen()) {
        CDeferredFileSync::instance().setStoreJournal(QString());
        return false;
    }
    windowFollowsFile();
    // A new store gives its free pages back in steps (CStoreCompaction).
    // Only then: on a store made so, the pragma writes its header again (a
    // damaged file, or one another client holds, must not be written here).
    QSqlQuery pragma(db);
    if (fresh) {
        pragma.exec(QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL"));
    }
    // Readers of other threads then never wait for a writer.
    const bool switched = pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!switched) {
        noteDamage(pragma.lastError().nativeErrorCode().toInt());
    }
    const bool logging =
        switched && pragma.next() &&
        pragma.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    // The conversation list's last-sync time must not reach the disk before
    // the messages it counts: the log is synced before the list (in another
    // journal mode SQLite syncs each commit itself).
    CDeferredFileSync::instance().setStoreJournal(
        logging ? QFileInfo(path).absoluteFilePath() + QStringLiteral("-wal") : QString());
    return true;
}

QString CSqlConnection::currentFile() {
    return shared().file;
}

void CSqlConnection::setMendWaitHookForTests(void (*hook)()) {
    g_refusalHook = hook;
}

quint64 CSqlConnection::fileGeneration() {
    return shared().generation;
}

void CSqlConnection::lastCheckpoint() {
    FileWork work;
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    if (state.file.isEmpty() || state.transactionDepth > 0) {
        return;
    }
    t_connection.database();
    if (sqlite3* handle = t_connection.handle()) {
        // Without waiting for another client's reader: its own close then
        // writes what is left.
        sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

bool CSqlConnection::processEnding() {
    ExitMark& mark = exitMark();
    std::lock_guard<std::mutex> exitHold(mark.lock);
    return mark.exiting;
}

bool CSqlConnection::begin(QString& error) {
    SharedState& state = shared();
    if (!holdForTransaction()) {
        // Begun as one whose writes are all refused: its statements fail
        // and its commit fails as on a full disk.
        return true;
    }
    if (state.transactionDepth > 0 && state.transactionOwner == std::this_thread::get_id()) {
        // Nested: the outermost begin and commit make the transaction.
        ++state.transactionDepth;
        return true;
    }
    QSqlDatabase db = t_connection.database();
    if (!db.isOpen()) {
        error = QStringLiteral("database not open: ") + t_connection.openError;
        state.lock.unlock();
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN"))) {
        error = query.lastError().text();
        noteDamage(query.lastError().nativeErrorCode().toInt());
        state.lock.unlock();
        return false;
    }
    state.transactionRefused = false;
    state.transactionOwner = std::this_thread::get_id();
    state.transactionDepth = 1;
    return true;
}

void CSqlConnection::noteFailure(sqlite3* db, const QString& file) {
    // A read past a switch of files tells nothing of the file that takes
    // their place.
    if (!db || CStoreHold::readingPastSwitch()) {
        return;
    }
    const int code = sqlite3_extended_errcode(db);
    int errorCode = 0;
    switch (code & 0xff) {
        case SQLITE_FULL:
            errorCode = ENOSPC;
            break;
        case SQLITE_READONLY:
            if (db == t_connection.handle()) {
                // Opened while the files could not be written (or its log
                // could not be): opened again once they can (see
                // reopenIfReadOnly), else it would refuse for good.
                t_connection.readOnly = true;
            }
            errorCode = sqlite3_system_errno(db);
            break;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            errorCode = sqlite3_system_errno(db);
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // Another client held the store's lock past the time-out: not
            // the disk's doing, but a refusal all the same, told once an
            // episode; what it refused waits for a write that gets through.
            g_lockRefused.store(true, std::memory_order_release);
            t_connection.diskFailure = true;
            CStorageHealth::instance().refusedByAnotherClient(
                file.isEmpty() ? currentFile() : file, QString::fromUtf8(sqlite3_errmsg(db)));
            return;
        default:
            // Not the disk's doing (a constraint, a syntax error).
            return;
    }
    t_connection.diskFailure = true;
    CStorageHealth::instance().failed(CStorageHealth::Store, file.isEmpty() ? currentFile() : file,
                                      QString::fromUtf8(sqlite3_errmsg(db)), errorCode);
}

void CSqlConnection::reopenIfReadOnly() {
    // Never inside a transaction of its own: the close would end it, and its
    // later writes would go in alone. Not while the files still refuse
    // writes: it would open read only again, and each close of one leaves
    // SQLite's descriptor of the file open as long as another connection of
    // the process has it locked.
    SharedState& state = shared();
    if (!t_connection.readOnly ||
        (state.transactionDepth > 0 && state.transactionOwner == std::this_thread::get_id()) ||
        !storeFilesWritable(state.file)) {
        return;
    }
    t_connection.reopen();
    t_connection.database();
    if (t_connection.handle() && !t_connection.readOnly) {
        g_writableAgain.fetch_add(1);
    }
}

bool CSqlConnection::lastFailureWasDisk() {
    return t_connection.diskFailure;
}

void CSqlConnection::noteWritten() {
    g_lockRefused.store(false, std::memory_order_release);
    CStorageHealth::instance().succeeded(CStorageHealth::Store);
    SharedState& state = shared();
    if (state.suspectOpen.load(std::memory_order_acquire)) {
        // The episode of a failure no check confirmed ends: the next one is
        // checked again (not while the whole check still runs).
        std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
        if (!state.wholeCheckRunning && state.generation != state.keptGeneration.load()) {
            state.suspectGeneration = 0;
            state.suspectOpen.store(false, std::memory_order_release);
        }
    }
}

void CSqlConnection::waitForOtherClients(sqlite3* db) {
    if (db) {
        sqlite3_busy_handler(db, &waitForOtherClient, nullptr);
    }
}

void CSqlConnection::noteLockTaken() {
    g_lockRefused.store(false, std::memory_order_release);
}

bool CSqlConnection::lockRefused() {
    return g_lockRefused.load(std::memory_order_acquire);
}

void CSqlConnection::setLockWaitHookForTests(void (*hook)()) {
    g_lockWaitHook = hook;
}

void CSqlConnection::setStoreFaultsForTests(bool refuseGrowth, bool failCommits) {
    g_refuseGrowth = refuseGrowth;
    g_failCommits = failCommits;
    ++g_faultGeneration;
}

bool CSqlConnection::commit(QString& error) {
    return end(false, error);
}

bool CSqlConnection::rollback(QString& error) {
    return end(true, error);
}

bool CSqlConnection::end(bool rollback, QString& error) {
    SharedState& state = shared();
    if (endRefusedTransaction()) {
        if (rollback) {
            return true;
        }
        error = QStringLiteral("the store's files are being switched");
        t_connection.diskFailure = true;
        return false;
    }
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    if (state.transactionDepth == 0 || state.transactionOwner != std::this_thread::get_id()) {
        error = QStringLiteral("no transaction of this thread is open");
        return false;
    }
    bool ok = true;
    if (rollback) {
        // What the failure it follows told stays told: a writer gives up
        // when the disk (or a mend) refused one of its writes.
        state.rollbackOnly = true;
    } else {
        // The commit tells whether the disk refused it.
        t_connection.diskFailure = false;
    }
    if (state.transactionDepth == 1) {
        QSqlDatabase db = t_connection.database();
        if (!state.rollbackOnly) {
            // A transaction whose writes were all refused (another client's
            // lock) never took the file's write lock: its commit writes
            // nothing and ends no refusal.
            sqlite3* handle = t_connection.handle();
            const bool writing = !handle || sqlite3_txn_state(handle, nullptr) == SQLITE_TXN_WRITE;
            QSqlQuery query(db);
            ok = query.exec(QStringLiteral("COMMIT"));
            if (!ok) {
                error = query.lastError().text();
                noteFailure(t_connection.handle());
                noteDamage(query.lastError().nativeErrorCode().toInt());
            } else if (writing) {
                noteWritten();
            }
        } else if (!rollback) {
            ok = false;
            error = QStringLiteral("rolled back: a part of the transaction failed");
            // Refused for a mend: the commit failed as on a full disk.
            t_connection.diskFailure = state.transactionRefused;
        }
        if (!ok || state.rollbackOnly) {
            // Leave no transaction open behind a failed commit, so the next
            // one can begin.
            QSqlQuery undo(db);
            undo.exec(QStringLiteral("ROLLBACK"));
        }
        state.transactionOwner = std::thread::id();
        state.rollbackOnly = false;
        state.transactionRefused = false;
    }
    --state.transactionDepth;
    // The level taken by the matching begin.
    state.lock.unlock();
    return ok;
}

bool CSqlConnection::ownsTransaction() {
    if (inRefusedTransaction()) {
        return true;
    }
    // The owner holds the lock: a thread that cannot take it at once owns
    // none, and does not wait to hear so.
    SharedState& state = shared();
    if (!state.lock.try_lock()) {
        return false;
    }
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock, std::adopt_lock);
    return state.transactionDepth > 0 && state.transactionOwner == std::this_thread::get_id();
}

bool CSqlConnection::refuseWriteForMend() {
    if (!CRefusalHooks::current().mendRefusingWrites()) {
        return false;
    }
    refuseWrite(QStringLiteral("the store refuses writes while it is mended"));
    if (void (*hook)() = g_refusalHook.load()) {
        hook();
    }
    return true;
}

void CSqlConnection::refuseWrite(const QString& why) {
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    if (state.transactionDepth > 0 && state.transactionOwner == std::this_thread::get_id()) {
        // Nothing of it reaches the file: its commit fails.
        state.rollbackOnly = true;
        state.transactionRefused = true;
    }
    // Not the disk's failure, but handled as one: kept by the writer and
    // done again when the refusal ends (no tip for the user, nothing logged).
    setLastError(why, true);
}

CPreparedStatement::~CPreparedStatement() {
    sqlite3_finalize(statement);
}

std::shared_ptr<CPreparedStatement> CSqlConnection::freshStatement(const UnicodeString& text) {
    sqlite3* db = t_connection.handle();
    if (!db) {
        setLastError(QStringLiteral("database not open: ") + t_connection.openError);
        return nullptr;
    }
    auto prepared = std::make_shared<CPreparedStatement>();
    const std::string sql = toUtf8(text);
    const char* tail = nullptr;
    const int made =
        sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &prepared->statement, &tail);
    if (made != SQLITE_OK || !prepared->statement) {
        // An empty text prepares to no statement at all.
        setLastError(QString::fromUtf8(sqlite3_errmsg(db)), false,
                     made != SQLITE_OK ? made : SQLITE_ERROR);
        // Preparing reads the schema: a full or failing disk refuses it as
        // it refuses a step (no room for the log's index, a failed read).
        noteFailure(db);
        // A damaged schema shows when a statement is prepared.
        noteDamage(made);
        return nullptr;
    }
    // One statement per text: a second one would silently not run.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        setLastError(QStringLiteral("Unable to execute multiple statements at a time"), false,
                     SQLITE_ERROR);
        return nullptr;
    }
    const int count = sqlite3_bind_parameter_count(prepared->statement);
    for (int p = 1; p <= count; ++p) {
        prepared->placeholders << QString::fromUtf8(
            sqlite3_bind_parameter_name(prepared->statement, p));
    }
    prepared->valueHints.assign(size_t(count), 0);
    t_connection.noteMade(prepared);
    return prepared;
}

std::shared_ptr<CPreparedStatement> CSqlConnection::preparedStatement(const UnicodeString& text) {
    // The connection first: a reopen drops the statements of the old file.
    t_connection.database();
    auto& statements = t_connection.statements;
    const auto found = statements.find(text);
    if (found != statements.end()) {
        return found->second;
    }
    std::shared_ptr<CPreparedStatement> prepared = freshStatement(text);
    if (!prepared) {
        return nullptr;
    }
    if (statements.size() >= size_t(kMaxPreparedStatements)) {
        for (auto it = statements.begin(); it != statements.end();) {
            it = it->second->busy ? std::next(it) : statements.erase(it);
        }
    }
    statements.emplace(text, prepared);
    return prepared;
}

void CSqlConnection::dropPreparedStatement(const UnicodeString& text) {
    t_connection.statements.erase(text);
}

int CSqlConnection::preparedStatementCount() {
    return int(t_connection.statements.size());
}

void CSqlConnection::setLastError(const QString& text, bool disk, int code) {
    t_connection.lastError = text;
    t_connection.lastCode = code;
    t_connection.diskFailure = disk;
}

int CSqlConnection::lastErrorCode() {
    return t_connection.lastCode;
}

QString CSqlConnection::lastError() {
    return t_connection.lastError;
}
