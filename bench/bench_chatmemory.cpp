// Resident memory of a chat window per 1,000 texts: arriving into the open
// window (2,000 and 10,000 texts, the view following the newest), and paged
// in (200 older pages of 10, the view scrolled to the top after each), beside
// the same 2,000 texts arriving into a window that is closed (hidden and kept,
// as the window registry keeps it) in the same run. Every figure is measured
// in a process of its own (this program started again), so what one
// measurement freed cannot lend memory to the next; the heap's free pages
// are given back before each reading.
//
// The goal: no more than 20 KB a text above the closed window, i.e. 20 MB per
// 1,000 texts.
#include <QApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "Orvel/core/DataList.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionView.h"
#include "UI/chat/SessionWin.h"

namespace {

const UnicodeString kPeer = L"u-peer";
const QSize kWindowSize(760, 620);
constexpr int kWarmUp = 100;
constexpr int kPage = 10;
std::string g_self;
// The closed window's growth per text, measured first.
double g_closedKbPerText = -1;

// A received text of 40 characters; numbers count up with time.
CMessage* textMessage(int number) {
    auto* message = new CMessage;
    message->id = toUnicode(QStringLiteral("m%1").arg(number, 7, 10, QLatin1Char('0')));
    message->sourceId = kPeer;
    message->targetId = L"u-me";
    message->des = true;
    message->belong = ConversationUser;
    message->status = MessageSent;
    message->time = 1700000000000LL + qint64(number) * 20;
    auto* text = new CMsgText;
    text->text = toUnicode(QStringLiteral("第%1条：").arg(number, 7, 10, QLatin1Char('0')) +
                           QString(31, QChar(0x6587)));
    message->attach = text;
    return message;
}

long residentKb() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs step in the event loop, one call per turn, until it returns false:
// texts reach the window from the loop as the bus delivers them, and what
// the window gives up is deleted as in the program.
void runInLoop(const std::function<bool()>& step) {
    QEventLoop loop;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!step()) {
            loop.quit();
        }
    });
    turn.start();
    loop.exec();
}

// A few texts per turn of the event loop, the view following the newest.
void arrive(CSessionWin& win, int from, int count) {
    int next = from;
    runInLoop([&] {
        for (int k = 0; k < 5 && next < from + count; ++k, ++next) {
            std::unique_ptr<CMessage> message(textMessage(next));
            win.update(NT_NEW_MESSAGE, NS_SUCCESS, UnicodeString(), UnicodeString(), message.get());
        }
        return next < from + count;
    });
}

// Older pages below `below`, oldest message first, each put on top and the
// view scrolled to its top on the next turn.
void pageIn(CSessionWin& win, int below, int pages) {
    int p = 0;
    runInLoop([&] {
        CDataList page;
        const int first = below - (p + 1) * kPage;
        for (int i = first; i < first + kPage; ++i) {
            page.elements.push_back(textMessage(i));
        }
        win.update(NT_EARLIER_MESSAGES, NS_SUCCESS, kPeer, UnicodeString(), &page);
        win.sessionView()->verticalScrollBar()->setValue(0);
        return ++p < pages;
    });
}

// The measured process: prints the resident kilobytes before and after.
int runChild(int argc, char** argv, const std::string& mode, int texts) {
    pinLocalTimeZone();
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    CSkinManager skin(QStringLiteral("://Image/skin.ini"));
    CFaceManager faces;
    CSessionWin win(toQString(kPeer));
    win.resize(kWindowSize);
    win.show();
    const int start = 100000000;
    // The first texts pay for fonts, faces and the window's first layout.
    arrive(win, start, kWarmUp);
    if (mode == "closed") {
        win.hide();
    }
    const long before = residentKb();
    if (mode == "paged") {
        pageIn(win, start, texts / kPage);
    } else {
        arrive(win, start + kWarmUp, texts);
    }
    const long after = residentKb();
    if (qEnvironmentVariableIsSet("CHAT_HEAP")) {
        struct mallinfo2 info = mallinfo2();
        std::fprintf(stderr, "heap in use %zu KB, free %zu KB, mmap %zu KB\n", info.uordblks / 1024,
                     info.fordblks / 1024, info.hblkhd / 1024);
    }
    std::printf("%ld %ld %d %d\n", before, after, win.sessionView()->count(),
                int(QApplication::allWidgets().size()));
    return 0;
}

// Runs the measured process and gives its growth in kilobytes (-1 on failure).
long childGrowth(const std::string& mode, int texts, int* rows, int* widgets) {
    QProcess child;
    child.start(
        QString::fromStdString(g_self),
        {QStringLiteral("--measure"), QString::fromStdString(mode), QString::number(texts)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        return -1;
    }
    long before = 0;
    long after = 0;
    if (std::sscanf(child.readAllStandardOutput().constData(), "%ld %ld %d %d", &before, &after,
                    rows, widgets) != 4 ||
        before <= 0) {
        return -1;
    }
    return after - before;
}

void measure(benchmark::State& state, const std::string& mode, int texts) {
    long growth = -1;
    int rows = 0;
    int widgets = 0;
    for (auto _ : state) {
        growth = childGrowth(mode, texts, &rows, &widgets);
        if (growth < 0) {
            state.SkipWithError("the measured process failed");
            return;
        }
    }
    const double perText = double(growth) / texts;
    state.counters["rows"] = rows;
    state.counters["widgets"] = widgets;
    state.counters["KB_per_text"] = perText;
    state.counters["MB_per_1000"] = perText * 1000.0 / 1024.0;
    if (mode == "closed") {
        g_closedKbPerText = perText;
    } else if (g_closedKbPerText >= 0) {
        state.counters["MB_per_1000_above_closed"] =
            (perText - g_closedKbPerText) * 1000.0 / 1024.0;
    }
}

void BM_MemoryArrivingClosedWindow(benchmark::State& state) {
    measure(state, "closed", 2000);
}

void BM_MemoryArrivingOpenWindow(benchmark::State& state) {
    measure(state, "open", int(state.range(0)));
}

void BM_MemoryPagedInOpenWindow(benchmark::State& state) {
    measure(state, "paged", 2000);
}

BENCHMARK(BM_MemoryArrivingClosedWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryArrivingOpenWindow)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryPagedInOpenWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) {
        int childArgc = 1;
        return runChild(childArgc, argv, argv[2], std::atoi(argv[3]));
    }
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    g_self = length > 0 ? std::string(path, size_t(length)) : std::string(argv[0]);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
