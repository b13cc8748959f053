#include "StoreMend.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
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
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "DeferredFileSync.h"
#include "Logger.h"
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
    // The mends of this damage so far, this one included.
    int attempt = 1;
    // In the switch of files, which no stop ends (see stopAll).
    std::atomic<bool> switching{false};
};

// Another client that writes into the store while its copy is written makes
// the copy stale; it is written again this often at most, then the switch
// is given up.
constexpr int kMendAttempts = 3;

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
    // The journal is this client's: the lock of the file beside it that
    // another client of the store takes first keeps it out (the system lets
    // the lock go when the process ends, however it ends). Only its owner
    // writes into it and replays it.
    bool owned = false;
    int ownerFd = -1;
    // The mended file could not take the store's place: the journal is
    // replayed into the store as it is, writes go there again once it is,
    // and what the store refuses waits for the next open.
    bool givenUp = false;
    // That replay's progress: the last entry it came to (the store may keep
    // no mark of it), and the entries the store refused that it put again
    // at the journal's end, which it passes over.
    qint64 givenUpPast = 0;
    QSet<qint64> refusedAgain;
};

// A switch is given up (or a mend starts anew): the replay behind it begins.
void setGivenUp(Journal& journal, bool givenUp) {
    journal.givenUp = givenUp;
    journal.givenUpPast = 0;
    journal.refusedAgain.clear();
}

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

QString ownerPath(const QString& store) {
    return journalPath(store) + QStringLiteral(".owner");
}

// Whether the journal of the current store is this client's, taken when no
// other client holds it. A folder or file system that takes no lock keeps
// the journal as it did without one.
bool takeOwnership(Journal& journal) {
    if (journal.owned) {
        return true;
    }
    if (journal.store.isEmpty()) {
        return false;
    }
    const int fd = ::open(QFile::encodeName(ownerPath(journal.store)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        int done = 0;
        do {
            done = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (done != 0 && errno == EINTR);
        if (done != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            return false;
        }
        if (done != 0) {
            ::close(fd);
        } else {
            journal.ownerFd = fd;
        }
    }
    journal.owned = true;
    return true;
}

void letOwnershipGo(Journal& journal) {
    if (journal.ownerFd >= 0) {
        ::close(journal.ownerFd);
    }
    journal.ownerFd = -1;
    journal.owned = false;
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
    // Closed, its log is in its file, synced by the close's checkpoint.
    CDeferredFileSync::instance().setWaitingWritesLog(QString());
}

bool isDamage(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// The journal's file is damaged (a disk fault): it is closed and set aside
// beside the store, where nothing reads it again, and the writes go into the
// store. What it held beyond what was read is given up: logged.
void setJournalAside(Journal& journal, const QString& found) {
    closeJournal(journal);
    const QString path = journalPath(journal.store);
    const QString aside =
        path + QStringLiteral(".damaged-%1").arg(QDateTime::currentMSecsSinceEpoch());
    for (const char* suffix : {"", "-wal"}) {
        std::rename(QFile::encodeName(path + QLatin1String(suffix)).constData(),
                    QFile::encodeName(aside + QLatin1String(suffix)).constData());
    }
    removeFile(path + QStringLiteral("-shm"));
    g_pending = false;
    // A table that only the given-up entries made is made again by the next
    // write that needs it, and what they held is fetched again.
    CSqlStore::writesLost();
    if (CLogger* logger = CSqlConnection::processEnding() ? nullptr : CLogger::instance()) {
        logger->warning(toUnicode(QStringLiteral("修复期间的写入记录已损坏，未读出的写入已放弃 - ") +
                                  found + QStringLiteral(" - ") + aside));
    }
}

using Entries = std::vector<std::pair<qint64, QByteArray>>;

// The entries of the journal open on db after the number given, in order;
// whole is false when the reading ended on damage of the journal's file
// before its last entry; at most limit of them (-1: all).
Entries entriesAfter(sqlite3* db, qint64 last, bool* whole = nullptr, int limit = -1) {
    Entries entries;
    sqlite3_stmt* read = nullptr;
    int code = sqlite3_prepare_v2(db, "select n, entry from Entries where n>?1 order by n limit ?2",
                                  -1, &read, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_bind_int64(read, 1, last);
        sqlite3_bind_int(read, 2, limit);
        while ((code = sqlite3_step(read)) == SQLITE_ROW) {
            entries.emplace_back(
                sqlite3_column_int64(read, 0),
                QByteArray(static_cast<const char*>(sqlite3_column_blob(read, 1)),
                           sqlite3_column_bytes(read, 1)));
        }
    }
    sqlite3_finalize(read);
    if (whole) {
        *whole = !isDamage(code);
    }
    return entries;
}

// The journal's token (empty when it has none or it cannot be read).
QString tokenOf(sqlite3* db) {
    sqlite3_stmt* read = nullptr;
    QString token;
    if (sqlite3_prepare_v2(db, "select token from Token", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW) {
        token = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
    }
    sqlite3_finalize(read);
    return token;
}

// Opens the journal's file (made when create is set; a new one takes
// keepToken when given). damaged: it failed on damage of the file.
bool openJournalFile(Journal& journal, bool create, QString& error, bool& damaged,
                     const QString& keepToken = QString());

// The journal's file is damaged (a disk fault): the entries that can still
// be read (up to the damage; read only, past SQLite's check of the file's
// size at open, so the pages before a cut are read) go into a new journal
// with the same token, by which the store knows what it replayed, and the
// file is set aside. Whether a journal is open now (made empty when create
// is set).
bool salvageJournal(Journal& journal, bool create, QString& error) {
    closeJournal(journal);
    const QString path = journalPath(journal.store);
    QString token;
    Entries readable;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
        token = tokenOf(db);
        // Without the token the store cannot tell which were replayed.
        if (!token.isEmpty()) {
            readable = entriesAfter(db, 0);
        }
    }
    sqlite3_close(db);
    setJournalAside(journal, error + QStringLiteral(" - %1 entries read").arg(readable.size()));
    if (readable.empty() && !create) {
        return false;
    }
    bool damaged = false;
    if (!openJournalFile(journal, true, error, damaged, token)) {
        return false;
    }
    sqlite3_stmt* write = nullptr;
    int done = execOn(journal.db, "BEGIN");
    if (done == SQLITE_OK) {
        done = sqlite3_prepare_v2(journal.db, "insert into Entries (n, entry) values (?1, ?2)", -1,
                                  &write, nullptr);
    }
    for (const auto& entry : readable) {
        if (done != SQLITE_OK) {
            break;
        }
        sqlite3_bind_int64(write, 1, entry.first);
        sqlite3_bind_blob(write, 2, entry.second.constData(), entry.second.size(),
                          SQLITE_TRANSIENT);
        done = sqlite3_step(write) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(journal.db);
        sqlite3_reset(write);
        for (const CSqlStatement& statement : entryStatements(entry.second)) {
            journal.written.insert(statementBytes(statement));
        }
    }
    sqlite3_finalize(write);
    if (done != SQLITE_OK || execOn(journal.db, "COMMIT") != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(journal.db));
        CSqlConnection::noteFailure(journal.db, path);
        execOn(journal.db, "ROLLBACK");
        closeJournal(journal);
        return false;
    }
    g_pending = g_pending || !readable.empty();
    return true;
}

// Opens the journal of the current store; made when create is set. What
// can be read of a damaged one is carried into a new one.
bool openJournal(Journal& journal, bool create, QString& error) {
    bool damaged = false;
    return openJournalFile(journal, create, error, damaged) ||
           (damaged && salvageJournal(journal, create, error));
}

bool openJournalFile(Journal& journal, bool create, QString& error, bool& damaged,
                     const QString& keepToken) {
    if (journal.db) {
        return true;
    }
    const QString path = journalPath(journal.store);
    if (journal.store.isEmpty() || (!create && !QFileInfo::exists(path))) {
        return false;
    }
    if (!takeOwnership(journal)) {
        // Another client's, which replays it itself.
        error = QStringLiteral("another client of the store writes this journal");
        return false;
    }
    makeOwnFile(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        damaged = db && isDamage(sqlite3_errcode(db));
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
        damaged = isDamage(sqlite3_errcode(db));
        CSqlConnection::noteFailure(db, path);
        sqlite3_close(db);
        return false;
    }
    QString token = tokenOf(db);
    if (token.isEmpty()) {
        token = keepToken.isEmpty() ? QString::number(QRandomGenerator::global()->generate64(), 16)
                                    : keepToken;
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
            damaged = isDamage(done);
            CSqlConnection::noteFailure(db, path);
            sqlite3_close(db);
            return false;
        }
    }
    journal.db = db;
    journal.token = token;
    CDeferredFileSync::instance().setWaitingWritesLog(path + QStringLiteral("-wal"));
    for (const auto& entry : entriesAfter(journal.db, 0)) {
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
    int done = SQLITE_OK;
    for (int tries = 0; tries < 2; ++tries) {
        sqlite3_stmt* write = nullptr;
        done = sqlite3_prepare_v2(journal.db, "insert into Entries (entry) values (?1)", -1,
                                  &write, nullptr);
        if (done == SQLITE_OK) {
            sqlite3_bind_blob(write, 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            done = sqlite3_step(write) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(journal.db);
        }
        sqlite3_finalize(write);
        if (done == SQLITE_OK) {
            break;
        }
        error = QString::fromUtf8(sqlite3_errmsg(journal.db));
        CSqlConnection::noteFailure(journal.db, journalPath(journal.store));
        // Into a new journal with what the damaged one still gives.
        if (!isDamage(done) || tries > 0 || !salvageJournal(journal, true, error)) {
            return false;
        }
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
    int code = sqlite3_prepare_v2(journal.db, "select 1 from Entries limit 1", -1, &read, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(read);
    }
    // A damaged journal is for the replay to give what it can and set aside.
    any = code == SQLITE_ROW || isDamage(code);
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
    const QString owner = ownerPath(journal.store);
    CSqlConnection::whileAlone([&path, &owner] {
        for (const char* suffix : {"-wal", "-shm", ""}) {
            const QString name = path + QLatin1String(suffix);
            if (std::rename(QFile::encodeName(name).constData(),
                            QFile::encodeName(name + QStringLiteral(".gone")).constData()) != 0) {
                removeFile(name);
            }
        }
        removeFile(owner);
    });
    letOwnershipGo(journal);
    g_pending = false;
}

// The entries replayed go from the journal: those up to last or, behind a
// switch given up, those numbered in handled; the ones the store refused
// (refused, among handled) come again after the others, for the next open,
// and that replay passes over them from then on. In one step, so a kill
// keeps either all of them or the new order.
void forgetReplayed(Journal& journal, qint64 last, const std::vector<QByteArray>& refused = {},
                    const std::vector<qint64>* handled = nullptr) {
    bool done = execOn(journal.db, "BEGIN IMMEDIATE") == SQLITE_OK;
    QSet<qint64> again;
    for (const QByteArray& bytes : refused) {
        sqlite3_stmt* write = nullptr;
        done = done && sqlite3_prepare_v2(journal.db, "insert into Entries (entry) values (?1)", -1,
                                          &write, nullptr) == SQLITE_OK;
        if (done) {
            sqlite3_bind_blob(write, 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            done = sqlite3_step(write) == SQLITE_DONE;
            again.insert(sqlite3_last_insert_rowid(journal.db));
        }
        sqlite3_finalize(write);
    }
    sqlite3_stmt* forget = nullptr;
    done = done && sqlite3_prepare_v2(journal.db,
                                      handled ? "delete from Entries where n=?1"
                                              : "delete from Entries where n<=?1",
                                      -1, &forget, nullptr) == SQLITE_OK;
    const std::vector<qint64> upTo{last};
    for (qint64 n : handled ? *handled : upTo) {
        if (!done) {
            break;
        }
        sqlite3_bind_int64(forget, 1, n);
        done = sqlite3_step(forget) == SQLITE_DONE;
        sqlite3_reset(forget);
    }
    sqlite3_finalize(forget);
    execOn(journal.db, done ? "COMMIT" : "ROLLBACK");
    if (done) {
        journal.refusedAgain.unite(again);
    }
}

// What the store's writers committed, as a connection open since before the
// mend's copy sees it: SQLite counts every commit of any other connection,
// of any process, in the connection's data version.
class StoreWrites {
public:
    explicit StoreWrites(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(m_db, CSqlConnection::kBusyTimeoutMs);
            m_start = version();
        }
    }
    ~StoreWrites() { close(); }
    StoreWrites(const StoreWrites&) = delete;
    StoreWrites& operator=(const StoreWrites&) = delete;

    // Whether a write may have reached the store since (also when it cannot
    // be told). Asked once: the connection closes before the store's files
    // move.
    bool changed() {
        const qint64 now = version();
        close();
        return m_start < 0 || now < 0 || now != m_start;
    }
    void close() {
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    qint64 version() {
        qint64 value = -1;
        sqlite3_stmt* read = nullptr;
        if (m_db &&
            sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &read, nullptr) == SQLITE_OK &&
            sqlite3_step(read) == SQLITE_ROW) {
            value = sqlite3_column_int64(read, 0);
        }
        sqlite3_finalize(read);
        return value;
    }

    sqlite3* m_db = nullptr;
    qint64 m_start = -1;
};

void runMend(std::shared_ptr<MendRun> run, CSqlDamage::Plan plan);

void startRun(const QString& path, quint64 generation, const CSqlDamage::Plan& plan, int attempt) {
    MendGate& g = gate();
    auto run = std::make_shared<MendRun>();
    run->path = path;
    run->generation = generation;
    run->attempt = attempt;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        run->copy = path + QStringLiteral(".mending-%1-%2").arg(::getpid()).arg(++g.copies);
        g.runs.push_back(run);
        g.running = int(g.runs.size());
        ++g.threads;
    }
    std::thread(runMend, run, plan).detach();
}

// The mend comes to its switch of files: a stop no longer ends it, so the
// quit waits no longer for it (a kill at any step of it is put right at the
// next open).
bool startSwitch(MendRun& run) {
    MendGate& g = gate();
    {
        std::lock_guard<std::mutex> hold(g.lock);
        run.switching = true;
    }
    g.ended.notify_all();
    return true;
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
// Between two steps the lock stays free this long, and then until each
// thread that waited for it has had it (the lock is not fair: taken again
// at once, it could be taken again and again before the waiting thread
// runs).
constexpr int kReplayGapMs = 2;
// The steps whose commits the log gathers before the thread copies it into
// the file (about as many pages as SQLite's own checkpoints gather).
constexpr int kStepsACheckpoint = 8;
// After a refusal the step is tried again this much later.
constexpr int kReplayRetryMs = 1000;

// With the store's lock held: whether the journal may be replayed now into
// the current file (not once the process ends or the user logged out, not
// into a file it does not belong to, nor while a mend of the file runs or
// its damage waits for one, but behind a switch given up).
bool replayMayGoOn(const Journal& journal) {
    return !CSqlDamage::mendsStopped() && !g_held.load() && g_pending.load() &&
           !journal.store.isEmpty() && journal.store == CSqlConnection::currentFile() &&
           !CStoreMend::running(CSqlConnection::fileGeneration()) &&
           (journal.givenUp || !CSqlConnection::damageNoted());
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

// The store's mark of the last entry of the journal it took.
CSqlStatement markOf(const UnicodeString& token, qint64 last) {
    CSqlStatement mark(L"replace into PendingWritesDone (journal,last) values (:journal,:last)");
    CSqlStore::bindText(mark, L"journal", token);
    CSqlStore::bindInt64(mark, L"last", last);
    return mark;
}

// Whether the entry's statements all ran, but those that would have failed
// anyway (a constraint: logged, the entry goes on, as its transaction did);
// false when the disk or the damage refused one.
bool replayEntry(CSqlStore& store, const QByteArray& entry) {
    for (const CSqlStatement& statement : entryStatements(entry)) {
        if (!store.exec(statement) &&
            (CSqlConnection::lastFailureWasDisk() || CSqlConnection::damageNoted())) {
            return false;
        }
    }
    return true;
}

// One step of the replay, with the store's lock held for it alone: the
// entries after the last one the store took, in order, in one transaction
// of the store with the number of the last, so none is replayed twice.
// Behind a switch given up the store keeps its damage for the session: each
// entry is a transaction of its own (a write the damage refused would fail
// the transaction around it), with no mark (the store may refuse the marks'
// table a page), and goes from the journal at the step's end (a kill in
// between replays it again, as the same values); those the store refuses
// wait for the next open (mended first then), after the others. A journal
// whose file is damaged gives every entry that can be read, then is set
// aside.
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
    const bool givenUp = journal.givenUp;
    if (givenUp) {
        last = std::max(last, journal.givenUpPast);
    }
    bool whole = true;
    const Entries read = entriesAfter(journal.db, last, &whole, entries);
    const quint64 generation = CSqlConnection::fileGeneration();
    // A logout, the quit or a move of the store ends the step at once.
    const auto mustStop = [generation, &stop] {
        return stop.stopped() || g_held.load() || CSqlConnection::fileGeneration() != generation;
    };
    bool refused = false;
    bool stopped = false;
    qint64 replayed = last;
    std::vector<qint64> handled;
    std::vector<QByteArray> refusedEntries;
    {
        QElapsedTimer took;
        took.start();
        std::unique_ptr<CSqlTransaction> transaction;
        if (!givenUp) {
            transaction = std::make_unique<CSqlTransaction>(store);
            refused = !transaction->isActive() ||
                      !store.exec(L"create table IF NOT EXISTS PendingWritesDone "
                                  L"(journal TEXT PRIMARY KEY, last INTEGER)");
        }
        for (const auto& entry : read) {
            if (!refused && mustStop()) {
                // Rolled back: not even the step's commit waits for the disk.
                stopped = true;
            }
            if (refused || stopped || (replayed > last && took.elapsed() >= kReplayStepMs)) {
                break;
            }
            if (givenUp) {
                if (!journal.refusedAgain.contains(entry.first)) {
                    CSqlTransaction one(store);
                    if (!one.isActive() || !replayEntry(store, entry.second) || !one.commit()) {
                        refusedEntries.push_back(entry.second);
                    }
                    handled.push_back(entry.first);
                }
            } else if (!replayEntry(store, entry.second)) {
                // Keeps the step's entries for later.
                refused = true;
                break;
            }
            replayed = entry.first;
        }
        if (!givenUp && !refused && !stopped && replayed > last) {
            refused = !store.exec(markOf(token, replayed)) || !transaction->commit();
        }
    }
    t_replaying = false;
    if (givenUp) {
        // What each entry's commit took stays taken, also after a stop.
        journal.givenUpPast = replayed;
        stopped = stopped || mustStop();
    } else if (refused) {
        // Rolled back with its transaction: none of the step's entries went.
        replayed = last;
    }
    if (stopped && !givenUp) {
        endReplay(stop);
        return ReplayStep::Stopped;
    }
    const bool allRead = read.empty() || replayed == read.back().first;
    if (!whole && allRead && !refused && !stopped) {
        // Every entry that could be read is in the store: the rest is given
        // up, and the writes go into the store again.
        setJournalAside(journal, QStringLiteral("replayed up to entry %1").arg(replayed));
        CSqlConnection::noteWritten();
        endReplay(stop);
        return ReplayStep::Done;
    }
    if (givenUp) {
        forgetReplayed(journal, replayed, refusedEntries, &handled);
        if (stopped) {
            endReplay(stop);
            return ReplayStep::Stopped;
        }
    }
    if (!refused && (givenUp || !CSqlConnection::damageNoted())) {
        bool rest = true;
        const Entries next = entriesAfter(journal.db, replayed, &rest, 1);
        if (!next.empty() || !rest) {
            // What was replayed leaves the journal with its file, at the end:
            // the store's mark skips it meanwhile.
            return ReplayStep::More;
        }
        if (givenUp && holdsEntries(journal)) {
            // Only what the store refused is left: it waits for the next
            // open, this client's or another's, and the writes go into the
            // store again.
            closeJournal(journal);
            letOwnershipGo(journal);
            g_pending = false;
            endReplay(stop);
            return ReplayStep::Done;
        }
        dropJournal(journal);
        dropped = journal.store;
        CSqlConnection::noteWritten();
        endReplay(stop);
        return ReplayStep::Done;
    }
    // Refused: what was replayed goes from the journal, the rest waits.
    if (!givenUp) {
        forgetReplayed(journal, replayed);
    }
    if (CSqlConnection::damageNoted()) {
        // Mended (the replay goes on after it) or set aside now, not at the
        // next statement.
        endReplay(stop);
        CSqlStore::setAsideIfDamaged();
        return ReplayStep::Stopped;
    }
    return ReplayStep::Refused;
}

// Steps ended by the replays of the process.
std::atomic<quint64> g_replaySteps{0};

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
        ++g_replaySteps;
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
            // However long a busy machine takes to run them.
            CSqlConnection::letWaitersIn(
                [&stop] { return stop->stopped() || g_held.load() || CSqlDamage::mendsStopped(); });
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
    std::unique_ptr<StoreWrites> writes;
    for (;;) {
        removeFile(run->copy);
        makeOwnFile(run->copy);
        // Before the copy's own read of the store begins.
        writes = std::make_unique<StoreWrites>(run->path);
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
        } else if (outcome == CSqlDamage::Outcome::Mended) {
            startSwitch(*run);
            bool stale = false;
            const auto unchanged = [&writes, &stale](QString& why) {
                // Another client wrote into the store after the copy was
                // taken (and let it go since): the copy lacks that.
                stale = writes->changed();
                if (stale) {
                    why = QStringLiteral("the store was written after its copy was taken");
                }
                return !stale;
            };
            const bool put = CSqlConnection::putMendedFile(run->copy, error, unchanged);
            if (!put && stale && run->attempt < kMendAttempts) {
                // A copy of the store as it is now; the journal goes on.
                startRun(run->path, run->generation, plan, run->attempt + 1);
                outcome = CSqlDamage::Outcome::Stopped;
            } else if (!put) {
                // Another client has the store open, or keeps writing it, or
                // the folder refused a rename: the store is kept as it is and
                // looked at again at its next open (not mended again and again
                // meanwhile). Journaling ends once the journal is replayed.
                outcome = CSqlDamage::Outcome::Kept;
                setGivenUp(journalOf(), true);
            }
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
            Journal& journal = journalOf();
            if (journal.givenUp && !g_pending.load()) {
                // Nothing of this client waits: another may mend the store.
                closeJournal(journal);
                letOwnershipGo(journal);
            }
        }
    }
    writes.reset();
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
    Journal& journal = journalOf();
    if (journal.store != path || !takeOwnership(journal)) {
        // Another client mends the store, with a journal of its own: this
        // one uses the store as it is.
        CSqlConnection::takeMendOutcome(generation, CSqlDamage::Outcome::Kept,
                                        QStringLiteral("another client mends the file"));
        return;
    }
    setGivenUp(journal, false);
    startRun(path, generation, plan, 1);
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
            if (std::rename(QFile::encodeName(mended).constData(),
                            QFile::encodeName(path).constData()) == 0) {
                // On disk before the old files go below.
                CSqlConnection::syncFolder(path);
            }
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
    setGivenUp(journal, false);
    if (journal.store == path && journal.db) {
        return;
    }
    closeJournal(journal);
    if (journal.store != path) {
        letOwnershipGo(journal);
    }
    journal.entry.clear();
    journal.store = path;
    // Another client's journal (it runs a mend) is left to it.
    g_pending = !path.isEmpty() && holdsEntries(journal);
    if (!g_pending) {
        closeJournal(journal);
        letOwnershipGo(journal);
    }
}

void CStoreMend::stopAll() {
    CSqlDamage::stopMends();
    MendGate& g = gate();
    std::unique_lock<std::mutex> hold(g.lock);
    stopRuns(g);
    // A step SQLite cannot interrupt (the sync of the copy) may outlast
    // this, and a switch of files is not waited for: the process then ends
    // as if killed, the store as it was or as the next open puts it right.
    g.ended.wait_for(hold, std::chrono::seconds(2), [&g] {
        return g.threads == 0 ||
               (int(g.runs.size()) == g.threads &&
                std::all_of(g.runs.begin(), g.runs.end(),
                            [](const auto& run) { return run->switching.load(); }));
    });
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
        running(CSqlConnection::fileGeneration()) ||
        (!journalOf().givenUp && CSqlConnection::damageNoted())) {
        return;
    }
    startReplay();
}

quint64 CStoreMend::replaySteps() {
    return g_replaySteps.load();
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
