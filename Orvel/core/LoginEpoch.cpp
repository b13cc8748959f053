#include "LoginEpoch.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "Thread.h"

namespace {

std::shared_timed_mutex& stepLock() {
    static std::shared_timed_mutex lock;
    return lock;
}

std::atomic<quint64> s_live{0};
// Written under the step lock only.
quint64 s_last = 0;

}  // namespace

quint64 CLoginEpoch::current() {
    return s_live.load();
}

bool CLoginEpoch::isLive(quint64 login) {
    return login != 0 && s_live.load() == login;
}

quint64 CLoginEpoch::begin() {
    std::unique_lock<std::shared_timed_mutex> hold(stepLock());
    if (s_live.load() == 0) {
        s_live = ++s_last;
    }
    return s_live.load();
}

void CLoginEpoch::end() {
    std::unique_lock<std::shared_timed_mutex> hold(stepLock(), std::defer_lock);
    // A step may wait for what no stop ends (the store's switch of files,
    // a minute on a slow disk): it is waited for all the same.
    while (!hold.try_lock_for(std::chrono::milliseconds(20))) {
        CThread::noteStopWaits();
    }
    s_live = 0;
}

CLoginEpoch::Step::Step(quint64 login) : m_hold(stepLock()), m_live(isLive(login)) {}
