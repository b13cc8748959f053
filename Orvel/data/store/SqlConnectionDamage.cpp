// The store's damage: noted once a check proves it, mended on a thread of
// its own (see CStoreMend) or set aside, and, when its mend was given up or
// not started, kept as it is and looked at again while the store stays in
// use.
#include "SqlConnection.h"

#include <QList>
#include <QStringList>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "RefusalHooks.h"
#include "SqlConnectionState.h"
#include "SqlDamage.h"
#include "StorageHealth.h"

using namespace SqlConnectionState;

void SqlConnectionState::forgetDamage(SharedState& state) {
    state.damagedGeneration = 0;
    state.damageFound.clear();
    state.mendPlan = CSqlDamage::Plan();
    state.mendError.clear();
    state.mendOnce = false;
    state.damageSeen.store(false, std::memory_order_release);
    state.suspectGeneration = 0;
    state.suspectOpen.store(false, std::memory_order_release);
}

void SqlConnectionState::noteFound(SharedState& state, int code, const QString& found,
                                   const QStringList& findings, bool once) {
    state.damagedGeneration = state.generation;
    state.damageCode = code;
    state.damageFound = found;
    state.mendPlan = CSqlDamage::planFor(findings);
    state.mendError.clear();
    state.mendOnce = once;
    state.damageSeen.store(true, std::memory_order_release);
    if (state.mendPlan.possible() && state.transactionDepth == 0 &&
        !CRefusalHooks::current().mendRunning(state.generation) && !CSqlDamage::mendsStopped() &&
        !CRefusalHooks::current().mendHeldUntilReopened()) {
        CRefusalHooks::current().startMend(state.file, state.generation, state.mendPlan,
                                           state.mendOnce);
    }
}

void SqlConnectionState::rememberUnread(SharedState& state, quint64 generation,
                                        const QList<quint32>& pages) {
    if (generation != state.generation) {
        return;
    }
    if (state.unreadGeneration != generation || state.unreadPages != pages) {
        state.unreadGeneration = generation;
        state.unreadPages = pages;
        ++state.unreadVersion;
    }
}

namespace {

// Takes a whole check's verdict on the file of `generation`, with the lock held.
using WholeCheckDone = void (*)(SharedState& state, quint64 generation, CSqlDamage::Verdict verdict,
                                const QString& found, const QStringList& findings);

// With the lock held: the whole check of the current file, on a thread of
// its own and a read-only connection (the file in log mode lets the store
// go on meanwhile); `done` takes what it finds.
void startWholeCheck(SharedState& state, WholeCheckDone done) {
    state.wholeCheckRunning = true;
    const QString path = state.file;
    const quint64 generation = state.generation;
    std::thread([path, generation, done] {
        QString found;
        QStringList findings;
        const CSqlDamage::Verdict verdict = CSqlDamage::checkFile(path, found, &findings, true);
        SharedState& state = shared();
        std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
        state.wholeCheckRunning = false;
        done(state, generation, verdict, found, findings);
    }).detach();
}

// What a whole check finds is noted unless the file changed since.
void noteWholeCheck(SharedState& state, quint64 generation, CSqlDamage::Verdict verdict,
                    const QString& found, const QStringList& findings) {
    if (generation == state.generation && verdict == CSqlDamage::Verdict::Damaged &&
        state.damagedGeneration != generation) {
        noteFound(state, SQLITE_CORRUPT, found, findings);
    }
}

}  // namespace

void CSqlConnection::noteDamage(int code) {
    const int primary = code & 0xff;
    // A read past a switch of files that failed proves nothing of the file
    // that takes their place (and the switch holds the store's state).
    if ((primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) ||
        CStoreHold::readingPastSwitch()) {
        return;
    }
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    if (state.file.isEmpty() || (state.damagedGeneration == state.generation)) {
        return;
    }
    const QString error = QString::fromUtf8(sqlite3_errstr(code));
    if (state.keptGeneration.load() == state.generation) {
        // The damage is known and its mend waits (another client kept the
        // store, or the disk had no room): no read failed.
        markDiskFailure();
        CStorageHealth::instance().failed(CStorageHealth::Store, state.file,
                                          error + QStringLiteral(" (its mend waits)"), 0,
                                          CStorageHealth::MendWaiting);
        return;
    }
    if (state.suspectGeneration == state.generation) {
        // Checked already this episode (or checked whole right now).
        noteUnreadable(error);
        return;
    }
    if (state.unreadGeneration == state.generation && !state.unreadPages.isEmpty() &&
        !CSqlDamage::pagesRead(state.file, state.unreadPages)) {
        // What the last check could not read fails still: a check would
        // read the whole file to find that again, and a read it could not
        // make proves nothing.
        state.suspectGeneration = state.generation;
        state.suspectOpen.store(true, std::memory_order_release);
        noteUnreadable(error);
        return;
    }
    QString found;
    QStringList findings;
    QList<quint32> unread;
    const CSqlDamage::Verdict verdict =
        CSqlDamage::checkFile(state.file, found, &findings, false, &unread);
    SqlConnectionState::rememberUnread(state, state.generation, unread);
    if (verdict == CSqlDamage::Verdict::Damaged) {
        noteFound(state, code, found, findings);
        return;
    }
    state.suspectGeneration = state.generation;
    state.suspectOpen.store(true, std::memory_order_release);
    if (verdict == CSqlDamage::Verdict::Sound && primary == SQLITE_CORRUPT &&
        !state.wholeCheckRunning) {
        startWholeCheck(state, noteWholeCheck);
    }
    noteUnreadable(error);
}

void CSqlConnection::confirmFound(const QString& found) {
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    if (state.file.isEmpty() || state.damagedGeneration == state.generation) {
        return;
    }
    QString confirmed;
    QStringList findings;
    QList<quint32> unread;
    const CSqlDamage::Verdict verdict =
        CSqlDamage::checkFile(state.file, confirmed, &findings, false, &unread);
    SqlConnectionState::rememberUnread(state, state.generation, unread);
    if (verdict == CSqlDamage::Verdict::Damaged) {
        noteFound(state, SQLITE_CORRUPT, confirmed, findings);
    } else {
        // A read error during the check proves nothing: the store is kept.
        noteUnreadable(found);
    }
}

void CSqlConnection::noteUnreadable(const QString& error, const QString& file) {
    // Not logged again as a statement's failure: the storage health logs
    // it once an episode.
    markDiskFailure();
    CStorageHealth::instance().failed(CStorageHealth::Store, file.isEmpty() ? currentFile() : file,
                                      error + QStringLiteral(" (not confirmed by a check)"), EIO,
                                      CStorageHealth::Reading);
}

CSqlConnection::Mend CSqlConnection::mendNotedDamage(QString& error) {
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    if (state.damagedGeneration == 0 || state.damagedGeneration != state.generation) {
        return Mend::Nothing;
    }
    if (!state.mendPlan.possible()) {
        error = state.mendError;
        return Mend::SetAside;
    }
    if (CSqlDamage::mendsStopped() || CRefusalHooks::current().mendHeldUntilReopened()) {
        // The process ends, or the user logged out: the file is looked at
        // again at its next open.
        return Mend::Nothing;
    }
    if (!CRefusalHooks::current().mendRunning(state.generation)) {
        CRefusalHooks::current().startMend(state.file, state.generation, state.mendPlan,
                                           state.mendOnce);
    }
    return Mend::Later;
}

void CSqlConnection::takeMendOutcome(quint64 generation, CSqlDamage::Outcome outcome,
                                     const QString& error, bool wantOfRoom) {
    if (processEnding()) {
        // The storage health and the logger may be gone; the file is looked
        // at again at its next open.
        return;
    }
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    if (outcome == CSqlDamage::Outcome::Mended) {
        // The mended file is in place (a file of its own, nothing noted of
        // it), or the file was mended in place.
        if (generation == state.generation) {
            // Mended in place: the file stays, its damage goes.
            logWarning(QStringLiteral("本地消息记录已损坏，已修复 - ") +
                       (state.damageFound.isEmpty()
                            ? QString::fromUtf8(sqlite3_errstr(state.damageCode))
                            : state.damageFound) +
                       QStringLiteral(" - ") + state.file);
            forgetDamage(state);
        }
        // What an earlier version kept beside the store goes in before the
        // writes refused meanwhile are done again; while it still waits (no
        // room for it), the store refuses them and its tip stays.
        CRefusalHooks::current().takeUpLeftWrites();
        if (!CRefusalHooks::current().leftWritesWait()) {
            noteWritten();
        }
        // What the damage refused meanwhile (texts fetched from the
        // server) is done again now, not at the next start.
        CStorageHealth::instance().writableAgain();
        return;
    }
    if (generation != state.generation || state.damagedGeneration != state.generation) {
        return;
    }
    switch (outcome) {
        case CSqlDamage::Outcome::Kept:
            // Reported by the mend; looked at again at the file's next open.
            forgetDamage(state);
            state.suspectGeneration = state.generation;
            state.suspectOpen.store(true, std::memory_order_release);
            state.keptGeneration = state.generation;
            state.keptForRoom = wantOfRoom;
            // Looked at again in the session, though no write may meet it.
            CRefusalHooks::current().wakeProbe();
            break;
        case CSqlDamage::Outcome::SetAside:
            // Set aside by the next statement (see CSqlStore::setAsideIfDamaged).
            state.mendPlan = CSqlDamage::Plan();
            state.mendError = error;
            break;
        default:
            // Busy: started again by the next statement. Stopped: the damage
            // stays noted; the next open looks again.
            break;
    }
}

CSqlConnection::Unread CSqlConnection::readWhatFailed(quint64& version) {
    SharedState& state = shared();
    QString file;
    QList<quint32> pages;
    {
        std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
        version = state.unreadVersion;
        if (state.unreadGeneration != state.generation || state.file.isEmpty()) {
            return Unread::Unknown;
        }
        file = state.file;
        pages = state.unreadPages;
    }
    if (pages.isEmpty()) {
        return Unread::Unknown;
    }
    // Without the lock: the reads may take the disk's time.
    return CSqlDamage::pagesRead(file, pages) ? Unread::ReadsAgain : Unread::StillFails;
}

void CSqlConnection::rememberUnread(quint64 generation, const QList<quint32>& pages) {
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    SqlConnectionState::rememberUnread(state, generation, pages);
}

bool CSqlConnection::mendRunning() {
    return CRefusalHooks::current().mendRunning(0);
}

bool CSqlConnection::mendThreadsWorking() {
    return CRefusalHooks::current().mendThreadsWorking();
}

namespace {
// Never destroyed (a plain atomic): a thread at work may end during the exit.
std::atomic<int> g_fileWork{0};
}  // namespace

void CSqlConnection::beginFileWork() {
    g_fileWork.fetch_add(1);
}

void CSqlConnection::endFileWork() {
    g_fileWork.fetch_sub(1);
}

bool CSqlConnection::fileWorkGoing() {
    return g_fileWork.load() > 0;
}

void CSqlConnection::stopFileWork() {
    CSqlDamage::stopMends();
}

bool CSqlConnection::writesWaitForMend() {
    return CRefusalHooks::current().mendRefusingWrites();
}

void CSqlConnection::stopMends() {
    CRefusalHooks::current().stopAllMends();
}

void CSqlConnection::stopMendUntilReopened() {
    CRefusalHooks::current().stopMendUntilReopened();
}

bool CSqlConnection::damageNoted() {
    SharedState& state = shared();
    if (!state.damageSeen.load(std::memory_order_acquire)) {
        return false;
    }
    // Asked by the window's thread too, before its statements: while a
    // switch of files holds the store it gives up, as they do, and the
    // damage seen counts as noted until the switch has ended.
    CStoreHold hold;
    return !hold.held() ||
           (state.damagedGeneration != 0 && state.damagedGeneration == state.generation);
}

QString CSqlConnection::damageText() {
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    return state.damageFound.isEmpty() ? QString::fromUtf8(sqlite3_errstr(state.damageCode))
                                       : state.damageFound;
}

bool CSqlConnection::damageKept() {
    SharedState& state = shared();
    if (state.keptGeneration.load() == 0) {
        return false;
    }
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    return !state.file.isEmpty() && state.keptGeneration.load() == state.generation;
}

bool CSqlConnection::damageKeptForRoom() {
    return damageKept() && shared().keptForRoom.load();
}

bool CSqlConnection::roomForMend() {
    return CRefusalHooks::current().roomForMend(currentFile());
}

bool CSqlConnection::aloneOnFile() {
    bool alone = false;
    return whileAlone([&alone] { alone = true; }) && alone;
}

bool CSqlConnection::mendKeptDamage() {
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    if (state.file.isEmpty() || state.keptGeneration.load() != state.generation ||
        state.wholeCheckRunning || CSqlDamage::mendsStopped()) {
        return false;
    }
    // The whole check, as damage of an index shows only there: it reads
    // every row, so it runs on a thread of its own and a read-only
    // connection while the store goes on.
    startWholeCheck(state, [](SharedState& state, quint64 generation, CSqlDamage::Verdict verdict,
                              const QString& found, const QStringList& findings) {
        if (generation != state.generation || state.keptGeneration.load() != generation) {
            return;
        }
        if (verdict == CSqlDamage::Verdict::Damaged) {
            // Mended at once when it can be (a mend that cannot start, or
            // is given up, keeps it again), else set aside at the next
            // statement, as any damage found. Seen as noted before it stops
            // being kept: a look without the lock (damageKept, then
            // damageNoted) never finds it neither while its mend is still to
            // run.
            state.damagedGeneration = state.generation;
            state.damageSeen.store(true, std::memory_order_release);
            state.keptGeneration = 0;
            state.suspectGeneration = 0;
            state.suspectOpen.store(false, std::memory_order_release);
            noteFound(state, SQLITE_CORRUPT, found, findings, true);
        } else if (verdict == CSqlDamage::Verdict::Sound) {
            // Mended meanwhile (by another client): the next write that
            // gets through ends the refusal.
            state.keptGeneration = 0;
            forgetDamage(state);
        }
        // Unreadable proves nothing: kept as it is, looked at again later.
    });
    return true;
}
