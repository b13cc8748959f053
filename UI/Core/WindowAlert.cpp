#include "WindowAlert.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#ifdef QIRO_HAVE_X11EXTRAS
#include <QX11Info>
#include <xcb/xcb.h>
#endif

namespace {

#ifdef QIRO_HAVE_X11EXTRAS
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

// Asks the window manager to drop _NET_WM_STATE_DEMANDS_ATTENTION, which the
// toolkit only clears when its own alert time runs out.
void clearDemandsAttention(QWidget* window) {
    if (!QX11Info::isPlatformX11() || !window->windowHandle()) {
        return;
    }
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t attention = internAtom(connection, "_NET_WM_STATE_DEMANDS_ATTENTION");
    if (state == XCB_ATOM_NONE || attention == XCB_ATOM_NONE) {
        return;
    }
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = state;
    message.data.data32[0] = 0;  // _NET_WM_STATE_REMOVE
    message.data.data32[1] = attention;
    message.data.data32[3] = 1;  // sent by a normal application
    xcb_send_event(connection, 0, QX11Info::appRootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}
#endif

class CPlatformAlert : public IWindowAlert {
public:
    void start(QWidget* window, int count, int periodMs) override {
        if (window && !window->isActiveWindow()) {
            QApplication::alert(window, count * periodMs);
        }
    }
    void stop(QWidget* window) override {
        if (!window || !window->windowHandle()) {
            return;
        }
        // The toolkit's own clearing keeps its alert state in step, so the
        // next alert is sent again; a raw X message is the fallback.
        if (QMetaObject::invokeMethod(window->windowHandle(), "_q_clearAlert")) {
            return;
        }
#ifdef QIRO_HAVE_X11EXTRAS
        clearDemandsAttention(window);
#endif
    }
};

CPlatformAlert g_platformAlert;
IWindowAlert* g_alert = nullptr;

}  // namespace

IWindowAlert* windowAlert() {
    return g_alert ? g_alert : &g_platformAlert;
}

void setWindowAlert(IWindowAlert* alert) {
    g_alert = alert;
}
