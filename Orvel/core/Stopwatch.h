#pragma once
// A clock two threads may read at once: every operation takes its lock.
#include <QElapsedTimer>
#include <mutex>

#include "UnicodeString.h"

class CStopwatch {
public:
    CStopwatch();

    // Sets the clock to now.
    void start();
    // Milliseconds since the last start(); 0 before the first one.
    int elapsed() const;
    // Returns the milliseconds since the last start and restarts the clock.
    // With log, first writes "<label>-时长" with the seconds, e.g. "1.234秒".
    int logAndRestart(bool log, const UnicodeString& label);

private:
    // Monotonic, so a run across midnight or a clock change still measures.
    QElapsedTimer m_clock;
    mutable std::mutex m_lock;
};
