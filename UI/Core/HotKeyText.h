#pragma once
// The display form of a hot key ("Ctrl + Alt + A").
#include <QPair>
#include <QString>

// Empty without modifiers; a prefix only for Ctrl, Ctrl+Shift, Ctrl+Alt and
// Ctrl+Shift+Alt; then the key code's low byte as one character.
QString hotKeyText(int key, int modifiers);
// {key, modifiers}: true when modifiers is not 0.
bool hotKeyHasModifier(const QPair<int, int>& hotKey);
