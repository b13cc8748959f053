#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the handler, read by the GUI thread; open for the life of the
// process, since a signal may still come while the program ends.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;
// Longer than any orderly quit takes (the store's and the files' syncs and
// the workers' ends), even on a busy machine.
const unsigned kQuitLimitSeconds = 60;

void onQuitSignal(int signal) {
    // Only async-signal-safe calls here.
    const int savedErrno = errno;
    if (g_received == 0) {
        g_received = signal;
        // The default action of SIGALRM ends a quit that hangs.
        alarm(kQuitLimitSeconds);
    }
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

void installQuitSignals(QCoreApplication& app, std::function<void()> onSignal) {
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, onSignal = std::move(onSignal)] {
                         char bytes[64];
                         while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
                         }
                         // The quit is under way; later signals change nothing.
                         notifier->setEnabled(false);
                         onSignal();
                     });
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old = {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}
