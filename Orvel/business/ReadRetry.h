#pragma once
// When to report again the reads the server did not take. A refused or
// unanswered read asks for one try after a wait that doubles with each
// failure in a row (5 s up to about 5 minutes), so a server that keeps
// refusing is not asked in a tight loop; failures told while a try waits
// count once, as they answer the same try. A taken read sets the wait back.
// The try runs on the object's own thread, which exists only while one waits.
#include <chrono>
#include <functional>
#include <mutex>

#include "Thread.h"

class CReadRetry : public CThread {
public:
    using Clock = std::chrono::steady_clock;

    // The first wait is one unit; the longest is kLongestUnits of them.
    static constexpr int kLongestUnits = 64;
    static constexpr std::chrono::milliseconds kDefaultUnit{5000};

    // The try: called on the object's thread, without its lock.
    explicit CReadRetry(std::function<void()> retry);
    ~CReadRetry() override;

    void failed();
    void succeeded();
    // Failures in a row so far, and whether a try waits now.
    int failuresInARow();
    bool isDue();

    // Tests: the unit of every wait (kDefaultUnit).
    static void setTimeUnitForTests(std::chrono::milliseconds unit);

protected:
    void run() override;

private:
    std::function<void()> m_retry;
    std::mutex m_lock;
    int m_failures = 0;
    bool m_due = false;
    Clock::time_point m_at{};
};
