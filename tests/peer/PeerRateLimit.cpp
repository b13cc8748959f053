/*
 * Keeps a transfer rate per exact path and turns a byte count into the milliseconds that transfer
 * should last.
 */
#include "PeerRateLimit.h"

#include <QMutexLocker>

void CPeerRateLimit::setRate(const QString& path, qint64 bytesPerSecond) {
    QMutexLocker locker(&m_mutex);
    if (bytesPerSecond > 0) {
        m_rates.insert(path, bytesPerSecond);
    } else {
        m_rates.remove(path);
    }
}

qint64 CPeerRateLimit::rateOf(const QString& path) const {
    QMutexLocker locker(&m_mutex);
    return m_rates.value(path, 0);
}

int CPeerRateLimit::delayMs(const QString& path, qint64 bytes) const {
    const qint64 rate = rateOf(path);
    if (rate <= 0 || bytes <= 0) {
        return 0;
    }
    // Whole milliseconds, rounded down: 500 bytes at 2000 per second give 250, 1 byte gives 0.
    return static_cast<int>(bytes * 1000 / rate);
}

void CPeerRateLimit::clear() {
    QMutexLocker locker(&m_mutex);
    m_rates.clear();
}
