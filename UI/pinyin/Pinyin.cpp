#include "Pinyin.h"

#include "Gb2312Data.h"
#include "GbkForm.h"
#include "PinyinRange.h"
#include "PinyinTable.h"

#include <QTextCodec>
#include <QtDebug>

#include <algorithm>
#include <vector>

namespace {

QTextCodec* gbkCodec() {
    // The lookup by name is cheap but not free; the codec never changes.
    static QTextCodec* const codec = [] {
        QTextCodec* c = QTextCodec::codecForName("GBK");
        if (!c) {
            qWarning("pinyin: the GBK text codec is missing; no pinyin can be computed");
        }
        return c;
    }();
    return codec;
}

struct FirstLetterRange {
    int first;
    int last;
    char letter;
};

// Level-1 hanzi are ordered by pinyin, so each letter covers one span of
// 16-bit codes (there are no hanzi under I, U or V).
constexpr FirstLetterRange kFirstLetterRanges[] = {
    {0xB0A1, 0xB0C4, 'A'}, {0xB0C5, 0xB2C0, 'B'}, {0xB2C1, 0xB4ED, 'C'}, {0xB4EE, 0xB6E9, 'D'},
    {0xB6EA, 0xB7A1, 'E'}, {0xB7A2, 0xB8C0, 'F'}, {0xB8C1, 0xB9FD, 'G'}, {0xB9FE, 0xBBF6, 'H'},
    {0xBBF7, 0xBFA5, 'J'}, {0xBFA6, 0xC0AB, 'K'}, {0xC0AC, 0xC2E7, 'L'}, {0xC2E8, 0xC4C2, 'M'},
    {0xC4C3, 0xC5B5, 'N'}, {0xC5B6, 0xC5BD, 'O'}, {0xC5BE, 0xC6D9, 'P'}, {0xC6DA, 0xC8BA, 'Q'},
    {0xC8BB, 0xC8F5, 'R'}, {0xC8F6, 0xCBF9, 'S'}, {0xCBFA, 0xCDD9, 'T'}, {0xCDDA, 0xCEF3, 'W'},
    {0xCEF4, 0xD1B8, 'X'}, {0xD1B9, 0xD4D0, 'Y'}, {0xD4D1, 0xD7F9, 'Z'},
};

constexpr int kLevel1First = 1601;
constexpr int kLevel1Last = 5589;

}  // namespace

QByteArray toGbk(const QString& text) {
    QTextCodec* codec = gbkCodec();
    return codec ? codec->fromUnicode(text) : QByteArray();
}

// The syllable of an area-position code, or null (see gb2312Syllable).
static const QString* syllableOf(int code) {
    if (code >= gb2312Level2First && code <= gb2312Level2Last) {
        const QString& syllable = gb2312Level2Table[code - gb2312Level2First];
        return syllable.isEmpty() ? nullptr : &syllable;
    }
    if (code < kLevel1First || code > kLevel1Last) {
        return nullptr;
    }
    const Gb2312Run* begin = gb2312Level1Runs;
    const Gb2312Run* end = gb2312Level1Runs + gb2312Level1RunCount;
    // The last run starting at or before the code.
    const Gb2312Run* next = std::upper_bound(
        begin, end, code, [](int c, const Gb2312Run& run) { return c < run.first; });
    if (next == begin) {
        return nullptr;
    }
    const Gb2312Run& run = *(next - 1);
    return code <= run.last && !run.syllable.isEmpty() ? &run.syllable : nullptr;
}

QString gb2312Syllable(int code) {
    const QString* syllable = syllableOf(code);
    return syllable ? *syllable : QString();
}

char gb2312FirstLetter(int code) {
    const int value = code & 0xFFFF;
    for (const FirstLetterRange& range : kFirstLetterRanges) {
        if (value >= range.first && value <= range.last) {
            return range.letter;
        }
    }
    return value < 128 ? char(value) : 0;
}

namespace {

// Per UTF-16 unit, what the conversions need of it, made once: the GB2312
// syllable (null for none) and the initial (GB2312 first, else the pinyin
// table's; 0 for none). A name then costs one look-up per character.
struct CharTables {
    std::vector<const QString*> syllables;
    std::vector<QChar> initials;
};

const CharTables& charTables() {
    static const CharTables tables = [] {
        CharTables t;
        t.syllables.assign(0x10000, nullptr);
        t.initials.assign(0x10000, QChar());
        for (int u = 0; u <= 0xFFFF; ++u) {
            const QChar ch(static_cast<ushort>(u));
            if (ch.isSurrogate()) {
                continue;
            }
            const QString* syllable = syllableOf(gb2312CodeOf(ch));
            t.syllables[size_t(u)] = syllable;
            if (syllable) {
                t.initials[size_t(u)] = syllable->at(0);
            } else if (const QString* row = pinyinTableSyllable(ch)) {
                // Table syllables are lower-case.
                t.initials[size_t(u)] = row->at(0).toUpper();
            }
        }
        return t;
    }();
    return tables;
}

}  // namespace

QString fullPinyin(const QString& text, int start, int count) {
    const PinyinRange range = pinyinRange(text.size(), start, count);
    QString result;
    if (range.end <= range.first) {
        return result;
    }
    const std::vector<const QString*>& syllables = charTables().syllables;
    result.reserve(6 * (range.end - range.first));
    for (int i = range.first; i < range.end; ++i) {
        if (const QString* syllable = syllables[text.at(i).unicode()]) {
            result += *syllable;
        }
    }
    return result;
}

QString pinyinInitials(const QString& text, int start, int count) {
    const PinyinRange range = pinyinRange(text.size(), start, count);
    QString result;
    if (range.end <= range.first) {
        return result;
    }
    const std::vector<QChar>& initials = charTables().initials;
    result.reserve(range.end - range.first);
    for (int i = range.first; i < range.end; ++i) {
        const QChar initial = initials[text.at(i).unicode()];
        if (!initial.isNull()) {
            result += initial;
        }
    }
    return result;
}

QString firstPinyinInitial(const QString& text) {
    return pinyinInitials(text, 0, 1);
}

void initPinyin() {
    // Makes the tables now rather than at the first conversion.
    charTables();
}
