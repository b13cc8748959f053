// A stop that arrives after connectTo() while the worker thread is still
// starting is not lost: the worker reports a failed connection and never
// connects. The worker is held at its start-up reset, so the stop lands in
// that window every time.
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "Orvel/core/SocketClient.h"

namespace {

// A socket client whose worker waits, inside the reset every attempt begins
// with, until the test lets it go on.
class GatedClient : public CSocketClient {
public:
    ~GatedClient() override {
        open();
        CSocketClient::stop();
        CThread::stop();
    }

    void stop() override {
        if (std::this_thread::get_id() != m_testThread) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_atGate = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        }
        CSocketClient::stop();
    }

    bool waitAtGate() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_atGate; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

    void onSocketState(int state) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_states.push_back(state);
        m_changed.notify_all();
    }
    void onReceive(const std::string&) override {}

    // The first state reported, or -1 when none came in time.
    int waitForState() {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10),
                                [this] { return !m_states.empty(); })) {
            return -1;
        }
        return m_states.front();
    }
    std::vector<int> states() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_states;
    }

private:
    const std::thread::id m_testThread = std::this_thread::get_id();
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_atGate = false;
    bool m_open = false;
    std::vector<int> m_states;
};

}  // namespace

class TestSocketStop : public QObject {
    Q_OBJECT

private slots:
    void stopWhileStarting_data() {
        QTest::addColumn<bool>("stopWhileStarting");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("connected");
        QTest::newRow("no stop: connects") << false << int(CSocketClient::Connected) << true;
        QTest::newRow("stopped while starting: never connects")
            << true << int(CSocketClient::ConnectFailed) << false;
    }
    void stopWhileStarting() {
        QFETCH(bool, stopWhileStarting);
        LoopbackPeer peer;
        GatedClient client;
        client.connectTo("127.0.0.1", peer.port());
        QVERIFY(client.waitAtGate());
        if (stopWhileStarting) {
            client.stop();
        }
        client.open();

        QTEST(client.waitForState(), "state");
        QTEST(peer.accept(stopWhileStarting ? 1500 : 5000), "connected");
        if (stopWhileStarting) {
            QTRY_COMPARE_WITH_TIMEOUT(client.runningThreads(), 0, 30000);
            QCOMPARE(client.states(), (std::vector<int>{CSocketClient::ConnectFailed}));
        }
    }

    // A stop after the worker has begun still closes the connection.
    void stopAfterStartUpCloses() {
        LoopbackPeer peer;
        GatedClient client;
        client.open();
        client.connectTo("127.0.0.1", peer.port());
        QCOMPARE(client.waitForState(), int(CSocketClient::Connected));
        QVERIFY(peer.accept());
        client.stop();
        QTRY_COMPARE_WITH_TIMEOUT(client.states().size(), std::size_t(2), 30000);
        QCOMPARE(client.states().back(), int(CSocketClient::Disconnected));
        QVERIFY(peer.waitForClose());
    }
};

QTEST_GUILESS_MAIN(TestSocketStop)
#include "tst_socketstop.moc"
