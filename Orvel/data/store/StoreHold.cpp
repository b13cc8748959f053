// The store-wide lock and its holds: the window's thread gives up waiting
// for a switch of the store's files past a moment, and what it gave up is
// done again once the switch has ended; its reads go on past a switch to a
// copy that holds what the store holds (see CStoreHold in SqlConnection.h).
#include <QCoreApplication>
#include <QString>
#include <QTimer>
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
// The window's thread's holds that read past a switch of files (see
// CStoreHold::Read).
thread_local int t_pastSwitch = 0;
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

// A refusal of the window's thread during a switch: counted, so that the
// switch's end has the writers do again what was refused.
void gaveUpInSwitch() {
    g_gaveUpInSwitch.fetch_add(1);
    if (!shared().switching.load(std::memory_order_acquire)) {
        // The switch ended meanwhile: its end may not have seen this.
        afterSwitch();
    }
    refuseForSwitch();
}

// Takes the store's lock. The window's thread does not wait past
// kWindowWait while a switch of files holds it (a disk that stalls its
// rename or sync would hold the window as long): GaveUp then, the thread's
// error set as for a refused write, and counted. A hold for reads does not
// wait for a switch to a copy that holds what the store holds, when the
// thread's connection has the store's files open: PastSwitch.
CStoreHold::Got takeStoreLock(bool forReads) {
    SharedState& state = shared();
    if (t_gaveUp > 0) {
        refuseForSwitch();
        return CStoreHold::GaveUp;
    }
    if (t_pastSwitch > 0) {
        if (forReads) {
            return CStoreHold::PastSwitch;
        }
        // It would touch what the switch holds, or write.
        gaveUpInSwitch();
        return CStoreHold::GaveUp;
    }
    if (state.lock.try_lock()) {
        return CStoreHold::Lock;
    }
    if (!CSqlDamage::onWindowThread()) {
        state.lock.lock();
        return CStoreHold::Lock;
    }
    const auto until = std::chrono::steady_clock::now() + CStoreHold::kWindowWait;
    for (;;) {
        const quint64 readable = state.readsPastSwitch.load(std::memory_order_acquire);
        if (forReads && readable != 0 && connectionOn(readable)) {
            return CStoreHold::PastSwitch;
        }
        if (state.switching.load(std::memory_order_acquire)) {
            const quint64 serial = state.switchSerial.load(std::memory_order_acquire);
            if (t_gaveUpSwitch == serial || std::chrono::steady_clock::now() >= until) {
                t_gaveUpSwitch = serial;
                gaveUpInSwitch();
                return CStoreHold::GaveUp;
            }
        }
        if (state.lock.try_lock_for(std::chrono::milliseconds(10))) {
            return CStoreHold::Lock;
        }
    }
}

}  // namespace

CStoreHold::CStoreHold() : m_got(takeStoreLock(false)) {
    if (m_got == GaveUp) {
        ++t_gaveUp;
    }
}

CStoreHold::CStoreHold(Reading) : m_got(takeStoreLock(true)) {
    if (m_got == GaveUp) {
        ++t_gaveUp;
    } else if (m_got == PastSwitch) {
        ++t_pastSwitch;
    }
}

CStoreHold::CStoreHold(Waiting) : m_got(Lock) {
    CSqlConnection::lock().lock();
}

void CStoreHold::refuse() {
    refuseForSwitch();
}

bool CStoreHold::readingPastSwitch() {
    return t_pastSwitch > 0;
}

bool CStoreHold::leaveSwitch() {
    if (m_got != PastSwitch) {
        return m_got == Lock;
    }
    --t_pastSwitch;
    if (t_pastSwitch > 0) {
        // An outer hold reads past the switch: this one may not wait.
        gaveUpInSwitch();
        m_got = GaveUp;
    } else {
        m_got = takeStoreLock(false);
    }
    if (m_got == GaveUp) {
        ++t_gaveUp;
    }
    return m_got == Lock;
}

CStoreHold::~CStoreHold() {
    if (m_got == Lock) {
        CSqlConnection::lock().unlock();
    } else if (m_got == PastSwitch) {
        --t_pastSwitch;
    } else {
        --t_gaveUp;
    }
}

void SqlConnectionState::beginSwitch(bool sameCopy) {
    SharedState& state = shared();
    state.switchSerial.fetch_add(1);
    state.switching.store(true, std::memory_order_release);
    if (sameCopy) {
        state.readsPastSwitch.store(state.generation, std::memory_order_release);
    }
}

void SqlConnectionState::endSwitch() {
    shared().readsPastSwitch.store(0, std::memory_order_release);
    shared().switching.store(false, std::memory_order_release);
}

namespace {

// One follow of the window's connection waits at a time.
std::atomic<bool> g_windowFollowDue{false};

// On the window's thread: its connection opens on the current file unless
// one is open, or the lock is busy (tried again a moment later: it never
// waits for it), or the thread is inside a hold that gave up or reads past
// a switch.
void followOnWindowThread() {
    SharedState& state = shared();
    std::unique_lock<std::recursive_timed_mutex> hold(state.lock, std::try_to_lock);
    if (!hold.owns_lock()) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QTimer::singleShot(50, app, &followOnWindowThread);
        }
        return;
    }
    g_windowFollowDue = false;
    if (!state.file.isEmpty() && t_gaveUp == 0 && t_pastSwitch == 0 &&
        !CSqlConnection::processEnding()) {
        openUnlessOpen();
    }
}

}  // namespace

void SqlConnectionState::windowFollowsFile() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || CSqlDamage::onWindowThread() || g_windowFollowDue.exchange(true)) {
        return;
    }
    QTimer::singleShot(0, app, &followOnWindowThread);
}

void SqlConnectionState::afterSwitch() {
    if (g_gaveUpInSwitch.exchange(0) > 0) {
        CStorageHealth::instance().writableAgain();
    }
}

bool SqlConnectionState::holdForTransaction() {
    if (takeStoreLock(false) == CStoreHold::Lock) {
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
