#include "Thread.h"

#include <chrono>
#include <system_error>

CThread::CThread() = default;

CThread::~CThread() {
    stop();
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
    m_stop.store(false);
    std::lock_guard<std::mutex> guard(m_listLock);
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
        try {
            record.thread = std::thread(&CThread::threadMain, this);
        } catch (const std::system_error&) {
            // No thread to be had now; the next start() tries again.
            m_running.pop_back();
            break;
        }
        record.id = record.thread.get_id();
        ++count;
    }
}

void CThread::threadMain(CThread* self) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(self->m_listLock);
    // The record exists: start() adds it before it lets go of the lock.
    WorkerRecord* mine = nullptr;
    for (WorkerRecord& record : self->m_running) {
        if (record.id == me) {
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
        if (it->id == me) {
            it->thread.detach();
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

void CThread::stop() {
    m_stop.store(true);
    std::unique_lock<std::mutex> lock(m_listLock);
    // Idle threads leave at once.
    m_wake.notify_all();
    // Woken by the last leaving thread; the time-out only bounds a wait
    // that misses the notification.
    while (!m_running.empty()) {
        m_idle.wait_for(lock, std::chrono::milliseconds(300));
    }
}
