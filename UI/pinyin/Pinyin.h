#pragma once
// Chinese text to pinyin for contact search and grouping. Results are
// upper-case syllables without tone marks or separators; initials are one
// upper-case letter per character. Callers change the case themselves.
//
// Ranges: first = start, or 0 when start is negative; a negative
// first + count runs to the end of the text. (0, 1) is the first character,
// (-1, -1) the whole text. Each UTF-16 code unit is one character.
#include <QByteArray>
#include <QString>

// The syllables of the GB2312 hanzi in the range, run together.
QString fullPinyin(const QString& text, int start, int count);

// One initial per character of the range that has a GB2312 syllable or a
// row in the pinyin syllable table; other characters add nothing.
QString pinyinInitials(const QString& text, int start, int count);

// The initial of the first character, or the empty text.
QString firstPinyinInitial(const QString& text);

// The syllable of a GB2312 area-position code ((area) * 100 + position), or
// the empty text for symbols, user-defined areas and unknown codes.
QString gb2312Syllable(int code);

// The pinyin initial of a 16-bit GBK code (first byte * 256 + second byte)
// by the level-1 first-letter ranges; a code below 128 stands for itself;
// anything else gives 0.
char gb2312FirstLetter(int code);

// The text encoded with the "GBK" codec; empty when the codec is missing.
QByteArray toGbk(const QString& text);

// Makes the look-up tables of the conversions now (they are otherwise made at
// the first conversion); for callers that prepare before grouping.
void initPinyin();
