#include "SqlDamage.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "MendFiles.h"
#include "StoreLocks.h"

namespace {

std::atomic<int> g_fileChecks{0};

// The process ends: no mend runs any more.
std::atomic<bool> g_mendsStopped{false};

// The connection's reports of what the disk refused (see setDiskReports).
std::atomic<CSqlDamage::UnreadableReport> g_unreadable{nullptr};
std::atomic<CSqlDamage::FailureReport> g_failure{nullptr};

void reportUnreadable(const QString& error, const QString& file) {
    if (CSqlDamage::UnreadableReport report = g_unreadable.load()) {
        report(error, file);
    }
}

void reportFailure(sqlite3* db, const QString& file) {
    if (CSqlDamage::FailureReport report = g_failure.load()) {
        report(db, file);
    }
}

std::mutex& hookLock() {
    static std::mutex lock;
    return lock;
}
CSqlDamage::MendHook& mendHook() {
    static CSqlDamage::MendHook hook;
    return hook;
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

// A page the check could not read: a tree page ("unable to get the page.
// error code=N", N an I/O error) or a page of a list, an overflow chain or
// the free pages ("failed to get page N": SQLite's pager refused it, which
// only a failed read or a lack of memory does; a page past the end of the
// file reads as zeros).
bool isUnreadPage(const QString& finding) {
    static const QRegularExpression listPage(QStringLiteral("failed to get page \\d+$"));
    if (listPage.match(finding).hasMatch()) {
        return true;
    }
    const int at = finding.indexOf(QLatin1String("error code="));
    return finding.contains(QLatin1String("unable to get the page")) && at >= 0 &&
           (finding.mid(at + 11).toInt() & 0xff) == SQLITE_IOERR;
}

// The page a finding of isUnreadPage names (0: none).
quint32 unreadPageOf(const QString& finding) {
    static const QRegularExpression named(
        QStringLiteral("(?:[Pp]age (\\d+)(?: cell -?\\d+)?: unable to get the page|"
                       "failed to get page (\\d+)$)"));
    const QRegularExpressionMatch match = named.match(finding);
    if (!match.hasMatch() || !isUnreadPage(finding)) {
        return 0;
    }
    const QString number = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    return number.toUInt();
}

// One statement of a mend, its hook called first and once while it runs.
struct MendStep {
    const CSqlDamage::MendHook* hook = nullptr;
    QString statement;
    const CSqlDamage::Stop* stop = nullptr;
    bool told = false;
};

// Also ends the statement once the mend is stopped: an interrupt that came
// just before the statement began would be forgotten by SQLite.
int tellRunning(void* context) {
    MendStep& step = *static_cast<MendStep*>(context);
    if (step.hook && !step.told) {
        step.told = true;
        (*step.hook)(step.statement, true);
    }
    return step.stop->stopped() ? 1 : 0;
}

// Runs one statement of a mend, appending the first column of its rows;
// SQLite's code of how it ended (SQLITE_OK when it ran). The hook sees it
// as shown (the text itself when empty).
int runStep(sqlite3* db, const CSqlDamage::MendHook& hook, const CSqlDamage::Stop& stop,
            const QString& text, QStringList* rows = nullptr, const QString& parameter = QString(),
            const QString& shown = QString()) {
    if (stop.stopped()) {
        return SQLITE_INTERRUPT;
    }
    MendStep step{hook ? &hook : nullptr, shown.isEmpty() ? text : shown, &stop};
    if (step.hook) {
        hook(step.statement, false);
    }
    sqlite3_progress_handler(db, 100, &tellRunning, &step);
    const QByteArray utf8 = text.toUtf8();
    const char* tail = utf8.constData();
    int done = SQLITE_OK;
    // A REINDEX of several indexes is several statements.
    while (done == SQLITE_OK && tail && *tail) {
        sqlite3_stmt* statement = nullptr;
        done = sqlite3_prepare_v2(db, tail, -1, &statement, &tail);
        if (done != SQLITE_OK || !statement) {
            break;
        }
        if (!parameter.isNull()) {
            const QByteArray value = parameter.toUtf8();
            sqlite3_bind_text(statement, 1, value.constData(), value.size(), SQLITE_TRANSIENT);
        }
        while ((done = sqlite3_step(statement)) == SQLITE_ROW) {
            if (rows) {
                *rows << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
        }
        sqlite3_finalize(statement);
        if (done == SQLITE_DONE) {
            done = SQLITE_OK;
        }
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return done;
}

QString quoted(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// Compares the rows of every table with the entries of each of its indexes
// (not the partial ones, which hold some rows only). An index that holds more
// entries than its table has rows knows of rows that have left the table:
// building anything again from the table would drop them for good. With
// equal, every index must count its table's rows exactly. SQLITE_OK, or the
// code of the statement that failed; counted false when they disagree (what
// in error).
int compareCounts(sqlite3* db, const CSqlDamage::MendHook& hook, const CSqlDamage::Stop& stop,
                  bool equal, bool& counted, QString& error) {
    counted = true;
    QStringList tables;
    int done = runStep(db, hook, stop,
                       QStringLiteral("select name from sqlite_master where type='table' and "
                                      "name not like 'sqlite\\_%' escape '\\'"),
                       &tables);
    for (int t = 0; done == SQLITE_OK && t < tables.size(); ++t) {
        const QString& table = tables.at(t);
        QStringList indexes;
        done = runStep(db, hook, stop,
                       QStringLiteral("select name from pragma_index_list(?1) where partial=0"),
                       &indexes, table);
        if (done != SQLITE_OK || indexes.isEmpty()) {
            continue;
        }
        QStringList rows;
        done = runStep(db, hook, stop,
                       QStringLiteral("select count(*) from %1 NOT INDEXED").arg(quoted(table)),
                       &rows);
        for (int i = 0; done == SQLITE_OK && i < indexes.size(); ++i) {
            // With a WHERE, the count reads the index named, not the smallest.
            QStringList entries;
            done = runStep(db, hook, stop,
                           QStringLiteral("select count(*) from %1 INDEXED BY %2 where 1")
                               .arg(quoted(table), quoted(indexes.at(i))),
                           &entries);
            if (done != SQLITE_OK || rows.isEmpty() || entries.isEmpty()) {
                continue;
            }
            const qint64 inTable = rows.first().toLongLong();
            const qint64 inIndex = entries.first().toLongLong();
            if (inIndex > inTable || (equal && inIndex != inTable)) {
                counted = false;
                error = QStringLiteral("%1 rows in %2, %3 entries in %4")
                            .arg(inTable)
                            .arg(table)
                            .arg(inIndex)
                            .arg(indexes.at(i));
                return SQLITE_OK;
            }
        }
    }
    return done;
}

}  // namespace

int CSqlDamage::fileChecksForTests() {
    return g_fileChecks.load();
}

CSqlDamage::Verdict CSqlDamage::checkFile(const QString& path, QString& found,
                                          QStringList* findings, bool whole,
                                          QList<quint32>* unread) {
    ++g_fileChecks;
    found.clear();
    QStringList reported;
    if (findings) {
        findings->clear();
    }
    if (unread) {
        unread->clear();
    }
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // Read only: it never writes a checkpoint into a file that may be damaged.
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return Verdict::Unreadable;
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
            return Verdict::Unreadable;
        }
        if (size > 0) {
            const int read = file->pMethods->xRead(file, header, int(sizeof header), 0);
            if (read != SQLITE_OK && read != SQLITE_IOERR_SHORT_READ) {
                sqlite3_close(db);
                return Verdict::Unreadable;
            }
            if (std::memcmp(header, "SQLite format 3", 16) != 0) {
                sqlite3_close(db);
                found = QString::fromUtf8(sqlite3_errstr(SQLITE_NOTADB));
                if (findings) {
                    *findings << found;
                }
                return Verdict::Damaged;
            }
        }
    }
    sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
    Verdict verdict = Verdict::Sound;
    // A failed step: damage only when SQLite says so and no read failed.
    auto failedWith = [&](int code) {
        const int primary = code & 0xff;
        if (primary == SQLITE_NOTADB ||
            (primary == SQLITE_CORRUPT && !isReadErrno(lastFileErrno(db)))) {
            found = QString::fromUtf8(sqlite3_errmsg(db));
            reported = QStringList{found};
            return Verdict::Damaged;
        }
        return Verdict::Unreadable;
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
        bool unreadable = false;
        while (!unreadable && (stepped = sqlite3_step(statement)) == SQLITE_ROW) {
            if (text == check) {
                addFindings(QString::fromUtf8(
                                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                            reported);
                // The check walks every tree first and gives what it found
                // there as its first row; what follows reads every table's
                // rows again (a second read of the store). Once a page could
                // not be read the verdict is Unreadable whatever follows, so
                // that second read would be for nothing.
                unreadable = std::any_of(reported.begin(), reported.end(), isUnreadPage) ||
                             (!reported.isEmpty() && isReadErrno(lastFileErrno(db)));
            }
        }
        sqlite3_finalize(statement);
        if (unreadable) {
            verdict = Verdict::Unreadable;
            break;
        }
        if (stepped != SQLITE_DONE) {
            verdict = failedWith(stepped);
            break;
        }
    }
    if (verdict == Verdict::Sound && !reported.isEmpty()) {
        // What the check reports of a page it could not read is no damage.
        const bool notRead = isReadErrno(lastFileErrno(db)) ||
                             std::any_of(reported.begin(), reported.end(), isUnreadPage);
        verdict = notRead ? Verdict::Unreadable : Verdict::Damaged;
        if (!notRead) {
            found = reported.first();
        }
    }
    if (verdict == Verdict::Unreadable && unread) {
        for (const QString& finding : reported) {
            const quint32 page = unreadPageOf(finding);
            if (page != 0 && !unread->contains(page)) {
                unread->append(page);
            }
        }
    }
    sqlite3_close(db);
    if (verdict == Verdict::Damaged && findings) {
        *findings = reported;
    }
    return verdict;
}

bool CSqlDamage::pagesRead(const QString& path, const QList<quint32>& pages) {
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // Through SQLite's own file, as checkFile reads the header: a descriptor
    // of the store opened and closed beside SQLite's would drop the locks
    // this process holds on it.
    sqlite3_file* file = nullptr;
    unsigned char header[100] = {};
    bool read = sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
                file && file->pMethods &&
                file->pMethods->xRead(file, header, int(sizeof header), 0) == SQLITE_OK;
    // The page size: big-endian at 16, 1 standing for 65536.
    const int stated = (header[16] << 8) | header[17];
    const int pageSize = stated == 1 ? 65536 : stated;
    read = read && pageSize >= 512 && (pageSize & (pageSize - 1)) == 0;
    QByteArray page(read ? pageSize : 0, Qt::Uninitialized);
    for (int i = 0; read && i < pages.size(); ++i) {
        const sqlite3_int64 offset = sqlite3_int64(pages.at(i) - 1) * pageSize;
        const int done = file->pMethods->xRead(file, page.data(), pageSize, offset);
        read = done == SQLITE_OK || done == SQLITE_IOERR_SHORT_READ;
    }
    sqlite3_close(db);
    return read;
}

CSqlDamage::Plan CSqlDamage::planFor(const QStringList& findings) {
    // An index whose entries disagree with its table's rows.
    static const QRegularExpression index(
        QStringLiteral("^(?:row \\d+ missing from index|wrong # of entries in index|"
                       "non-unique entry in (?:UNIQUE )?index) (.+)$"));
    // The list of free pages itself: its count, a leaf count or a leaf's
    // page number that cannot be. (Older SQLite says "Main freelist: ".) A
    // page the list holds twice may be a table's page too, and a page that
    // neither the list nor a table reaches may have held rows: neither is
    // the list's alone.
    static const QRegularExpression freeList(
        QStringLiteral("^(?:(?:Main )?[Ff]reelist: (?:size is \\d+ but should be \\d+|"
                       "freelist leaf count too big on page \\d+|invalid page number \\d+)|"
                       "free-page count in header is too (?:small|large))$"));
    Plan plan;
    if (findings.size() >= kFindingsLimit) {
        return plan;
    }
    for (const QString& finding : findings) {
        const QRegularExpressionMatch named = index.match(finding);
        if (named.hasMatch()) {
            if (!plan.indexes.contains(named.captured(1))) {
                plan.indexes << named.captured(1);
            }
        } else if (freeList.match(finding).hasMatch()) {
            plan.rebuild = true;
        } else {
            return Plan();
        }
    }
    return plan;
}

namespace {

// How a statement of a mend that failed on the connection ends it. A
// failure of the copy is the disk's or the copy's, never the store's.
CSqlDamage::Outcome outcomeOf(sqlite3* on, int code, const QString& path, QString& error) {
    using Outcome = CSqlDamage::Outcome;
    error = QString::fromUtf8(sqlite3_errmsg(on));
    switch (code & 0xff) {
        case SQLITE_INTERRUPT:
            return Outcome::Stopped;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Outcome::Busy;
        case SQLITE_CORRUPT:
            if (!isReadErrno(lastFileErrno(on))) {
                // A table that does not read whole.
                return Outcome::SetAside;
            }
            reportUnreadable(error, path);
            return Outcome::Kept;
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_NOMEM:
            // The disk's doing: the store stays as it is, and is looked
            // at again at its next open.
            reportFailure(on, path);
            return Outcome::Kept;
        default:
            // An index its table cannot fill (two rows of one key).
            return Outcome::SetAside;
    }
}

// The whole check of the file open on db, as a mend left it: Mended, or
// what its findings make of it.
CSqlDamage::Outcome checkMended(sqlite3* db, const CSqlDamage::MendHook& hook,
                                const CSqlDamage::Stop& stop, const QString& path, QString& error) {
    using Outcome = CSqlDamage::Outcome;
    QStringList rows;
    int done = runStep(db, hook, stop, QStringLiteral("PRAGMA integrity_check"), &rows);
    QStringList findings;
    for (const QString& row : rows) {
        addFindings(row, findings);
    }
    if (done != SQLITE_OK) {
        return outcomeOf(db, done, path, error);
    }
    if (std::any_of(findings.begin(), findings.end(), isUnreadPage) ||
        (!findings.isEmpty() && isReadErrno(lastFileErrno(db)))) {
        error = findings.first();
        reportUnreadable(error, path);
        return Outcome::Kept;
    }
    if (!findings.isEmpty()) {
        error = findings.first();
        return Outcome::SetAside;
    }
    bool counted = true;
    done = compareCounts(db, hook, stop, true, counted, error);
    if (done != SQLITE_OK) {
        return outcomeOf(db, done, path, error);
    }
    return counted ? Outcome::Mended : Outcome::SetAside;
}

}  // namespace

CSqlDamage::Outcome CSqlDamage::mend(const QString& path, const Plan& plan, const QString& copyPath,
                                     Stop& stop, QString& error) {
    Q_ASSERT_X(!onWindowThread(), "CSqlDamage::mend", "a mend never runs on the window's thread");
    error.clear();
    MendHook hook;
    {
        std::lock_guard<std::mutex> hold(hookLock());
        hook = mendHook();
    }
    if (!plan.possible()) {
        return Outcome::SetAside;
    }
    sqlite3* db = nullptr;
    sqlite3* copy = nullptr;
    // Once stopped, the next call of the disk fails, a commit's too (see
    // CMendFiles): what fails then is the stop, not the disk.
    CMendFiles::Stopping stopping([&stop] { return stop.stopped(); });
    auto failed = [&](sqlite3* on, int code) {
        if (stop.stopped()) {
            error = QStringLiteral("stopped");
            return Outcome::Stopped;
        }
        return outcomeOf(on, code, path, error);
    };
    auto openOn = [&](const QString& file, int flags, sqlite3*& on) {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &on, flags,
                            CMendFiles::vfsName()) != SQLITE_OK) {
            error = QString::fromUtf8(on ? sqlite3_errmsg(on) : "out of memory");
            sqlite3_close(on);
            on = nullptr;
            return false;
        }
        sqlite3_busy_timeout(on, kStoreBusyTimeoutMs);
        stop.attach(on);
        return true;
    };
    Outcome outcome = Outcome::Mended;
    if (!openOn(path, SQLITE_OPEN_READONLY, db)) {
        return Outcome::Kept;
    }
    // The copy is written as it is made, a few hundred pages at a time, not
    // all at its commit, where no interrupt reaches; VACUUM INTO syncs it
    // as the store's connection says.
    sqlite3_exec(db, "PRAGMA cache_size=-2048; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    bool counted = true;
    int done = compareCounts(db, hook, stop, false, counted, error);
    if (done != SQLITE_OK) {
        outcome = failed(db, done);
    } else if (!counted) {
        outcome = Outcome::SetAside;
    }
    // What the store holds: the copy must hold the same (VACUUM leaves out
    // a schema entry whose text SQLite did not write itself).
    static const QString kSchema = QStringLiteral(
        "select type||' '||name from sqlite_master where name not like 'sqlite\\_%' escape '\\' "
        "order by 1");
    QStringList schema;
    if (outcome == Outcome::Mended) {
        done = runStep(db, hook, stop, kSchema, &schema);
        if (done != SQLITE_OK) {
            outcome = failed(db, done);
        }
    }
    if (outcome == Outcome::Mended) {
        // Every table and index written anew from the store's rows, in one
        // read transaction of the store; a wrong list of free pages stays
        // behind.
        done = runStep(db, hook, stop, QStringLiteral("VACUUM INTO ?1"), nullptr, copyPath,
                       QStringLiteral("VACUUM"));
        if (done != SQLITE_OK) {
            outcome = failed(db, done);
        }
    }
    stop.detach(db);
    sqlite3_close(db);
    if (outcome == Outcome::Mended) {
        if (!openOn(copyPath, SQLITE_OPEN_READWRITE, copy)) {
            return Outcome::Kept;
        }
        // A file of its own until it takes the store's place, where the
        // store's connections put it in log mode again.
        sqlite3_exec(copy, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr,
                     nullptr);
    }
    if (outcome == Outcome::Mended) {
        QStringList copied;
        done = runStep(copy, hook, stop, kSchema, &copied);
        if (done != SQLITE_OK) {
            outcome = failed(copy, done);
        } else if (copied != schema) {
            error = QStringLiteral("the mended copy lacks a part of the store");
            outcome = Outcome::SetAside;
        }
    }
    if (outcome == Outcome::Mended && !plan.indexes.isEmpty()) {
        // VACUUM copies an index's entries as they were: the damaged ones
        // are built again from their tables.
        QString text;
        for (const QString& index : plan.indexes) {
            text += QStringLiteral("REINDEX %1;").arg(quoted(index));
        }
        done = runStep(copy, hook, stop, text);
        if (done != SQLITE_OK) {
            outcome = failed(copy, done);
        }
    }
    if (outcome == Outcome::Mended) {
        // The whole check and the counts, on the copy as the mend left it.
        outcome = checkMended(copy, hook, stop, path, error);
    }
    if (copy) {
        stop.detach(copy);
        sqlite3_close(copy);
    }
    return outcome;
}

CSqlDamage::Outcome CSqlDamage::mendInPlace(const QString& path, const Plan& plan, Stop& stop,
                                            QString& error) {
    Q_ASSERT_X(!onWindowThread(), "CSqlDamage::mendInPlace",
               "a mend never runs on the window's thread");
    error.clear();
    MendHook hook;
    {
        std::lock_guard<std::mutex> hold(hookLock());
        hook = mendHook();
    }
    if (plan.rebuild || plan.indexes.isEmpty()) {
        return Outcome::SetAside;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return Outcome::Kept;
    }
    sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
    stop.attach(db);
    sqlite3_exec(db, "PRAGMA cache_size=-2048; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // No index may know of rows that left its table: building it again from
    // the table would drop them for good.
    bool counted = true;
    int done = compareCounts(db, hook, stop, false, counted, error);
    Outcome outcome = done != SQLITE_OK ? outcomeOf(db, done, path, error)
                      : counted         ? Outcome::Mended
                                        : Outcome::SetAside;
    bool open = false;
    if (outcome == Outcome::Mended) {
        // Another client's writer is waited for, as any writer waits.
        done = runStep(db, hook, stop, QStringLiteral("BEGIN IMMEDIATE"));
        open = done == SQLITE_OK;
        outcome = open ? outcome : outcomeOf(db, done, path, error);
    }
    if (outcome == Outcome::Mended) {
        QString text;
        for (const QString& index : plan.indexes) {
            text += QStringLiteral("REINDEX %1;").arg(quoted(index));
        }
        done = runStep(db, hook, stop, text);
        outcome = done == SQLITE_OK ? outcome : outcomeOf(db, done, path, error);
    }
    if (outcome == Outcome::Mended) {
        // Checked inside the transaction: what does not pass never reaches
        // the file.
        outcome = checkMended(db, hook, stop, path, error);
    }
    if (outcome == Outcome::Mended) {
        done = runStep(db, hook, stop, QStringLiteral("COMMIT"));
        open = done != SQLITE_OK;
        outcome = done == SQLITE_OK ? outcome : outcomeOf(db, done, path, error);
    }
    if (open) {
        // Nothing of a mend that did not end reaches the file.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    stop.detach(db);
    sqlite3_close(db);
    return outcome;
}

void CSqlDamage::Stop::stop() {
    m_stopped = true;
    std::lock_guard<std::mutex> hold(m_lock);
    for (sqlite3* db : m_open) {
        sqlite3_interrupt(db);
    }
}

bool CSqlDamage::Stop::stopped() const {
    return m_stopped.load() || g_mendsStopped.load();
}

void CSqlDamage::Stop::attach(sqlite3* db) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_open.push_back(db);
}

void CSqlDamage::Stop::detach(sqlite3* db) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_open.erase(std::remove(m_open.begin(), m_open.end(), db), m_open.end());
}

void CSqlDamage::stopMends() {
    g_mendsStopped = true;
}

bool CSqlDamage::mendsStopped() {
    return g_mendsStopped.load();
}

bool CSqlDamage::onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

qint64 CSqlDamage::firstNumber(sqlite3* db, const char* text) {
    sqlite3_stmt* statement = nullptr;
    qint64 value = -1;
    if (db && sqlite3_prepare_v2(db, text, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

void CSqlDamage::setDiskReports(UnreadableReport unreadable, FailureReport failure) {
    g_unreadable.store(unreadable);
    g_failure.store(failure);
}

void CSqlDamage::setMendHookForTests(MendHook hook) {
    std::lock_guard<std::mutex> hold(hookLock());
    mendHook() = std::move(hook);
}
