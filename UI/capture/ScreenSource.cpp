/*
 * Supplies one picture of the primary screen, from a replaceable function when one is set and from
 * Qt's X11 grab otherwise. Callers can ask first whether a grab is possible, but the grab checks
 * again by itself.
 */
#include "ScreenSource.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
ScreenSource g_source;

bool waylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE")
                   .compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}
}  // namespace

void setScreenSource(ScreenSource source) {
    g_source = std::move(source);
}

bool screenGrabSupported() {
    if (g_source) {
        return true;
    }
    return QGuiApplication::platformName() == QLatin1String("xcb") && !waylandSession();
}

QPixmap grabPrimaryScreen() {
    if (g_source) {
        return g_source();
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screenGrabSupported() || !screen) {
        return QPixmap();
    }
    // Window 0 stands for the whole screen; a failed grab goes back as null, unscaled.
    QPixmap picture = screen->grabWindow(0);
    if (picture.isNull()) {
        return picture;
    }
    // The editor works in logical pixels, one picture pixel per widget pixel.
    const QSize logical = screen->geometry().size();
    if (picture.size() != logical) {
        picture = picture.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    picture.setDevicePixelRatio(1.0);
    return picture;
}
