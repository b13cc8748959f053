#include "ReadRetry.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {
std::atomic<long long> g_unitMs{CReadRetry::kDefaultUnit.count()};
}  // namespace

CReadRetry::CReadRetry(std::function<void()> retry) : m_retry(std::move(retry)) {
    setMaxThreads(1);
}

CReadRetry::~CReadRetry() {
    stopForGood();
}

void CReadRetry::setTimeUnitForTests(std::chrono::milliseconds unit) {
    g_unitMs = unit.count();
}

void CReadRetry::failed() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_due) {
            return;
        }
        ++m_failures;
        const int doublings = std::min(m_failures - 1, 6);
        const long long units = std::min<long long>(1LL << doublings, kLongestUnits);
        m_at = Clock::now() + std::chrono::milliseconds(units * g_unitMs.load());
        m_due = true;
    }
    start();
}

void CReadRetry::succeeded() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_failures = 0;
}

int CReadRetry::failuresInARow() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failures;
}

bool CReadRetry::isDue() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_due;
}

void CReadRetry::run() {
    while (!isStopping()) {
        const unsigned long long seen = startsSeen();
        Clock::time_point at;
        bool now = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_due) {
                return;
            }
            at = m_at;
            // Taken before the try: its failures ask for the next one.
            now = Clock::now() >= at;
            m_due = !now;
        }
        if (now) {
            m_retry();
            continue;
        }
        if (!waitForLater(at, seen)) {
            return;
        }
    }
}
