#include "PinyinTable.h"

#include "PinyinRange.h"

#include <vector>

namespace {

constexpr ushort kBlockFirst = 0x4E00;
constexpr ushort kBlockLast = 0x9FA5;

// For every character of the block, the index of the first row that holds
// it, or -1. Built once from the table, so the first row in table order
// still decides, without searching all 469 rows for each character.
const std::vector<short>& firstRowIndex() {
    static const std::vector<short> index = [] {
        std::vector<short> rows(kBlockLast - kBlockFirst + 1, -1);
        for (int r = 0; r < pinyinTableRowCount; ++r) {
            for (const QChar ch : pinyinTable[r].characters) {
                const ushort u = ch.unicode();
                if (u >= kBlockFirst && u <= kBlockLast && rows[u - kBlockFirst] < 0) {
                    rows[u - kBlockFirst] = short(r);
                }
            }
        }
        return rows;
    }();
    return index;
}

}  // namespace

const QString* pinyinTableSyllable(QChar ch) {
    const ushort u = ch.unicode();
    if (u < kBlockFirst || u > kBlockLast) {
        return nullptr;
    }
    const short row = firstRowIndex()[u - kBlockFirst];
    return row >= 0 ? &pinyinTable[row].syllable : nullptr;
}

QString pinyinFromTable(const QString& text, int start, int count) {
    const PinyinRange range = pinyinRange(text.size(), start, count);
    QString result;
    if (range.end <= range.first) {
        return result;
    }
    const std::vector<short>& index = firstRowIndex();
    for (int i = range.first; i < range.end; ++i) {
        const ushort u = text.at(i).unicode();
        if (u < kBlockFirst || u > kBlockLast) {
            continue;
        }
        const short row = index[u - kBlockFirst];
        if (row >= 0) {
            result += pinyinTable[row].syllable;
        }
    }
    return result.toUpper();
}
