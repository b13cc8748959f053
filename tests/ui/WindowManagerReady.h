#pragma once
// Whether a window manager has taken the X server: a window shown while one
// starts can be taken over before it is exposed, and then never is on a
// busy machine. Tests that start openbox wait for this before showing.
#if __has_include(<QX11Info>)
#include <QX11Info>
#include <xcb/xcb.h>
#define QIRO_WINDOW_MANAGER_CHECK 1
#endif

#include <cstdlib>

// True once a window manager announces itself on the root window.
inline bool windowManagerRunning() {
#ifdef QIRO_WINDOW_MANAGER_CHECK
    xcb_connection_t* c = QX11Info::connection();
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(name) - 1, name), nullptr);
    if (!atom) {
        return false;
    }
    const xcb_atom_t check = atom->atom;
    free(atom);
    if (check == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, QX11Info::appRootWindow(), check, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    const bool found = reply && xcb_get_property_value_length(reply) > 0;
    free(reply);
    return found;
#else
    return false;
#endif
}

