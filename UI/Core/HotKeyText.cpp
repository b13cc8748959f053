/*
 * Builds a hot key's display text from a prefix chosen by the exact modifier value plus one
 * character.
 */
#include "HotKeyText.h"

QString hotKeyText(int key, int modifiers) {
    if (modifiers == 0) {
        return QString();
    }
    QString prefix;
    switch (modifiers) {
        case 0x0E000000:
            prefix = QStringLiteral("Ctrl + Shift + Alt + ");
            break;
        case 0x0C000000:
            prefix = QStringLiteral("Ctrl + Alt + ");
            break;
        case 0x06000000:
            prefix = QStringLiteral("Ctrl + Shift + ");
            break;
        case 0x04000000:
            prefix = QStringLiteral("Ctrl + ");
            break;
        default:
            break;
    }
    // As a C text: a zero low byte ends the text after the prefix.
    const char low = char(key & 0xFF);
    // Key 0x41 with modifiers 0x0C000000 gives "Ctrl + Alt + A"; a modifier value without a case
    // gives just "A".
    return low ? prefix + QChar(QLatin1Char(low)) : prefix;
}

bool hotKeyHasModifier(const QPair<int, int>& hotKey) {
    return hotKey.second != 0;
}
