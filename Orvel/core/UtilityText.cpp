// Text, JSON, time, ids, addresses, versions and writeLog.
#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QtDebug>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ctime>

#include "Logger.h"
#include "Utf8Text.h"
#include "Utility.h"

// ---- Text and encoding ----

bool isPlainUtf8(const char* data, std::size_t size) {
    // Unsigned on purpose: as plain char on a signed-char platform, every byte from 0x80 up would
    // be negative and miss the range tests below.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        // Received JSON is mostly ASCII: eight bytes at a time while it is.
        if (size - i >= 8) {
            // Copied with memcpy because bytes + i need not be aligned for a 64-bit read. The mask
            // tests the top bit of all eight bytes at once, so byte order does not matter. If any
            // is set, the code below takes one character and the next round tries again.
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t smallest = 0;
        // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start an overlong form
        // of an ASCII character, so none of them may lead. Each branch keeps the lead's payload
        // bits and the smallest code that needs this length.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the data is refused here, before the loop could read
        // past it.
        if (size - i < std::size_t(length)) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + std::size_t(k)];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Six payload bits per continuation byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        // The second test matches the last two codes of each plane, such as 0x1FFFE and 0x1FFFF.
        // These are well-formed UTF-8 but still make the text not plain.
        const bool nonCharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
        // Overlong forms fail on smallest (E0 80 80 decodes to 0, below 0x800). F4 90 80 80
        // decodes to 0x110000 and fails on the upper limit.
        if (code < smallest || code > 0x10FFFF || surrogate || nonCharacter) {
            return false;
        }
        i += std::size_t(length);
    }
    return true;
}

// Goes through QString, so letters beyond ASCII are raised too and the result can be longer than
// the text.
UnicodeString toUpper(const UnicodeString& text) {
    return toUnicode(toQString(text).toUpper());
}

UnicodeString numberToText(int value) {
    return toUnicode(QString::number(value));
}

std::string numberToUtf8(int value) {
    return std::to_string(value);
}

UnicodeString int64ToText(qint64 value) {
    return toUnicode(QString::number(value));
}

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3". From 1e15 up the result
// is in exponent form.
UnicodeString doubleToText(double value) {
    return toUnicode(QString::number(value, 'g', 15));
}

// Empty text, trailing letters ("12a") and values outside int all give 0, which a caller cannot
// tell from a real "0".
int textToInt(const UnicodeString& text) {
    bool ok = false;
    const int value = toQString(text).toInt(&ok, 10);
    return ok ? value : 0;
}

UnicodeString replaceAll(const UnicodeString& text, const UnicodeString& before,
                         const UnicodeString& after) {
    // An empty pattern is found at every position without moving from forward, so the loop would
    // never end.
    if (before.empty()) {
        return text;
    }
    UnicodeString result;
    result.reserve(text.size());
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(before, from);
        if (at == UnicodeString::npos) {
            result.append(text, from, UnicodeString::npos);
            return result;
        }
        result.append(text, from, at - from);
        result.append(after);
        // The search goes on behind the match in the source, never in the inserted text, so
        // replacing "a" with "aa" ends. Matches do not overlap: "aaa" with "aa" replaced by "b"
        // gives "ba".
        from = at + before.size();
    }
}

// Works byte by byte, so a character beyond ASCII becomes several escapes: C3 A9 gives "%C3%A9".
// "/", "?" and "&" are escaped too, which suits a single path part or query value, not a whole
// address.
std::string percentEncode(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

UnicodeString percentEncode(const UnicodeString& text) {
    return fromUtf8(percentEncode(toUtf8(text)));
}

// ---- JSON ----

UnicodeString wideFromPlainUtf8(const char* data, std::size_t size) {
    // The size and form of sequences are not checked again, so the data must have passed
    // isPlainUtf8; a sequence cut off at the end would be read past. Each character fills one
    // wchar_t, which holds the four-byte ones only where wchar_t has 32 bits, as on Linux.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // Never more characters than bytes: written in place, then cut.
    UnicodeString text(size, L'\0');
    wchar_t* out = &text[0];
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            *out++ = wchar_t(lead);
            ++i;
        } else if (lead < 0xE0) {
            *out++ = wchar_t(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
        } else if (lead < 0xF0) {
            *out++ = wchar_t(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                             (bytes[i + 2] & 0x3F));
            i += 3;
        } else {
            *out++ = wchar_t(((lead & 0x07) << 18) | ((bytes[i + 1] & 0x3F) << 12) |
                             ((bytes[i + 2] & 0x3F) << 6) | (bytes[i + 3] & 0x3F));
            i += 4;
        }
    }
    // Drops the unused tail: the three bytes E2 82 AC leave one character of the three reserved.
    text.resize(std::size_t(out - text.data()));
    return text;
}

// Drops everything from the first NUL on and whatever follows the last "}" before it. Text in
// front of the object is not dropped and makes the parse fail. Failure gives an empty object, the
// same as a valid "{}".
QJsonObject parseJsonObject(const QString& input) {
    QString text = input;
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0) {
        text.truncate(nul);
    }
    const int lastBrace = text.lastIndexOf(QLatin1Char('}'));
    // Covers both no brace (-1) and a brace as the very first character, which cannot close an
    // object.
    if (lastBrace <= 0) {
        return QJsonObject();
    }
    text.truncate(lastBrace + 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return QJsonObject();
    }
    return doc.object();
}

QJsonObject parseJsonObject(const UnicodeString& text) {
    return parseJsonObject(toQString(text));
}

QJsonObject parseJsonObject(const std::string& utf8) {
    if (!isPlainUtf8(utf8)) {
        // Broken sequences become replacement characters first, as in any text.
        return parseJsonObject(QString::fromUtf8(utf8.data(), int(utf8.size())));
    }
    // The same cuts as above, made on the bytes: a received line is parsed
    // without being turned into a text and back.
    const std::size_t end = std::min(utf8.find('\0'), utf8.size());
    // With end at 0, end - 1 would wrap round to npos and rfind would search the whole string,
    // beyond the NUL. For {"a":1} followed by a NUL and more text, end is 7, the brace is at 6 and
    // seven bytes are parsed.
    const std::size_t lastBrace = end == 0 ? std::string::npos : utf8.rfind('}', end - 1);
    if (lastBrace == std::string::npos || lastBrace == 0) {
        return QJsonObject();
    }
    QJsonParseError error;
    // fromRawData copies nothing: the array points into utf8, which stays alive throughout the
    // parse.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(utf8.data(), int(lastBrace + 1)), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return QJsonObject();
    }
    return doc.object();
}

// Compact form has no line breaks between members, so an object stays on a single line.
std::string jsonToUtf8(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

UnicodeString jsonToText(const QJsonObject& object) {
    return fromUtf8(jsonToUtf8(object));
}

// ---- Time ----

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

void sleepMs(qint64 milliseconds) {
    // A negative value cast to unsigned long would become an enormous wait.
    if (milliseconds > 0) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
}

void pinLocalTimeZone() {
    // A zone set from outside wins. Otherwise TZ names the system's zone file, which spares glibc
    // from checking that file again at local time conversions. This changes the whole process's
    // environment, so it belongs before threads that read it are started.
    if (qEnvironmentVariableIsSet("TZ")) {
        return;
    }
    qputenv("TZ", ":/etc/localtime");
    tzset();
}

namespace {
// Only the first ten digits count, so stamps in seconds and in milliseconds agree.
qint64 stampSeconds(qint64 stamp) {
    // 1700000000123 and 1700000000 both give 1700000000. The cut fits millisecond stamps of 13
    // digits; a stamp of ten digits or fewer is taken whole, as seconds.
    return QString::number(stamp).left(10).toLongLong();
}
}  // namespace

QDateTime dateTimeOfStamp(qint64 stamp) {
    return QDateTime::fromSecsSinceEpoch(stampSeconds(stamp), Qt::LocalTime);
}

UnicodeString formatStamp(qint64 stamp, const UnicodeString& pattern) {
    return toUnicode(dateTimeOfStamp(stamp).toString(toQString(pattern)));
}

// Positive when b is the later one. Both stamps are cut to whole seconds first, so the result is a
// multiple of 1000: 1700000000900 and 1700000001100 are 1000 apart here, not 200.
qint64 msecsBetween(qint64 a, qint64 b) {
    // The same as the local times' distance, without two time-zone lookups.
    return (stampSeconds(b) - stampSeconds(a)) * 1000;
}

// ---- Identifiers and hashes ----

UnicodeString newUuidText() {
    return fromUtf8(newUuidUtf8());
}

std::string newUuidUtf8() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

// Hashes the UTF-8 bytes, not the wide characters, and returns 32 lower-case hex digits.
UnicodeString md5OfText(const UnicodeString& text) {
    const QByteArray bytes = QByteArray::fromStdString(toUtf8(text));
    return toUnicode(
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
}

// ---- Server addresses and versions ----

UnicodeString normalizeBaseUrl(const UnicodeString& address) {
    QString url = toQString(address);
    if (!url.contains(QLatin1String("http://")) && !url.contains(QLatin1String("https://"))) {
        url.prepend(QLatin1String("http://"));
    }
    if (!url.endsWith(QLatin1Char('/'))) {
        url.append(QLatin1Char('/'));
    }
    return toUnicode(url);
}

UnicodeString resolveUrl(const UnicodeString& path, const UnicodeString& base) {
    const QString normalized = toQString(normalizeBaseUrl(base));
    QString p = toQString(path);
    if (p.startsWith(QLatin1String("http://")) || p.startsWith(QLatin1String("https://"))) {
        return path;
    }
    if (p.startsWith(QLatin1Char('/'))) {
        p.remove(0, 1);
    }
    return toUnicode(normalized + p);
}

bool isWebAddress(const UnicodeString& address) {
    // More lenient than resolveUrl: surrounding blanks and the case of the scheme are ignored.
    const QString text = toQString(address).trimmed();
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool isNewerVersion(const UnicodeString& a, const UnicodeString& b) {
    QStringList left = toQString(a).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    QStringList right = toQString(b).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // The shorter version is padded with zeros, so "1.2" and "1.2.0" are equal and neither is
    // newer.
    while (left.size() < right.size()) {
        left.append(QStringLiteral("0"));
    }
    while (right.size() < left.size()) {
        right.append(QStringLiteral("0"));
    }
    for (int i = 0; i < left.size(); ++i) {
        // A part that is not a number counts as 0 (toLongLong gives 0 then).
        const qint64 x = left.at(i).toLongLong();
        const qint64 y = right.at(i).toLongLong();
        // The first differing part decides, compared as a number: "1.10" is newer than "1.9",
        // though as text it would sort before it.
        if (x != y) {
            return x > y;
        }
    }
    return false;
}

// ---- Logging ----

namespace {

// The day's info log; nothing before the core has created the logger.
void writeInfoLogLine(const UnicodeString& line) {
    if (CLogger* logger = CLogger::instance()) {
        logger->info(line);
    }
}

// In the replacement, \1 and \2 stand for what the pattern captured, so the member's name and
// spacing survive and only the value is lost.
struct SecretPattern {
    QRegularExpression pattern;
    QString replacement;
};

// JSON members of the given names (plain, escaped inside another JSON string,
// percent-encoded).
QList<SecretPattern> memberPatterns(const QString& names) {
    // The names go in as a regex alternation, separated by "|". arg() fills only the
    // lowest-numbered marker, %1, so the literal %22 and %3A stay. Quoted values are matched
    // across escaped quotes, and bare ones are masked as well: "ticket":12 becomes "ticket":"***".
    return {
        {QRegularExpression(
             QStringLiteral(R"re("(%1)"(\s*:\s*)(?:"(?:[^"\\]|\\.)*"|[^,}\]\s]+))re").arg(names)),
         QStringLiteral(R"("\1"\2"***")")},
        {QRegularExpression(
             QStringLiteral(R"re(\\"(%1)\\"(\s*:\s*)(?:\\".*?\\"|[^,}\]\s\\]+))re").arg(names)),
         QStringLiteral(R"(\"\1\"\2\"***\")")},
        {QRegularExpression(QStringLiteral(R"re(%22(%1)%22%3A(?:%22.*?%22|[^%&\s]+))re").arg(names),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral(R"(%22\1%22%3A%22***%22)")},
    };
}

// Built on first use and then shared, as compiling the expressions for each log line would be
// costly. The query pattern stops at "&", "#", a quote or a blank: "ticket=abc&x=1" becomes
// "ticket=***&x=1".
const QList<SecretPattern>& secretPatterns() {
    // Password and ticket members, and "ticket=" query values.
    static const QList<SecretPattern> patterns =
        memberPatterns(QStringLiteral("password|ticket"))
        << SecretPattern{QRegularExpression(QStringLiteral(R"re(\bticket=[^&\s"'#]*)re")),
                         QStringLiteral("ticket=***")};
    return patterns;
}

// The session key travels as the "key" of the "encryptKey" answer; "key" is
// masked only in texts of that exchange, as searches send their words as "key".
const QList<SecretPattern>& sessionKeyPatterns() {
    static const QList<SecretPattern> patterns = memberPatterns(QStringLiteral("key"));
    return patterns;
}

}  // namespace

UnicodeString maskSecrets(const UnicodeString& text) {
    QString masked = toQString(text);
    const bool sessionKey = masked.contains(QLatin1String("encryptKey"));
    // A plain word search spares most texts the regular expressions. A new kind of secret needs
    // its word here and in mayHoldSecret as well as a pattern.
    if (!sessionKey && !masked.contains(QLatin1String("password")) &&
        !masked.contains(QLatin1String("ticket"))) {
        return text;
    }
    for (const SecretPattern& p : secretPatterns()) {
        masked.replace(p.pattern, p.replacement);
    }
    if (sessionKey) {
        for (const SecretPattern& p : sessionKeyPatterns()) {
            masked.replace(p.pattern, p.replacement);
        }
    }
    return toUnicode(masked);
}

UnicodeString logExcerpt(const UnicodeString& text) {
    // Masked before it is cut: a cut through a value could leave a piece that the patterns no
    // longer match in full.
    const UnicodeString masked = maskSecrets(text);
    if (masked.size() <= std::size_t(kLogExcerptLength)) {
        return masked;
    }
    // The suffix gives the total number of characters, counted after masking, and comes on top of
    // kLogExcerptLength.
    return masked.substr(0, std::size_t(kLogExcerptLength)) + L"…(共" +
           numberToText(int(masked.size())) + L"字符)";
}

namespace {
// The toolkit's default category is gone once its static objects are torn
// down; a log line written that late goes to the file only.
bool debugOutputEnabled() {
    const QLoggingCategory* category = QLoggingCategory::defaultCategory();
    return category && category->isDebugEnabled();
}
}  // namespace

bool logWanted() {
    // The same two outputs that writeLog tests, so a caller can skip preparing a text that nobody
    // would receive.
    return CLogger::instance() || debugOutputEnabled();
}

namespace {
// The title and the UTF-8 body as one line, to the debug output and the log.
void writeLogLine(bool toDebug, const std::string& titleUtf8, const std::string& body) {
    // Masks nothing itself: the body must have gone through maskSecrets or been cleared by
    // mayHoldSecret.
    std::string line = titleUtf8;
    line += ':';
    line += body;
    line += "\r\n";
    // Debug sinks cut long messages, so a long text goes out in 9000-byte pieces.
    const size_t piece = 9000;
    if (toDebug && body.size() <= piece) {
        qDebug().noquote().nospace() << QString::fromUtf8(line.data(), int(line.size()));
    } else if (toDebug) {
        // A line of 20000 bytes goes out as 9000, 9000 and 2000.
        for (size_t at = 0; at < line.size(); at += piece) {
            const std::string part = line.substr(at, piece);
            qDebug().noquote().nospace() << QString::fromUtf8(part.data(), int(part.size()));
        }
    }
    // Checked again because debug output alone may have let the line get here. The log receives
    // the line whole, not in pieces.
    if (CLogger::instance()) {
        writeInfoLogLine(fromUtf8(line));
    }
}

// The words that make maskSecrets look closer; a text without any of them is
// written as it is.
bool mayHoldSecret(const std::string& text) {
    using Searcher = std::boyer_moore_horspool_searcher<const char*>;
    // Must name every word that maskSecrets tests for; one missing here would let writeLogUtf8
    // write its value unmasked. Static also because the searchers keep pointers into these words.
    static const char* const kWords[] = {"encryptKey", "password", "ticket"};
    static const Searcher kSearchers[] = {
        Searcher(kWords[0], kWords[0] + std::strlen(kWords[0])),
        Searcher(kWords[1], kWords[1] + std::strlen(kWords[1])),
        Searcher(kWords[2], kWords[2] + std::strlen(kWords[2]))};
    const char* end = text.data() + text.size();
    for (const Searcher& searcher : kSearchers) {
        // std::search returns end when nothing is found, so an empty text gives false.
        if (std::search(text.data(), end, searcher) != end) {
            return true;
        }
    }
    return false;
}
}  // namespace

void writeLog(const UnicodeString& title, const UnicodeString& text) {
    const bool toDebug = debugOutputEnabled();
    // Tested before the masking and conversions, which would be wasted with no output to write to.
    if (!toDebug && !CLogger::instance()) {
        return;
    }
    writeLogLine(toDebug, toUtf8(title), toUtf8(maskSecrets(text)));
}

void writeLogUtf8(const char* titleUtf8, const std::string& text) {
    const bool toDebug = debugOutputEnabled();
    if (!toDebug && !CLogger::instance()) {
        return;
    }
    // Only valid UTF-8 without any of the words skips the conversion to wide text and back.
    // Everything else goes through writeLog and its masking; a harmless text that contains
    // "ticket" just takes the slower way.
    if (!isPlainUtf8(text) || mayHoldSecret(text)) {
        writeLog(fromUtf8(titleUtf8), fromUtf8(text));
        return;
    }
    writeLogLine(toDebug, titleUtf8, text);
}

void writeLog(const QString& title, const QString& text) {
    writeLog(toUnicode(title), toUnicode(text));
}
