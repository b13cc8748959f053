/*
 * Runs one TCP link on a worker thread. connectTo() stores the address, ends the attempt before it
 * and starts the worker, whose run() opens the socket, then polls, reads and passes bytes to
 * onReceive until a stop, silence, an error or the peer ends the link. Other threads reach the
 * worker through the stop flag, the stop count and an eventfd that cuts its polls short. Writers
 * share the descriptor under m_writeLock, so it is published and closed under that lock too.
 */
#include "SocketClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "Stopwatch.h"

namespace {

// Upper bound of one read round, so a fast sender cannot keep the worker from
// looking at its stop flag.
constexpr std::size_t kMaxReadRound = 4 * 1024 * 1024;

// Never negative, since poll() takes a negative timeout as no timeout: with a limit of 30000,
// 29900 ms elapsed leave 100 and 30100 leave 0.
int remainingMs(const QElapsedTimer& clock, int limitMs) {
    const qint64 left = qint64(limitMs) - clock.elapsed();
    return left > 0 ? int(left) : 0;
}

}  // namespace

// Without an eventfd (-1) the polls below watch the socket alone, and a stop is noticed when their
// time slice ends.
CSocketClient::CSocketClient() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The wake descriptor goes last, because the worker polls it and stop() writes to it.
CSocketClient::~CSocketClient() {
    CSocketClient::stop();
    CThread::stop();
    closeSocket();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

void CSocketClient::connectTo(const std::string& host, int port) {
    {
        std::lock_guard<std::mutex> guard(m_addressLock);
        m_host = host;
        m_port = port;
    }
    stop();
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        // If the count is 5 here, the worker's own stop() makes it 6 and it connects; one more
        // stop in between makes it 7 and the attempt ends as ConnectFailed.
        m_stopsAtConnect = m_stopCount;
    }
    start();
}

// The flag is set before the wake is written, so a worker that drains the wake and then looks at
// the flag cannot miss the stop.
void CSocketClient::stop() {
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        ++m_stopCount;
        m_stopRequested = true;
    }
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof(one));
    }
}

// One read returns the sum of all pending wakes and resets it to zero; the next fails with EAGAIN,
// which ends the loop. This relies on EFD_NONBLOCK.
void CSocketClient::drainWake() {
    uint64_t count = 0;
    while (m_wakeFd >= 0 && ::read(m_wakeFd, &count, sizeof(count)) > 0) {
    }
}

void CSocketClient::setTimeLimits(const SocketTimeLimits& limits) {
    std::lock_guard<std::mutex> guard(m_addressLock);
    m_limits = limits;
}

SocketTimeLimits CSocketClient::timeLimits() const {
    std::lock_guard<std::mutex> guard(m_addressLock);
    return m_limits;
}

// The state is stored first, so state() called inside the hook already gives the new value.
void CSocketClient::report(int state) {
    m_state = state;
    onSocketState(state);
}

// Returns a connected, non-blocking descriptor that the caller owns, or -1 with nothing left open.
// Bad address, refusal, timeout and stop all look the same to the caller.
int CSocketClient::openConnection(const std::string& host, int port, int connectMs) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        length = sizeof(sockaddr_in6);
    } else {
        return -1;
    }

    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
        return fd;
    }
    if (errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Short slices, so that a stop during a long connect is seen.
        const int slice = std::min(remainingMs(clock, connectMs), 200);
        pollfd p[2] = {{fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(p, m_wakeFd >= 0 ? 2 : 1, slice);
        // Writability alone does not mean success: a refused connect wakes the poll too, and
        // SO_ERROR tells the two apart.
        if (ready > 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            int error = 0;
            socklen_t size = sizeof(error);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0) {
                return fd;
            }
            break;
        }
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // An undrained wake would make each later poll return at once and turn the wait into a
        // busy loop.
        if (ready > 0 && (p[1].revents & POLLIN)) {
            drainWake();
        }
        if (m_stopRequested || remainingMs(clock, connectMs) == 0) {
            break;
        }
    }
    ::close(fd);
    return -1;
}

// Reads until the socket is empty or the round is full. The bound is checked before each recv, so
// a round can pass it by just under one buffer. Closed may come with bytes in out, read before the
// stream ended.
CSocketClient::ReadResult CSocketClient::readAvailable(std::string& out) {
    char buffer[65536];
    const int fd = m_fd.load();
    while (out.size() < kMaxReadRound) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            out.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // End of stream or a socket error: the connection is gone.
        return ReadResult::Closed;
    }
    return out.empty() ? ReadResult::Nothing : ReadResult::Data;
}

void CSocketClient::closeSocket() {
    const int fd = m_fd.load();
    if (fd < 0) {
        return;
    }
    // Wakes a writer blocked on this socket before the lock is taken.
    ::shutdown(fd, SHUT_RDWR);
    // A writer that already holds the lock finishes with the old descriptor first; one that comes
    // later finds -1 and returns false.
    std::lock_guard<std::mutex> guard(m_writeLock);
    m_fd = -1;
    ::close(fd);
}

bool CSocketClient::write(const std::string& bytes) {
    // Cuts at the first NUL: "ab\0cd" has size 5 but strlen 2, so two bytes are sent.
    const std::size_t length = std::min(bytes.size(), std::strlen(bytes.c_str()));
    std::lock_guard<std::mutex> guard(m_writeLock);
    const int fd = m_fd.load();
    if (fd < 0) {
        return false;
    }
    // The limit covers the whole call once the lock is held; waiting for another writer is not
    // counted. timeLimits() takes m_addressLock inside m_writeLock, so no code may take them in
    // the opposite order.
    const int writeMs = timeLimits().writeMs;
    QElapsedTimer clock;
    clock.start();
    std::size_t sent = 0;
    while (sent < length) {
        const ssize_t n =
            ::send(fd, bytes.data() + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int left = remainingMs(clock, writeMs);
            pollfd p{fd, POLLOUT, 0};
            // A poll that times out also continues: send is tried once more, and with no time left
            // the next EAGAIN falls through to the failure below.
            if (left > 0 && ::poll(&p, 1, left) >= 0) {
                continue;
            }
        }
        // Timed out or failed. Half a line on the wire would be glued to the
        // next one, so a partly written line ends the connection.
        if (sent > 0) {
            ::shutdown(fd, SHUT_RDWR);
        }
        return false;
    }
    return true;
}

void CSocketClient::run() {
    // Derived classes reset their state at every attempt (the link drops its key).
    stop();
    // Clears the wake that the stop() above has just written, which would otherwise end the first
    // poll at once.
    drainWake();
    bool wanted = false;
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        // Only the reset just above since connectTo(): nobody has stopped this
        // connection while the thread was starting.
        wanted = (m_stopCount == m_stopsAtConnect + 1);
        if (wanted) {
            m_stopRequested = false;
        }
    }
    if (!wanted) {
        report(ConnectFailed);
        return;
    }

    std::string host;
    int port = 0;
    SocketTimeLimits limits;
    {
        std::lock_guard<std::mutex> guard(m_addressLock);
        host = m_host;
        port = m_port;
        // Copied once per attempt, so new connect, read and idle limits apply from the next
        // connection, while write() reads its limit at each call.
        limits = m_limits;
    }

    try {
        const int fd = openConnection(host, port, limits.connectMs);
        if (fd < 0) {
            report(ConnectFailed);
            return;
        }
        {
            // Published before Connected is reported, so that the hook can already write.
            std::lock_guard<std::mutex> guard(m_writeLock);
            m_fd = fd;
        }
        report(Connected);
        CStopwatch idle;
        idle.start();

        for (;;) {
            pollfd p[2] = {{m_fd.load(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            const int ready = ::poll(p, m_wakeFd >= 0 ? 2 : 1, limits.readWaitMs);
            // An interrupted poll goes on to the read, which does not block and finds nothing if
            // no bytes came.
            if (ready < 0 && errno != EINTR) {
                closeSocket();
                report(Disconnected);
                return;
            }
            if (ready > 0 && (p[1].revents & POLLIN)) {
                drainWake();
            }
            if (m_stopRequested) {
                closeSocket();
                report(Disconnected);
                return;
            }
            std::string received;
            // The result is acted on only after the bytes are delivered, so the last data before a
            // close still reaches onReceive.
            const ReadResult result = readAvailable(received);
            // Only the bytes before a first NUL count: the protocol carries none.
            const std::size_t nul = received.find('\0');
            if (nul != std::string::npos) {
                received.resize(nul);
            }
            if (!received.empty()) {
                // Restarted only by bytes that count. With idleMs at 89999, a round that brings
                // nothing closes the link once 90000 ms have passed.
                idle.start();
                onReceive(received);
                // The receiver may have asked to drop the link (an overlong line).
                if (m_stopRequested) {
                    closeSocket();
                    report(Disconnected);
                    return;
                }
            }
            if (result == ReadResult::Closed) {
                closeSocket();
                report(Disconnected);
                return;
            }
            // NUL bytes alone count as nothing received, so they do not keep a
            // silent server connected.
            if (received.empty() && idle.elapsed() > limits.idleMs) {
                closeSocket();
                report(Disconnected);
                return;
            }
        }
    } catch (const std::exception&) {
    } catch (...) {
    }
    // Reached only when something above threw, hooks included, since the loop leaves by return.
    // The virtual stop() lets derived classes reset before Disconnected is reported.
    stop();
    closeSocket();
    report(Disconnected);
}
