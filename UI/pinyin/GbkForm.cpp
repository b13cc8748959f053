#include "GbkForm.h"

#include "Pinyin.h"

#include <QString>
#include <QTextCodec>
#include <vector>

namespace {

// For every UTF-16 code unit, its two-byte GBK form as a number, or 0 (no
// two-byte form starts below 0x81). Made by decoding each two-byte code once;
// a character is kept only when the codec encodes it back to the same two
// bytes, so the table says what a call per character would.
const std::vector<quint16>& gbkCodes() {
    static const std::vector<quint16> table = [] {
        std::vector<quint16> codes(0x10000, 0);
        QTextCodec* codec = QTextCodec::codecForName("GBK");
        if (!codec) {
            return codes;
        }
        for (int hi = 0x81; hi <= 0xFE; ++hi) {
            for (int lo = 0x40; lo <= 0xFE; ++lo) {
                const char bytes[2] = {char(hi), char(lo)};
                const QString decoded = codec->toUnicode(bytes, 2);
                if (decoded.size() != 1 || codes[decoded.at(0).unicode()] != 0) {
                    continue;
                }
                const QByteArray back = codec->fromUnicode(decoded);
                if (back.size() == 2 && back.at(0) == bytes[0] && back.at(1) == bytes[1]) {
                    codes[decoded.at(0).unicode()] = quint16(hi * 256 + lo);
                }
            }
        }
        return codes;
    }();
    return table;
}

}  // namespace

QByteArray gbkFormOf(QChar ch) {
    QByteArray form = toGbk(QString(ch));
    if (form.size() == 1 && form.at(0) == '?' && ch != QLatin1Char('?')) {
        return QByteArray();
    }
    return form;
}

int gbkAreaPositionCode(const QByteArray& form) {
    if (form.size() != 2) {
        return -1;
    }
    const int hi = uchar(form.at(0));
    const int lo = uchar(form.at(1));
    if (hi <= 160 || lo <= 160) {
        return -1;
    }
    return hi * 100 + lo - 16160;
}

int gbkCodeOf(QChar ch) {
    const int code = gbkCodes()[ch.unicode()];
    return code != 0 ? code : -1;
}

int gb2312CodeOf(QChar ch) {
    const int code = gbkCodeOf(ch);
    const int hi = code >> 8;
    const int lo = code & 0xFF;
    if (code < 0 || hi <= 160 || lo <= 160) {
        return -1;
    }
    return hi * 100 + lo - 16160;
}
