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

QString registerGlobalHotKey(int key, int modifiers, CGlobalShortcut* shortcut) {
    const QString failure = hotKeyFailureText(key, modifiers);
    if (modifiers == 0 || !shortcut) {
        return failure;
    }
    // setShortcut drops the earlier key first and refuses a key without Ctrl,
    // Alt or Meta.
    return shortcut->setShortcut(hotKeySequence(key, modifiers)) ? QString() : failure;
}
