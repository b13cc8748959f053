#pragma once
// Jobs that must not wait on the calling thread (an HTTP exchange started from
// a window) and belong to no worker of their own, run in queuing order on up
// to a few threads of this object. Being a CThread, its threads end with the
// other workers when the program exits; a job queued after that never runs.
#include <deque>
#include <functional>
#include <mutex>

#include "Thread.h"

class CBackgroundTasks : public CThread {
public:
    explicit CBackgroundTasks(int maxThreads);
    ~CBackgroundTasks() override;

    void post(std::function<void()> job);

protected:
    void run() override;

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_jobs;
};
