// Lines per second through the whole receive road of the server link: TCP on
// loopback -> line splitting -> DES decryption -> JSON parsing -> business
// bus -> one observer, with 200-byte messages. Beside it, in the same run, the
// DES decryption of the same line alone.
//
// The log lines of the link ("接收") go to a message handler that drops them,
// so the figure is not that of the terminal.
#include <benchmark/benchmark.h>

#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "Orvel/core/BusinessObserver.h"
#include "Orvel/core/BusinessObserverManager.h"
#include "Orvel/core/Communication.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/core/TextCipher.h"
#include "Orvel/core/Utility.h"
#include "tests/core/LinkTestSupport.h"

namespace {

const std::string kKey = "bench-key-2016";
constexpr int kBatch = 1000;

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// An answer of exactly 200 bytes of JSON (answers are not acknowledged, so
// only the receive side is measured).
std::string makeMessage(int serial) {
    std::string json = R"({"action":"response","code":"0000","id":"q)" + std::to_string(serial) +
                       R"(","type":"listUser","data":{"txt":")";
    const std::string tail = "\"}}";
    while (json.size() + tail.size() < 200) {
        json += char('a' + json.size() % 26);
    }
    return json + tail;
}

class CountingObserver : public CBusinessObserver {
public:
    bool onResponse(QJsonObject) override {
        const long long now = ++m_count;
        if (now >= m_target.load()) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_reached.notify_all();
        }
        return true;
    }
    bool onConnectionState(int kind, QJsonObject) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_connected = kind == BNK_CONNECTED;
        m_reached.notify_all();
        return true;
    }
    bool waitConnected() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_reached.wait_for(lock, std::chrono::seconds(10), [&] { return m_connected; });
    }
    bool waitFor(long long target) {
        m_target = target;
        std::unique_lock<std::mutex> lock(m_lock);
        return m_reached.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return m_count.load() >= target; });
    }
    long long count() const { return m_count.load(); }

private:
    std::atomic<long long> m_count{0};
    std::atomic<long long> m_target{0};
    std::mutex m_lock;
    std::condition_variable m_reached;
    bool m_connected = false;
};

// The bus, the link and the server end of one loopback connection.
struct ReceiveRoad {
    CBusinessObserverManager bus;
    CountingObserver observer;
    CCommunication link;
    LoopbackPeer peer;

    bool open() {
        link.connectServer(L"127.0.0.1", peer.port());
        return peer.accept() && observer.waitConnected();
    }
    bool send(const std::string& bytes) { return peer.send(bytes); }
    ~ReceiveRoad() { link.stop(); }
};

void BM_ReceiveRoad(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    qInstallMessageHandler(dropMessages);
    auto road = std::make_unique<ReceiveRoad>();
    if (!road->open()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    if (encrypted) {
        road->link.setKey(fromUtf8(kKey));
    }
    std::string batch;
    for (int i = 0; i < kBatch; ++i) {
        const std::string message = makeMessage(i);
        batch += (encrypted ? desEncrypt(message, kKey) : message) + "\r\n";
    }
    long long expected = 0;
    for (auto _ : state) {
        expected += kBatch;
        if (!road->send(batch) || !road->observer.waitFor(expected)) {
            state.SkipWithError("lines lost on the road");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(road->observer.count()));
    state.SetLabel(encrypted ? "encrypted" : "plain JSON");
    road.reset();
    qInstallMessageHandler(nullptr);
}

void BM_DesDecryptOnly(benchmark::State& state) {
    const std::string line = desEncrypt(makeMessage(1), kKey) + "\r\n";
    for (auto _ : state) {
        const std::string plain = desDecrypt(line, kKey);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("baseline: one 200-byte line");
}

}  // namespace

BENCHMARK(BM_ReceiveRoad)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesDecryptOnly);

BENCHMARK_MAIN();
