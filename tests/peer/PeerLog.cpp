#include "PeerLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <chrono>

int CPeerLog::append(CPeerLine line) {
    std::function<void(const CPeerLine&)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        line.index = m_lines.size();
        if (line.receivedMs == 0) {
            line.receivedMs = QDateTime::currentMSecsSinceEpoch();
        }
        m_lines.append(line);
        listener = m_listener;
    }
    m_changed.notify_all();
    if (listener) {
        listener(line);
    }
    return line.index;
}

QList<CPeerLine> CPeerLog::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

int CPeerLog::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

void CPeerLog::setListener(std::function<void(const CPeerLine&)> listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = std::move(listener);
}

bool CPeerLog::waitFor(const Match& match, int timeoutMs, int fromIndex, CPeerLine* found) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(qMax(0, timeoutMs));
    // With an event loop on this thread, wait in short slices and run its events
    // between them; otherwise one plain wait on the condition per change.
    const bool pumpEvents = QCoreApplication::instance() != nullptr &&
                            QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr;
    const auto slice = std::chrono::milliseconds(10);
    int checked = qMax(0, fromIndex);
    while (true) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (; checked < m_lines.size(); ++checked) {
                if (match(m_lines.at(checked))) {
                    if (found) {
                        *found = m_lines.at(checked);
                    }
                    return true;
                }
            }
            const auto now = Clock::now();
            if (now >= deadline) {
                return false;
            }
            const auto until = pumpEvents ? std::min(deadline, now + slice) : deadline;
            const int seen = m_lines.size();
            m_changed.wait_until(lock, until, [&] { return m_lines.size() != seen; });
        }
        if (pumpEvents) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
}
