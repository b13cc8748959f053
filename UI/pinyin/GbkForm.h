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

// The character's two-byte GBK form as a number (first byte * 256 + second
// byte), or -1 when GBK has no two-byte form for it. Read from a table made
// once from the codec, so it costs no codec call per character.
int gbkCodeOf(QChar ch);

// The area-position code of the character's GBK form when both its bytes are
// above 160 (the GB2312 areas), else -1; gbkAreaPositionCode(gbkFormOf(ch))
// without a codec call.
int gb2312CodeOf(QChar ch);
