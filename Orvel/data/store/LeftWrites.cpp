#include "LeftWrites.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "Logger.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlQuery.h"
#include "SqlStatement.h"
#include "SqlStore.h"
#include "SqlTransaction.h"
#include "StorageHealth.h"
#include "Utility.h"

namespace {

// One entry of the file: its number and its statements, in order.
struct Entry {
    qint64 n = 0;
    std::vector<CSqlStatement> statements;
};

// The file that waits to be taken up (read at each try, one entry at a
// time: that version's client, which alone writes it, has stopped).
// Guarded by the store's lock.
struct Waiting {
    // The store beside which it waits; empty while none waits.
    QString store;
    // Its take-up runs now: its own writes pass.
    bool takingUp = false;
    // A write was refused while it waited.
    bool refused = false;
};

Waiting& waiting() {
    static Waiting* const made = new Waiting;
    return *made;
}

// Whether a file waits: what each write of the store looks at first.
std::atomic<bool> g_waiting{false};

void stopWaiting(Waiting& w) {
    w = Waiting();
    g_waiting = false;
}

void removeFile(const QString& path) {
    std::remove(QFile::encodeName(path).constData());
}

void logWarning(const QString& text) {
    if (CLogger* logger = CSqlConnection::processEnding() ? nullptr : CLogger::instance()) {
        logger->warning(toUnicode(text));
    }
}

QString leftWritesPath(const QString& store) {
    return store + QStringLiteral("-pending");
}

// One statement of an entry, as that version wrote it.
CSqlStatement readStatement(QDataStream& in) {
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
    return statement;
}

// The file, read one entry at a time: a file of that version may hold
// tens of megabytes, and none of it is held longer than its entry's writes.
class EntryReader {
public:
    explicit EntryReader(const QString& file) {
        m_code = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE,
                                 nullptr);
        if (m_code == SQLITE_OK) {
            sqlite3_busy_timeout(m_db, CSqlConnection::kBusyTimeoutMs);
            readToken();
        }
        if (m_code == SQLITE_OK) {
            m_code = sqlite3_prepare_v2(m_db, "select n, entry from Entries order by n", -1,
                                        &m_read, nullptr);
        }
        noteError();
    }
    ~EntryReader() {
        sqlite3_finalize(m_read);
        sqlite3_close(m_db);
    }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // SQLite's code of a read that failed; SQLITE_OK while none did.
    int code() const { return m_code; }
    const QString& error() const { return m_error; }
    const QString& token() const { return m_token; }

    // The next entry in order; false at the end, or when a read failed.
    bool next(Entry& entry) {
        if (m_code != SQLITE_OK) {
            return false;
        }
        const int step = sqlite3_step(m_read);
        if (step != SQLITE_ROW) {
            m_code = step == SQLITE_DONE ? SQLITE_OK : step;
            noteError();
            return false;
        }
        entry.n = sqlite3_column_int64(m_read, 0);
        entry.statements.clear();
        QDataStream in(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_read, 1)),
                                  sqlite3_column_bytes(m_read, 1)));
        quint32 count = 0;
        in >> count;
        for (quint32 s = 0; s < count && in.status() == QDataStream::Ok; ++s) {
            entry.statements.push_back(readStatement(in));
        }
        return true;
    }

private:
    void readToken() {
        sqlite3_stmt* read = nullptr;
        m_code = sqlite3_prepare_v2(m_db, "select token from Token", -1, &read, nullptr);
        if (m_code == SQLITE_OK) {
            m_code = sqlite3_step(read);
            if (m_code == SQLITE_ROW) {
                m_token =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
            }
            m_code = m_code == SQLITE_ROW || m_code == SQLITE_DONE ? SQLITE_OK : m_code;
        }
        sqlite3_finalize(read);
    }
    void noteError() {
        if (m_code != SQLITE_OK && m_error.isEmpty()) {
            m_error = QString::fromUtf8(sqlite3_errstr(m_code));
        }
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_read = nullptr;
    int m_code = SQLITE_OK;
    QString m_error;
    QString m_token;
};

// Whether a read that failed with SQLite's code may have failed for the
// disk, a lock or the memory (the disk's refused reads show as damage too)
// rather than for what the file holds.
bool mayBeTheDisks(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PROTOCOL:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

// A read of the file failed: true when the file is proven damaged (what
// it gave before the damage is all it gives); false when the failure may be
// the disk's, a lock's or the memory's (told as the store's, the file left
// for the next try).
bool provenDamaged(const EntryReader& reader, const QString& file) {
    const int code = reader.code();
    QString found;
    if (!mayBeTheDisks(code) ||
        CSqlDamage::checkFile(file, found) == CSqlDamage::Verdict::Damaged) {
        return true;
    }
    if ((code & 0xff) != SQLITE_BUSY && (code & 0xff) != SQLITE_LOCKED) {
        CSqlConnection::noteUnreadable(reader.error(), file);
    }
    return false;
}

// Whether the calling thread's statement that just failed failed by
// itself, as it did when that version ran it (a constraint, a table not
// made): not the disk's, a lock's or damage's refusal.
bool failedByItself() {
    if (CSqlConnection::lastFailureWasDisk() || CSqlConnection::damageNoted()) {
        return false;
    }
    switch (CSqlConnection::lastErrorCode() & 0xff) {
        case SQLITE_CONSTRAINT:
        case SQLITE_ERROR:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
        case SQLITE_TOOBIG:
            return true;
        default:
            return false;
    }
}

// The store's mark of the last entry of the token's file it took (0: none),
// and whether it has a table of marks. False when the store could not be
// read.
bool markOf(const QString& token, bool& marks, qint64& last) {
    CSqlStore store;
    CSqlQuery query;
    if (!store.exec(CSqlStatement(L"select name from sqlite_master where type='table' and "
                                  L"name='PendingWritesDone'"),
                    &query)) {
        return false;
    }
    marks = query.next();
    if (CSqlConnection::lastErrorCode() != 0) {
        return false;
    }
    last = 0;
    if (!marks) {
        return true;
    }
    CSqlStatement read(L"select last from PendingWritesDone where journal=:journal");
    CSqlStore::bindText(read, L"journal", toUnicode(token));
    CSqlQuery mark;
    if (!store.exec(read, &mark)) {
        return false;
    }
    if (mark.next()) {
        last = mark.toInt64("last");
    }
    return CSqlConnection::lastErrorCode() == 0;
}

// Writes the entries of the file the store did not take yet, as they are
// read, in one transaction (a kill or a refusal leaves the file for the
// next try, none of it written twice). True once they are in the store;
// damaged: the file gave less than it holds.
bool writeEntries(const QString& file, bool& damaged) {
    EntryReader reader(file);
    if (reader.code() != SQLITE_OK) {
        if (!provenDamaged(reader, file)) {
            return false;
        }
        damaged = true;
    }
    CSqlStore store;
    bool marks = false;
    qint64 last = 0;
    if (!markOf(reader.token(), marks, last)) {
        return false;
    }
    CSqlTransaction transaction(store);
    bool refused = !transaction.isActive();
    Entry entry;
    while (!refused && reader.next(entry)) {
        if (entry.n <= last) {
            continue;
        }
        for (const CSqlStatement& statement : entry.statements) {
            // One that failed by itself failed then too; anything else
            // refuses the whole.
            refused = !store.exec(statement) && !failedByItself();
            if (refused) {
                break;
            }
        }
    }
    if (!refused && !damaged && reader.code() != SQLITE_OK) {
        // Rolled back unless the file is proven damaged.
        if (!provenDamaged(reader, file)) {
            return false;
        }
        damaged = true;
    }
    if (!refused && marks) {
        refused = !store.exec(CSqlStatement(L"drop table PendingWritesDone"));
    }
    return !refused && transaction.commit();
}

// Whether the store's disk has the room a take-up of the file needs: the
// store's log takes a page for each page its entries' rows and indexes
// fill (the file holds their values in UTF-16, more than their rows take),
// and the store grows by as much when the log is copied back. A try
// without it would write megabytes into the log and fail, once a write.
bool roomFor(const QString& file, const QString& store, qint64& needed) {
    needed = 2 * (QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size());
    return CStorageHealth::hasRoom(QFileInfo(store).absolutePath(), needed);
}

// With the store's lock held and no other client of that version holding
// the file: its entries go in when the disk has the room they need.
void takeUpFile(Waiting& w, const QString& file) {
    CStorageHealth& health = CStorageHealth::instance();
    qint64 needed = 0;
    if (!roomFor(file, w.store, needed)) {
        // Refused as a full disk refuses it: the tip shows while it waits,
        // and the store's probe tries again once a period.
        health.failed(
            CStorageHealth::Store, file,
            QStringLiteral("no room for the writes an earlier version kept (%1 bytes)").arg(needed),
            ENOSPC);
        return;
    }
    w.takingUp = true;
    // The end of a failure of the store's writes tells the writers itself.
    const bool toldByHealth = health.failing(CStorageHealth::Store);
    bool lost = false;
    const bool written = writeEntries(file, lost);
    w.takingUp = false;
    if (!written) {
        return;
    }
    for (const char* suffix : {"-wal", "-shm", "", ".owner"}) {
        removeFile(file + QLatin1String(suffix));
    }
    const bool refused = w.refused && !toldByHealth;
    // Before anyone is told: their writes go through now.
    stopWaiting(w);
    if (lost) {
        // What could not be read was reported done: it is fetched again.
        CSqlStore::writesLost();
        logWarning(QStringLiteral("修复期间的写入记录已损坏，未读出的写入已放弃 - ") + file);
    }
    if (refused) {
        // The writers do again what was refused meanwhile.
        health.writableAgain();
    }
}

// With the store's lock held, no transaction of this thread open and no
// mend refusing writes.
void takeUp(Waiting& w) {
    const QString file = leftWritesPath(w.store);
    if (!QFileInfo::exists(file)) {
        stopWaiting(w);
        return;
    }
    // A client of that version still running keeps its lock on this file and
    // writes them itself.
    const int owner = ::open(QFile::encodeName(file + QStringLiteral(".owner")).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (owner >= 0 && ::flock(owner, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        stopWaiting(w);
    } else {
        takeUpFile(w, file);
    }
    if (owner >= 0) {
        ::close(owner);
    }
}

// With the store's lock held: the waiting file of the current store, when
// its take-up does not run now; null otherwise.
Waiting* waitingHere() {
    Waiting& w = waiting();
    return !w.store.isEmpty() && !w.takingUp && w.store == CSqlConnection::currentFile() ? &w
                                                                                         : nullptr;
}

}  // namespace

void CLeftWrites::storeLeaving() {
    CStoreHold hold(CStoreHold::Wait);
    stopWaiting(waiting());
}

void CLeftWrites::storeOpened(const QString& path) {
    CStoreHold hold(CStoreHold::Wait);
    stopWaiting(waiting());
    if (path.isEmpty() || !QFileInfo::exists(leftWritesPath(path))) {
        return;
    }
    waiting().store = path;
    g_waiting = true;
    takeUpWaiting();
}

void CLeftWrites::takeUpWaiting() {
    if (!g_waiting.load()) {
        return;
    }
    CStoreHold hold;
    if (!hold.held()) {
        return;
    }
    Waiting* w = waitingHere();
    if (w && !CSqlConnection::ownsTransaction() && !CSqlConnection::writesWaitForMend()) {
        takeUp(*w);
    }
}

bool CLeftWrites::waits() {
    if (!g_waiting.load()) {
        return false;
    }
    CStoreHold hold;
    // Not known while a switch of files holds the store: as if one waits.
    return !hold.held() || waitingHere() != nullptr;
}

bool CLeftWrites::refusesWrite() {
    if (!g_waiting.load()) {
        return false;
    }
    CStoreHold hold;
    if (!hold.held()) {
        return true;
    }
    Waiting* w = waitingHere();
    if (!w) {
        return false;
    }
    // Never taken up here: the writer may be the window's thread, and a
    // take-up reads and writes the whole file.
    w->refused = true;
    CSqlConnection::refuseWrite(QStringLiteral(
        "the store refuses writes until the writes an earlier version kept are in it"));
    return true;
}
