// A login on loopback, from the login command to the logged-in event (0/2),
// through the whole core against the in-process test server; beside it, in
// the same run, a scripted client doing the same exchange with the same
// server: the server list over HTTP, then "clientConfig", "encryptKey" and
// "login" on the message link. The UI bus is emptied by the waiting loop
// rather than by its 100 ms tick, which is the same for any core, so the
// figure is the core's own work. Log lines are formatted and dropped.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <thread>

#include "Orvel/business/BusLogin.h"
#include "Orvel/core/HttpClient.h"
#include "Orvel/core/ServerList.h"
#include "Orvel/core/Utility.h"
#include "tests/business/LoginTestSupport.h"
#include "tests/peer/PeerLineClient.h"

namespace {

struct Fixture {
    CPeerServer peer;
    CBusinessManager* registry = nullptr;
    std::unique_ptr<UiEventLog> ui;
    bool ready = false;
};

Fixture* g_fixture = nullptr;

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        CUIObserverManager::instance()->dispatch();
        // A short nap rather than a spin: on a busy machine a spinning
        // waiter would take the core from the threads it waits for.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

Fixture* fixture() {
    if (!g_fixture) {
        g_fixture = new Fixture();
        if (g_fixture->peer.start()) {
            g_fixture->registry = initCoreForTests(g_fixture->peer);
            g_fixture->ui = std::make_unique<UiEventLog>();
            g_fixture->ready = g_fixture->registry != nullptr;
        }
    }
    return g_fixture;
}

bool logout(Fixture& f) {
    f.registry->dispatchCommand(makeCommand(IC_logout));
    return waitUntil([&] {
        return f.peer.connectionCount() == 0 &&
               f.registry->busLogin()->loginState() == CBusLogin::NotConnected;
    });
}

void BM_LoginCommandToLoggedIn(benchmark::State& state) {
    Fixture* f = fixture();
    if (!f->ready) {
        state.SkipWithError("no test server or core");
        return;
    }
    for (auto _ : state) {
        const std::size_t first = f->ui->events.size();
        f->registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        if (!waitUntil([&] { return f->ui->has(NT_LOGIN, NS_SUCCESS, first); })) {
            state.SkipWithError("no logged-in event");
            break;
        }
        state.PauseTiming();
        const bool out = logout(*f);
        state.ResumeTiming();
        if (!out) {
            state.SkipWithError("logout did not end the link");
            break;
        }
    }
}

void BM_ScriptedClientLogin(benchmark::State& state) {
    Fixture* f = fixture();
    if (!f->ready) {
        state.SkipWithError("no test server or core");
        return;
    }
    const UnicodeString url = L"http://127.0.0.1:" + numberToText(f->peer.httpPort()) +
                              L"/base/ask.do?param=" + percentEncode(CServerList::requestText());
    for (auto _ : state) {
        CHttpClient http;
        UnicodeString answer;
        CPeerLineClient client;
        const bool ok = http.get(url, answer) == 0 && !answer.empty() &&
                        client.connectTo(f->peer.linkPort()) && client.handshake() &&
                        client.login(QStringLiteral("demo"), QStringLiteral("demo123"))
                                .value(QStringLiteral("code"))
                                .toString() == QLatin1String("0000");
        state.PauseTiming();
        client.close();
        const bool closed = waitUntil([&] { return f->peer.connectionCount() == 0; });
        state.ResumeTiming();
        if (!ok || !closed) {
            state.SkipWithError("the scripted login failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_LoginCommandToLoggedIn)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ScriptedClientLogin)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    // The client's folders and the login guard's files go to a folder of this
    // run, never to the user's own.
    QTemporaryDir root;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const QString folder = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    QCoreApplication app(argc, argv);
    // The log lines go to a handler that drops them, so the figure is not
    // that of the terminal.
    qInstallMessageHandler(dropMessages);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_fixture && g_fixture->registry) {
        logout(*g_fixture);
    }
    return 0;
}
