#include "MemberPinyin.h"

#include "GbkForm.h"
#include "Pinyin.h"

QString memberInitials(const QString& text) {
    QString result;
    for (const QChar ch : text) {
        const QByteArray form = gbkFormOf(ch);
        int value;
        if (form.size() == 1) {
            value = uchar(form.at(0));
        } else if (form.size() == 2) {
            value = uchar(form.at(0)) * 256 + uchar(form.at(1));
        } else {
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
