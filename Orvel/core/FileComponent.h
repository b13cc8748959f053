#pragma once
// The one place that decides what may become a single file or folder name:
// local file names made from outside data (server file ids, extensions,
// message ids) go through safeFileComponent, so that the name stays one
// component inside the folder it is appended to; names used as they are
// (the user's folder) must pass isSafeFileComponent.
#include "UnicodeString.h"

// The name with every path separator ("/" and "\\") and control character
// (NUL included) replaced by "_", and every "." that follows another "."
// replaced by "_", so no ".." remains. Empty when nothing usable is left
// (an empty name or a lone ".").
UnicodeString safeFileComponent(const UnicodeString& name);

// True when the name is one usable component as it is: not empty, not "." or
// "..", and nothing in it that safeFileComponent would replace.
bool isSafeFileComponent(const UnicodeString& name);

// folder + safeFileComponent(name); empty when the folder is empty (no
// folder known yet) or the name is not usable.
UnicodeString fileInFolder(const UnicodeString& folder, const UnicodeString& name);
