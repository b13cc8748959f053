#pragma once
// A transfer rate per HTTP path for the file service (uploads and downloads),
// so that tests can watch a transfer's progress move in steps. Off (0) for
// every path until a test sets it. Shared by the HTTP workers and the test
// thread, so every call takes the lock.
#include <QHash>
#include <QMutex>
#include <QString>

class CPeerRateLimit {
public:
    // bytesPerSecond 0 or less removes the limit of the path.
    void setRate(const QString& path, qint64 bytesPerSecond);
    qint64 rateOf(const QString& path) const;
    // How long moving bytes over path takes at its rate; 0 without a limit.
    int delayMs(const QString& path, qint64 bytes) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QHash<QString, qint64> m_rates;
};
