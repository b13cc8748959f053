// The work assistant opened on 9,999 stored notices: the window is built and
// shown, the one load arrives (newest first, as the store gives it) and is
// shown, and the view is scrolled from the top to the bottom, one screen at a
// time, painting each screen. Beside it, in the same run, a plain QListView
// on a QStringListModel of the same titles (word wrap, same size, the same
// scrolling and painting). Reports both times and their ratio.
//
// Also the resident memory the notices cost: the window shown empty, then
// the load shown and scrolled through a screen at a time; in MB per 1,000
// notices above the empty window's figure, both measured in the same run.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

#include "Orvel/core/Utility.h"
#include "ResidentMemory.h"
#include "Orvel/Orvel.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "UI/Core/HeadWidgetManagerEx.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionView.h"
#include "UI/main/WorkAssistantWin.h"
#include "ui/FakeConversationServices.h"

namespace {

// QIRO_BENCH_NOTICES=n loads fewer notices (a quick look); by default as
// many as one load brings.
int noticeCount() {
    const int wanted = qEnvironmentVariableIntValue("QIRO_BENCH_NOTICES");
    return wanted > 0 && wanted < COrvel::kMaxNotices ? wanted : COrvel::kMaxNotices;
}
const int kNotices = noticeCount();
const QSize kWindowSize(620, 600);

struct Figures {
    double ms = 0;
    double loadMs = 0;  // until the notices are in the view
    int screens = 0;
};
Figures g_assistant;
Figures g_baseline;

QString titleOf(int i) {
    static const char* const titles[] = {"报销单已审批通过", "会议室预订成功",     "年假余额提醒",
                                         "系统维护通知",     "新员工入职培训安排", "季度考核开始"};
    return QString::fromUtf8(titles[i % 6]) + QStringLiteral(" #%1").arg(i);
}

// The notices of the one load, newest first; notice i is i hours after the
// first (so every notice gets its own time separator, as sparse notices do).
void fillNotices(CDataList& list) {
    const qint64 first = 1600000000000;
    for (int i = kNotices - 1; i >= 0; --i) {
        list.elements.push_back(makeNotice(QStringLiteral("n%1").arg(i), titleOf(i),
                                           QStringLiteral("请在 %1 日前处理。").arg(1 + i % 28),
                                           first + qint64(i) * 3600000,
                                           i % 3 == 0 ? MessageUnopened : MessageRead));
    }
}

// Scrolls from the top to the bottom a screen at a time, painting each.
int scrollThrough(QAbstractItemView* view) {
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    int screens = 0;
    while (true) {
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        ++screens;
        if (bar->value() >= bar->maximum()) {
            break;
        }
        bar->setValue(bar->value() + qMax(1, view->viewport()->height()));
    }
    return screens;
}

void BM_MemoryPerThousandNotices(benchmark::State& state) {
    FakeConversationServices services;
    services.add(makeSession("a1", ConversationAppRemind, 0));
    for (auto _ : state) {
        CDataList notices;
        fillNotices(notices);
        auto* win = new CWorkAssistantWin(QStringLiteral("a1"));
        win->resize(kWindowSize);
        win->show();
        QCoreApplication::processEvents();
        const double empty = residentMb();
        QElapsedTimer clock;
        clock.start();
        win->showPage(&notices);
        scrollThrough(win->sessionView());
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        const double full = residentMb();
        state.counters["empty_MB"] = empty;
        state.counters["per_1000_MB"] = (full - empty) * 1000.0 / kNotices;
        state.counters["widgets"] = QApplication::allWidgets().size();
        win->hide();
        state.counters["hidden_per_1000_MB"] = (residentMb() - empty) * 1000.0 / kNotices;
        delete win;
    }
}

void BM_WorkAssistant(benchmark::State& state) {
    FakeConversationServices services;
    services.add(makeSession("a1", ConversationAppRemind, 0));
    for (auto _ : state) {
        CDataList notices;
        fillNotices(notices);
        QElapsedTimer clock;
        clock.start();
        CWorkAssistantWin win(QStringLiteral("a1"));
        win.resize(kWindowSize);
        win.show();
        win.showPage(&notices);
        g_assistant.loadMs = clock.nsecsElapsed() / 1e6;
        g_assistant.screens = qEnvironmentVariableIsSet("QIRO_BENCH_LOAD_ONLY")
                                  ? 0
                                  : scrollThrough(win.sessionView());
        g_assistant.ms = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(g_assistant.ms / 1000.0);
        state.counters["rows"] = win.sessionView()->count();
        state.counters["screens"] = g_assistant.screens;
    }
}

void BM_PlainListView(benchmark::State& state) {
    QStringList titles;
    for (int i = 0; i < kNotices; ++i) {
        titles << titleOf(i);
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QStringListModel model;
        QListView view;
        view.setWordWrap(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setModel(&model);
        view.resize(kWindowSize);
        view.show();
        model.setStringList(titles);
        g_baseline.loadMs = clock.nsecsElapsed() / 1e6;
        g_baseline.screens = scrollThrough(&view);
        g_baseline.ms = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(g_baseline.ms / 1000.0);
        state.counters["rows"] = model.rowCount();
        state.counters["screens"] = g_baseline.screens;
    }
}

// First, while the heap holds nothing freed by the runs below.
BENCHMARK(BM_MemoryPerThousandNotices)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkAssistant)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The zone file read once, as the program's start does.
    pinLocalTimeZone();
    QApplication app(argc, argv);
    WindowTestCore core;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_baseline.ms > 0 && g_assistant.ms > 0) {
        std::printf(
            "%d notices: work assistant %.0f ms (loaded after %.0f ms, %d screens), "
            "plain list %.0f ms (loaded after %.0f ms, %d screens), ratio %.2f\n",
            kNotices, g_assistant.ms, g_assistant.loadMs, g_assistant.screens, g_baseline.ms,
            g_baseline.loadMs, g_baseline.screens, g_assistant.ms / g_baseline.ms);
    }
    return 0;
}
