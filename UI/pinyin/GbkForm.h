#pragma once
// The GBK form of a single character, as the pinyin conversions use it.
#include <QByteArray>
#include <QChar>

// One byte for ASCII, two for a GBK character; empty for a character GBK
// cannot encode (the codec would put a '?' in its place, which must not be
// taken for a real question mark) and when the codec is missing.
QByteArray gbkFormOf(QChar ch);

// The area-position code of a two-byte form whose bytes are both above
// 160, else -1.
int gbkAreaPositionCode(const QByteArray& form);
