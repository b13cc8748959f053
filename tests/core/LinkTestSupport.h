/*
 * Handlers run by the bus turn each call into a journal entry, and the test thread waits on that
 * journal's condition variable instead of sleeping. The log capture swaps in a process-wide Qt
 * message handler for as long as the object lives. The TCP peer plays the server end of a link: it
 * listens as soon as it is built, takes one client at a time, and buffers received bytes so that
 * lines can be read singly. Waits report a time-out through their return value, leaving the test
 * to assert on it.
 */
#pragma once
// Helpers of the bus, link and request-queue tests: a journal of what business
// observers received, a capture of the log lines, and a small loopback TCP
// peer driven from the test thread with bounded waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Orvel/core/BusinessObserver.h"
#include "Orvel/core/BusinessObserverManager.h"
#include "Orvel/core/MessageQueue.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/core/Utility.h"

// ---- What the observers saw ----

struct BusEvent {
    QString observer;
    QString call;  // "response", "request" or "state"
    // Stays -1 for responses and requests; only state reports carry a kind.
    int kind = -1;
    QJsonObject message;
    // The pending request of the message's id, as the handler saw it.
    QJsonObject pending;
    // The thread the handler ran on, for tests that check where delivery happens.
    std::thread::id thread;
};

// A link-state report of that kind (connected, lost, ...).
inline bool isState(const BusEvent& e, int kind) {
    return e.call == QLatin1String("state") && e.kind == kind;
}

// A message tests send last: the bus delivers in order, so once it has
// arrived everything sent before it has too.
inline const char* const kSentinel = R"({"action":"request","type":"sentinel","id":"s"})";

inline bool isSentinel(const BusEvent& e) {
    return e.message.value(QStringLiteral("type")).toString() == QLatin1String("sentinel");
}

// Handlers may add from one thread while the test reads from another, so access to the events goes
// through m_lock. Observers hold a reference to the journal, which must therefore outlive them.
class BusJournal {
public:
    void add(BusEvent event) {
        {
            // The inner scope releases the lock before notifying, so a woken waiter does not block
            // at once on the mutex.
            std::lock_guard<std::mutex> guard(m_lock);
            m_events.push_back(std::move(event));
        }
        m_changed.notify_all();
    }
    // Returns a copy, so the caller can iterate while handlers keep adding.
    std::vector<BusEvent> events() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    int size() {
        std::lock_guard<std::mutex> guard(m_lock);
        return int(m_events.size());
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }
    // Waits until the journal holds at least count events.
    bool waitForCount(int count, int timeoutMs = 5000) {
        // The predicate is tested before sleeping, so events already recorded count. On time-out
        // the result is the predicate's last value.
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return int(m_events.size()) >= count; });
    }
    // Waits until some event satisfies the predicate.
    bool waitFor(const std::function<bool(const BusEvent&)>& match, int timeoutMs = 5000) {
        // The predicate runs with m_lock held and must not call back into the journal, or it would
        // deadlock. Each wake-up scans from the first event, so one recorded before the call also
        // matches.
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const BusEvent& e : m_events) {
                if (match(e)) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<BusEvent> m_events;
};

class RecordingObserver : public CBusinessObserver {
public:
    RecordingObserver(const QString& name, BusJournal& journal)
        : m_name(name), m_journal(journal) {}
    // The bus must not keep a pointer to a destroyed observer. The instance is looked up here
    // because the bus may already be gone.
    ~RecordingObserver() override {
        if (CBusinessObserverManager* bus = CBusinessObserverManager::instance()) {
            bus->removeObserver(this);
        }
    }
    bool onResponse(QJsonObject message) override {
        record(QStringLiteral("response"), -1, message);
        return true;
    }
    bool onServerRequest(QJsonObject message) override {
        record(QStringLiteral("request"), -1, message);
        return true;
    }
    bool onConnectionState(int kind, QJsonObject message) override {
        record(QStringLiteral("state"), kind, message);
        return true;
    }
    // Runs inside every handler before it is recorded.
    std::function<void(const QJsonObject&)> inHandler;

private:
    void record(const QString& call, int kind, const QJsonObject& message) {
        // Runs first, so the pending lookup below sees whatever the hook did to the queue, and
        // anyone woken by the journal knows the hook has finished. It is read without a lock: set
        // it before messages can arrive.
        if (inHandler) {
            inHandler(message);
        }
        BusEvent event;
        event.observer = m_name;
        event.call = call;
        event.kind = kind;
        event.message = message;
        // Without a queue instance, pending stays an empty object.
        if (CMessageQueue* queue = CMessageQueue::instance()) {
            event.pending =
                queue->findPending(toUnicode(message.value(QStringLiteral("id")).toString()));
        }
        event.thread = std::this_thread::get_id();
        // Comes last because adding wakes the waiters, who must find the event complete.
        m_journal.add(std::move(event));
    }

    QString m_name;
    BusJournal& m_journal;
};

// ---- Log lines ("title:text") written through writeLog ----

class LogCapture {
public:
    // Qt takes a plain function as handler, so the static slot leads it to this object. Holding
    // the lock across both steps makes a message from another thread wait until m_previous is
    // stored. The slot holds one capture, so captures must not overlap.
    LogCapture() {
        std::lock_guard<std::mutex> guard(lock());
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // Under the lock, a handler on another thread either finishes its append first or finds the
    // slot null and drops the line.
    ~LogCapture() {
        std::lock_guard<std::mutex> guard(lock());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines() {
        std::lock_guard<std::mutex> guard(lock());
        return m_lines;
    }
    // For title "net", the line "net: up" matches "net:", and skipping 3 + 1 characters then
    // trimming gives "up". The lock is taken inside lines(), so it must not be held here.
    QStringList withTitle(const QString& title) {
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith(title + QLatin1Char(':'))) {
                found << line.mid(title.size() + 1).trimmed();
            }
        }
        return found;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock());
        m_lines.clear();
    }

private:
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static LogCapture*& current() {
        static LogCapture* c = nullptr;
        return c;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) {
        // Runs on the thread that logs. Lines are stored, not passed on to the previous handler.
        // Logging while holding this lock would deadlock.
        std::lock_guard<std::mutex> guard(lock());
        if (current()) {
            current()->m_lines << text;
        }
    }

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// ---- A loopback TCP peer ----

class LoopbackPeer {
public:
    LoopbackPeer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname reads back below.
        address.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listen, 8);
        socklen_t length = sizeof(address);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackPeer() {
        closeClient();
        ::close(m_listen);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return m_port; }

    // Accepts the next connection (closing any earlier one).
    bool accept(int timeoutMs = 5000) {
        closeClient();
        // The listening socket queues connections, so the client may connect before this call.
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        // Bytes left from the earlier client must not become the new one's first line.
        m_pending.clear();
        return m_client >= 0;
    }

    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // The kernel may take only part: if 4 of 10 bytes go, the next round sends 6 from
            // offset 4. MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE
            // that ends the process.
            const ssize_t n =
                ::send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += std::size_t(n);
        }
        return true;
    }

    // The next line the client wrote, with its "\r\n"; empty on time-out or close.
    std::string readLine(int timeoutMs = 5000) {
        // One clock covers the whole call, so data trickling in does not restart the time-out:
        // after 1200 of 5000 ms, 3800 remain.
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // The buffer is searched before the socket is read, since one read may bring several
            // lines. With "a\r\nb\r\n", end is 1, three characters are returned and "b\r\n" waits
            // for the next call.
            const std::size_t end = m_pending.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end + 2);
                m_pending.erase(0, end + 2);
                return line;
            }
            const int left = timeoutMs - int(clock.elapsed());
            // An unfinished line stays in m_pending, and a later call can complete it.
            if (left <= 0 || !readSome(left)) {
                return std::string();
            }
        }
    }

    // True when the client closed its side within the time.
    bool waitForClose(int timeoutMs = 5000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0) {
                return false;
            }
            pollfd p{m_client, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) {
                return false;
            }
            char buffer[4096];
            const ssize_t n = ::recv(m_client, buffer, sizeof(buffer), 0);
            // Zero is an orderly close; a negative result, such as a reset, counts as closed too.
            if (n <= 0) {
                return true;
            }
            // Data sent before the close is kept, so readLine can still return it afterwards.
            m_pending.append(buffer, std::size_t(n));
        }
    }

    void closeClient() {
        if (m_client >= 0) {
            ::close(m_client);
            m_client = -1;
        }
    }

private:
    // Does a single read; time-out, close and error all give false.
    bool readSome(int timeoutMs) {
        pollfd p{m_client, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[65536];
        const ssize_t n = ::recv(m_client, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return false;
        }
        m_pending.append(buffer, std::size_t(n));
        return true;
    }

    int m_listen = -1;
    int m_client = -1;
    int m_port = 0;
    std::string m_pending;
};

inline QJsonObject jsonOf(const char* text) {
    return parseJsonObject(std::string(text));
}

// Sends a marker through the bus and waits until the journal has it: all the
// bus held before has then been delivered (to call before a test's observer
// goes).
inline bool deliverPending(CBusinessObserverManager& bus, BusJournal& journal) {
    // Static, so the lambda below can use it without a capture. Clear the journal between two
    // calls with it: waitFor scans from the start, and an earlier marker would match at once. The
    // journal's observer must still be registered.
    static const char* const flush = R"({"action":"request","id":"f","type":"flush"})";
    bus.notify(jsonOf(flush), BNK_MESSAGE);
    return journal.waitFor([](const BusEvent& e) { return e.message == jsonOf(flush); });
}
