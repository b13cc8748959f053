#pragma once
// The pinyin syllable table: readings of the Han characters (U+4E00 to U+9FA5)
// that the GB2312 lookups do not cover, traditional and rare forms included.
#include <QString>

struct PinyinRow {
    QString syllable;    // lower-case ASCII, no tone marks; v stands for ü
    QString characters;  // the characters read with that syllable
};

constexpr int pinyinTableRowCount = 469;

// Built during static initialisation and never changed afterwards. A
// character in several rows takes the reading of the first of them.
extern const PinyinRow pinyinTable[pinyinTableRowCount];

// The upper-case syllables of the characters text[start, start + count),
// run together; characters in no row add nothing. A negative start means 0;
// a negative end (start + count) means the end of the text.
QString pinyinFromTable(const QString& text, int start, int count);

// The lower-case syllable of the character's first row, or null for a
// character in no row.
const QString* pinyinTableSyllable(QChar ch);
