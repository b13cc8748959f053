#include "Thread.h"

#include <chrono>

namespace {
std::atomic<int> g_unjoined{0};
}  // namespace

CThread::CThread() = default;

CThread::~CThread() {
    stop();
    // Threads that left on their own may still be in their clean-up, which
    // no longer touches this object: they are not waited for here.
    std::lock_guard<std::mutex> guard(m_listLock);
    for (pthread_t thread : m_ended) {
        pthread_detach(thread);
        --g_unjoined;
    }
    m_ended.clear();
}

int CThread::unjoinedThreadsInProcess() {
    return g_unjoined.load();
}

bool CThread::isStoppedForGood() const {
    std::lock_guard<std::mutex> guard(m_listLock);
    return m_stoppedForGood;
}

void CThread::reapEndedLocked() {
    for (auto it = m_ended.begin(); it != m_ended.end();) {
        if (pthread_tryjoin_np(*it, nullptr) == 0) {
            --g_unjoined;
            it = m_ended.erase(it);
        } else {
            ++it;
        }
    }
}

void CThread::setMaxThreads(int count) {
    std::lock_guard<std::mutex> guard(m_listLock);
    m_maxThreads = count;
}

int CThread::maxThreads() const {
    std::lock_guard<std::mutex> guard(m_listLock);
    return m_maxThreads;
}

int CThread::runningThreads() const {
    std::lock_guard<std::mutex> guard(m_listLock);
    int working = 0;
    for (const WorkerRecord& record : m_running) {
        working += record.idle ? 0 : 1;
    }
    return working;
}

int CThread::liveThreads() const {
    std::lock_guard<std::mutex> guard(m_listLock);
    return int(m_running.size());
}

void CThread::setIdleWait(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> guard(m_listLock);
    m_idleWait = wait;
}

void CThread::start() {
    std::lock_guard<std::mutex> guard(m_listLock);
    if (m_stoppedForGood) {
        return;
    }
    m_stop.store(false);
    reapEndedLocked();
    ++m_startCount;
    // Idle threads take the work; the count below counts them already. A
    // thread at work needs no wake-up (it looks at the count when its run()
    // returns), which spares a system call for every item of a busy queue.
    bool wake = false;
    for (WorkerRecord& record : m_running) {
        wake = wake || record.idle;
        record.idle = false;
    }
    if (wake) {
        m_wake.notify_all();
    }
    int count = int(m_running.size());
    while (count < m_maxThreads) {
        // The record is added while the lock is held, so the new thread
        // cannot look for it before it exists.
        m_running.emplace_back();
        WorkerRecord& record = m_running.back();
        if (pthread_create(&record.thread, nullptr, &CThread::threadEntry, this) != 0) {
            // No thread to be had now; the next start() tries again.
            m_running.pop_back();
            break;
        }
        ++g_unjoined;
        ++count;
    }
}

void* CThread::threadEntry(void* self) {
    threadMain(static_cast<CThread*>(self));
    return nullptr;
}

void CThread::threadMain(CThread* self) {
    const pthread_t me = pthread_self();
    std::unique_lock<std::mutex> lock(self->m_listLock);
    // The record exists: start() adds it before it lets go of the lock.
    WorkerRecord* mine = nullptr;
    for (WorkerRecord& record : self->m_running) {
        if (pthread_equal(record.thread, me)) {
            mine = &record;
        }
    }
    for (;;) {
        const unsigned long long seen = self->m_startCount;
        lock.unlock();
        self->run();
        lock.lock();
        if (self->m_stop.load()) {
            break;
        }
        if (self->m_startCount == seen) {
            if (!mine) {
                break;
            }
            // Idle: wait a little for the next start() before leaving.
            mine->idle = true;
            self->m_wake.wait_for(lock, self->m_idleWait, [&] {
                return self->m_startCount != seen || self->m_stop.load();
            });
            mine->idle = false;
            if (self->m_startCount == seen || self->m_stop.load()) {
                break;
            }
        }
    }
    for (auto it = self->m_running.begin(); it != self->m_running.end(); ++it) {
        if (pthread_equal(it->thread, me)) {
            self->m_ended.push_back(it->thread);
            self->m_running.erase(it);
            break;
        }
    }
    // Woken while the lock is still held: once it is released the object may
    // be destroyed, and this thread does not touch it again.
    if (self->m_running.empty()) {
        self->m_idle.notify_all();
    }
}

namespace {

std::atomic<long long> g_stopRecheckMs{300};
std::atomic<void (*)()> g_stopWaitHook{nullptr};

}  // namespace

void CThread::setStopWaitHookForTests(void (*hook)()) {
    g_stopWaitHook.store(hook);
}

void CThread::noteStopWaits() {
    if (void (*hook)() = g_stopWaitHook.load()) {
        hook();
    }
}

void CThread::setStopRecheckForTests(std::chrono::milliseconds every) {
    g_stopRecheckMs.store(every.count());
}

void CThread::stop() {
    m_stop.store(true);
    std::unique_lock<std::mutex> lock(m_listLock);
    // Idle threads leave at once.
    m_wake.notify_all();
    // Woken by the last leaving thread; the time-out only bounds a wait
    // that misses the notification.
    while (!m_running.empty()) {
        noteStopWaits();
        m_idle.wait_for(lock, std::chrono::milliseconds(g_stopRecheckMs.load()));
    }
}

bool CThread::sleepUnlessStopped(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_listLock);
    // stop() wakes m_wake under the lock after setting the flag.
    return m_wake.wait_for(lock, wait, [this] { return m_stop.load(); });
}

unsigned long long CThread::startsSeen() const {
    std::lock_guard<std::mutex> lock(m_listLock);
    return m_startCount;
}

namespace {
std::atomic<void (*)(CThread*)> g_waitForLaterHook{nullptr};
}  // namespace

void CThread::setWaitForLaterHookForTests(void (*hook)(CThread*)) {
    g_waitForLaterHook.store(hook);
}

bool CThread::waitForLater(std::chrono::steady_clock::time_point later, unsigned long long seen) {
    if (later == std::chrono::steady_clock::time_point{}) {
        return false;
    }
    if (void (*hook)(CThread*) = g_waitForLaterHook.load()) {
        hook(this);
    }
    std::unique_lock<std::mutex> lock(m_listLock);
    const pthread_t me = pthread_self();
    WorkerRecord* mine = nullptr;
    for (WorkerRecord& record : m_running) {
        if (pthread_equal(record.thread, me)) {
            mine = &record;
        }
    }
    if (mine) {
        mine->idle = true;
    }
    m_wake.wait_until(lock, later, [&] { return m_startCount != seen || m_stop.load(); });
    if (mine) {
        mine->idle = false;
    }
    return !m_stop.load();
}

void CThread::stopForGood() {
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        m_stoppedForGood = true;
    }
    stop();
    // No thread is running now and none can start: the ended ones are all
    // there is, and joining them waits out their thread-local clean-up.
    std::vector<pthread_t> ended;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        ended.swap(m_ended);
    }
    for (pthread_t thread : ended) {
        pthread_join(thread, nullptr);
        --g_unjoined;
    }
}
