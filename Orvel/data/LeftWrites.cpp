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

// The file that waits to be taken up, and what was read of it (read once
// an open: that version's client, which alone writes it, has stopped).
// Guarded by the store's lock.
struct Waiting {
    // The store beside which it waits; empty while none waits.
    QString store;
    bool read = false;
    QString token;
    std::vector<Entry> entries;
    // The file is damaged: it gave less than it holds.
    bool damaged = false;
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

// The file's token: SQLite's code of the read (SQLITE_OK when it ran).
int readToken(sqlite3* db, QString& token) {
    sqlite3_stmt* read = nullptr;
    int code = sqlite3_prepare_v2(db, "select token from Token", -1, &read, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(read);
        if (code == SQLITE_ROW) {
            token = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
        }
    }
    sqlite3_finalize(read);
    return code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_OK : code;
}

// Every entry of the file, in order: SQLite's code of the read as above.
int readEntries(sqlite3* db, std::vector<Entry>& entries) {
    sqlite3_stmt* read = nullptr;
    int code =
        sqlite3_prepare_v2(db, "select n, entry from Entries order by n", -1, &read, nullptr);
    if (code == SQLITE_OK) {
        while ((code = sqlite3_step(read)) == SQLITE_ROW) {
            Entry entry;
            entry.n = sqlite3_column_int64(read, 0);
            QDataStream in(QByteArray(static_cast<const char*>(sqlite3_column_blob(read, 1)),
                                      sqlite3_column_bytes(read, 1)));
            quint32 count = 0;
            in >> count;
            for (quint32 s = 0; s < count && in.status() == QDataStream::Ok; ++s) {
                entry.statements.push_back(readStatement(in));
            }
            entries.push_back(std::move(entry));
        }
    }
    sqlite3_finalize(read);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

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

// Reads the file into w. False when a read failed without proof of damage
// (nothing read then, the failure told as the store's); a file proven
// damaged gives what it gave before the damage.
bool readFile(const QString& file, Waiting& w) {
    sqlite3* db = nullptr;
    int code =
        sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(db, CSqlConnection::kBusyTimeoutMs);
        code = readToken(db, w.token);
        if (code == SQLITE_OK) {
            code = readEntries(db, w.entries);
        }
    }
    const QString error = code == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errstr(code));
    sqlite3_close(db);
    if (code == SQLITE_OK) {
        return true;
    }
    QString found;
    if (!mayBeTheDisks(code) ||
        CSqlDamage::checkFile(file, found) == CSqlDamage::Verdict::Damaged) {
        w.damaged = true;
        return true;
    }
    w.token.clear();
    w.entries.clear();
    if ((code & 0xff) != SQLITE_BUSY && (code & 0xff) != SQLITE_LOCKED) {
        CSqlConnection::noteUnreadable(error, file);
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

// Writes the entries the store did not take yet, in one transaction (a
// kill or a refusal leaves the file for the next try, none of it written
// twice). True once they are in the store.
bool writeEntries(const Waiting& w) {
    CSqlStore store;
    bool marks = false;
    qint64 last = 0;
    if (!markOf(w.token, marks, last)) {
        return false;
    }
    CSqlTransaction transaction(store);
    bool refused = !transaction.isActive();
    for (const Entry& entry : w.entries) {
        if (entry.n <= last) {
            continue;
        }
        for (const CSqlStatement& statement : entry.statements) {
            if (refused) {
                break;
            }
            // One that failed by itself failed then too; anything else
            // refuses the whole.
            refused = !store.exec(statement) && !failedByItself();
        }
    }
    if (!refused && marks) {
        refused = !store.exec(CSqlStatement(L"drop table PendingWritesDone"));
    }
    return !refused && transaction.commit();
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
        ::close(owner);
        stopWaiting(w);
        return;
    }
    w.takingUp = true;
    // The end of a failure of the store's writes tells the writers itself.
    const bool toldByHealth = CStorageHealth::instance().failing(CStorageHealth::Store);
    const bool written = (w.read || (w.read = readFile(file, w))) && writeEntries(w);
    w.takingUp = false;
    if (written) {
        for (const char* suffix : {"-wal", "-shm", "", ".owner"}) {
            removeFile(file + QLatin1String(suffix));
        }
        const bool lost = w.damaged;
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
            CStorageHealth::instance().writableAgain();
        }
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
    CStoreHold hold;
    stopWaiting(waiting());
}

void CLeftWrites::storeOpened(const QString& path) {
    CStoreHold hold;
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
    Waiting* w = waitingHere();
    if (w && !CSqlConnection::ownsTransaction() && !CSqlConnection::writesWaitForMend()) {
        takeUp(*w);
    }
}

bool CLeftWrites::refusesWrite() {
    if (!g_waiting.load()) {
        return false;
    }
    CStoreHold hold;
    if (!waitingHere()) {
        return false;
    }
    takeUpWaiting();
    Waiting* w = waitingHere();
    if (!w) {
        return false;
    }
    w->refused = true;
    CSqlConnection::refuseWrite(QStringLiteral(
        "the store refuses writes until the writes an earlier version kept are in it"));
    return true;
}
