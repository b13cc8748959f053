#include "LoginEpoch.h"

#include <atomic>
#include <chrono>
#include <map>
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

std::mutex& listenersLock() {
    static std::mutex lock;
    return lock;
}
std::map<int, std::function<void()>>& listeners() {
    static std::map<int, std::function<void()>> all;
    return all;
}
int s_nextListener = 1;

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
    const bool ended = s_live.load() != 0;
    s_live = 0;
    hold.unlock();
    if (ended) {
        std::lock_guard<std::mutex> guard(listenersLock());
        for (auto& entry : listeners()) {
            entry.second();
        }
    }
}

int CLoginEpoch::addEndListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> guard(listenersLock());
    const int id = s_nextListener++;
    listeners()[id] = std::move(listener);
    return id;
}

void CLoginEpoch::removeEndListener(int id) {
    std::lock_guard<std::mutex> guard(listenersLock());
    listeners().erase(id);
}

CLoginEpoch::Step::Step(quint64 login) : m_hold(stepLock()), m_live(isLive(login)) {}
