// Damage of the store's file that was kept as it is (its mend given up or
// not started), looked at again while the store stays in use.
#include "SqlConnection.h"

#include <QStringList>
#include <sqlite3.h>

#include <mutex>
#include <thread>

#include "SqlConnectionState.h"
#include "SqlDamage.h"

using namespace SqlConnectionState;

bool CSqlConnection::damageKept() {
    SharedState& state = shared();
    if (state.keptGeneration.load() == 0) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    return !state.file.isEmpty() && state.keptGeneration.load() == state.generation;
}

bool CSqlConnection::aloneOnFile() {
    bool alone = false;
    return whileAlone([&alone] { alone = true; }) && alone;
}

bool CSqlConnection::mendKeptDamage() {
    SharedState& state = shared();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    if (state.file.isEmpty() || state.keptGeneration.load() != state.generation ||
        state.wholeCheckRunning || CSqlDamage::mendsStopped()) {
        return false;
    }
    // The whole check, as damage of an index shows only there: it reads
    // every row, so it runs on a thread of its own and a read-only
    // connection while the store goes on.
    state.wholeCheckRunning = true;
    const QString path = state.file;
    const quint64 generation = state.generation;
    std::thread([path, generation] {
        QString found;
        QStringList findings;
        const CSqlDamage::Verdict verdict = CSqlDamage::checkFile(path, found, &findings, true);
        SharedState& state = shared();
        std::lock_guard<std::recursive_mutex> hold(state.lock);
        state.wholeCheckRunning = false;
        if (generation != state.generation || state.keptGeneration.load() != generation) {
            return;
        }
        if (verdict == CSqlDamage::Verdict::Damaged) {
            // Mended at once when it can be (a mend that cannot start, or
            // is given up, keeps it again), else set aside at the next
            // statement, as any damage found.
            state.keptGeneration = 0;
            state.suspectGeneration = 0;
            state.suspectOpen.store(false, std::memory_order_release);
            noteFound(state, SQLITE_CORRUPT, found, findings);
        } else if (verdict == CSqlDamage::Verdict::Sound) {
            // Mended meanwhile (by another client): the next write that
            // gets through ends the refusal.
            state.keptGeneration = 0;
            forgetDamage(state);
        }
        // Unreadable proves nothing: kept as it is, looked at again later.
    }).detach();
    return true;
}
