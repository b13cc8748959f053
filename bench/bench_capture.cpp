// The screenshot editor on a 2560 x 1440 grab: a brush stroke of 200 pointer
// moves inside a large selection, and the drag creating a selection over 200
// moves (magnifier and size box on). Each move is sent to the selection
// surface as the window system would and the window is repainted before the
// next one. Beside them, in the same run, the least a move can cost: a bare
// QPainter line drawn onto a copy of the same picture. Every figure is the
// time per move; the worst single move of each is printed at the end.
#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

#include "UI/Core/PushButton.h"
#include "UI/Core/SkinManager.h"
#include "UI/capture/GrabForm.h"
#include "UI/capture/GrabLabel.h"
#include "UI/capture/ScreenSource.h"

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 1440;
constexpr int kMoves = 200;

struct Worst {
    double ms = 0;
    const char* name = "";
};
Worst g_worst[3];

QPixmap screenPicture() {
    static const QPixmap picture = [] {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, kWidth, kHeight);
        gradient.setColorAt(0, QColor(0x2a, 0x5d, 0x9f));
        gradient.setColorAt(1, QColor(0xf0, 0xe6, 0xd2));
        painter.fillRect(image.rect(), gradient);
        for (int i = 0; i < 40; ++i) {
            painter.fillRect(60 * i, 30 * i, 300, 120, QColor::fromHsv(i * 9, 120, 230));
        }
        painter.end();
        return QPixmap::fromImage(image);
    }();
    return picture;
}

void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// The i-th point of a path wandering over most of the picture.
QPoint pathPoint(int i) {
    return QPoint(200 + (i * 37) % 2000, 150 + (i * 23) % 1100);
}

// Times each of the moves (move(i) then a repaint of window) and sets the
// iteration's time to the mean per move.
void timeMoves(benchmark::State& state, QWidget* window, Worst& worst, const char* name,
               const std::function<void(int)>& move) {
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < kMoves; ++i) {
        QElapsedTimer one;
        one.start();
        move(i);
        if (window) {
            window->repaint();
        }
        const double ms = one.nsecsElapsed() / 1e6;
        if (ms > worst.ms) {
            worst = {ms, name};
        }
    }
    state.SetIterationTime(total.nsecsElapsed() / 1e9 / kMoves);
}

void BM_BrushStroke(benchmark::State& state) {
    for (auto _ : state) {
        CGrabForm editor(nullptr, Qt::WindowFlags());
        editor.show();
        CGrabLabel* label = editor.label();
        send(label, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
        send(label, QEvent::MouseMove, QPoint(kWidth - 20, kHeight - 20), Qt::LeftButton);
        send(label, QEvent::MouseButtonRelease, QPoint(kWidth - 20, kHeight - 20), Qt::NoButton);
        editor.toolButton(3)->click();
        send(label, QEvent::MouseButtonPress, pathPoint(0), Qt::LeftButton);
        QApplication::processEvents();
        timeMoves(state, &editor, g_worst[0], "brush stroke", [label](int i) {
            send(label, QEvent::MouseMove, pathPoint(i + 1), Qt::LeftButton);
        });
        send(label, QEvent::MouseButtonRelease, pathPoint(kMoves), Qt::NoButton);
    }
}

void BM_SelectionDrag(benchmark::State& state) {
    for (auto _ : state) {
        CGrabForm editor(nullptr, Qt::WindowFlags());
        editor.show();
        CGrabLabel* label = editor.label();
        send(label, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
        QApplication::processEvents();
        timeMoves(state, &editor, g_worst[1], "selection drag", [label](int i) {
            send(label, QEvent::MouseMove, QPoint(120 + i * 11, 110 + i * 6), Qt::LeftButton);
        });
        send(label, QEvent::MouseButtonRelease, QPoint(120 + kMoves * 11, 110), Qt::NoButton);
    }
}

// The baseline: per move, a copy of the picture with one line drawn on it.
void BM_BareLineOnCopy(benchmark::State& state) {
    const QPixmap picture = screenPicture();
    for (auto _ : state) {
        timeMoves(state, nullptr, g_worst[2], "bare line on a copy", [&picture](int i) {
            QPixmap copy = picture.copy();
            QPainter painter(&copy);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::red, 2));
            painter.drawLine(pathPoint(i), pathPoint(i + 1));
            painter.end();
            benchmark::DoNotOptimize(copy);
        });
    }
}

}  // namespace

BENCHMARK(BM_BareLineOnCopy)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrushStroke)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionDrag)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    CSkinManager skin(QStringLiteral("://Image/skin.ini"));
    setScreenSource([] { return screenPicture(); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const Worst& w : g_worst) {
        if (w.ms > 0) {
            std::printf("worst single move, %s: %.1f ms\n", w.name, w.ms);
        }
    }
    return 0;
}
