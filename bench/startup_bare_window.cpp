// The baseline of bench_startup: a bare Qt widgets program that shows one
// window and ends as soon as the window has been shown.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

namespace {

class Window : public QWidget {
protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        QTimer::singleShot(0, [] { ::_exit(0); });
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.resize(400, 300);
    window.show();
    return app.exec();
}
