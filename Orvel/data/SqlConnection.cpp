#include "SqlConnection.h"

#include <algorithm>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QVariant>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <thread>
#include <vector>

#include "AppPaths.h"
#include "DeferredFileSync.h"
#include "StorageHealth.h"
#include "Utility.h"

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

struct SharedState {
    std::recursive_mutex lock;
    // Guarded by lock.
    QString file;
    quint64 generation = 1;
    std::thread::id transactionOwner;
    int transactionDepth = 0;
    // An inner level was rolled back: the outermost end rolls back too.
    bool rollbackOnly = false;
    // The generation whose file was found damaged (0: none), SQLite's code
    // and text of it, and what mends it in place (nothing: it is set aside).
    quint64 damagedGeneration = 0;
    int damageCode = 0;
    QString damageFound;
    QStringList mendIndexes;
    bool mendRebuild = false;
    // Set with it: statements look at this before they take a closer look.
    std::atomic<bool> damageSeen{false};
    // The generation whose failure was checked without proof of damage: the
    // episode's later failures are not checked again (see noteDamage). The
    // flag lets a write that gets through end the episode without the lock.
    quint64 suspectGeneration = 0;
    std::atomic<bool> suspectOpen{false};
    // The whole check runs on its thread now.
    bool wholeCheckRunning = false;
    std::atomic<quint64> nextConnection{1};
    // The locks of lockedFile (see CSqlConnection::lockPath): its folder
    // and the file beside it, each held shared while the file is open (-1:
    // not held).
    int folderFd = -1;
    int lockFd = -1;
    QString lockedFile;
};

void (*g_asideStepHook)(int) = nullptr;
std::atomic<int> g_fileChecks{0};

// An open-file-description lock on the whole file: a shared one becomes
// exclusive, or stays as it was when it cannot, in one step.
bool setFileLock(int fd, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int done = 0;
    do {
        done = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (done != 0 && errno == EINTR);
    return done == 0;
}

// Whether an open file description other than fd's holds a lock on the file.
bool othersLock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

bool setFlock(int fd, int operation) {
    int done = 0;
    do {
        done = ::flock(fd, operation);
    } while (done != 0 && errno == EINTR);
    return done == 0;
}

void releaseStoreLock(SharedState& state) {
    for (int* fd : {&state.folderFd, &state.lockFd}) {
        if (*fd >= 0) {
            ::close(*fd);
        }
        *fd = -1;
    }
    state.lockedFile.clear();
}

// The store's folder can always be locked (a file beside the store may not
// be makeable: owned by another user, a folder in its place, a full disk).
// Every process holds a shared lock of its open file description on it while
// the store is open; one that sets the store aside first takes the folder's
// flock alone, which every process takes shared for the moment it adds its
// lock (so none adds one during a set-aside), and then finds no other lock
// on the folder. The two kinds of lock are apart: a shared flock cannot
// become exclusive in one step, and a directory takes no exclusive lock of
// the other kind. Neither touches SQLite's own locks of the store, which
// closing a descriptor of the store file itself would drop.
int holdFolderLock(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // Waits only for another process that sets the store aside right now.
    if (!setFlock(fd, LOCK_SH)) {
        ::close(fd);
        return -1;
    }
    const bool held = setFileLock(fd, F_RDLCK, false);
    setFlock(fd, LOCK_UN);
    if (!held) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits only for another process that sets the file aside right now.
void holdStoreLock(SharedState& state, const QString& path) {
    if (!state.lockedFile.isEmpty() && state.lockedFile == path) {
        return;
    }
    releaseStoreLock(state);
    if (path.isEmpty()) {
        return;
    }
    state.folderFd = holdFolderLock(path);
    const QByteArray name = QFile::encodeName(CSqlConnection::lockPath(path));
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && setFileLock(fd, F_RDLCK, true)) {
        state.lockFd = fd;
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (state.folderFd >= 0 || state.lockFd >= 0) {
        state.lockedFile = path;
    }
}

// Whether no other process has the file open; when so, none opens it until
// letStoreGo.
bool takeStoreAlone(SharedState& state, const QString& path) {
    if (path.isEmpty() || state.lockedFile != path) {
        return false;
    }
    if (state.folderFd >= 0) {
        if (!setFlock(state.folderFd, LOCK_EX)) {
            return false;
        }
        if (othersLock(state.folderFd)) {
            setFlock(state.folderFd, LOCK_UN);
            return false;
        }
    }
    if (state.lockFd >= 0 && !setFileLock(state.lockFd, F_WRLCK, false)) {
        if (state.folderFd >= 0) {
            setFlock(state.folderFd, LOCK_UN);
        }
        return false;
    }
    return true;
}

void letStoreGo(SharedState& state) {
    if (state.lockFd >= 0) {
        setFileLock(state.lockFd, F_RDLCK, true);
    }
    if (state.folderFd >= 0) {
        setFlock(state.folderFd, LOCK_UN);
    }
}

bool isReadErrno(int code) {
    return code == EIO || code == ENXIO || code == ERANGE;
}

// The errno of the last failed read or write of the connection's main file.
int lastFileErrno(sqlite3* db) {
    int code = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &code) != SQLITE_OK) {
        return 0;
    }
    return code;
}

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

// A log or shared-memory file left of a set-aside that ended midway (the
// file itself was not moved yet) goes back to the file it belongs to.
void bringBackLogs(const QString& path) {
    const QFileInfo store(path);
    if (!store.exists()) {
        return;
    }
    const QDir folder = store.dir();
    const QStringList names =
        folder.entryList({store.fileName() + QStringLiteral(".damaged-*-wal"),
                          store.fileName() + QStringLiteral(".damaged-*-shm")},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString aside = folder.filePath(name.left(name.size() - 4));
        const QString back = path + name.right(4);
        if (QFileInfo::exists(aside) || QFileInfo::exists(back)) {
            continue;
        }
        const QByteArray from = QFile::encodeName(folder.filePath(name));
        std::rename(from.constData(), QFile::encodeName(back).constData());
    }
}

SharedState& shared() {
    // Never destroyed: a whole check still running at the process's exit
    // notes what it found here (see startWholeCheck).
    static SharedState* const state = new SharedState;
    return *state;
}

// What was found of the file before: its episode is over.
void forgetDamage(SharedState& state) {
    state.damagedGeneration = 0;
    state.damageFound.clear();
    state.mendIndexes.clear();
    state.mendRebuild = false;
    state.damageSeen.store(false, std::memory_order_release);
    state.suspectGeneration = 0;
    state.suspectOpen.store(false, std::memory_order_release);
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
    bool diskFailure = false;

private:
    QString m_name;
    // The handle of the connection, kept so that each statement does not
    // look it up by name in the toolkit's list of connections.
    QSqlDatabase m_db;
    sqlite3* m_handle = nullptr;
    quint64 m_generation = 0;
    quint64 m_faultGeneration = 0;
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

// The SQLite handle under an open connection of the toolkit's driver.
sqlite3* sqliteHandle(const QSqlDatabase& db) {
    if (!db.isOpen() || !db.driver()) {
        return nullptr;
    }
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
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
    SharedState& state = shared();
    if (m_name.isEmpty()) {
        m_name = QStringLiteral("qiro_store_%1").arg(state.nextConnection.fetch_add(1));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        watchExit();
    }
    QSqlDatabase& db = m_db;
    if (m_generation != state.generation) {
        m_generation = state.generation;
        finalizeAll();
        db.close();
        m_handle = nullptr;
        openError.clear();
        if (state.file.isEmpty()) {
            openError = QStringLiteral("no database file is open");
        } else {
            db.setDatabaseName(state.file);
            db.setConnectOptions(
                QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(CSqlConnection::kBusyTimeoutMs));
            if (!db.open()) {
                openError = db.lastError().text();
            } else {
                // In WAL mode NORMAL keeps every committed transaction when the
                // process is killed and syncs only at checkpoints, not at
                // every commit; the once-a-second sync of the conversation
                // list syncs the log before it (CDeferredFileSync). The level
                // belongs to the connection.
                QSqlQuery pragma(db);
                pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
                m_handle = sqliteHandle(db);
                if (!m_handle) {
                    openError = QStringLiteral("the SQLite driver gives no handle");
                    db.close();
                }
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

ThreadConnection::~ThreadConnection() {
    if (m_name.isEmpty()) {
        return;
    }
    ExitMark& mark = exitMark();
    std::lock_guard<std::mutex> exitHold(mark.lock);
    if (mark.exiting) {
        // Nothing of the toolkit may run now: the statements and the handle
        // are kept alive for good instead of being closed.
        mark.statements.push_back(std::move(statements));
        mark.handles.push_back(m_db);
        return;
    }
    {
        // A thread that ends inside its transaction left its work unfinished:
        // it is rolled back, and the other threads are not locked out.
        SharedState& state = shared();
        std::lock_guard<std::recursive_mutex> hold(state.lock);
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

std::recursive_mutex& CSqlConnection::lock() {
    return shared().lock;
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
    keepStoreToOwner(path);
    holdStoreLock(state, path);
    if (takeStoreAlone(state, path)) {
        // No other process has the file open: what a crash left is mended
        // before SQLite reads it.
        bringBackLogs(path);
        letStoreGo(state);
    }
    state.file = path;
    ++state.generation;
    forgetDamage(state);
    QSqlDatabase db = t_connection.database();
    if (!db.isOpen()) {
        CDeferredFileSync::instance().setStoreJournal(QString());
        return false;
    }
    // Readers of other threads then never wait for a writer.
    QSqlQuery pragma(db);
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

namespace {

// What mends the damage SQLite's checks report in place, with nothing lost:
// an index that disagrees with its table is built again from the table; a
// list of free pages that is wrong (or a page neither used nor free) goes
// when the file is written anew from its tables. Anything else cannot be
// mended: false.
bool mendFor(const QStringList& findings, QStringList& indexes, bool& rebuild) {
    static const QRegularExpression index(
        QStringLiteral("^(?:row \\d+ missing from index|wrong # of entries in index|"
                       "non-unique entry in UNIQUE index) (.+)$"));
    static const QRegularExpression unused(QStringLiteral("^Page \\d+ is never used$"));
    indexes.clear();
    rebuild = false;
    for (const QString& finding : findings) {
        const QRegularExpressionMatch named = index.match(finding);
        if (named.hasMatch()) {
            if (!indexes.contains(named.captured(1))) {
                indexes << named.captured(1);
            }
        } else if (finding.startsWith(QLatin1String("Main freelist: ")) ||
                   unused.match(finding).hasMatch()) {
            rebuild = true;
        } else {
            return false;
        }
    }
    return !findings.isEmpty();
}

// With the lock held: the check confirmed damage of the current file.
void noteFound(SharedState& state, int code, const QString& found, const QStringList& findings) {
    state.damagedGeneration = state.generation;
    state.damageCode = code;
    state.damageFound = found;
    if (!mendFor(findings, state.mendIndexes, state.mendRebuild)) {
        state.mendIndexes.clear();
        state.mendRebuild = false;
    }
    state.damageSeen.store(true, std::memory_order_release);
}

// With the lock held: the whole check of the current file, on a thread of
// its own and a read-only connection (the file in log mode lets the store
// go on meanwhile). What it finds is noted unless the file changed since.
void startWholeCheck(SharedState& state) {
    state.wholeCheckRunning = true;
    const QString path = state.file;
    const quint64 generation = state.generation;
    std::thread([path, generation] {
        QString found;
        QStringList findings;
        const CSqlConnection::FileVerdict verdict =
            CSqlConnection::checkFile(path, found, &findings, true);
        SharedState& state = shared();
        std::lock_guard<std::recursive_mutex> hold(state.lock);
        state.wholeCheckRunning = false;
        if (generation == state.generation && verdict == CSqlConnection::FileVerdict::Damaged &&
            state.damagedGeneration != generation) {
            noteFound(state, SQLITE_CORRUPT, found, findings);
        }
    }).detach();
}

// The rows of a check: "ok", or what it found, one row each, except that
// SQLite puts everything it finds in the file's pages into one row that
// begins "*** in database main ***", one finding a line.
void addFindings(const QString& row, QStringList& findings) {
    if (row == QLatin1String("ok")) {
        return;
    }
    QStringList lines = row.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("*** "))) {
        lines.removeFirst();
    }
    findings << lines;
}

// A page the check could not read: "unable to get the page. error code=N",
// N an I/O error.
bool isUnreadPage(const QString& finding) {
    const int at = finding.indexOf(QLatin1String("error code="));
    return finding.contains(QLatin1String("unable to get the page")) && at >= 0 &&
           (finding.mid(at + 11).toInt() & 0xff) == SQLITE_IOERR;
}

}  // namespace

void CSqlConnection::noteDamage(int code) {
    const int primary = code & 0xff;
    if (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) {
        return;
    }
    SharedState& state = shared();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    if (state.file.isEmpty() || (state.damagedGeneration == state.generation)) {
        return;
    }
    const QString error = QString::fromUtf8(sqlite3_errstr(code));
    if (state.suspectGeneration == state.generation) {
        // Checked already this episode (or checked whole right now).
        noteUnreadable(error);
        return;
    }
    QString found;
    QStringList findings;
    const FileVerdict verdict = checkFile(state.file, found, &findings);
    if (verdict == FileVerdict::Damaged) {
        noteFound(state, code, found, findings);
        return;
    }
    state.suspectGeneration = state.generation;
    state.suspectOpen.store(true, std::memory_order_release);
    if (verdict == FileVerdict::Sound && primary == SQLITE_CORRUPT && !state.wholeCheckRunning) {
        startWholeCheck(state);
    }
    noteUnreadable(error);
}

void CSqlConnection::confirmFound(const QString& found) {
    SharedState& state = shared();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    if (state.file.isEmpty() || state.damagedGeneration == state.generation) {
        return;
    }
    QString confirmed;
    QStringList findings;
    if (checkFile(state.file, confirmed, &findings) == FileVerdict::Damaged) {
        noteFound(state, SQLITE_CORRUPT, confirmed, findings);
    } else {
        // A read error during the check proves nothing: the store is kept.
        noteUnreadable(found);
    }
}

void CSqlConnection::noteUnreadable(const QString& error) {
    // Not logged again as a statement's failure: the storage health logs
    // it once an episode.
    t_connection.diskFailure = true;
    CStorageHealth::instance().failed(CStorageHealth::Store, currentFile(),
                                      error + QStringLiteral(" (not confirmed by a check)"), EIO,
                                      CStorageHealth::Reading);
}

int CSqlConnection::fileChecksForTests() {
    return g_fileChecks.load();
}

CSqlConnection::FileVerdict CSqlConnection::checkFile(const QString& path, QString& found,
                                                      QStringList* findings, bool whole) {
    ++g_fileChecks;
    found.clear();
    QStringList reported;
    if (findings) {
        findings->clear();
    }
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // Read only: it never writes a checkpoint into a file that may be damaged.
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return FileVerdict::Unreadable;
    }
    {
        // A file that does not begin as a database is none, whatever SQLite
        // then makes of it. Read through SQLite's own file: a descriptor of
        // the store opened and closed beside SQLite's would drop the locks
        // this process holds on it.
        sqlite3_file* file = nullptr;
        sqlite3_int64 size = 0;
        char header[16] = {};
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
            !file || !file->pMethods || file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
            sqlite3_close(db);
            return FileVerdict::Unreadable;
        }
        if (size > 0) {
            const int read = file->pMethods->xRead(file, header, int(sizeof header), 0);
            if (read != SQLITE_OK && read != SQLITE_IOERR_SHORT_READ) {
                sqlite3_close(db);
                return FileVerdict::Unreadable;
            }
            if (std::memcmp(header, "SQLite format 3", 16) != 0) {
                sqlite3_close(db);
                found = QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB));
                if (findings) {
                    *findings << found;
                }
                return FileVerdict::Damaged;
            }
        }
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    FileVerdict verdict = FileVerdict::Sound;
    // A failed step: damage only when SQLite says so and no read failed.
    auto failedWith = [&](int code) {
        const int primary = code & 0xff;
        if (primary == SQLITE_NOTADB ||
            (primary == SQLITE_CORRUPT && !isReadErrno(lastFileErrno(db)))) {
            found = QString::fromUtf8(sqlite3_errmsg(db));
            reported = QStringList{found};
            return FileVerdict::Damaged;
        }
        return FileVerdict::Unreadable;
    };
    const char* const check = whole ? "PRAGMA integrity_check" : "PRAGMA quick_check";
    for (const char* text : {"select count(*) from sqlite_master", check}) {
        sqlite3_stmt* statement = nullptr;
        const int made = sqlite3_prepare_v2(db, text, -1, &statement, nullptr);
        if (made != SQLITE_OK) {
            verdict = failedWith(made);
            break;
        }
        int stepped = SQLITE_ROW;
        while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
            if (text == check) {
                addFindings(QString::fromUtf8(
                                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                            reported);
            }
        }
        sqlite3_finalize(statement);
        if (stepped != SQLITE_DONE) {
            verdict = failedWith(stepped);
            break;
        }
    }
    if (verdict == FileVerdict::Sound && !reported.isEmpty()) {
        // What the check reports of a page it could not read is no damage.
        const bool unread = isReadErrno(lastFileErrno(db)) ||
                            std::any_of(reported.begin(), reported.end(), isUnreadPage);
        verdict = unread ? FileVerdict::Unreadable : FileVerdict::Damaged;
        if (!unread) {
            found = reported.first();
        }
    }
    sqlite3_close(db);
    if (verdict == FileVerdict::Damaged && findings) {
        *findings = reported;
    }
    return verdict;
}

CSqlConnection::Mend CSqlConnection::mendNotedDamage(QString& error) {
    SharedState& state = shared();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    if (state.damagedGeneration == 0 || state.damagedGeneration != state.generation) {
        return Mend::Nothing;
    }
    if (state.mendIndexes.isEmpty() && !state.mendRebuild) {
        return Mend::SetAside;
    }
    t_connection.database();
    sqlite3* db = t_connection.handle();
    if (!db || state.transactionDepth > 0) {
        return Mend::Later;
    }
    // The file cannot be written anew under a statement still reading rows.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement)) {
        if (sqlite3_stmt_busy(statement)) {
            return Mend::Later;
        }
    }
    QString text;
    if (state.mendRebuild) {
        // Writes every table and index again from the tables' rows.
        text = QStringLiteral("VACUUM");
    } else {
        for (const QString& index : state.mendIndexes) {
            text += QStringLiteral("REINDEX \"%1\";")
                        .arg(QString(index).replace(QLatin1Char('"'), QStringLiteral("\"\"")));
        }
    }
    char* message = nullptr;
    const int done = sqlite3_exec(db, text.toUtf8().constData(), nullptr, nullptr, &message);
    error = QString::fromUtf8(message ? message : sqlite3_errstr(done));
    sqlite3_free(message);
    QString found;
    if (done == SQLITE_OK && state.mendRebuild &&
        checkFile(state.file, found) == FileVerdict::Damaged) {
        error = found;
        state.mendIndexes.clear();
        state.mendRebuild = false;
        return Mend::SetAside;
    }
    if (done == SQLITE_OK) {
        forgetDamage(state);
        noteWritten();
        return Mend::Mended;
    }
    switch (done & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_NOMEM:
            // The disk's doing: the file stays as it is (its statements ran
            // before), and is looked at again at its next open.
            noteFailure(db);
            forgetDamage(state);
            state.suspectGeneration = state.generation;
            state.suspectOpen.store(true, std::memory_order_release);
            return Mend::Kept;
        default:
            // A table that does not read whole, or an index its table
            // cannot fill (two rows of one key).
            state.mendIndexes.clear();
            state.mendRebuild = false;
            return Mend::SetAside;
    }
}

QString CSqlConnection::lockPath(const QString& storePath) {
    return storePath + QStringLiteral(".lock");
}

void CSqlConnection::setAsideStepHookForTests(void (*hook)(int step)) {
    g_asideStepHook = hook;
}

bool CSqlConnection::damageNoted() {
    SharedState& state = shared();
    if (!state.damageSeen.load(std::memory_order_acquire)) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    return state.damagedGeneration != 0 && state.damagedGeneration == state.generation;
}

QString CSqlConnection::damageText() {
    SharedState& state = shared();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    return state.damageFound.isEmpty() ? QString::fromUtf8(sqlite3_errstr(state.damageCode))
                                       : state.damageFound;
}

bool CSqlConnection::setFileAside(const QString& asidePath, QString& error) {
    SharedState& state = shared();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    const QString path = state.file;
    if (path.isEmpty() || state.transactionDepth > 0) {
        error = QStringLiteral("no file, or a transaction is open");
        return false;
    }
    {
        ExitMark& mark = exitMark();
        std::lock_guard<std::mutex> exitHold(mark.lock);
        if (mark.exiting) {
            error = QStringLiteral("the process is ending");
            return false;
        }
    }
    // Another running client would go on writing into the moved file.
    if (!takeStoreAlone(state, path)) {
        error = QStringLiteral("another client has the file open");
        return false;
    }
    // This thread's connection lets the file go now; the others at their
    // next use, on the moved files. SQLite sees that their file has moved
    // and then leaves the log and shared-memory file of its name alone.
    state.file.clear();
    ++state.generation;
    t_connection.database();
    // The log first: until the file itself moves, the old file keeps its
    // log (brought back by the next open after a crash); once it has
    // moved, no log of it is left for the new file.
    const char* const suffixes[] = {"-wal", "-shm", ""};
    int step = 0;
    bool moved = true;
    for (; step < 3; ++step) {
        if (g_asideStepHook) {
            g_asideStepHook(step);
        }
        const QByteArray from = QFile::encodeName(path + QLatin1String(suffixes[step]));
        const QByteArray to = QFile::encodeName(asidePath + QLatin1String(suffixes[step]));
        const int done = asidePath.isEmpty() ? std::remove(from.constData())
                                             : std::rename(from.constData(), to.constData());
        if (done != 0 && errno != ENOENT) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            moved = false;
            break;
        }
    }
    if (!moved && !asidePath.isEmpty()) {
        // The file stays: what moved before it comes back.
        for (int back = step - 1; back >= 0; --back) {
            const QByteArray from = QFile::encodeName(asidePath + QLatin1String(suffixes[back]));
            const QByteArray to = QFile::encodeName(path + QLatin1String(suffixes[back]));
            std::rename(from.constData(), to.constData());
        }
    }
    if (moved && g_asideStepHook) {
        g_asideStepHook(step);
    }
    letStoreGo(state);
    switchFile(path);
    return moved;
}

bool CSqlConnection::begin(QString& error) {
    SharedState& state = shared();
    state.lock.lock();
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
    state.transactionOwner = std::this_thread::get_id();
    state.transactionDepth = 1;
    return true;
}

void CSqlConnection::noteFailure(sqlite3* db) {
    if (!db) {
        return;
    }
    const int code = sqlite3_extended_errcode(db);
    int errorCode = 0;
    switch (code & 0xff) {
        case SQLITE_FULL:
            errorCode = ENOSPC;
            break;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
            errorCode = sqlite3_system_errno(db);
            break;
        default:
            // Not the disk's doing (a constraint, a syntax error, a busy lock).
            return;
    }
    t_connection.diskFailure = true;
    CStorageHealth::instance().failed(CStorageHealth::Store, currentFile(),
                                      QString::fromUtf8(sqlite3_errmsg(db)), errorCode);
}

bool CSqlConnection::lastFailureWasDisk() {
    return t_connection.diskFailure;
}

void CSqlConnection::noteWritten() {
    CStorageHealth::instance().succeeded(CStorageHealth::Store);
    SharedState& state = shared();
    if (state.suspectOpen.load(std::memory_order_acquire)) {
        // The episode of a failure no check confirmed ends: the next one is
        // checked again (not while the whole check still runs).
        std::lock_guard<std::recursive_mutex> hold(state.lock);
        if (!state.wholeCheckRunning) {
            state.suspectGeneration = 0;
            state.suspectOpen.store(false, std::memory_order_release);
        }
    }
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
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    if (state.transactionDepth == 0 || state.transactionOwner != std::this_thread::get_id()) {
        error = QStringLiteral("no transaction of this thread is open");
        return false;
    }
    bool ok = true;
    t_connection.diskFailure = false;
    if (rollback) {
        state.rollbackOnly = true;
    }
    if (state.transactionDepth == 1) {
        QSqlDatabase db = t_connection.database();
        if (!state.rollbackOnly) {
            QSqlQuery query(db);
            ok = query.exec(QStringLiteral("COMMIT"));
            if (!ok) {
                error = query.lastError().text();
                noteFailure(t_connection.handle());
                noteDamage(query.lastError().nativeErrorCode().toInt());
            } else {
                noteWritten();
            }
        } else if (!rollback) {
            ok = false;
            error = QStringLiteral("rolled back: a part of the transaction failed");
        }
        if (!ok || state.rollbackOnly) {
            // Leave no transaction open behind a failed commit, so the next
            // one can begin.
            QSqlQuery undo(db);
            undo.exec(QStringLiteral("ROLLBACK"));
        }
        state.transactionOwner = std::thread::id();
        state.rollbackOnly = false;
    }
    --state.transactionDepth;
    // The level taken by the matching begin.
    state.lock.unlock();
    return ok;
}

bool CSqlConnection::ownsTransaction() {
    SharedState& state = shared();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    return state.transactionDepth > 0 && state.transactionOwner == std::this_thread::get_id();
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
        setLastError(QString::fromUtf8(sqlite3_errmsg(db)));
        // A damaged schema shows when a statement is prepared.
        noteDamage(made);
        return nullptr;
    }
    // One statement per text: a second one would silently not run.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        setLastError(QStringLiteral("Unable to execute multiple statements at a time"));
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

void CSqlConnection::setLastError(const QString& text, bool disk) {
    t_connection.lastError = text;
    t_connection.diskFailure = disk;
}

QString CSqlConnection::lastError() {
    return t_connection.lastError;
}
