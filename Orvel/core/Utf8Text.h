#pragma once
// UTF-8 bytes used as they are: received lines and stored columns are
// checked once and then read without a round trip through the toolkit's
// UTF-16 text.
#include <cstddef>
#include <string>

#include "UnicodeString.h"

// True when the bytes are well-formed UTF-8 without noncharacters: the
// toolkit's UTF-8 conversions take such bytes unchanged and its decoders
// report no failure for them, so they can be used as they are.
bool isPlainUtf8(const char* data, std::size_t size);
inline bool isPlainUtf8(const std::string& bytes) {
    return isPlainUtf8(bytes.data(), bytes.size());
}

// The wide text of bytes isPlainUtf8 accepted.
UnicodeString wideFromPlainUtf8(const char* data, std::size_t size);

// writeLog of a UTF-8 text, written as it is when it needs no masking (the
// lines of the server link are logged without a round trip through wide
// text); secrets are masked as writeLog masks them.
void writeLogUtf8(const char* titleUtf8, const std::string& text);
