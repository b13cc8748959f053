#pragma once
// Conversions behind the group-member search: both always take the whole
// text.
#include <QString>

// The initial letters of the text by the GB2312 first-letter ranges; ASCII
// characters are kept as they are, characters without a letter are dropped.
QString memberInitials(const QString& text);

// The syllables of the text's GB2312 hanzi, run together.
QString memberFullPinyin(const QString& text);
