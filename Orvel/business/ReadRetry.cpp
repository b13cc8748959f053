/*
 * Schedules retries per conversation with a growing wait. A failure books a time in the map and
 * starts the worker; run collects the conversations whose time has come, hands them to the
 * callback in one batch and otherwise waits for the earliest remaining time. It ends when no try
 * waits, and the next failure starts it again.
 */
#include "ReadRetry.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {
std::atomic<long long> g_unitMs{CReadRetry::kDefaultUnit.count()};
}  // namespace

CReadRetry::CReadRetry(Retry retry) : m_retry(std::move(retry)) {
    setMaxThreads(1);
}

CReadRetry::~CReadRetry() {
    stopForGood();
}

void CReadRetry::setTimeUnitForTests(std::chrono::milliseconds unit) {
    g_unitMs = unit.count();
}

void CReadRetry::failed(const UnicodeString& conversation) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Wait& wait = m_waits[conversation];
        if (wait.due) {
            return;
        }
        ++wait.failures;
        // Failure 1 waits 1 unit, failure 4 waits 8, failure 8 waits 128; from failure 9 on, 256
        // is cut to 180. The cap of 8 keeps the shift in range however long the row grows.
        const int doublings = std::min(wait.failures - 1, 8);
        const long long units = std::min<long long>(1LL << doublings, kLongestUnits);
        wait.at = Clock::now() + std::chrono::milliseconds(units * g_unitMs.load());
        wait.due = true;
    }
    start();
}

void CReadRetry::succeeded(const UnicodeString& conversation) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Drops a waiting try as well, and the next failure starts again at one unit.
    m_waits.erase(conversation);
}

int CReadRetry::failuresInARow(const UnicodeString& conversation) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_waits.find(conversation);
    return found == m_waits.end() ? 0 : found->second.failures;
}

int CReadRetry::failuresInARow() {
    std::lock_guard<std::mutex> guard(m_lock);
    int most = 0;
    for (const auto& wait : m_waits) {
        most = std::max(most, wait.second.failures);
    }
    return most;
}

bool CReadRetry::isDue() {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_waits.begin(), m_waits.end(),
                       [](const auto& wait) { return wait.second.due; });
}

void CReadRetry::run() {
    while (!isStopping()) {
        // Read before the map is scanned, so that a start made during the scan is not taken for
        // one already seen.
        const unsigned long long seen = startsSeen();
        std::vector<UnicodeString> now;
        bool later = false;
        Clock::time_point next = Clock::time_point::max();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const Clock::time_point at = Clock::now();
            for (auto& wait : m_waits) {
                if (!wait.second.due) {
                    continue;
                }
                if (at >= wait.second.at) {
                    // Taken before the try: its failures ask for the next one.
                    wait.second.due = false;
                    now.push_back(wait.first);
                } else {
                    later = true;
                    next = std::min(next, wait.second.at);
                }
            }
        }
        if (!now.empty()) {
            // The lock is free here, so the callback may call failed or succeeded, which take it.
            m_retry(now);
            continue;
        }
        if (!later || !waitForLater(next, seen)) {
            return;
        }
    }
}
