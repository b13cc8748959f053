/*
 * Turns a key combination into a grab on the X root window and reports its presses through a
 * queued signal. setShortcut translates the Qt key to a keysym, then to a key code of the current
 * keyboard, grabs it, and enters the object in a process-wide table under key code and modifiers.
 * A native event filter, installed after the first successful grab, looks key presses up in that
 * table and calls fireActivated on the owner. release undoes both the table entry and the grab; it
 * runs before a new registration and on destruction. Built without QIRO_HAVE_X11EXTRAS,
 * setShortcut returns false for every key.
 */
#include "GlobalShortcut.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>

#ifdef QIRO_HAVE_X11EXTRAS
#include <QX11Info>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#endif

namespace {

#ifdef QIRO_HAVE_X11EXTRAS

// Lock keys that must not change whether the hot key matches.
const quint16 kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                 XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers that take part in the match. xModsOf yields only these bits, so an id built at
// registration is found again from an event's state once the other bits are masked off.
const quint16 kMatchedMods =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// The cast must come before the shift: shifting a 32-bit value by 32 is undefined. Key code 38
// with Control (4) gives 0x2600000004.
quint64 grabId(quint32 keycode, quint32 mods) {
    return quint64(keycode) << 32 | mods;
}

// The shortcuts of this process by key code and modifiers.
QHash<quint64, QPointer<CGlobalShortcut>>& grabs() {
    static QHash<quint64, QPointer<CGlobalShortcut>> table;
    return table;
}

class CHotKeyFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks events sent through SendEvent, so it is cleared before the type
        // is compared.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS) {
            return false;
        }
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        // With NumLock on, Ctrl arrives as 4 | 16 = 20; the mask leaves 4, the value the shortcut
        // was stored under.
        const auto found = grabs().constFind(grabId(press->detail, press->state & kMatchedMods));
        // The table holds QPointers, so an entry whose object is gone reads as null and counts as
        // not found.
        if (found == grabs().constEnd() || !found.value()) {
            return false;
        }
        found.value()->fireActivated();
        // True ends the event here, so Qt does not handle it as an ordinary key press as well.
        return true;
    }
};

void installFilterOnce() {
    static CHotKeyFilter* filter = nullptr;
    if (!filter) {
        filter = new CHotKeyFilter;  // lives as long as the process
        QCoreApplication::instance()->installNativeEventFilter(filter);
    }
}

// The X keysym of a Qt key: Latin-1 keys are their own keysym (letters in
// lower case, the unshifted symbol), the usual function keys by table.
quint32 keysymOf(int key) {
    // Must come before the Latin-1 test, which would also accept Key_A (0x41) and return the
    // upper-case keysym.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return quint32(key - Qt::Key_A + 'a');
    }
    if (key >= 0x20 && key <= 0xFF) {
        return quint32(key);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        // Function keysyms are consecutive: F5 gives 0xFFBE + 4 = 0xFFC2.
        return quint32(0xFFBE + (key - Qt::Key_F1));
    }
    switch (key) {
        case Qt::Key_Escape:
            return 0xFF1B;
        case Qt::Key_Tab:
            return 0xFF09;
        case Qt::Key_Backspace:
            return 0xFF08;
        case Qt::Key_Return:
            return 0xFF0D;
        case Qt::Key_Enter:
            return 0xFF8D;
        case Qt::Key_Insert:
            return 0xFF63;
        case Qt::Key_Delete:
            return 0xFFFF;
        case Qt::Key_Pause:
            return 0xFF13;
        case Qt::Key_Print:
            return 0xFF61;
        case Qt::Key_Home:
            return 0xFF50;
        case Qt::Key_End:
            return 0xFF57;
        case Qt::Key_Left:
            return 0xFF51;
        case Qt::Key_Up:
            return 0xFF52;
        case Qt::Key_Right:
            return 0xFF53;
        case Qt::Key_Down:
            return 0xFF54;
        case Qt::Key_PageUp:
            return 0xFF55;
        case Qt::Key_PageDown:
            return 0xFF56;
        default:
            // 0 stands for a key with no keysym here; setShortcut then refuses it.
            return 0;
    }
}

quint32 xModsOf(int qtMods) {
    quint32 mods = 0;
    if (qtMods & Qt::ShiftModifier)
        mods |= XCB_MOD_MASK_SHIFT;
    if (qtMods & Qt::ControlModifier)
        mods |= XCB_MOD_MASK_CONTROL;
    if (qtMods & Qt::AltModifier)
        mods |= XCB_MOD_MASK_1;
    if (qtMods & Qt::MetaModifier)
        mods |= XCB_MOD_MASK_4;
    return mods;
}

quint32 keycodeOf(quint32 keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(QX11Info::connection());
    if (!symbols) {
        return 0;
    }
    quint32 code = 0;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (codes) {
        // Only the first key code that carries the keysym is used. The list is allocated by the
        // library and must be freed here.
        code = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
        free(codes);
    }
    xcb_key_symbols_free(symbols);
    return code;
}

void ungrab(quint32 keycode, quint32 mods) {
    xcb_connection_t* c = QX11Info::connection();
    for (quint16 lock : kLockVariants) {
        xcb_ungrab_key(c, xcb_keycode_t(keycode), QX11Info::appRootWindow(), quint16(mods | lock));
    }
    xcb_flush(c);
}

// All four variants or none: a key another client holds answers BadAccess.
bool grab(quint32 keycode, quint32 mods) {
    xcb_connection_t* c = QX11Info::connection();
    xcb_void_cookie_t cookies[4];
    int i = 0;
    for (quint16 lock : kLockVariants) {
        cookies[i++] =
            xcb_grab_key_checked(c, 1, QX11Info::appRootWindow(), quint16(mods | lock),
                                 xcb_keycode_t(keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool ok = true;
    // All four requests are sent before the first check waits for the server. The loop goes on
    // after a failure so that each error is collected and freed.
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            ok = false;
            free(error);
        }
    }
    if (!ok) {
        // The server drops only this client's grabs, so the variants that succeeded are undone and
        // another client's grab stays.
        ungrab(keycode, mods);
    }
    return ok;
}

bool x11Available() {
    return QCoreApplication::instance() && QX11Info::isPlatformX11() && QX11Info::connection();
}

#endif

}  // namespace

CGlobalShortcut::CGlobalShortcut(QObject* parent) : QObject(parent) {}

CGlobalShortcut::~CGlobalShortcut() {
    release();
}

void CGlobalShortcut::fireActivated() {
    QMetaObject::invokeMethod(this, &CGlobalShortcut::activated, Qt::QueuedConnection);
}

void CGlobalShortcut::release() {
#ifdef QIRO_HAVE_X11EXTRAS
    // 0 means no key is held; X key codes start at 8. The table entry goes even when the
    // connection is no longer there to ungrab on.
    if (m_keycode != 0) {
        grabs().remove(grabId(m_keycode, m_mods));
        if (x11Available()) {
            ungrab(m_keycode, m_mods);
        }
    }
#endif
    m_keycode = 0;
    m_mods = 0;
    m_shortcut = QKeySequence();
}

bool CGlobalShortcut::setShortcut(const QKeySequence& shortcut) {
    release();
    // An empty sequence ends here with the earlier key dropped; a sequence of several key presses
    // is refused too.
    if (shortcut.count() != 1) {
        return false;
    }
    // Key and modifiers share one int: Ctrl+Shift+K is 0x0600004B, split into modifiers 0x06000000
    // and key 0x4B, which become X modifiers 5 and keysym 0x6B.
    const int combined = shortcut[0];
    const int qtMods = combined & int(Qt::KeyboardModifierMask);
    if (!(qtMods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return false;
    }
#ifdef QIRO_HAVE_X11EXTRAS
    if (!x11Available()) {
        return false;
    }
    const quint32 keysym = keysymOf(combined & ~int(Qt::KeyboardModifierMask));
    const quint32 keycode = keysym ? keycodeOf(keysym) : 0;
    if (keycode == 0) {
        return false;
    }
    const quint32 mods = xModsOf(qtMods);
    const quint64 id = grabId(keycode, mods);
    // One owner per key inside the process too: X would not tell us.
    if (grabs().value(id) || !grab(keycode, mods)) {
        return false;
    }
    // Only after the grab has succeeded, so a failed attempt leaves neither a filter nor a table
    // entry behind.
    installFilterOnce();
    grabs().insert(id, this);
    m_keycode = keycode;
    m_mods = mods;
    m_shortcut = shortcut;
    return true;
#else
    return false;
#endif
}
