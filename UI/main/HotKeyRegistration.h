#pragma once
// Registering a stored hot key {key, modifiers} (the key's character code and
// Qt modifier bits, as kept in the per-user settings) with a global shortcut.
#include <QKeySequence>
#include <QString>

class CGlobalShortcut;

// "热键<display text>注册失败!", the display text as in the settings.
QString hotKeyFailureText(int key, int modifiers);
// What is grabbed: the key (a printable character in upper case, any other
// key code as itself) with every modifier bit of the stored hot key.
QKeySequence hotKeySequence(int key, int modifiers);
// True for the keys that only modify others (Ctrl, Shift, Alt, Meta, ...).
bool isModifierKey(int key);
// Empty when shortcut now holds the hot key, otherwise the failure text.
// Refused without a shortcut, without Ctrl, Alt or Meta, and for a modifier
// key alone; after a refused grab the shortcut holds its earlier key again.
QString registerGlobalHotKey(int key, int modifiers, CGlobalShortcut* shortcut);
