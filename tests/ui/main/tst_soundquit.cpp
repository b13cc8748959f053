// A quit right after a sound starts (a text arrives, the user quits): the
// thread that makes the sound ready to play is held at its very start until
// the program's end has begun (before the player goes, or as the application
// goes), then let go while the program ends. The program runs as a child
// process; it must end with 0, every time, with no thread the play started
// still running when main() returns: such a thread meets the static
// objects' end, which frees what it uses (in the sanitizer build a report
// ends the child with an error too). Without the hold the thread's start
// meets the end only now and then, in a loaded run.
//
// Every thread of the toolkit's thread class (QThread) that the child starts
// from its first play on is held, whoever starts it: the test knows nothing
// of which thread plays, only that something must, and that the end must
// take care of it. Threads of other libraries (the sound server's client)
// start as always: their starters may wait for them.
//
// Rounds: QIRO_SOUND_QUIT_ROUNDS children a row (default 8), 4 at a time.
#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

#include "UI/main/SoundPlayer.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/Sanitized.h"

namespace {

constexpr char kChild[] = "QIRO_SOUND_QUIT_CHILD";

// The hold on thread starts.
std::mutex g_holdLock;
std::condition_variable g_holdChanged;
bool g_holdArmed = false;
bool g_holdReleased = false;
int g_held = 0;
// Held threads whose routine has not returned yet.
int g_running = 0;

struct HeldStart {
    void* (*routine)(void*);
    void* argument;
};

void* startWhenReleased(void* start) {
    const HeldStart held = *static_cast<HeldStart*>(start);
    delete static_cast<HeldStart*>(start);
    {
        std::unique_lock<std::mutex> hold(g_holdLock);
        ++g_held;
        ++g_running;
        g_holdChanged.notify_all();
        g_holdChanged.wait(hold, [] { return g_holdReleased; });
    }
    void* const result = held.routine(held.argument);
    std::lock_guard<std::mutex> guard(g_holdLock);
    --g_running;
    return result;
}

int runningThreads() {
    std::lock_guard<std::mutex> guard(g_holdLock);
    return g_running;
}

void armThreadHold() {
    std::lock_guard<std::mutex> guard(g_holdLock);
    g_holdArmed = true;
}

bool waitThreadHeld() {
    std::unique_lock<std::mutex> hold(g_holdLock);
    // A thread's start takes a moment; the sanitizers and a busy machine
    // make it many.
    const auto timeOut = std::chrono::seconds(kSanitized ? 120 : 30);
    return g_holdChanged.wait_for(hold, timeOut, [] { return g_held > 0; });
}

// Lets every held thread go; threads started later are not held.
void releaseThreads() {
    {
        std::lock_guard<std::mutex> guard(g_holdLock);
        g_holdArmed = false;
        g_holdReleased = true;
    }
    g_holdChanged.notify_all();
}

// The child: plays, holds what the play started, and quits as the program
// does (the window's objects, then the application, then main() returns).
// spec: "<when the hold ends>,<sounds>", the sounds m (message) and s (shake).
int runChild(const QString& spec, int argc, char** argv) {
    const QString release = spec.section(',', 0, 0);
    const QString sounds = spec.section(',', 1, 1);
    {
        QApplication app(argc, argv);
        CSoundPlayer player;
        armThreadHold();
        for (QChar c : sounds) {
            c == 'm' ? player.playMessage() : player.playShake();
        }
        if (!waitThreadHeld()) {
            return 3;
        }
        if (release == QLatin1String("player")) {
            // Before the player goes, the application still there.
            releaseThreads();
        } else {
            // As the application goes: its routines run in the reverse order
            // of their adding, so this one runs before any added by the play.
            qAddPostRoutine(releaseThreads);
        }
    }
    // What is still running now meets the static objects' end.
    if (const int running = runningThreads()) {
        std::fprintf(stderr, "%d thread(s) started by the play still run as main() returns\n",
                     running);
        return 4;
    }
    return 0;
}

}  // namespace

// The thread starts of the whole program go through here; the sanitizer's
// own hook stays in the chain when there is one.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                            void*) __attribute__((weak));

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = __interceptor_pthread_create
                                   ? &__interceptor_pthread_create
                                   : reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    bool hold;
    {
        std::lock_guard<std::mutex> guard(g_holdLock);
        hold = g_holdArmed;
    }
    Dl_info where{};
    if (hold && (dladdr(reinterpret_cast<void*>(routine), &where) == 0 || !where.dli_fname ||
                 !std::strstr(where.dli_fname, "libQt5Core"))) {
        hold = false;
    }
    if (!hold) {
        return real(thread, attributes, routine, argument);
    }
    auto* start = new HeldStart{routine, argument};
    const int result = real(thread, attributes, startWhenReleased, start);
    if (result != 0) {
        delete start;
    }
    return result;
}

class TestSoundQuit : public QObject {
    Q_OBJECT
private slots:
    void quitAsSoundStarts_data();
    void quitAsSoundStarts();
};

void TestSoundQuit::quitAsSoundStarts_data() {
    QTest::addColumn<QString>("spec");
    QTest::newRow("message, let go before the player goes") << "player,m";
    QTest::newRow("message, let go as the application goes") << "application,m";
    QTest::newRow("message and shake, let go before the player goes") << "player,ms";
    QTest::newRow("message and shake, let go as the application goes") << "application,ms";
}

void TestSoundQuit::quitAsSoundStarts() {
    QFETCH(QString, spec);
    const int rounds = qEnvironmentVariableIsSet("QIRO_SOUND_QUIT_ROUNDS")
                           ? qEnvironmentVariableIntValue("QIRO_SOUND_QUIT_ROUNDS")
                           : 8;
    // A child starts a GUI application and ends it: seconds at most, many
    // more on a busy machine under the sanitizers.
    const int waitMs = kSanitized ? 240000 : 60000;
    int failed = 0;
    QStringList failures;
    for (int done = 0; done < rounds;) {
        std::vector<std::unique_ptr<QProcess>> children;
        for (int lane = 0; lane < 4 && done + int(children.size()) < rounds; ++lane) {
            children.push_back(std::make_unique<QProcess>());
            QVERIFY(startChildProgram(*children.back(), kChild, spec, QProcess::MergedChannels));
        }
        for (auto& child : children) {
            const bool finished = child->waitForFinished(waitMs);
            if (!finished) {
                child->kill();
                child->waitForFinished(30000);
            }
            if (!finished || child->exitStatus() != QProcess::NormalExit || child->exitCode() != 0) {
                ++failed;
                if (failures.size() < 2) {
                    failures << QStringLiteral("%1, status %2, code %3:\n%4")
                                    .arg(finished ? "ended" : "held", QString::number(child->exitStatus()),
                                         QString::number(child->exitCode()),
                                         QString::fromLocal8Bit(child->readAll().right(6000)));
                }
            }
            ++done;
        }
    }
    QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 of %2 children failed; %3")
                                         .arg(failed)
                                         .arg(rounds)
                                         .arg(failures.join(QStringLiteral("\n")))));
}

QIRO_TEST_MAIN_WITH_CHILD(TestSoundQuit, kChild, runChild)
#include "tst_soundquit.moc"
