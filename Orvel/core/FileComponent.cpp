/*
 * Turns outside text into one path component and joins it to a folder; the check and the join both
 * rest on safeFileComponent, so they agree on what is usable.
 */
#include "FileComponent.h"

UnicodeString safeFileComponent(const UnicodeString& name) {
    UnicodeString safe;
    safe.reserve(name.size());
    for (const wchar_t ch : name) {
        const bool separator = ch == L'/' || ch == L'\\';
        const bool control = ch < 0x20 || ch == 0x7f;
        if (separator || control) {
            // Looks at the output so far, not the input: "..." becomes "._.", as the third dot
            // then follows an underscore.
            safe += L'_';
        } else if (ch == L'.' && !safe.empty() && safe.back() == L'.') {
            safe += L'_';
        } else {
            safe += ch;
        }
    }
    if (safe == L".") {
        return UnicodeString();
    }
    return safe;
}

bool isSafeFileComponent(const UnicodeString& name) {
    return !name.empty() && safeFileComponent(name) == name;
}

UnicodeString fileInFolder(const UnicodeString& folder, const UnicodeString& name) {
    const UnicodeString component = safeFileComponent(name);
    if (folder.empty() || component.empty()) {
        return UnicodeString();
    }
    if (folder.back() == L'/') {
        return folder + component;
    }
    return folder + L'/' + component;
}
