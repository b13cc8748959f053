#pragma once
// Where the screenshot editor's picture comes from: the primary screen, in
// logical pixels. Only an X11 desktop can be grabbed; under Wayland (where a
// root grab through XWayland comes back black) and offscreen there is no
// picture. Tests put a picture of their own in its place.
#include <QPixmap>
#include <functional>

using ScreenSource = std::function<QPixmap()>;

// Tests only; an empty function brings back the real screen.
void setScreenSource(ScreenSource source);
// A source is set, or the desktop is X11 outside a Wayland session.
bool screenGrabSupported();
// Null when the desktop cannot be grabbed.
QPixmap grabPrimaryScreen();
