#include "HotKeyRegistration.h"

#include <QCoreApplication>

#include "UI/Core/GlobalShortcut.h"
#include "UI/Core/HotKeyText.h"

QString hotKeyFailureText(int key, int modifiers) {
    return QCoreApplication::translate("CQiroMainWin", "热键%1注册失败!")
        .arg(hotKeyText(key, modifiers));
}

QKeySequence hotKeySequence(int key, int modifiers) {
    const int mods = modifiers & int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                     Qt::MetaModifier);
    int code = key & ~int(Qt::KeyboardModifierMask);
    if (code > 0x20 && code < 0x7F) {
        code = QChar(code).toUpper().unicode();
    }
    return QKeySequence(code | mods);
}

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
    }
}

QString registerGlobalHotKey(int key, int modifiers, CGlobalShortcut* shortcut) {
    const QString failure = hotKeyFailureText(key, modifiers);
    // A modifier alone ("Ctrl +") is no key to press; nothing is tried.
    if (modifiers == 0 || !shortcut || isModifierKey(key)) {
        return failure;
    }
    // setShortcut drops the earlier key first and refuses a key without Ctrl,
    // Alt or Meta. A refused key must not leave the hot key dead: the earlier
    // one is taken back.
    const QKeySequence previous = shortcut->shortcut();
    if (shortcut->setShortcut(hotKeySequence(key, modifiers))) {
        return QString();
    }
    if (!previous.isEmpty()) {
        shortcut->setShortcut(previous);
    }
    return failure;
}
