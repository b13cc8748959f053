// Start-up: from the start of the process to the login window shown, the
// program's own start (the same initialisation and window cycle as main)
// beside a bare Qt widgets program that shows one window, each started as a
// new process in the same run. Both end at once when their window has been
// shown, so neither's teardown is counted. Offscreen, with a data root of this
// run (made by an untimed first start, so every timed start is a second one).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Orvel/core/Utility.h"
#include "Startup.h"
#include "UI/login/LoginWnd.h"

extern char** environ;

namespace {

// The program's login window, ending the process once it has been shown.
class ExitOnShowLoginWnd : public CLoginWnd {
protected:
    void showEvent(QShowEvent* event) override {
        CLoginWnd::showEvent(event);
        QTimer::singleShot(0, [] { ::_exit(0); });
    }
};

// The program's main, with that login window.
int runProgramUntilLoginShown(int argc, char** argv) {
    QApplication app(argc, argv);
    initApplication(app);
    UiLoopWindows windows;
    windows.newLoginWindow = []() -> CBaseLoginWnd* { return new ExitOnShowLoginWnd; };
    windows.newMainWindow = []() -> CBaseQiroMainWin* { return nullptr; };
    runUiLoop(app, windows);
    return 1;
}

std::string g_self;
std::string g_bare;

// Starts the program and waits for its end; false when it did not end with 0.
bool runProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void timeStarts(benchmark::State& state, const std::vector<std::string>& args) {
    if (!runProcess(args)) {
        state.SkipWithError("the program did not show its window");
        return;
    }
    for (auto _ : state) {
        if (!runProcess(args)) {
            state.SkipWithError("the program did not show its window");
            break;
        }
    }
}

void BM_StartToLoginWindow(benchmark::State& state) {
    timeStarts(state, {g_self, "--program-until-login-shown"});
}

void BM_BareWidgetsWindow(benchmark::State& state) {
    timeStarts(state, {g_bare});
}

}  // namespace

BENCHMARK(BM_StartToLoginWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_BareWidgetsWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--program-until-login-shown") == 0) {
        // As the program's main does first: local time read from the zone
        // file once, not at every conversion.
        pinLocalTimeZone();
        return runProgramUntilLoginShown(argc, argv);
    }
    // Both programs run offscreen, the client on a data root of this run.
    QTemporaryDir root;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const QString folder = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char path[4096] = {0};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    g_self = length > 0 ? std::string(path, size_t(length)) : std::string(argv[0]);
    g_bare = g_self.substr(0, g_self.rfind('/') + 1) + "startup_bare_window";

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
