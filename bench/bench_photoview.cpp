// The picture viewer on a 24-megapixel picture (6000 × 4000): a script of
// wheel steps in, a pan of moves along a circle and wheel steps out, each
// event handled by the window (crop of the full picture, smooth scaling, the
// label repainted), once the loader has handed over the picture at its own
// size. Beside it, in the same run, a bare QPainter::drawPixmap of the same
// crops into rectangles of the same sizes with smooth pixmap transformation.
// Also the time of the first fit of the picture in a new window until it is
// shown (read and decoded by the loader's workers at the view's size).
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "Orvel/core/pictures/PictureLoader.h"
#include "UI/Core/Label.h"
#include "UI/Core/SkinManager.h"
#include "UI/capture/PhotoViewWin.h"

namespace {

const QSize kPicture(6000, 4000);
const QRect kScreen(0, 0, 1280, 800);
constexpr int kWheelSteps = 12;
constexpr int kPanMoves = 40;

QTemporaryDir* g_dir = nullptr;

QString picturePath() {
    static QString path;
    if (path.isEmpty()) {
        QImage image(kPicture, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                line[x] = qRgb((x / 7) & 0xff, (y / 5) & 0xff, ((x + y) / 11) & 0xff);
            }
        }
        path = g_dir->filePath(QStringLiteral("big.png"));
        image.save(path, "PNG");
    }
    return path;
}

void wheel(QWidget* w, int delta) {
    const QPoint at(400, 300);
    QWheelEvent event(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

void mouse(QWidget* w, QEvent::Type type, const QPoint& at) {
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// What one event showed: the crop and the size it was drawn at.
struct Shown {
    QRect source;
    QSize size;
};

// The script; each event's result is repainted at once. steps receives what
// each event showed.
void runScript(CPhotoViewWin& win, QList<Shown>* steps) {
    auto note = [&] {
        win.pictureLabel()->repaint();
        if (steps) {
            steps->append({win.sourceRect(), win.pictureLabel()->size()});
        }
    };
    for (int i = 0; i < kWheelSteps; ++i) {
        wheel(&win, 120);
        note();
    }
    const QPoint centre(400, 300);
    mouse(&win, QEvent::MouseButtonPress, centre);
    for (int i = 1; i <= kPanMoves; ++i) {
        const double angle = 2 * M_PI * i / kPanMoves;
        mouse(&win, QEvent::MouseMove,
              centre + QPoint(int(120 * std::cos(angle)), int(90 * std::sin(angle))));
        note();
    }
    mouse(&win, QEvent::MouseButtonRelease, centre);
    for (int i = 0; i < kWheelSteps; ++i) {
        wheel(&win, -120);
        note();
    }
}

std::unique_ptr<CPhotoViewWin> shownViewer() {
    auto win = std::make_unique<CPhotoViewWin>();
    win->show();
    if (!QTest::qWaitForWindowExposed(win.get())) {
        std::fprintf(stderr, "the viewer was not shown\n");
    }
    win->setLoadState(0);
    win->showPicture(picturePath());
    // The fitted picture, then the one at its own size for the steps.
    if (!waitForPictureLoads(60000)) {
        std::fprintf(stderr, "the picture did not come\n");
    }
    return win;
}

QList<Shown> g_script;
double g_firstFitMs = 0;

void BM_FirstFit(benchmark::State& state) {
    for (auto _ : state) {
        CPhotoViewWin win;
        win.show();
        if (!QTest::qWaitForWindowExposed(&win)) {
            state.SkipWithError("the viewer was not shown");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        win.showPicture(picturePath());
        if (!QTest::qWaitFor([&] { return win.hasPicture(); }, 60000)) {
            state.SkipWithError("the picture did not come");
            break;
        }
        win.pictureLabel()->repaint();
        const double seconds = clock.nsecsElapsed() / 1e9;
        g_firstFitMs = seconds * 1e3;
        state.SetIterationTime(seconds);
    }
}

void BM_ViewerSteps(benchmark::State& state) {
    std::unique_ptr<CPhotoViewWin> win = shownViewer();
    for (auto _ : state) {
        state.PauseTiming();
        win->fitPicture();
        waitForPictureLoads(60000);
        g_script.clear();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        runScript(*win, &g_script);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["events"] = g_script.size();
}

void BM_BaselineDrawPixmap(benchmark::State& state) {
    if (g_script.isEmpty()) {
        std::unique_ptr<CPhotoViewWin> win = shownViewer();
        runScript(*win, &g_script);
    }
    const QPixmap pixmap(picturePath());
    QImage target(QSize(1300, 800), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (const Shown& step : g_script) {
            QPainter painter(&target);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRect(QPoint(0, 0), step.size), pixmap, step.source);
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["events"] = g_script.size();
}

}  // namespace

BENCHMARK(BM_FirstFit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerSteps)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineDrawPixmap)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    CSkinManager skin(QStringLiteral("://Image/skin.ini"));
    CPhotoViewWin::setAvailableAreaForTests(kScreen);
    QTemporaryDir dir;
    g_dir = &dir;
    picturePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("first fit of %dx%d: %.0f ms\n", kPicture.width(), kPicture.height(), g_firstFitMs);
    return 0;
}
