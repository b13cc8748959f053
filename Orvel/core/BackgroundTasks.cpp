/*
 * post() queues a job and calls start(); run() takes jobs from the front until none is left, then
 * returns.
 */
#include "BackgroundTasks.h"

#include <utility>

CBackgroundTasks::CBackgroundTasks(int maxThreads) {
    setMaxThreads(maxThreads);
}

CBackgroundTasks::~CBackgroundTasks() {
    // The workers read the queue: they end before it goes.
    stop();
}

void CBackgroundTasks::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_jobs.push_back(std::move(job));
    }
    start();
}

void CBackgroundTasks::run() {
    while (!isStopping()) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs with the lock released, so other threads, or the job itself, can post meanwhile.
        job();
    }
}
