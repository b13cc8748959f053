// The history list filled with 99,999 rows (texts of varied length with
// faces, some pictures and files, a date row per day) added one by one to a
// shown view, then scrolled from the end to the start a screen at a time,
// painting each screen; beside a plain QListView on a QStringListModel of
// the same texts (word wrap, same size, same scroll steps) in the same run.
// Reports both times, their ratio and the memory the rows take.
//
// Also the resident memory the rows cost: 2,000 and 10,000 rows added to a
// shown list in pages of 20 (as the show box pages and searches), scrolled
// to the top a screen at a time, painting each; in MB per 1,000 rows above
// the same list's figure while empty, both measured in the same run.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>

#include "BenchMessages.h"
#include "Orvel/core/Utility.h"
#include "ResidentMemory.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/history/HistoryMsgItem.h"
#include "UI/history/HistoryTimeItem.h"
#include "UI/history/HistoryView.h"

namespace {

// QIRO_BENCH_ROWS=n takes fewer rows for a quick look.
int rowCount() {
    const int wanted = qEnvironmentVariableIntValue("QIRO_BENCH_ROWS");
    return wanted > 0 && wanted < 99999 ? wanted : 99999;
}
const int kRows = rowCount();
// A new day every this many messages.
constexpr int kPerDay = 100;
const QSize kViewSize(760, 560);

struct Row {
    int kind;      // 9 date, 2 text, 4 file, 5 picture
    QString text;  // the plain text (baseline) and the display HTML's source
    QString html;
    QString path;
};

struct Figures {
    double addMs = 0;
    double scrollMs = 0;
    double memoryMb = 0;
    int screens = 0;
};
Figures g_view;
Figures g_baseline;

// Row i, oldest first; lengths vary from a word to several lines.
const QVector<Row>& rows() {
    static QVector<Row> list;
    if (!list.isEmpty()) {
        return list;
    }
    const QStringList photos = benchPictures();
    list.reserve(kRows);
    int message = 0;
    for (int i = 0; i < kRows; ++i) {
        Row r;
        if (i % (kPerDay + 1) == 0) {
            r.kind = 9;
            r.text = QString("2026年%1月%2日").arg(1 + (i / 3000) % 12).arg(1 + (i / 101) % 28);
            list.append(r);
            continue;
        }
        ++message;
        r.text = benchText(message);
        if (message % 20 == 7) {
            r.kind = 5;
            r.path = photos.at(message % photos.size());
        } else if (message % 25 == 3) {
            r.kind = 4;
            r.path = QString("报告%1.docx").arg(message);
        } else {
            r.kind = 2;
            r.html = r.text;
            CFaceManager::instance()->textToHtml(r.html, 24, 24, true);
        }
        list.append(r);
    }
    return list;
}

CHistoryItem* makeRow(const Row& r, int index) {
    if (r.kind == 9) {
        auto* date = new CHistoryTimeItem;
        date->setDateText(r.text);
        return date;
    }
    auto* row = new CHistoryMsgItem(r.kind);
    row->setItemId(QString::number(index));
    row->setName(index % 3 ? QStringLiteral("张三") : QStringLiteral("李四"));
    row->setTime(QString("%1:%2:%3").arg(index / 3600 % 24).arg(index / 60 % 60).arg(index % 60));
    switch (r.kind) {
        case 5:
            row->setPicture(r.path);
            break;
        case 4:
            row->setFileName(r.path);
            row->setFileSize("1.5M");
            break;
        default:
            row->setContent(r.html);
            break;
    }
    return row;
}

double heapMb() {
    QCoreApplication::processEvents();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks / 1048576.0;
}

// Scrolls from the end to the start a screen at a time, painting each.
// QIRO_BENCH_SCROLL=0 leaves the scrolling out (a look at adding and memory).
int scrollEndToStart(QAbstractItemView* view) {
    if (qEnvironmentVariableIsSet("QIRO_BENCH_SCROLL") &&
        qEnvironmentVariableIntValue("QIRO_BENCH_SCROLL") == 0) {
        return 0;
    }
    QScrollBar* bar = view->verticalScrollBar();
    const int step = view->viewport()->height();
    int screens = 0;
    for (int value = bar->maximum();; value -= step) {
        bar->setValue(qMax(0, value));
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        ++screens;
        if (value <= 0) {
            break;
        }
    }
    return screens;
}

void BM_MemoryPerThousandRows(benchmark::State& state) {
    const QVector<Row>& list = rows();
    const int count = qMin(int(state.range(0)), list.size());
    for (auto _ : state) {
        auto* view = new CHistoryView;
        view->resize(kViewSize);
        view->show();
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        const double empty = residentMb();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            view->addRow(makeRow(list.at(i), i));
            if (i % 20 == 19) {
                QCoreApplication::processEvents();
            }
        }
        QCoreApplication::processEvents();
        QScrollBar* bar = view->verticalScrollBar();
        const int step = view->viewport()->height();
        for (int value = bar->maximum();; value -= step) {
            bar->setValue(qMax(0, value));
            QCoreApplication::processEvents();
            view->viewport()->repaint();
            if (value <= 0) {
                break;
            }
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        const double full = residentMb();
        state.counters["empty_MB"] = empty;
        state.counters["per_1000_MB"] = (full - empty) * 1000.0 / count;
        state.counters["built_rows"] = view->builtRowCount();
        state.counters["widgets"] = QApplication::allWidgets().size();
        view->hide();
        state.counters["hidden_per_1000_MB"] = (residentMb() - empty) * 1000.0 / count;
        state.counters["hidden_built_rows"] = view->builtRowCount();
        delete view;
    }
}

void report(benchmark::State& state, const Figures& figures, int rowCount) {
    state.SetIterationTime((figures.addMs + figures.scrollMs) / 1000.0);
    state.counters["add_ms"] = figures.addMs;
    state.counters["scroll_ms"] = figures.scrollMs;
    state.counters["memory_MB"] = figures.memoryMb;
    state.counters["screens"] = figures.screens;
    state.counters["rows"] = rowCount;
}

void BM_HistoryView(benchmark::State& state) {
    const QVector<Row>& list = rows();
    for (auto _ : state) {
        const double before = heapMb();
        auto* view = new CHistoryView;
        view->resize(kViewSize);
        view->show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < list.size(); ++i) {
            view->addRow(makeRow(list.at(i), i));
        }
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        g_view.addMs = clock.nsecsElapsed() / 1e6;
        g_view.memoryMb = heapMb() - before;
        clock.restart();
        g_view.screens = scrollEndToStart(view);
        g_view.scrollMs = clock.nsecsElapsed() / 1e6;
        state.counters["built_rows"] = view->builtRowCount();
        report(state, g_view, view->count());
        delete view;
    }
}

void BM_PlainListView(benchmark::State& state) {
    const QVector<Row>& list = rows();
    QStringList texts;
    texts.reserve(list.size());
    for (const Row& r : list) {
        texts << r.text;
    }
    for (auto _ : state) {
        const double before = heapMb();
        auto* model = new QStringListModel;
        auto* view = new QListView;
        view->setWordWrap(true);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setModel(model);
        view->resize(kViewSize);
        view->show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        model->setStringList(texts);
        view->scrollToBottom();
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        g_baseline.addMs = clock.nsecsElapsed() / 1e6;
        g_baseline.memoryMb = heapMb() - before;
        clock.restart();
        g_baseline.screens = scrollEndToStart(view);
        g_baseline.scrollMs = clock.nsecsElapsed() / 1e6;
        report(state, g_baseline, model->rowCount());
        delete view;
        delete model;
    }
}

// First, while the heap holds nothing freed by the larger runs below.
BENCHMARK(BM_MemoryPerThousandRows)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    pinLocalTimeZone();
    QApplication app(argc, argv);
    CSkinManager skin(QStringLiteral("://Image/skin.ini"));
    CFaceManager faces;
    rows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_baseline.addMs > 0 && g_view.addMs > 0) {
        const double ours = g_view.addMs + g_view.scrollMs;
        const double base = g_baseline.addMs + g_baseline.scrollMs;
        std::printf("history view: add %.0f ms + scroll %.0f ms (%d screens), rows %.1f MB\n",
                    g_view.addMs, g_view.scrollMs, g_view.screens, g_view.memoryMb);
        std::printf("plain list:   add %.0f ms + scroll %.0f ms (%d screens), rows %.1f MB\n",
                    g_baseline.addMs, g_baseline.scrollMs, g_baseline.screens, g_baseline.memoryMb);
        std::printf("ratio %.2f\n", ours / base);
    }
    return 0;
}
