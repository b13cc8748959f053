// The store-wide lock and its holds: the window's thread gives up waiting
// for a switch of the store's files past a moment, and what it gave up is
// done again once the switch has ended (see CStoreHold in SqlConnection.h).
#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>

#include "SqlConnection.h"
#include "SqlConnectionState.h"
#include "SqlDamage.h"
#include "StorageHealth.h"

using namespace SqlConnectionState;

std::recursive_timed_mutex& CSqlConnection::lock() {
    return shared().lock;
}

namespace {

// The window's thread's holds of the store's lock that gave up, and the
// levels of its transactions begun so (see takeStoreLock): while any is
// there, every further hold of the thread gives up at once, so an operation
// never runs partly.
thread_local int t_gaveUp = 0;
thread_local int t_refusedTransaction = 0;
// The switch of files the thread last gave up waiting for: it does not
// wait for the same one again.
thread_local quint64 t_gaveUpSwitch = 0;
// Holds the window's thread gave up during the switch of files running now:
// what they refused is done again once it has ended.
std::atomic<int> g_gaveUpInSwitch{0};

// The refusal of a hold that gave up: as a write refused for a mend (kept
// by its writer, done again when the switch has ended; no tip, nothing
// logged), and a read finds nothing this time.
void refuseForSwitch() {
    CSqlConnection::setLastError(QStringLiteral("the store's files are being switched"), true);
}

// Takes the store's lock. The window's thread does not wait past
// kWindowWait while a switch of files holds it (a disk that stalls its
// rename or sync would hold the window as long): false then, the thread's
// error set as for a refused write, and counted.
bool takeStoreLock() {
    SharedState& state = shared();
    if (t_gaveUp > 0) {
        refuseForSwitch();
        return false;
    }
    if (state.lock.try_lock()) {
        return true;
    }
    if (!CSqlDamage::onWindowThread()) {
        state.lock.lock();
        return true;
    }
    const auto until = std::chrono::steady_clock::now() + CStoreHold::kWindowWait;
    for (;;) {
        if (state.switching.load(std::memory_order_acquire)) {
            const quint64 serial = state.switchSerial.load(std::memory_order_acquire);
            if (t_gaveUpSwitch == serial || std::chrono::steady_clock::now() >= until) {
                t_gaveUpSwitch = serial;
                g_gaveUpInSwitch.fetch_add(1);
                if (!state.switching.load(std::memory_order_acquire)) {
                    // The switch ended meanwhile: its end may not have
                    // seen this.
                    afterSwitch();
                }
                refuseForSwitch();
                return false;
            }
        }
        if (state.lock.try_lock_for(std::chrono::milliseconds(10))) {
            return true;
        }
    }
}

}  // namespace

CStoreHold::CStoreHold() : m_held(takeStoreLock()) {
    if (!m_held) {
        ++t_gaveUp;
    }
}

CStoreHold::CStoreHold(Waiting) : m_held(true) {
    CSqlConnection::lock().lock();
}

void CStoreHold::refuse() {
    refuseForSwitch();
}

CStoreHold::~CStoreHold() {
    if (m_held) {
        CSqlConnection::lock().unlock();
    } else {
        --t_gaveUp;
    }
}

void SqlConnectionState::beginSwitch() {
    shared().switchSerial.fetch_add(1);
    shared().switching.store(true, std::memory_order_release);
}

void SqlConnectionState::endSwitch() {
    shared().switching.store(false, std::memory_order_release);
}

void SqlConnectionState::afterSwitch() {
    if (g_gaveUpInSwitch.exchange(0) > 0) {
        CStorageHealth::instance().writableAgain();
    }
}

bool SqlConnectionState::holdForTransaction() {
    if (takeStoreLock()) {
        return true;
    }
    ++t_gaveUp;
    ++t_refusedTransaction;
    return false;
}

bool SqlConnectionState::endRefusedTransaction() {
    if (t_refusedTransaction == 0) {
        return false;
    }
    --t_refusedTransaction;
    --t_gaveUp;
    return true;
}

bool SqlConnectionState::inRefusedTransaction() {
    return t_refusedTransaction > 0;
}
