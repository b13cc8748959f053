#pragma once
// The character range shared by the pinyin conversions: first = start, or 0
// when start is negative; a negative first + count runs to the end of the
// text, otherwise the end is capped at the text's length.
#include <QtGlobal>

struct PinyinRange {
    int first = 0;
    int end = 0;  // never below first
};

inline PinyinRange pinyinRange(int length, int start, int count) {
    // 64-bit so that huge start/count values cannot overflow.
    const qint64 first = start < 0 ? 0 : start;
    const qint64 reach = first + count;
    const qint64 end = reach < 0 ? length : qMin<qint64>(length, reach);
    if (end <= first) {
        return {};
    }
    return {int(first), int(end)};
}
