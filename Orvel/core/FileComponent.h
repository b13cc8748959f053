#pragma once
// Local file names made from outside data (server file ids, extensions,
// message ids) go through safeFileComponent, so that the name stays one
// component inside the folder it is appended to.
#include "UnicodeString.h"

// The name with every path separator ("/" and "\\") and control character
// (NUL included) replaced by "_", and every "." that follows another "."
// replaced by "_", so no ".." remains. Empty when nothing usable is left
// (an empty name or a lone ".").
UnicodeString safeFileComponent(const UnicodeString& name);

// folder + safeFileComponent(name); empty when the folder is empty (no
// folder known yet) or the name is not usable.
UnicodeString fileInFolder(const UnicodeString& folder, const UnicodeString& name);
