// Demos of the picture browser: a picture shown, the same zoomed in by the
// wheel and turned, a download under way with its percentage, and a failed
// download. Nobody is logged in, so the demo hands the viewer a picture file
// and sets the states itself.
#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "Orvel/core/pictures/PictureLoader.h"
#include "Screenshots.h"
#include "UI/capture/PhotoBrowser.h"

namespace {

// A landscape drawn once into the temporary folder.
QString demoPicture() {
    const QString path = QDir::temp().filePath(QStringLiteral("qiro-demo-photo.png"));
    QImage image(900, 560, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 560);
    sky.setColorAt(0, QColor("#4f8fd8"));
    sky.setColorAt(0.6, QColor("#bfe0f5"));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#ffd45c"));
    painter.drawEllipse(QPointF(700, 130), 55, 55);
    QPainterPath far;
    far.moveTo(0, 380);
    far.cubicTo(200, 250, 380, 300, 520, 340);
    far.cubicTo(650, 300, 800, 260, 900, 330);
    far.lineTo(900, 560);
    far.lineTo(0, 560);
    painter.setBrush(QColor("#6b9f6e"));
    painter.drawPath(far);
    QPainterPath near;
    near.moveTo(0, 470);
    near.cubicTo(260, 390, 520, 520, 900, 430);
    near.lineTo(900, 560);
    near.lineTo(0, 560);
    painter.setBrush(QColor("#3f7a48"));
    painter.drawPath(near);
    painter.end();
    image.save(path, "PNG");
    return path;
}

CPhotoBrowser* browser(int state) {
    auto* win = new CPhotoBrowser;
    win->resizeToDefault();
    if (state == 0) {
        win->setLoadState(0);
        win->showPicture(demoPicture());
        // The loader decodes it on its workers; shown once it came.
        waitForPictureLoads(10000);
    } else {
        win->setLoadState(state);
        if (state == 1) {
            win->setProgress(42);
        }
    }
    return win;
}

// Six wheel steps in: the middle of the picture fills the view.
QWidget* zoomIn(QWidget* shown) {
    const QPoint at(200, 150);
    for (int i = 0; i < 6; ++i) {
        QWheelEvent event(QPointF(at), QPointF(shown->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(shown, &event);
    }
    return nullptr;
}

QWidget* turn(QWidget* shown) {
    auto* win = static_cast<CPhotoBrowser*>(shown);
    win->tranBtn_click();
    return nullptr;
}

}  // namespace

QIRO_SCREENSHOT("photoviewer_picture", [] { return browser(0); });
QIRO_SCREENSHOT(
    "photoviewer_zoomed", [] { return browser(0); }, zoomIn);
QIRO_SCREENSHOT(
    "photoviewer_turned", [] { return browser(0); }, turn);
QIRO_SCREENSHOT("photoviewer_loading", [] { return browser(1); });
QIRO_SCREENSHOT("photoviewer_failed", [] { return browser(2); });
