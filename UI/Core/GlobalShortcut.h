#pragma once
// A desktop-wide hot key: activated() fires when the key is pressed while any
// application has the focus. On X11 the key is grabbed on the root window
// (with the NumLock and CapsLock variants, so those locks don't disable it);
// elsewhere (offscreen, Wayland) no key can be registered.
#include <QKeySequence>
#include <QObject>

class CGlobalShortcut : public QObject {
    Q_OBJECT
public:
    explicit CGlobalShortcut(QObject* parent = nullptr);
    ~CGlobalShortcut() override;

    // Drops the earlier key, then grabs the first key of shortcut. False, and
    // no key held, when the platform has no global keys, the key has no Ctrl,
    // Alt or Meta (a bare key is never taken from the whole desktop), the key
    // is not on the keyboard, or another client holds it already.
    bool setShortcut(const QKeySequence& shortcut);
    // The key held, or an empty sequence.
    QKeySequence shortcut() const { return m_shortcut; }

    // Called by the native event filter; queued, so a slot may run a modal loop.
    void fireActivated();

signals:
    void activated();

private:
    void release();

    QKeySequence m_shortcut;
    quint32 m_keycode = 0;
    quint32 m_mods = 0;
};
