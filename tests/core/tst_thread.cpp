// Worker threads: how many run, how stop waits, and that no queued item is
// ever left behind; the locked list and the stopwatch.
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Orvel/core/LockedList.h"
#include "Orvel/core/Logger.h"
#include "Orvel/core/Stopwatch.h"
#include "Orvel/core/Thread.h"

namespace {

// A worker whose run() can be held at its start until the test opens the gate.
class GatedWorker : public CThread {
public:
    ~GatedWorker() override {
        openGate();
        stop();
    }

    void openGate() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_gateOpen = true;
        m_changed.notify_all();
    }

    bool waitEntered(int count, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_entered >= count; });
    }

    int entered() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entered;
    }

protected:
    void run() override {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_gateOpen; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_gateOpen = false;
};

// A worker draining a queue of numbers; it yields right after it has found
// the queue empty, which widens the moment in which a producer sees the
// maximum still reached.
class QueueWorker : public CThread {
public:
    ~QueueWorker() override { stop(); }

    void push(int item) {
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_queue.push_back(item);
        }
        start();
    }

    long long processed() {
        std::lock_guard<std::mutex> guard(m_doneLock);
        return m_processed;
    }

    long long sum() {
        std::lock_guard<std::mutex> guard(m_doneLock);
        return m_sum;
    }

    bool waitProcessed(long long count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_doneLock);
        return m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return m_processed >= count; });
    }

protected:
    void run() override {
        for (;;) {
            int item = 0;
            {
                std::lock_guard<std::mutex> guard(m_queueLock);
                if (m_queue.empty()) {
                    break;
                }
                item = m_queue.front();
                m_queue.pop_front();
            }
            std::lock_guard<std::mutex> guard(m_doneLock);
            ++m_processed;
            m_sum += item;
            m_done.notify_all();
        }
        std::this_thread::yield();
    }

private:
    std::mutex m_queueLock;
    std::deque<int> m_queue;
    std::mutex m_doneLock;
    std::condition_variable m_done;
    long long m_processed = 0;
    long long m_sum = 0;
};

// A worker that looks at the stop flag between items.
class StoppableWorker : public CThread {
public:
    ~StoppableWorker() override { stop(); }
    std::atomic<int> rounds{0};

protected:
    void run() override {
        while (!isStopping()) {
            ++rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// A lock that the thread-local clean-up of a worker thread takes when the
// thread ends (as the per-thread SQLite connection does with the store's lock).
std::mutex g_exitLock;

struct ThreadExitCleanup {
    ~ThreadExitCleanup() { std::lock_guard<std::mutex> guard(g_exitLock); }
};

// A worker whose threads leave thread-local state behind them.
class ThreadLocalWorker : public CThread {
public:
    ~ThreadLocalWorker() override { stop(); }
    std::atomic<int> runs{0};

protected:
    void run() override {
        static thread_local ThreadExitCleanup cleanup;
        (void)cleanup;
        ++runs;
    }
};

// A worker that notes which system thread ran each burst.
class BurstWorker : public CThread {
public:
    ~BurstWorker() override { stop(); }

    int bursts() {
        std::lock_guard<std::mutex> guard(m_lock);
        return int(m_threads.size());
    }
    std::thread::id threadOfBurst(int index) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads.at(size_t(index));
    }

protected:
    void run() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_threads.push_back(std::this_thread::get_id());
    }

private:
    std::mutex m_lock;
    std::vector<std::thread::id> m_threads;
};

// A worker that pauses for a minute unless stopped.
// "At once", against waits of a minute or more.
constexpr long long kAtOnceMs = 30000;

class SleepingWorker : public CThread {
public:
    ~SleepingWorker() override { stop(); }
    std::atomic<bool> sleeping{false};
    std::atomic<bool> woken{false};

protected:
    void run() override {
        sleeping = true;
        woken = sleepUnlessStopped(std::chrono::minutes(1));
    }
};

struct Counted {
    explicit Counted(std::atomic<int>& alive) : alive(alive) { ++alive; }
    ~Counted() { --alive; }
    std::atomic<int>& alive;
};

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// One worker with work due later, the way the head worker and the transfer
// manager keep retries: an item is done when its time has come; with none
// due, the worker waits for the first one due later.
class DueWorker : public CThread {
public:
    ~DueWorker() override { stop(); }

    void push(int item, Clock::time_point due) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_items.push_back({item, due});
        }
        start();
    }

    std::vector<int> done() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_done;
    }

    std::atomic<int> waits{0};

protected:
    void run() override {
        while (!isStopping()) {
            const unsigned long long seen = startsSeen();
            Clock::time_point later{};
            bool took = false;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                const auto now = Clock::now();
                for (auto it = m_items.begin(); it != m_items.end(); ++it) {
                    if (it->second <= now) {
                        m_done.push_back(it->first);
                        m_items.erase(it);
                        took = true;
                        break;
                    }
                    if (later == Clock::time_point{} || it->second < later) {
                        later = it->second;
                    }
                }
            }
            if (took) {
                continue;
            }
            ++waits;
            if (!waitForLater(later, seen)) {
                return;
            }
        }
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<int, Clock::time_point>> m_items;
    std::vector<int> m_done;
};

DueWorker* g_askOnWait = nullptr;

// Lands a new ask, due now, exactly as the worker begins its wait for the
// item due later (once).
void askAsTheWaitBegins(CThread* worker) {
    if (worker == g_askOnWait) {
        g_askOnWait = nullptr;
        static_cast<DueWorker*>(worker)->push(2, Clock::now());
    }
}

}  // namespace

class TestThread : public QObject {
    Q_OBJECT

private slots:
    // A stop that missed its wake waits a minute here, and what a test
    // guards against (a held gate, an idle wait, a minute's sleep) lasts a
    // minute or more: each "at once" below is within 30 s, which a slow or
    // busy machine reaches with none of them.
    void initTestCase() { CThread::setStopRecheckForTests(std::chrono::minutes(1)); }
    void cleanupTestCase() { CThread::setStopRecheckForTests(std::chrono::milliseconds(300)); }

    // An ask that lands between the worker's look at its queue and its wait
    // for the item due later wakes it: the item due in an hour does not hold
    // it up (only one worker, so no other takes the ask).
    void anAskAsTheWaitForLaterBeginsIsNotMissed() {
        DueWorker worker;
        g_askOnWait = &worker;
        CThread::setWaitForLaterHookForTests(&askAsTheWaitBegins);
        worker.push(1, Clock::now() + std::chrono::hours(1));
        QTRY_VERIFY_WITH_TIMEOUT(worker.done() == std::vector<int>{2}, int(kAtOnceMs));
        CThread::setWaitForLaterHookForTests(nullptr);
        QCOMPARE(g_askOnWait, nullptr);
    }

    void startRunsOneThreadByDefault() {
        GatedWorker worker;
        QCOMPARE(worker.maxThreads(), 1);
        worker.start();
        QVERIFY(worker.waitEntered(1));
        QCOMPARE(worker.runningThreads(), 1);
    }

    void startAtTheMaximumCreatesNothingAndReturnsAtOnce() {
        GatedWorker worker;
        worker.setMaxThreads(2);
        worker.start();
        QVERIFY(worker.waitEntered(2));
        const auto before = Clock::now();
        worker.start();
        worker.start();
        QVERIFY(msSince(before) < kAtOnceMs);
        QCOMPARE(worker.runningThreads(), 2);
        QCOMPARE(worker.entered(), 2);
    }

    void startFillsUpToTheMaximum() {
        GatedWorker worker;
        worker.setMaxThreads(3);
        worker.start();
        QVERIFY(worker.waitEntered(3));
        QCOMPARE(worker.runningThreads(), 3);
        worker.setMaxThreads(10);
        worker.start();
        QVERIFY(worker.waitEntered(10));
        QCOMPARE(worker.runningThreads(), 10);
        worker.openGate();
        worker.stop();
        QCOMPARE(worker.runningThreads(), 0);
    }

    void stopOnAnIdleObjectReturnsAtOnce() {
        GatedWorker worker;
        const auto before = Clock::now();
        worker.stop();
        QVERIFY(msSince(before) < kAtOnceMs);
        QVERIFY(worker.isStopping());
    }

    void stopWaitsForRunningThreads() {
        GatedWorker worker;
        worker.setMaxThreads(4);
        worker.start();
        QVERIFY(worker.waitEntered(4));

        auto stopped = std::async(std::launch::async, [&] { worker.stop(); });
        // The threads are held, so stop must still be waiting.
        QVERIFY(stopped.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout);
        const auto opened = Clock::now();
        worker.openGate();
        QVERIFY(stopped.wait_for(std::chrono::milliseconds(kAtOnceMs)) ==
                std::future_status::ready);
        QVERIFY(msSince(opened) < kAtOnceMs);
        QCOMPARE(worker.runningThreads(), 0);
    }

    void stopEndsAWorkerThatLooksAtTheFlag() {
        StoppableWorker worker;
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(worker.rounds.load() > 0, 30000);
        worker.stop();
        QCOMPARE(worker.runningThreads(), 0);
        const int rounds = worker.rounds.load();
        // start clears the flag again: the object is not stopped for good.
        worker.start();
        QVERIFY(!worker.isStopping());
        QTRY_VERIFY_WITH_TIMEOUT(worker.rounds.load() > rounds, 30000);
        worker.stop();
    }

    void noItemIsLostUnderManyProducers_data() {
        QTest::addColumn<int>("maxThreads");
        QTest::addColumn<int>("producers");
        QTest::addColumn<int>("itemsEach");
        QTest::newRow("one worker") << 1 << 8 << 20000;
        QTest::newRow("three workers") << 3 << 8 << 20000;
        QTest::newRow("one producer, one at a time") << 1 << 1 << 50000;
    }

    void noItemIsLostUnderManyProducers() {
        QFETCH(int, maxThreads);
        QFETCH(int, producers);
        QFETCH(int, itemsEach);
        QueueWorker worker;
        worker.setMaxThreads(maxThreads);
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&worker, itemsEach] {
                for (int i = 1; i <= itemsEach; ++i) {
                    worker.push(i);
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        const long long total = (long long)producers * itemsEach;
        QVERIFY2(worker.waitProcessed(total, 20000),
                 qPrintable(QString("processed %1 of %2").arg(worker.processed()).arg(total)));
        QCOMPARE(worker.sum(), (long long)producers * itemsEach * (itemsEach + 1) / 2);
        QTRY_COMPARE_WITH_TIMEOUT(worker.runningThreads(), 0, 30000);
    }

    // Each item is queued the moment the previous one is done, which is when
    // the worker is on its way out and still counted as running.
    void itemQueuedWhileTheLastWorkerLeavesIsProcessed() {
        QueueWorker worker;
        const int rounds = 3000;
        for (int i = 1; i <= rounds; ++i) {
            worker.push(i);
            QVERIFY2(worker.waitProcessed(i, 5000),
                     qPrintable(QString("item %1 left behind").arg(i)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(worker.runningThreads(), 0, 30000);
    }

    // A caller may hold its own locks while it calls start, so start must not
    // wait for a leaving thread, whose clean-up may need one of those locks.
    void startNeverWaitsForALeavingThread() {
        ThreadLocalWorker worker;
        std::unique_lock<std::mutex> held(g_exitLock);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(worker.runs.load(), 1, 30000);
        // The thread has left run() and now waits for the held lock in its clean-up.
        QTRY_COMPARE_WITH_TIMEOUT(worker.runningThreads(), 0, 30000);

        auto started = std::async(std::launch::async, [&] { worker.start(); });
        const bool returned =
            started.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        held.unlock();
        started.wait();
        QVERIFY2(returned, "start waited for a leaving thread");
        QTRY_COMPARE_WITH_TIMEOUT(worker.runs.load(), 2, 30000);
        worker.stop();
        QCOMPARE(worker.runningThreads(), 0);
    }

    // A thread whose work is done waits idle for the next burst, which it
    // takes without a new system thread; stop still ends it at once.
    void anIdleThreadTakesTheNextBurstAndStopsAtOnce() {
        BurstWorker worker;
        worker.setIdleWait(std::chrono::minutes(1));
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(worker.bursts(), 1, 30000);
        // Idle: it exists, but counts as running no more.
        QTRY_COMPARE_WITH_TIMEOUT(worker.runningThreads(), 0, 30000);
        QCOMPARE(worker.liveThreads(), 1);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(worker.bursts(), 2, 30000);
        QCOMPARE(worker.threadOfBurst(1), worker.threadOfBurst(0));

        QTRY_COMPARE_WITH_TIMEOUT(worker.runningThreads(), 0, 30000);
        const auto before = Clock::now();
        worker.stop();
        QVERIFY(msSince(before) < kAtOnceMs);
        QCOMPARE(worker.liveThreads(), 0);
        // After a stop a burst gets a new thread.
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(worker.bursts(), 3, 30000);
    }

    // For the program's exit: every thread of the object has ended, its
    // thread-local clean-up included, when stopForGood returns, and no later
    // start makes a new one.
    void stopForGoodWaitsForTheThreadsEndAndStartsNoMore() {
        const int before = CThread::unjoinedThreadsInProcess();
        ThreadLocalWorker worker;
        std::unique_lock<std::mutex> held(g_exitLock);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(worker.runs.load(), 1, 30000);
        // The thread has left run() and its record; its clean-up waits for the lock.
        QTRY_COMPARE_WITH_TIMEOUT(worker.liveThreads(), 0, 30000);
        QCOMPARE(CThread::unjoinedThreadsInProcess(), before + 1);

        auto stopped = std::async(std::launch::async, [&] { worker.stopForGood(); });
        QVERIFY2(stopped.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout,
                 "stopForGood returned while a thread of the object was still ending");
        held.unlock();
        QVERIFY(stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        QCOMPARE(CThread::unjoinedThreadsInProcess(), before);
        QVERIFY(worker.isStoppedForGood());

        worker.start();
        QVERIFY(worker.isStopping());
        QCOMPARE(worker.liveThreads(), 0);
        QCOMPARE(worker.runs.load(), 1);
    }

    // Threads that left on their own are joined by a later start, without
    // waiting: they do not pile up over a long run.
    void endedThreadsDoNotPileUp() {
        const int before = CThread::unjoinedThreadsInProcess();
        BurstWorker worker;
        worker.setIdleWait(std::chrono::milliseconds(1));
        for (int burst = 1; burst <= 50; ++burst) {
            worker.start();
            QTRY_COMPARE_WITH_TIMEOUT(worker.bursts(), burst, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(worker.liveThreads(), 0, 30000);
        }
        QVERIFY2(CThread::unjoinedThreadsInProcess() - before <= 5,
                 qPrintable(QString::number(CThread::unjoinedThreadsInProcess() - before)));
        worker.stopForGood();
        QCOMPARE(CThread::unjoinedThreadsInProcess(), before);
    }

    // The time-out scanner's pause: a stop ends it at once.
    void sleepUnlessStoppedEndsAtTheStop() {
        SleepingWorker worker;
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(worker.sleeping.load(), 30000);
        const auto before = Clock::now();
        worker.stop();
        QVERIFY(msSince(before) < kAtOnceMs);
        QVERIFY(worker.woken.load());
    }

    void anIdleThreadLeavesAfterItsWait() {
        BurstWorker worker;
        worker.setIdleWait(std::chrono::milliseconds(20));
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(worker.bursts(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(worker.liveThreads(), 0, 30000);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(worker.bursts(), 2, 30000);
    }

    void lockedListDeletesItsElements() {
        std::atomic<int> alive{0};
        {
            CLockedList<Counted> list;
            for (int i = 0; i < 3; ++i) {
                std::lock_guard<std::mutex> guard(list.lock);
                list.elements.push_back(new Counted(alive));
            }
            QCOMPARE(alive.load(), 3);
        }
        QCOMPARE(alive.load(), 0);
    }

    void stopwatchLogsSecondsAndRestarts() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CLogger logger;
        logger.setRoot(toUnicode(dir.path() + "/"));
        CLogger* previous = CLogger::instance();
        CLogger::setInstance(&logger);
        const QString infoLog =
            dir.path() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + "/info.log";

        CStopwatch watch;
        QCOMPARE(watch.elapsed(), 0);
        watch.start();
        QTRY_VERIFY_WITH_TIMEOUT(watch.elapsed() >= 30, 30000);

        // Without log: nothing written, the clock restarts.
        const int quiet = watch.logAndRestart(false, L"abc");
        QVERIFY(quiet >= 30);
        QVERIFY(watch.elapsed() < quiet);
        QVERIFY(!QFile::exists(infoLog));

        QTRY_VERIFY_WITH_TIMEOUT(watch.elapsed() >= 30, 30000);
        const int ms = watch.logAndRestart(true, L"abc");
        QVERIFY(ms >= 30);
        QVERIFY(watch.elapsed() < ms);
        CLogger::setInstance(previous);

        QFile file(infoLog);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        const QString expected = "abc-时长:" + QString::number(ms / 1000.0, 'g', 6) + "秒";
        QVERIFY2(content.contains(" [INFO] - " + expected), qPrintable(content));
    }
};

QTEST_GUILESS_MAIN(TestThread)
#include "tst_thread.moc"
