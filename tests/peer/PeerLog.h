#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

// One thing the server received: a line of the message link (decrypted when a
// key was set) or an HTTP request (its query as a JSON object).
struct CPeerLine {
    int index = -1;
    QString channel;        // "socket" or "http"
    qint64 connection = 0;  // link connection number; 0 for HTTP
    QString userId;         // logged-in user of the connection or ticket, after handling
    QByteArray raw;         // the line as it arrived (Base64 when encrypted), or the HTTP target
    QJsonObject message;    // the parsed JSON; empty when it did not parse
    QString type;           // "type" of the message, or the HTTP path ("base/download.do")
    QString action;         // "request", "response", ...
    QString id;
    bool encrypted = false;  // arrived while the connection had a session key
    bool readable = true;    // decrypted and parsed
    bool keepAlive = false;  // the client's bare CR LF
    bool silenced = false;   // no answer because a test said so
    QString answerCode;      // "code" of the answer sent (or scheduled); "" when none
    qint64 receivedMs = 0;   // wall clock, milliseconds since the epoch
};

// Everything received, in order, for tests to read and wait on. Waiters block on
// a condition variable with a deadline; on a thread that has an event loop they
// also keep its events flowing, so a client living there keeps working.
class CPeerLog {
public:
    using Match = std::function<bool(const CPeerLine&)>;

    int append(CPeerLine line);
    QList<CPeerLine> lines() const;
    int count() const;

    // True when a line at or after `fromIndex` matches within `timeoutMs`.
    bool waitFor(const Match& match, int timeoutMs, int fromIndex, CPeerLine* found) const;

    // Called (on the appending thread, without the lock) for every new line.
    void setListener(std::function<void(const CPeerLine&)> listener);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<CPeerLine> m_lines;
    std::function<void(const CPeerLine&)> m_listener;
};
