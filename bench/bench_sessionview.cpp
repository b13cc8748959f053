// The message view filled from 10,000 generated messages (texts of varied
// length with faces, some pictures and files) in pages of 10 put on top with
// the load-mode protocol, scrolling to the top and painting after each page;
// beside a plain QListView on a QStringListModel of the same texts (word
// wrap, same size, the same scroll positions and paints) in the same run.
// Reports the time of the newest 100 pages and of all 1,000, and the ratios.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "BenchMessages.h"
#include "Orvel/core/Utility.h"
#include "UI/Core/SkinManager.h"
#include "UI/chat/FaceManager.h"
#include "UI/chat/SessionFileItem.h"
#include "UI/chat/SessionImageItem.h"
#include "UI/chat/SessionTextItem.h"
#include "UI/chat/SessionView.h"

namespace {

constexpr int kMessages = 10000;
constexpr int kPage = 10;
// QIRO_BENCH_PAGES=n stops both runs after n pages (a quick look at the
// newest pages); by default all pages are loaded.
int pageCount() {
    const int wanted = qEnvironmentVariableIntValue("QIRO_BENCH_PAGES");
    return wanted > 0 && wanted < kMessages / kPage ? wanted : kMessages / kPage;
}
const int kPages = pageCount();
constexpr int kNewestPages = 100;
const QSize kViewSize(760, 560);

struct Message {
    int kind;  // 2 text, 4 file, 5 picture
    int side;
    QString text;  // the plain text (baseline) and the display HTML's source
    QString html;
    QString path;
};

struct Figures {
    double newestMs = 0;
    double allMs = 0;
};
Figures g_view;
Figures g_baseline;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Message i, oldest first. Lengths vary from a word to several lines.
const QVector<Message>& messages() {
    static QVector<Message> list;
    if (!list.isEmpty()) {
        return list;
    }
    const QStringList photos = benchPictures();
    list.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        Message m;
        m.side = (i * 7 / 3) % 2;
        m.text = benchText(i);
        if (i % 20 == 7) {
            m.kind = 5;
            m.path = photos.at(i % photos.size());
        } else if (i % 25 == 3) {
            m.kind = 4;
            m.path = folder().path() + QString("/报告%1.docx").arg(i);
        } else {
            m.kind = 2;
            m.html = m.text;
            CFaceManager::instance()->textToHtml(m.html, 24, 24, true);
        }
        list.append(m);
    }
    return list;
}

CSessionItem* makeRow(const Message& m, int index) {
    CSessionItem* row = nullptr;
    switch (m.kind) {
        case 5: {
            auto* image = new CSessionImageItem(m.side);
            image->setImage(m.path);
            row = image;
            break;
        }
        case 4: {
            auto* file = new CSessionFileItem(m.side);
            file->setFile(m.path);
            file->setSizeText("1.5M");
            row = file;
            break;
        }
        default: {
            auto* text = new CSessionTextItem(m.side);
            text->setHtml(m.html);
            row = text;
            break;
        }
    }
    row->setId(QString::number(index));
    return row;
}

void settle(QWidget* viewport) {
    QCoreApplication::processEvents();
    viewport->repaint();
}

// Loads every page through putPage (page number, newest message of the
// page), then shows the top and paints; fills the figures and the counters.
void loadPages(benchmark::State& state, QAbstractItemView* view, Figures& figures,
               const std::function<void(int page, int newest)>& putPage) {
    view->resize(kViewSize);
    view->show();
    QElapsedTimer clock;
    clock.start();
    for (int page = 0; page < kPages; ++page) {
        putPage(page, kMessages - 1 - page * kPage);
        view->verticalScrollBar()->setValue(0);
        settle(view->viewport());
        if (page + 1 == kNewestPages) {
            figures.newestMs = clock.nsecsElapsed() / 1e6;
        }
    }
    figures.allMs = clock.nsecsElapsed() / 1e6;
    state.SetIterationTime(figures.allMs / 1000.0);
    state.counters["newest100_ms"] = figures.newestMs;
    state.counters["rows"] = view->model()->rowCount();
}

void BM_SessionView(benchmark::State& state) {
    const QVector<Message>& list = messages();
    for (auto _ : state) {
        CSessionView view;
        loadPages(state, &view, g_view, [&](int, int newest) {
            view.setLoadMode(1);
            for (int i = newest; i > newest - kPage; --i) {
                view.addSessionItem(makeRow(list.at(i), i), false);
            }
            view.setLoadMode(2);
            view.viewport()->repaint();  // restores the reading position
        });
    }
}

void BM_PlainListView(benchmark::State& state) {
    const QVector<Message>& list = messages();
    for (auto _ : state) {
        QStringListModel model;
        QListView view;
        view.setWordWrap(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setModel(&model);
        loadPages(state, &view, g_baseline, [&](int, int newest) {
            const int before = view.verticalScrollBar()->maximum();
            model.insertRows(0, kPage);
            for (int k = 0; k < kPage; ++k) {
                // Row 0 ends up the oldest of the page.
                model.setData(model.index(kPage - 1 - k), list.at(newest - k).text);
            }
            view.viewport()->repaint();
            const int grown = view.verticalScrollBar()->maximum() - before;
            if (grown > 0) {
                view.verticalScrollBar()->setValue(grown);
            }
        });
    }
}

BENCHMARK(BM_PlainListView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionView)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The zone file read once, as the program's start does.
    pinLocalTimeZone();
    QApplication app(argc, argv);
    CSkinManager skin(QStringLiteral("://Image/skin.ini"));
    CFaceManager faces;
    messages();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_baseline.allMs > 0 && g_view.allMs > 0) {
        if (kPages >= kNewestPages) {
            std::printf("newest 100 pages: view %.0f ms, plain list %.0f ms, ratio %.2f\n",
                        g_view.newestMs, g_baseline.newestMs,
                        g_view.newestMs / g_baseline.newestMs);
        }
        std::printf("all %d pages:   view %.0f ms, plain list %.0f ms, ratio %.2f\n", kPages,
                    g_view.allMs, g_baseline.allMs, g_view.allMs / g_baseline.allMs);
    }
    return 0;
}
