#pragma once
// What the capture tests share: mouse events sent straight to a widget at
// exact label coordinates, and pixel checks on pictures.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

namespace capturekit {

inline void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at,
                      Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline void press(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(w, QEvent::MouseButtonPress, button, at, button);
}

inline void move(QWidget* w, QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
    sendMouse(w, QEvent::MouseMove, Qt::NoButton, at, held);
}

inline void release(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(w, QEvent::MouseButtonRelease, button, at, Qt::NoButton);
}

inline void doubleClick(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(w, QEvent::MouseButtonDblClick, button, at, button);
}

// Press, moves through the points, release at the last one.
inline void drag(QWidget* w, QPoint from, const QList<QPoint>& through) {
    press(w, from);
    for (const QPoint& p : through) {
        move(w, p);
    }
    release(w, through.isEmpty() ? from : through.last());
}

inline QRgb pixel(const QPixmap& picture, QPoint at) {
    return picture.toImage().pixel(at);
}

// Pixels within rect whose colour is close to colour (each channel within tolerance).
inline int countNear(const QImage& image, const QRect& rect, QColor colour, int tolerance = 40) {
    int count = 0;
    const QRect area = rect & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance &&
                qAbs(c.green() - colour.green()) <= tolerance &&
                qAbs(c.blue() - colour.blue()) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace capturekit
