#pragma once
// The core's text type: a wide string. Windows use QString; the wire and the
// files use UTF-8. These helpers are the only conversions between them.
#include <QString>
#include <string>

using UnicodeString = std::wstring;

inline QString toQString(const UnicodeString& s) { return QString::fromStdWString(s); }
inline UnicodeString toUnicode(const QString& s) { return s.toStdWString(); }
inline std::string toUtf8(const UnicodeString& s) {
    return QString::fromStdWString(s).toUtf8().toStdString();
}
inline UnicodeString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), int(s.size())).toStdWString();
}
