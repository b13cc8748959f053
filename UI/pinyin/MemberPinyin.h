#pragma once
// Conversions behind the group-member search: both always take the whole
// text.
#include <QString>

// The initial letters of the text by the GB2312 first-letter ranges; ASCII
// characters are kept as they are, characters without a letter are dropped.
QString memberInitials(const QString& text);

// The syllables of the text's GB2312 hanzi, run together.
QString memberFullPinyin(const QString& text);

// What a group-member search looks in: the name, 15 underscores, the
// initials, 30 underscores and the full pinyin, lower-cased. A key matches
// the name when this text holds the lower-cased key.
QString memberSearchText(const QString& name);
