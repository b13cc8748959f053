/*
 * Counts events against a limit and measures the elapsed time only once that limit is used up.
 */
#include "RateLimiter.h"

CRateLimiter::CRateLimiter(Clock clock) : m_clock(std::move(clock)) {}

bool CRateLimiter::allow() {
    if (m_count == 0) {
        startWindow();
    }
    // With a limit of 3 the counts 0 to 3 pass, four events however far apart; the fifth passes
    // only from 21 s on.
    if (m_count <= m_limit) {
        ++m_count;
        return true;
    }
    // Whole seconds: 20.9 s still counts as 20.
    const qint64 seconds = elapsedMs() / 1000;
    if (seconds > m_window) {
        startWindow();
        m_count = 1;
        return true;
    }
    ++m_count;
    return false;
}

void CRateLimiter::startWindow() {
    if (m_clock) {
        m_windowStart = m_clock();
    } else {
        m_stopwatch.start();
    }
}

qint64 CRateLimiter::elapsedMs() const {
    return m_clock ? m_clock() - m_windowStart : m_stopwatch.elapsed();
}

void CRateLimiter::useClock(Clock clock) {
    m_clock = std::move(clock);
    m_count = 0;
}
