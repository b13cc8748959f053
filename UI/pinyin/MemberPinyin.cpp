#include "MemberPinyin.h"

#include "GbkForm.h"
#include "Pinyin.h"

QString memberInitials(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar ch : text) {
        // ASCII stands for itself; a one-byte form above 127 has no letter.
        const int value = ch.unicode() < 128 ? int(ch.unicode()) : gbkCodeOf(ch);
        if (value < 0) {
            continue;
        }
        const char letter = gb2312FirstLetter(value);
        if (letter != 0) {
            result += QLatin1Char(letter);
        }
    }
    return result;
}

QString memberFullPinyin(const QString& text) {
    return fullPinyin(text, -1, -1);
}

QString memberSearchText(const QString& name) {
    // The underscores keep a key from matching across the joins.
    const QString separator(15, QLatin1Char('_'));
    QString text = name + separator;
    text += memberInitials(text);
    text += separator;
    text += memberFullPinyin(text);
    return text.toLower();
}
