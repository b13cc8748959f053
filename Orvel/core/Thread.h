#pragma once
// Base of every background worker of the core. A worker object owns a queue;
// whoever queues work calls start(), which makes sure up to maxThreads()
// system threads drain it through run(). A thread whose run() found no more
// work waits a short while for the next start() before it ends, so a burst
// of work soon after the last one reuses it (and its database connection).
// stopForGood() ends an object's threads for good and joins them: the program
// calls it for every worker before main() returns, so that no worker is left
// running while the process's static objects are destroyed.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class CThread {
public:
    CThread();
    // Waits for running threads. A derived class whose run() uses its own
    // members must call stop() in its own destructor, before those go away.
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Called once, before any work is queued.
    void setMaxThreads(int count);
    int maxThreads() const;

    // Called after every enqueue; returns at once.
    void start();
    // Asks run() to finish and blocks until no thread of this object runs.
    // Not for use from inside run() of the same object.
    void stop();
    // stop(), for good: start() creates no thread any more. Then waits until
    // every thread this object ever made has ended, its thread-local
    // clean-up included. Not from inside run(), nor while holding a lock that
    // a worker or its thread-local clean-up may take.
    void stopForGood();
    bool isStoppedForGood() const;

    // True once stop() was asked and no start() came since; run() looks at it
    // between items where the worker allows stopping.
    bool isStopping() const { return m_stop.load(); }
    // For run(): sleeps for the time, or less when stop() is asked meanwhile;
    // true when it was.
    bool sleepUnlessStopped(std::chrono::milliseconds wait);
    // For run(), before it looks at its queue: the starts seen so far, for
    // waitForLater.
    unsigned long long startsSeen() const;
    // For run() when nothing is to be done now, but work may be later (a
    // retry due then; the epoch: nothing is): waits until then, a start()
    // after the one counted in seen (startsSeen() taken before the look at
    // the queue, so that an ask queued between that look and this wait is
    // not missed) or a stop(), whichever comes first. False, at once or
    // after the wait, when run() is to return: nothing is due later, or a
    // stop came. Meanwhile the thread counts as idle, so that a start()
    // wakes it rather than wanting another thread.
    bool waitForLater(std::chrono::steady_clock::time_point later, unsigned long long seen);
    // Tests: called by waitForLater as it begins, before it looks at the
    // starts, on the worker's thread (null: nothing).
    static void setWaitForLaterHookForTests(void (*hook)(CThread*));
    // Number of threads of this object that are working now (a thread waiting
    // idle for more work does not count).
    int runningThreads() const;
    // Threads that exist now, idle ones included.
    int liveThreads() const;
    // System threads of every CThread in the process that have not been
    // waited for yet (stopForGood() waits for them; a thread that left on its
    // own is counted until a later start() or stopForGood() of its object finds
    // it ended).
    static int unjoinedThreadsInProcess();

    // How long an idle thread waits for more work before it ends.
    void setIdleWait(std::chrono::milliseconds wait);
    static constexpr std::chrono::milliseconds kDefaultIdleWait{2000};
    // Tests: how often stop() looks again whether its threads have left
    // when no leaving thread woke it (300 ms): longer, a missed wake shows.
    static void setStopRecheckForTests(std::chrono::milliseconds every);
    // A stop always waits for its threads, whatever they wait for (the
    // store's switch of files included): none runs on past the program's
    // quit into the destruction of its statics. Tests: called, on the
    // stopping thread, each time stop() (or CLoginEpoch::end() for the
    // steps under way) looks again whether what it waits for has ended
    // (null: nothing). It must not take a lock of the object.
    static void setStopWaitHookForTests(void (*hook)());
    static void noteStopWaits();

    // Entry of every system thread start() creates.
    static void threadMain(CThread* self);

protected:
    // The worker body: drains the object's queue and returns.
    virtual void run() = 0;

private:
    struct WorkerRecord {
        pthread_t thread{};
        // Waiting for more work; a start() makes it count as working at once.
        bool idle = false;
    };

    static void* threadEntry(void* self);
    // Waits for nothing: joins the threads in m_ended that have ended.
    void reapEndedLocked();

    int m_maxThreads = 1;
    std::chrono::milliseconds m_idleWait = kDefaultIdleWait;
    // Wakes idle threads: a start() or a stop().
    std::condition_variable m_wake;
    // A leaving thread moves its handle to m_ended and removes its record;
    // after that it never touches the object again, so start() and stop()
    // never wait for the thread's own end (its thread-local clean-up may need
    // a lock that their caller holds). Ended threads are joined without
    // waiting by the next start(), and waited for by stopForGood().
    std::list<WorkerRecord> m_running;
    std::vector<pthread_t> m_ended;
    bool m_stoppedForGood = false;
    // Bumped by every start(). A leaving thread that sees it changed since its
    // run() began runs again, so an item queued while it was leaving (when the
    // maximum was still counted as reached) is never left behind.
    unsigned long long m_startCount = 0;
    mutable std::mutex m_listLock;
    std::condition_variable m_idle;
    std::atomic<bool> m_stop{false};
};
