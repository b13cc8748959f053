#pragma once
// The core's text type: a wide string. Windows use QString; the wire and the
// files use UTF-8. These helpers are the only conversions between them.
#include <QString>
#include <string>

using UnicodeString = std::wstring;

// QString::fromStdWString runs the UTF-32 codec over the bytes one unit at a
// time; every statement value and log line passes here, so the same
// conversion is done in one pass: a leading byte-order mark dropped, code
// points above U+FFFF as surrogate pairs. Empty texts and values beyond
// U+10FFFF (which the codec treats in its own way) still go through it.
inline QString toQString(const UnicodeString& s) {
    std::size_t begin = !s.empty() && s[0] == wchar_t(0xFEFF) ? 1 : 0;
    int length = 0;
    for (std::size_t i = begin; i < s.size(); ++i) {
        const auto code = static_cast<unsigned int>(s[i]);
        if (code > 0x10FFFFu) {
            return QString::fromStdWString(s);
        }
        length += code >= 0x10000u ? 2 : 1;
    }
    if (length == 0) {
        return QString::fromStdWString(s);
    }
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = begin; i < s.size(); ++i) {
        const auto code = static_cast<unsigned int>(s[i]);
        if (code >= 0x10000u) {
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(static_cast<ushort>(code));
        }
    }
    return text;
}
inline UnicodeString toUnicode(const QString& s) { return s.toStdWString(); }
inline std::string toUtf8(const UnicodeString& s) {
    return toQString(s).toUtf8().toStdString();
}
inline UnicodeString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), int(s.size())).toStdWString();
}
