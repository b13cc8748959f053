#include "StoreMend.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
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
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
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
    // replayed into the store as it is, writes go there again, and what the
    // store refuses waits for the next open.
    bool givenUp = false;
};

Journal& journalOf() {
    static Journal* const made = new Journal;
    return *made;
}

// The journal holds writes not yet replayed (read without the lock).
std::atomic<bool> g_pending{false};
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
// before its last entry.
Entries entriesAfter(sqlite3* db, qint64 last, bool* whole = nullptr) {
    Entries entries;
    sqlite3_stmt* read = nullptr;
    int code = sqlite3_prepare_v2(db, "select n, entry from Entries where n>?1 order by n", -1,
                                  &read, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_bind_int64(read, 1, last);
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
void dropJournal(Journal& journal) {
    closeJournal(journal);
    const QString path = journalPath(journal.store);
    const QString owner = ownerPath(journal.store);
    CSqlConnection::whileAlone([&path, &owner] {
        for (const char* suffix : {"-wal", "-shm", ""}) {
            removeFile(path + QLatin1String(suffix));
        }
        removeFile(owner);
    });
    letOwnershipGo(journal);
    g_pending = false;
}

// The entries up to last are replayed: they go, and those the store refused
// (refused) come after the others, for the next open. In one step, so a
// kill keeps either all of them or the new order.
void forgetReplayed(Journal& journal, qint64 last, const std::vector<QByteArray>& refused) {
    bool done = execOn(journal.db, "BEGIN IMMEDIATE") == SQLITE_OK;
    for (const QByteArray& bytes : refused) {
        sqlite3_stmt* write = nullptr;
        done = done && sqlite3_prepare_v2(journal.db, "insert into Entries (entry) values (?1)", -1,
                                          &write, nullptr) == SQLITE_OK;
        if (done) {
            sqlite3_bind_blob(write, 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            done = sqlite3_step(write) == SQLITE_DONE;
        }
        sqlite3_finalize(write);
    }
    sqlite3_stmt* forget = nullptr;
    done = done && sqlite3_prepare_v2(journal.db, "delete from Entries where n<=?1", -1, &forget,
                                      nullptr) == SQLITE_OK;
    if (done) {
        sqlite3_bind_int64(forget, 1, last);
        done = sqlite3_step(forget) == SQLITE_DONE;
    }
    sqlite3_finalize(forget);
    execOn(journal.db, done ? "COMMIT" : "ROLLBACK");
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

// On the mend's thread: writes the mended copy, puts it in the store's
// place when the store is still that file, and replays the journal into it.
void runMend(std::shared_ptr<MendRun> run, CSqlDamage::Plan plan) {
    pthread_setname_np(pthread_self(), "store-mend");
    QString error;
    removeFile(run->copy);
    makeOwnFile(run->copy);
    // Before the copy's own read of the store begins.
    StoreWrites writes(run->path);
    CSqlDamage::Outcome outcome = CSqlDamage::mend(run->path, plan, run->copy, run->stop, error);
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
                stale = writes.changed();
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
                // meanwhile). Journaling ends.
                outcome = CSqlDamage::Outcome::Kept;
                journalOf().givenUp = true;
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
    writes.close();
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
    journal.givenUp = false;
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
        for (const auto& run : g.runs) {
            // Ended at once: its thread drops the copy.
            run->stop.stop();
        }
    }
    Journal& journal = journalOf();
    journal.givenUp = false;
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
    for (const auto& run : g.runs) {
        run->stop.stop();
    }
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
    if (t_replaying) {
        return false;
    }
    if (running(CSqlConnection::fileGeneration())) {
        return true;
    }
    // Not behind a switch given up: the store takes writes as it is.
    return g_pending.load() && !journalOf().givenUp;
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
    Journal& journal = journalOf();
    // Not into a file whose damage waits for a mend (after a stop).
    if (t_replaying || !g_pending.load() || CSqlConnection::ownsTransaction() ||
        journal.store != CSqlConnection::currentFile() ||
        running(CSqlConnection::fileGeneration()) || CSqlConnection::damageNoted()) {
        return;
    }
    QString error;
    if (!openJournal(journal, false, error)) {
        g_pending = false;
        return;
    }
    t_replaying = true;
    CSqlStore store;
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
    // Behind a switch given up the store keeps its damage for the session:
    // each entry it takes is replayed, and those it refuses wait for the
    // next open (mended first then), after the others. Such a store may
    // refuse the mark's table a page: entries taken without a mark are
    // deleted from the journal right after (a kill in between replays them
    // again, as the same values). Made on its own: a write the damage
    // refused would fail the transaction around it.
    const bool givenUp = journal.givenUp;
    const bool marking = store.exec(
        L"create table IF NOT EXISTS PendingWritesDone "
        L"(journal TEXT PRIMARY KEY, last INTEGER)");
    bool kept = marking || givenUp;
    bool whole = true;
    std::vector<QByteArray> refused;
    for (const auto& entry : kept ? entriesAfter(journal.db, last, &whole) : Entries()) {
        if (CSqlDamage::mendsStopped()) {
            // The process ends: the rest waits for the next start.
            kept = false;
            break;
        }
        CSqlTransaction transaction(store);
        if (!transaction.isActive()) {
            kept = false;
            break;
        }
        bool failed = false;
        for (const CSqlStatement& statement : entryStatements(entry.second)) {
            // A statement that would have failed anyway (a constraint) is
            // logged and the entry goes on, as its transaction did; one the
            // disk or the damage refused keeps the entry for later.
            if (failed || (!store.exec(statement) && (CSqlConnection::lastFailureWasDisk() ||
                                                      CSqlConnection::damageNoted()))) {
                failed = true;
                break;
            }
        }
        CSqlStatement mark(
            L"replace into PendingWritesDone (journal,last) values (:journal,:last)");
        CSqlStore::bindText(mark, L"journal", token);
        CSqlStore::bindInt64(mark, L"last", entry.first);
        if (failed || (marking && !store.exec(mark)) || !transaction.commit()) {
            if (!givenUp) {
                kept = false;
                break;
            }
            refused.push_back(entry.second);
        }
        last = entry.first;
    }
    t_replaying = false;
    if (!whole && kept) {
        // Every entry that could be read is in the store: the rest is given
        // up, and the writes go into the store again.
        setJournalAside(journal, QStringLiteral("replayed up to entry %1").arg(last));
        CSqlConnection::noteWritten();
        return;
    }
    forgetReplayed(journal, last, refused);
    if (kept && !holdsEntries(journal)) {
        dropJournal(journal);
        CSqlConnection::noteWritten();
    } else if (givenUp && kept) {
        // What the store refused waits for the next open, this client's or
        // another's.
        closeJournal(journal);
        letOwnershipGo(journal);
        g_pending = false;
    }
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
