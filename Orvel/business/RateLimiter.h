#pragma once
// Limits how often an event may pass within a window of time: the message
// module asks it before every shake it sends.
//
// A window starts with the first event. Up to limit + 1 events pass in it;
// later ones are refused (and still counted) until one arrives more than
// window whole seconds after the window began: that one passes and starts the
// next window. Pauses between the events that pass do not start a window.
#include <QtGlobal>
#include <functional>

#include "Stopwatch.h"

class CRateLimiter {
public:
    // Milliseconds of a monotonic clock; tests hand in their own.
    using Clock = std::function<qint64()>;

    // Without a clock the limiter measures with its stopwatch.
    explicit CRateLimiter(Clock clock = Clock());

    // True when one more event may pass now.
    bool allow();

    // Tests: measure on this clock from now on, with no window started.
    void useClock(Clock clock);

    int window() const { return m_window; }
    int limit() const { return m_limit; }
    int count() const { return m_count; }

private:
    void startWindow();
    qint64 elapsedMs() const;

    int m_window = 20;  // seconds
    int m_limit = 3;
    CStopwatch m_stopwatch;
    int m_count = 0;  // 0: no window has started yet

    Clock m_clock;
    qint64 m_windowStart = 0;  // on m_clock
};
