#pragma once
// One TCP connection to the message server. Its one worker thread connects,
// reads in a loop with 1 s waits, hands every received chunk to the derived
// class, closes the link after 90 s of silence and reports each change of
// state. write() may be called from any thread; whole writes never
// interleave and never wait for the reader.
//
// States: 0 connected, 2 connection failed, 4 disconnected; 5 before the
// first attempt (never reported).
#include <atomic>
#include <mutex>
#include <string>

#include "Thread.h"

// The time limits of the link; tests may shorten them.
struct SocketTimeLimits {
    int connectMs = 30000;
    int readWaitMs = 1000;
    // The link is closed once the idle time exceeds this after a read wait
    // that brought nothing.
    int idleMs = 89999;
    int writeMs = 30000;
};

class CSocketClient : public CThread {
public:
    enum State { Connected = 0, ConnectFailed = 2, Disconnected = 4, Initial = 5 };

    CSocketClient();
    ~CSocketClient() override;

    // host must be a literal IPv4 or IPv6 address: no name lookup is made.
    // Stops a running connection first; the worker then connects anew.
    void connectTo(const std::string& host, int port);

    // Writes the bytes (up to a first NUL) and waits at most the write limit
    // until all are sent; true when they are. False when not connected.
    bool write(const std::string& bytes);

    // Asks the worker to close the connection; it does so within about one
    // read wait. Derived classes reset their own state here too. A stop that
    // comes after connectTo() but before the worker has begun still holds:
    // the worker then reports ConnectFailed without connecting.
    virtual void stop();

    int state() const { return m_state.load(); }

    void setTimeLimits(const SocketTimeLimits& limits);
    SocketTimeLimits timeLimits() const;

    // Hooks, called on the worker thread.
    virtual void onSocketState(int state) = 0;
    // The bytes of one read (none of them NUL).
    virtual void onReceive(const std::string& bytes) = 0;

protected:
    void run() override;
    // Whether a stop has been asked since the current attempt began.
    bool stopRequested() const { return m_stopRequested.load(); }

private:
    enum class ReadResult { Data, Nothing, Closed };

    int openConnection(const std::string& host, int port, int connectMs);
    ReadResult readAvailable(std::string& out);
    void closeSocket();
    void report(int state);
    void drainWake();

    mutable std::mutex m_addressLock;
    std::string m_host;
    int m_port = 0;
    SocketTimeLimits m_limits;

    // The descriptor is replaced and closed only under the write lock, so a
    // writer never writes to a reused descriptor.
    std::mutex m_writeLock;
    std::atomic<int> m_fd{-1};
    // Written by stop() so the worker's read wait ends at once.
    int m_wakeFd = -1;
    std::atomic<int> m_state{Initial};
    std::atomic<bool> m_stopRequested{true};
    // Every stop() is counted; connectTo() notes the count after the stop
    // that ends the previous connection. A worker that finds more than its
    // own reset stop since then was stopped while it was still starting, and
    // does not connect.
    std::mutex m_stopLock;
    unsigned long long m_stopCount = 0;
    unsigned long long m_stopsAtConnect = 0;
};
