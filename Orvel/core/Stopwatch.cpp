/*
 * Measures milliseconds with a QElapsedTimer behind one mutex. Reading and restarting happen under
 * a single hold of the lock, so another thread cannot restart the clock between the two.
 */
#include "Stopwatch.h"

#include <QString>

#include "Utility.h"

CStopwatch::CStopwatch() = default;

void CStopwatch::start() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock.start();
}

int CStopwatch::elapsed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clock.isValid() ? int(m_clock.elapsed()) : 0;
}

int CStopwatch::logAndRestart(bool log, const UnicodeString& label) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int ms = m_clock.isValid() ? int(m_clock.elapsed()) : 0;
    if (log) {
        writeLog(label + L"-时长", toUnicode(QString::number(ms / 1000.0, 'g', 6) + "秒"));
    }
    m_clock.start();
    return ms;
}
