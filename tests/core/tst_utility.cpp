// The shared utility functions: text, JSON, time, ids, addresses, versions,
// files, images and writeLog.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "LinkTestSupport.h"
#include "Orvel/core/Logger.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/core/Utf8Text.h"
#include "Orvel/core/Utility.h"
#include "Orvel/core/pictures/PictureWalk.h"
#include "Orvel/core/pictures/PictureLoader.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/ReadFailures.h"
#include "fixtures/TestFiles.h"

// Exercises the shared helper functions with Qt Test, largely through table tests: a slot ending
// in _data fills named columns with rows, and the slot of the same name then runs once per row and
// fetches those columns. Text goes into the wide-string helpers through W and comes back through
// Q, so that rows can be written as QString. The file tests share one temporary folder, and some
// tests change state of the whole process: TZ, the CLogger instance, the logging rules and the
// errno that the fsync defined here returns. Whoever changes such state must put it back before
// the next slot runs. The declaration below lets a vector of code points serve as a column type.
Q_DECLARE_METATYPE(std::vector<uint>)

namespace {
// errno that fsync of a regular file gives while set; 0: the system's own.
std::atomic<int> g_fileSyncFailure{0};
}  // namespace

// Every fsync of this program comes here, the library's own calls too: a
// disk that loses the data it was given fails only the sync, after every
// write succeeded, which no size limit can make happen. A folder's sync
// stays the system's.
extern "C" int fsync(int fd) {
    // Read once, so that the test below and the errno handed out are the same value even if
    // another thread changes the setting in between.
    const int failure = g_fileSyncFailure.load();
    struct stat status {};
    // The setting is looked at first, so a normal run costs no fstat. If fstat itself fails, the
    // call falls through to the real sync, which then reports its own error for the bad
    // descriptor.
    if (failure != 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // Set after fstat, which may write errno itself; the caller reads it just as after a real
        // failed fsync.
        errno = failure;
        return -1;
    }
    // Goes straight to the kernel: calling fsync by name here would call this very function again
    // without end. syscall gives 0, or -1 with errno set, so the narrowing to int loses nothing.
    return int(::syscall(SYS_fsync, fd));
}

namespace {

// UnicodeString is a string of wchar_t; the helpers under test take it, while the rows hold
// QString.
UnicodeString W(const QString& s) {
    return toUnicode(s);
}
// The way back, so that results are compared as QString and a failed comparison prints readable
// text.
QString Q(const UnicodeString& s) {
    return toQString(s);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here, so state left behind by one
// slot is what the next one meets.
class TestUtility : public QObject {
    Q_OBJECT
private slots:
    // Called by the framework under this exact name, once, before any test slot.
    void initTestCase();

    void wideTextToQString_data();
    void wideTextToQString();
    void percentEncode_data();
    // Slots like this one bear the name of the function they test. Inside the class the bare name
    // finds the slot, so the bodies have to write ::percentEncode to reach the global function.
    void percentEncode();
    void percentEncodeBytes();
    void parseJsonObject_data();
    void parseJsonObject();
    void parseJsonObjectBytes();
    void plainUtf8_data();
    void plainUtf8();
    void jsonToText();
    void numberTexts_data();
    void numberTexts();
    void textToInt_data();
    void textToInt();
    void replaceAll_data();
    void replaceAll();
    void toUpperIgnoresCaseOfNames();

    void stampTexts_data();
    void stampTexts();
    void msecsBetween_data();
    void msecsBetween();
    // Changes TZ in the middle of the run and must leave it as found: initTestCase sets it only
    // once.
    void pinnedZoneReadsTheSameZone();
    void nowAndSleep();

    void newUuidText();
    void md5OfText_data();
    void md5OfText();
    void normalizeBaseUrl_data();
    void normalizeBaseUrl();
    void resolveUrl_data();
    void resolveUrl();
    void isWebAddress_data();
    void isWebAddress();
    void isNewerVersion_data();
    void isNewerVersion();

    void fileExtension_data();
    void fileExtension();
    void fileNameOfPath_data();
    void fileNameOfPath();
    void isImageFile_data();
    void isImageFile();
    void textFilesRoundTrip();
    void textFileByteOrderMarks_data();
    void textFileByteOrderMarks();
    void textFileFailures();
    void refusedWritesLeaveTheOldFile_data();
    void refusedWritesLeaveTheOldFile();
    void renameAndCopyNeverOverwrite();
    void fileSizeAndExists();
    void isUsableDownload_data();
    void isUsableDownload();
    void removeDirectoryKeepsFolders();

    void scaleToFit_data();
    void scaleToFit();
    void loadImageFileByContent();
    void loadImageFileWithinTheBudget_data();
    void loadImageFileWithinTheBudget();
    void saveScaledImage();
    void savedPngIsCompressed();

    void writeLogPieces_data();
    void writeLogPieces();
    void writeLogReachesInfoLog();
    void writeLogWithoutDebugOutput();
    void maskSecrets_data();
    void maskSecrets();

private:
    // Shared by the file, image and text tests and deleted with its contents when the test object
    // goes. Files stay in it from one slot to the next, so a test that needs a known or empty
    // folder makes its own QTemporaryDir.
    QTemporaryDir m_dir;
};

// toQString converts in one pass; it must give exactly what the toolkit's
// UTF-32 conversion gives, null-ness included.
void TestUtility::wideTextToQString_data() {
    QTest::addColumn<std::vector<uint>>("codes");
    // An empty QString can be null or not; this row is the one where the null-ness check of the
    // test has something to tell apart.
    QTest::newRow("empty") << std::vector<uint>{};
    QTest::newRow("ASCII") << std::vector<uint>{'a', 'b', 'c'};
    QTest::newRow("Chinese") << std::vector<uint>{0x62FC, 0x97F3};
    // Code points above U+FFFF take two UTF-16 units: 0x1F600 becomes D83D DE00. These four codes
    // therefore give a QString of six units, so a result buffer sized by the input length would be
    // too short.
    QTest::newRow("above U+FFFF") << std::vector<uint>{'x', 0x1F600, 0x10FFFF, 'y'};
    QTest::newRow("leading byte-order mark") << std::vector<uint>{0xFEFF, 'a'};
    QTest::newRow("only a byte-order mark") << std::vector<uint>{0xFEFF};
    QTest::newRow("inner byte-order mark") << std::vector<uint>{'a', 0xFEFF};
    QTest::newRow("lone surrogate") << std::vector<uint>{0xD800, 'a'};
    // One past the largest code point, so no surrogate pair can express it.
    QTest::newRow("beyond U+10FFFF") << std::vector<uint>{0x110000, 'a'};
    // Codes are kept in a vector rather than a string literal, so the zero is an ordinary element
    // and does not end the text.
    QTest::newRow("NUL inside") << std::vector<uint>{'a', 0, 'b'};
}

void TestUtility::wideTextToQString() {
    QFETCH(std::vector<uint>, codes);
    UnicodeString text;
    for (uint code : codes) {
        // With the 32-bit wchar_t of Linux each code fills one element unchanged, even the
        // surrogate and the value past U+10FFFF.
        text.push_back(static_cast<wchar_t>(code));
    }
    // The expected text is computed by the toolkit and not written in the table, so a new row
    // needs only its input codes.
    const QString expected = QString::fromStdWString(text);
    const QString converted = toQString(text);
    QCOMPARE(converted, expected);
    // Needed besides the comparison above, because QString treats a null and an empty string as
    // equal.
    QCOMPARE(converted.isNull(), expected.isNull());
    QCOMPARE(toUtf8(text), expected.toUtf8().toStdString());
}

void TestUtility::initTestCase() {
    // Calendar texts below are checked in UTC.
    qputenv("TZ", "UTC");
    // Changing the environment variable alone is not enough: the C library may go on using the
    // zone it has already read until tzset makes it look again.
    tzset();
    // A failure in initTestCase keeps the test slots from running, so none of them writes to paths
    // made from an invalid folder.
    QVERIFY(m_dir.isValid());
}

// ---- Text ----

void TestUtility::percentEncode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The slash is encoded too: the function makes one parameter value, not a path whose
    // separators must survive.
    QTest::newRow("blank and slash") << "a b/c"
                                     << "a%20b%2Fc";
    // These four marks, with letters and digits, are the unreserved characters of URLs and stay as
    // they are.
    QTest::newRow("unreserved marks") << "~._-"
                                      << "~._-";
    QTest::newRow("letters and digits") << "AZaz09"
                                        << "AZaz09";
    QTest::newRow("brace") << "{"
                           << "%7B";
    QTest::newRow("json") << "{\"v\":\"1\"}"
                          << "%7B%22v%22%3A%221%22%7D";
    // One character, three escapes: the text is turned into UTF-8 first and then each byte is
    // encoded.
    QTest::newRow("chinese") << QString::fromUtf8("中") << "%E4%B8%AD";
    // The percent sign itself becomes %25, so decoding once gives the text back. A bare plus would
    // be read as a blank by form decoding.
    QTest::newRow("query marks") << "+&=?%"
                                 << "%2B%26%3D%3F%25";
    QTest::newRow("empty") << ""
                           << "";
}

void TestUtility::percentEncode() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Q(::percentEncode(W(text))), expected);
}

void TestUtility::percentEncodeBytes() {
    // Encrypted parameters are Base64 bytes: "+", "/" and "=" must be encoded.
    QCOMPARE(::percentEncode(std::string("ab+/=\n")), std::string("ab%2B%2F%3D%0A"));
    // The length is given because a plain literal would end at the zero byte. Byte FF is never
    // valid UTF-8, so this overload has to encode raw bytes without decoding them as text first.
    QCOMPARE(::percentEncode(std::string("\xff\x00", 2)), std::string("%FF%00"));
}

void TestUtility::parseJsonObject_data() {
    // Taken together the rows pin down the rule: the text ends at the first NUL, whatever follows
    // the last closing brace before it is dropped, and the rest must parse as one object. Anything
    // else gives the empty object, not an error.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // compact JSON, "{}" for the empty object
    const QString code = QStringLiteral("{\"code\":\"0000\"}");
    QTest::newRow("plain") << code << code;
    // The escape \x02 ends before the x, which is no hex digit, so the letters xyz really follow
    // the two control characters.
    QTest::newRow("line end and stray bytes") << code + QStringLiteral("\r\n\x01\x02xyz") << code;
    // Five characters of value 5, the form block-cipher padding takes when five bytes are missing.
    QTest::newRow("padding bytes") << code + QString(5, QChar(5)) << code;
    QTest::newRow("lone closing brace") << "}"
                                        << "{}";
    QTest::newRow("array") << "[1,2]"
                           << "{}";
    // The cut is made after the last brace, so the second one stays in the text and makes it
    // invalid JSON.
    QTest::newRow("second closing brace") << code + QStringLiteral(" }") << "{}";
    QTest::newRow("nul then more") << code + QChar(0) + QStringLiteral("{\"x\":1}") << code;
    // The closing brace stands behind the NUL and does not count; what is left is an object that
    // never closes.
    QTest::newRow("nul before brace") << QStringLiteral("{\"a\":1") + QChar(0) + "}"
                                      << "{}";
    // Only the end is trimmed. Text before the object is not skipped, even though a whole object
    // follows it.
    QTest::newRow("text before the object") << "x" + code << "{}";
    QTest::newRow("empty") << ""
                           << "{}";
    QTest::newRow("no brace") << "hello"
                              << "{}";
    QTest::newRow("broken") << "{\"a\":}"
                            << "{}";
    // The members come out in another order than they went in because QJsonObject keeps its keys
    // sorted: data before msg.
    QTest::newRow("chinese and nesting")
        << QString::fromUtf8("{\"msg\":\"成功\",\"data\":{\"list\":[1,{\"b\":true}]}}\r\n")
        << QString::fromUtf8("{\"data\":{\"list\":[1,{\"b\":true}]},\"msg\":\"成功\"}");
}

void TestUtility::parseJsonObject() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The objects are compared as compact text, in which an empty object is {}. This relies on
    // jsonToText, which has its own test below.
    QCOMPARE(Q(::jsonToText(::parseJsonObject(W(text)))), expected);
    QCOMPARE(Q(::jsonToText(::parseJsonObject(text))), expected);
    // The bytes of a received line give the same object.
    const QByteArray bytes = text.toUtf8();
    QCOMPARE(Q(::jsonToText(::parseJsonObject(bytes.toStdString()))), expected);
}

void TestUtility::parseJsonObjectBytes() {
    // What a decrypted line looks like: UTF-8 JSON followed by PKCS padding bytes.
    std::string line = "{\"msg\":\"\xe6\x88\x90\xe5\x8a\x9f\"}";
    // Three missing bytes are padded with three bytes of value 3.
    line.append(3, '\x03');
    const QJsonObject object = ::parseJsonObject(line);
    QCOMPARE(object.value("msg").toString(), QString::fromUtf8("成功"));
    // The object takes seven bytes, the NUL and the stray brace two more, hence the length 9. Had
    // the search for the last brace run past the NUL, the text would not parse and the member
    // would be missing.
    QVERIFY(::parseJsonObject(std::string("{\"a\":1}\0}", 9)).contains("a"));
    // Broken UTF-8 inside a value reads as replacement characters, as in a text.
    const std::string broken = "{\"msg\":\"a\xff\xe6\x88\"}";
    // The byte overload must agree with first decoding the line as the toolkit does and then using
    // the text overload.
    QCOMPARE(::parseJsonObject(broken).value("msg").toString(),
             ::parseJsonObject(QString::fromUtf8(broken.data(), int(broken.size())))
                 .value("msg")
                 .toString());
    // Guards the comparison above: two empty results would be equal as well, so the value must be
    // shown to have been read at all.
    QVERIFY(::parseJsonObject(broken).value("msg").toString().startsWith("a"));
}

void TestUtility::plainUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("plain");
    QTest::newRow("empty") << QByteArray() << true;
    // Length 5 keeps the NUL and what follows it in the array.
    QTest::newRow("ASCII, NUL and controls") << QByteArray("a\0b\x01\x7f", 5) << true;
    QTest::newRow("Chinese") << QString::fromUtf8("成功").toUtf8() << true;
    QTest::newRow("two bytes") << QByteArray("\xc3\xa9") << true;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
    // The bytes decode to U+10FFFD. The two code points above it are noncharacters, the kind that
    // the U+FFFF and U+FDD0 rows below expect to be refused.
    QTest::newRow("largest code point") << QByteArray("\xf4\x8f\xbf\xbd") << true;
    QTest::newRow("lone continuation") << QByteArray("a\x80") << false;
    // Decoded loosely, C0 AF is 0x2F, a slash, which has a one-byte form. UTF-8 allows only the
    // shortest form, so this one and the three-byte E0 80 AF for the same character are invalid.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    // ED A0 80 would be U+D800, half of a UTF-16 pair and no character of its own.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    // F4 90 80 80 would be 0x110000, the first value past the Unicode range.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    // E6 announces three bytes and only two are there, so the check has to respect the given size
    // and not read on.
    QTest::newRow("cut at the end") << QByteArray("ab\xe6\x88") << false;
    // The literal is split because a hex escape takes as many hex digits as follow: written in one
    // piece, the letter a would become part of the escape \x88.
    QTest::newRow("cut before ASCII") << QByteArray(
                                             "\xe6\x88"
                                             "a")
                                      << false;
    // A continuation byte lies between 80 and BF; C3 starts a new character instead.
    QTest::newRow("lead byte for the continuation") << QByteArray("\xc3\xc3") << false;
    QTest::newRow("lead byte inside three bytes") << QByteArray("\xe6\xc3\xa9") << false;
    // Well-formed UTF-8, yet not plain: noncharacters are left to the toolkit's decoder, as broken
    // bytes are.
    QTest::newRow("noncharacter U+FFFF") << QByteArray("\xef\xbf\xbf") << false;
    QTest::newRow("noncharacter U+FDD0") << QByteArray("\xef\xb7\x90") << false;
    QTest::newRow("byte FF") << QByteArray("\xff") << false;
}

void TestUtility::plainUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, plain);
    QCOMPARE(::isPlainUtf8(bytes.constData(), size_t(bytes.size())), plain);
    // wideFromPlainUtf8 is only called for bytes that isPlainUtf8 accepts; that is its
    // precondition.
    if (plain) {
        // Decoded as the toolkit decodes it.
        QCOMPARE(Q(::wideFromPlainUtf8(bytes.constData(), size_t(bytes.size()))),
                 QString::fromUtf8(bytes.constData(), bytes.size()));
    }
    // A received line holding the bytes in a value reads them as the toolkit
    // decodes them (a broken sequence as U+FFFD), never as an empty object.
    if (!bytes.contains('\0')) {
        // The bytes go between the quotes unescaped, as they would arrive. A row with a NUL is
        // left out because the NUL would end the line inside the value.
        const std::string line = "{\"v\":\"" + bytes.toStdString() + "\"}";
        const QJsonObject object = ::parseJsonObject(line);
        // A missing member also reads as an empty string, so without this check the row with no
        // bytes would pass even if parsing had failed.
        QVERIFY(object.contains("v"));
        QCOMPARE(object.value("v").toString(), QString::fromUtf8(bytes.constData(), bytes.size()));
    }
}

void TestUtility::jsonToText() {
    QJsonObject object;
    object.insert("type", "message");
    object.insert("action", "request");
    object.insert("data", QJsonObject{{"txt", QString::fromUtf8("你好 \"x\"")}, {"n", 2}});
    object.insert("list", QJsonArray{1, 2.5, false});
    // Members appear in key order, not in the order of the inserts above, and the quotes inside
    // the text are escaped. The number 2.5 keeps its fraction while 1 and 2 are written without
    // one.
    const QString expected = QString::fromUtf8(
        "{\"action\":\"request\",\"data\":{\"n\":2,\"txt\":\"你好 \\\"x\\\"\"},"
        "\"list\":[1,2.5,false],\"type\":\"message\"}");
    QCOMPARE(Q(::jsonToText(object)), expected);
    QCOMPARE(QString::fromStdString(jsonToUtf8(object)), expected);
    QCOMPARE(Q(::jsonToText(QJsonObject())), QStringLiteral("{}"));
}

void TestUtility::numberTexts_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("2.5") << 2.5 << "2.5";
    QTest::newRow("3.0") << 3.0 << "3";
    QTest::newRow("longitude") << 116.397128 << "116.397128";
    QTest::newRow("negative") << -39.915 << "-39.915";
    // Fifteen significant digits are written; the sixteenth or seventeenth would show rounding
    // noise in values such as 0.1.
    QTest::newRow("fifteen digits") << 1.0 / 3.0 << "0.333333333333333";
    // A number whose exponent reaches the fifteen digits changes to exponent form, as %g
    // formatting does.
    QTest::newRow("large") << 1e20 << "1e+20";
}

void TestUtility::numberTexts() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(Q(doubleToText(value)), expected);
    // These whole-number checks do not depend on the row and simply run again with each one.
    QCOMPARE(Q(numberToText(-42)), QStringLiteral("-42"));
    QCOMPARE(numberToUtf8(2147483647), std::string("2147483647"));
    // Milliseconds since 1970 need 64 bits; this value is far above the 2147483647 of the line
    // before.
    QCOMPARE(Q(int64ToText(1462284429000LL)), QStringLiteral("1462284429000"));
}

void TestUtility::textToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << "123" << 123;
    QTest::newRow("negative") << "-7" << -7;
    QTest::newRow("max") << "2147483647" << 2147483647;
    // One above the largest int gives 0 and does not wrap to a negative number.
    QTest::newRow("too big") << "2147483648" << 0;
    // Digits at the start are not enough: the whole text must be a number. A caller cannot tell
    // such a failure from a real 0.
    QTest::newRow("letters") << "12a" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("real") << "1.5" << 0;
}

void TestUtility::textToInt() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(::textToInt(W(text)), expected);
}

void TestUtility::replaceAll_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("expected");
    QTest::newRow("every occurrence") << "a-b-c"
                                      << "-"
                                      << "+"
                                      << "a+b+c";
    // The first two letters match and become b; the search goes on behind them and finds a single
    // a, hence ba and not bb.
    QTest::newRow("no overlap") << "aaa"
                                << "aa"
                                << "b"
                                << "ba";
    QTest::newRow("case-sensitive") << "Aa"
                                    << "a"
                                    << "x"
                                    << "Ax";
    // The search continues behind the inserted text. Looking at it again would find the a just put
    // in and never come to an end.
    QTest::newRow("longer replacement holding before") << "ab"
                                                       << "a"
                                                       << "aa"
                                                       << "aab";
    QTest::newRow("template") << "u=${userId}&t=${ticket}"
                              << "${userId}"
                              << "42"
                              << "u=42&t=${ticket}";
    // An empty search text would match at every position, so it must leave the text alone.
    QTest::newRow("empty before") << "abc"
                                  << ""
                                  << "x"
                                  << "abc";
}

void TestUtility::replaceAll() {
    QFETCH(QString, text);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, expected);
    QCOMPARE(Q(::replaceAll(W(text), W(before), W(after))), expected);
}

void TestUtility::toUpperIgnoresCaseOfNames() {
    QCOMPARE(Q(toUpper(L"listServer")), QStringLiteral("LISTSERVER"));
    // Upper case is not limited to ASCII: é changes, while the Chinese character has no case and
    // stays.
    QCOMPARE(Q(toUpper(W(QString::fromUtf8("jpég中")))), QString::fromUtf8("JPÉG中"));
}

// ---- Time ----

void TestUtility::stampTexts_data() {
    QTest::addColumn<qint64>("stamp");
    QTest::addColumn<QString>("expected");
    // This stamp and the next one name the same second, one in milliseconds and one in seconds.
    // The function gets only the number, so it has to tell the unit from its size. The 123 ms do
    // not show in the format.
    QTest::newRow("milliseconds") << qint64(1462284429123) << "2016-05-03 14:07:09";
    QTest::newRow("seconds") << qint64(1462284429) << "2016-05-03 14:07:09";
    // Zero is an ordinary moment here and does not give an empty text.
    QTest::newRow("epoch") << qint64(0) << "1970-01-01 00:00:00";
}

void TestUtility::stampTexts() {
    QFETCH(qint64, stamp);
    QFETCH(QString, expected);
    QCOMPARE(Q(formatStamp(stamp, L"yyyy-MM-dd hh:mm:ss")), expected);
    QCOMPARE(dateTimeOfStamp(stamp).toString("yyyy-MM-dd hh:mm:ss"), expected);
}

void TestUtility::msecsBetween_data() {
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<qint64>("expected");
    // Both stamps are cut to whole seconds before they are subtracted, so 999 ms within one second
    // count as nothing.
    QTest::newRow("same second") << qint64(1462284429000) << qint64(1462284429999) << qint64(0);
    // Only 1 ms apart, but the second changes from 1462284429 to 1462284430, which gives 1000.
    QTest::newRow("one second") << qint64(1462284429999) << qint64(1462284430000) << qint64(1000);
    // The result is the second stamp minus the first, so it is negative when the second is
    // earlier.
    QTest::newRow("earlier") << qint64(1462284430000) << qint64(1462284429000) << qint64(-1000);
    // The units may be mixed: 1462284429 s against 1462284489500 ms, cut to 1462284489 s, makes 60
    // s.
    QTest::newRow("seconds and milliseconds")
        << qint64(1462284429) << qint64(1462284489500) << qint64(60000);
}

void TestUtility::msecsBetween() {
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(qint64, expected);
    QCOMPARE(::msecsBetween(a, b), expected);
}

void TestUtility::pinnedZoneReadsTheSameZone() {
    // Holds the UTC that initTestCase set; the later tests expect to find it again.
    const QByteArray before = qgetenv("TZ");
    // Summer and winter stamps: a zone with daylight saving differs in one.
    const qint64 stamps[] = {1462284429, 1482284429};
    // Without TZ the C library falls back on the system's own zone, the one that pinning must
    // reproduce.
    qunsetenv("TZ");
    tzset();
    QList<int> systemOffsets;
    for (qint64 stamp : stamps) {
        // Offsets are taken for May and December 2016 before pinning, so the test needs no
        // knowledge of the machine's zone.
        systemOffsets << dateTimeOfStamp(stamp).offsetFromUtc();
    }
    pinLocalTimeZone();
    // To the C library a value starting with a colon and a path names a zone file, here the
    // system's own, so the offsets below have to match those recorded without TZ.
    QCOMPARE(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(dateTimeOfStamp(stamps[i]).offsetFromUtc(), systemOffsets.at(i));
    }
    // A zone the user set stays.
    qputenv("TZ", "Asia/Shanghai");
    pinLocalTimeZone();
    // pinLocalTimeZone fills in TZ only where none is set; a value already there wins.
    QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Shanghai"));
    qputenv("TZ", before);
    // Makes the C library drop the zone used above and return to the restored one.
    tzset();
}

void TestUtility::nowAndSleep() {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = nowMs();
    // The upper bound of one second leaves room for a busy machine and still catches a value in
    // the wrong unit.
    QVERIFY(now >= before && now - before < 1000);
    QElapsedTimer timer;
    timer.start();
    sleepMs(30);
    // One millisecond less than asked for, since elapsed() counts whole milliseconds.
    QVERIFY(timer.elapsed() >= 29);
}

// ---- Ids ----

void TestUtility::newUuidText() {
    const QString a = Q(::newUuidText());
    const QString b = QString::fromStdString(newUuidUtf8());
    // The wide and the UTF-8 variant must give the same form.
    for (const QString& id : {a, b}) {
        // 32 hex digits in groups of 8, 4, 4, 4 and 12 plus four hyphens make 36, which puts the
        // hyphens at 8, 13, 18 and 23. Braces, which QUuid adds by default, would make it 38.
        QCOMPARE(id.size(), 36);
        QCOMPARE(id.at(8), QChar('-'));
        QCOMPARE(id.at(13), QChar('-'));
        QCOMPARE(id.at(18), QChar('-'));
        QCOMPARE(id.at(23), QChar('-'));
        QCOMPARE(id, id.toLower());
        // The pattern alone would accept a hyphen anywhere; the positions are settled by the
        // checks above.
        QVERIFY(QRegularExpression("^[0-9a-f-]{36}$").match(id).hasMatch());
    }
    QVERIFY(a != b);
}

void TestUtility::md5OfText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("abc") << "abc"
                         << "900150983cd24fb0d6963f7d28e17f72";
    // The digest is taken over the UTF-8 bytes. Hashing the wide characters would give another
    // value for this text, and for abc as well.
    QTest::newRow("chinese utf8") << QString::fromUtf8("中文")
                                  << "a7bac2239fcdcb3a067903d8077c4a07";
}

void TestUtility::md5OfText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Q(::md5OfText(W(text))), expected);
}

// ---- Addresses and versions ----

void TestUtility::normalizeBaseUrl_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("host and port") << "192.168.1.5:8080"
                                   << "http://192.168.1.5:8080/";
    QTest::newRow("trailing slash") << "host/"
                                    << "http://host/";
    QTest::newRow("https path") << "https://host/api"
                                << "https://host/api/";
    QTest::newRow("unchanged") << "http://host/"
                               << "http://host/";
    // A scheme counts wherever it stands in the text, so nothing is put in front. resolveUrl is
    // stricter with its path: see its row with the scheme not at the start.
    QTest::newRow("scheme anywhere") << "x-http://host"
                                     << "x-http://host/";
    QTest::newRow("empty") << ""
                           << "http://";
}

void TestUtility::normalizeBaseUrl() {
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(Q(::normalizeBaseUrl(W(address))), expected);
}

void TestUtility::resolveUrl_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "base/download.do"
                              << "host:80"
                              << "http://host:80/base/download.do";
    QTest::newRow("leading slash") << "/base/download.do"
                                   << "host:80"
                                   << "http://host:80/base/download.do";
    // Exactly one leading slash is taken off: //x becomes /x, and behind the base's own slash that
    // reads //x again.
    QTest::newRow("one slash only") << "//x"
                                    << "host:80"
                                    << "http://host:80//x";
    QTest::newRow("empty path") << ""
                                << "host:80"
                                << "http://host:80/";
    // A path that starts with a scheme is complete and the base is ignored.
    QTest::newRow("full url") << "https://a/b"
                              << "host:80"
                              << "https://a/b";
    // Here the scheme is only part of a relative path, so the base still goes in front.
    QTest::newRow("scheme not at start") << "x/http://a"
                                         << "host:80"
                                         << "http://host:80/x/http://a";
    QTest::newRow("base with path") << "f.png"
                                    << "http://h/img"
                                    << "http://h/img/f.png";
}

void TestUtility::resolveUrl() {
    QFETCH(QString, path);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(Q(::resolveUrl(W(path), W(base))), expected);
}

void TestUtility::isWebAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::newRow("http") << "http://h/a.exe" << true;
    QTest::newRow("https, upper case") << "HTTPS://h/a" << true;
    QTest::newRow("blanks around") << "  http://h/a " << true;
    // A file address would name something on the local disk, so it is not a web address although
    // it has a scheme.
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("ftp") << "ftp://h/a" << false;
    QTest::newRow("relative") << "icons/a.png" << false;
    // Unlike blanks at the start, other text before the scheme is not skipped.
    QTest::newRow("scheme later in the text") << "x http://h" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUtility::isWebAddress() {
    QFETCH(QString, address);
    QFETCH(bool, web);
    QCOMPARE(::isWebAddress(W(address)), web);
}

void TestUtility::isNewerVersion_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("newer");
    QTest::newRow("greater") << "2.0.2.2"
                             << "2.0.1.7" << true;
    QTest::newRow("smaller") << "2.0.1.7"
                             << "2.0.2.2" << false;
    // Parts are compared as numbers: 10 is above 9, while as text 1 sorts before 9.
    QTest::newRow("numeric not text") << "2.0.10"
                                      << "2.0.9" << true;
    // Missing parts count as 0, so neither of the two is newer; the next row asks the same the
    // other way round.
    QTest::newRow("padded equal") << "2.0.1"
                                  << "2.0.1.0" << false;
    QTest::newRow("padded equal reversed") << "2.0.1.0"
                                           << "2.0.1" << false;
    QTest::newRow("equal") << "2.0.1.7"
                           << "2.0.1.7" << false;
    // The part x reads as 0, which makes both versions 2.0.0.
    QTest::newRow("not a number is 0") << "2.0.x"
                                       << "2.0.0" << false;
    QTest::newRow("longer wins") << "2.0.1.1"
                                 << "2.0.1" << true;
    QTest::newRow("empty part") << "2..1"
                                << "2.0.0" << true;
    // Equal versions are never newer, and that includes two empty ones.
    QTest::newRow("empty texts") << ""
                                 << "" << false;
}

void TestUtility::isNewerVersion() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, newer);
    QCOMPARE(::isNewerVersion(W(a), W(b)), newer);
}

// ---- Files ----

void TestUtility::fileExtension_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("case kept") << "a/b.Png"
                               << "Png";
    // The extension starts at the last dot; fileNameOfPath without extension cuts at the first one
    // instead.
    QTest::newRow("last dot") << "x/a.tar.gz"
                              << "gz";
    QTest::newRow("no dot") << "name"
                            << "";
    // A dot that starts the name marks a hidden file and not an extension.
    QTest::newRow("leading dot") << ".profile"
                                 << "";
    QTest::newRow("leading dot in folder") << "/home/u/.bashrc"
                                           << "";
    // Only the part behind the last slash is searched, or this would give old/file.
    QTest::newRow("dot in a folder only") << "dir.old/file"
                                          << "";
    QTest::newRow("absolute without dot") << "/home/u/pic"
                                          << "";
    QTest::newRow("trailing dot") << "a."
                                  << "";
    QTest::newRow("chinese name") << QString::fromUtf8("/tmp/图片.JPG") << "JPG";
    QTest::newRow("empty") << ""
                           << "";
}

void TestUtility::fileExtension() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(Q(::fileExtension(W(path))), expected);
}

void TestUtility::fileNameOfPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("without");
    // Without extension the name is cut at its first dot, a, although fileExtension gives gz for
    // this path. Name and extension put together again therefore do not give the full name.
    QTest::newRow("double extension") << "x/a.tar.gz"
                                      << "a.tar.gz"
                                      << "a";
    QTest::newRow("bare name") << "name"
                               << "name"
                               << "name";
    QTest::newRow("absolute") << "/home/u/pic.png"
                              << "pic.png"
                              << "pic";
    QTest::newRow("folder with dot") << "dir.old/file"
                                     << "file"
                                     << "file";
    // Nothing stands behind the last slash, so the name is empty; the folder's name is not used in
    // its place.
    QTest::newRow("trailing slash") << "dir/"
                                    << ""
                                    << "";
    QTest::newRow("chinese") << QString::fromUtf8("文件/报告.docx")
                             << QString::fromUtf8("报告.docx") << QString::fromUtf8("报告");
}

void TestUtility::fileNameOfPath() {
    QFETCH(QString, path);
    QFETCH(QString, with);
    QFETCH(QString, without);
    QCOMPARE(Q(::fileNameOfPath(W(path), true)), with);
    QCOMPARE(Q(::fileNameOfPath(W(path), false)), without);
    // The byte overload must agree with the wide one, including for Chinese names. In UTF-8 the
    // bytes of a slash or dot never occur inside another character.
    QCOMPARE(QString::fromStdString(::fileNameOfPath(path.toStdString(), true)), with);
    QCOMPARE(QString::fromStdString(::fileNameOfPath(path.toStdString(), false)), without);
}

void TestUtility::isImageFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("image");
    QTest::newRow("JPG") << "photo.JPG" << true;
    QTest::newRow("Jpeg") << "x.Jpeg" << true;
    QTest::newRow("bmp") << "a/b.bmp" << true;
    QTest::newRow("png") << "c.png" << true;
    // This list is narrower than what isUsableDownload can read: GIF is checked there but is no
    // image file here.
    QTest::newRow("gif") << "a.gif" << false;
    // An extension needs its dot; a file that is merely called png has none.
    QTest::newRow("bare word png") << "png" << false;
    QTest::newRow("png folder") << "x.png/file" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUtility::isImageFile() {
    QFETCH(QString, path);
    QFETCH(bool, image);
    QCOMPARE(::isImageFile(W(path)), image);
}

void TestUtility::textFilesRoundTrip() {
    // The name is not ASCII on purpose, so the path conversion is tested along with the contents.
    const QString path = m_dir.filePath(QString::fromUtf8("设置.txt"));
    const QString text = QString::fromUtf8("{\"名字\":\"张三\"}\nsecond line");
    QVERIFY(writeTextFile(W(path), W(text)));
    // UTF-8 whatever the locale, CR LF on disk, one line end added, no mark.
    QCOMPARE(readBytes(path), QString::fromUtf8("{\"名字\":\"张三\"}\r\nsecond line\r\n").toUtf8());
    UnicodeString back;
    QVERIFY(readTextFile(W(path), back));
    // Reading turns CR LF into LF, and the line end that writing added stays in the text.
    QCOMPARE(Q(back), text + "\n");
    // The second line stands behind the last closing brace, so the parser drops it.
    QCOMPARE(Q(::jsonToText(::parseJsonObject(back))), QString::fromUtf8("{\"名字\":\"张三\"}"));

    // Writing again replaces the contents.
    QVERIFY(writeTextFile(W(path), L"x"));
    // The new text is shorter than the old one; bytes left over from before would show here.
    QCOMPARE(readBytes(path), QByteArray("x\r\n"));
}

void TestUtility::textFileByteOrderMarks_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The same text is stored in four encodings, and the test expects one result for them.
    const QString text = QString::fromUtf8("中文\r\nok");
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QByteArray utf16("\xFF\xFE");
    // utf16() gives units in the machine's byte order, which fits the FF FE mark on a
    // little-endian machine. Two bytes per unit, hence the doubled size.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QTest::newRow("utf-16le mark") << utf16;
    // The length keeps the two zero bytes in the array. This mark begins with the same FF FE as
    // the UTF-16 one, so a reader has to look for the longer mark first.
    QByteArray utf32("\xFF\xFE\x00\x00", 4);
    for (uint c : text.toUcs4()) {
        // Lowest byte first: U+4E2D is stored as 2D 4E 00 00.
        utf32.append(char(c & 0xFF)).append(char((c >> 8) & 0xFF));
        utf32.append(char((c >> 16) & 0xFF)).append(char(c >> 24));
    }
    QTest::newRow("utf-32le mark") << utf32;
    // Without a mark the bytes are read as UTF-8.
    QTest::newRow("no mark") << text.toUtf8();
}

void TestUtility::textFileByteOrderMarks() {
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath("bom.txt");
    QVERIFY(writeBytes(path, bytes));
    UnicodeString text;
    QVERIFY(readTextFile(W(path), text));
    // The mark must not turn up as a first character, and CR LF has become LF.
    QCOMPARE(Q(text), QString::fromUtf8("中文\nok"));
}

void TestUtility::textFileFailures() {
    // A marker value: a failed read must leave the caller's text as it was, neither emptied nor
    // half filled.
    UnicodeString text = L"untouched";
    QVERIFY(!readTextFile(W(m_dir.filePath("missing.txt")), text));
    QCOMPARE(Q(text), QStringLiteral("untouched"));
    // Opened, but its read fails (EIO: the process's memory at address 0).
    QVERIFY(!readTextFile(L"/proc/self/mem", text));
    QCOMPARE(Q(text), QStringLiteral("untouched"));
    // A read that fails part way through the file (the toolkit then gives
    // the bytes before it without an error), and the read after it.
    const QString cut = m_dir.filePath("cut.txt");
    QVERIFY(writeBytes(cut, QByteArray(5000, 'c')));
    failReadsOf("cut.txt", 1, true);
    // The result is kept and the failures are switched off before anything is checked. A failing
    // QVERIFY returns at once and would leave them on for the following tests.
    const bool read = readTextFile(W(cut), text);
    stopReadFailures();
    QVERIFY(!read);
    QCOMPARE(Q(text), QStringLiteral("untouched"));
    // The same file reads whole once the failures are off, so the refusal above came from the read
    // and not from the file.
    QVERIFY(readTextFile(W(cut), text));
    QCOMPARE(Q(text), QString(5000, QLatin1Char('c')));
    text = L"untouched";
    // Missing folders are not created for the caller.
    QVERIFY(!writeTextFile(W(m_dir.filePath("no/such/folder/x.txt")), L"x"));
    // The path is an existing folder, which cannot be replaced by a file.
    QVERIFY(!writeTextFile(W(m_dir.path()), L"x"));
}

// The kernel refuses the new file's bytes past a size, as a full disk does,
// in a child process: the old file stays byte for byte, nothing is left
// beside it, and the call says so. A file small enough to sit in the
// toolkit's write buffer until its last flush is the case the toolkit's save
// file took for written (an empty or cut file renamed over the old one). A
// sync that fails once every byte was written (no size limit makes that
// happen: the fsync of this program fails) leaves the old file as well.
void TestUtility::refusedWritesLeaveTheOldFile_data() {
    QTest::addColumn<bool>("whole");  // writeFileWhole, else writeUtf8TextFile
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");        // -1: no limit
    QTest::addColumn<int>("syncFailure");  // errno of the file's fsync; 0: none
    // Both writers have to keep the same promise, so they share the rows.
    for (bool whole : {true, false}) {
        const QString name = whole ? "writeFileWhole" : "writeUtf8TextFile";
        // 300 bytes against a limit of 100: a first part fits and the rest is refused.
        QTest::newRow(qPrintable(name + ": buffered, cut part way")) << whole << 300 << 100 << 0;
        QTest::newRow(qPrintable(name + ": buffered, nothing fits")) << whole << 300 << 0 << 0;
        // 40000 bytes do not wait in a small buffer, so the refusal comes during the writing and
        // not at the last flush.
        QTest::newRow(qPrintable(name + ": large, cut part way")) << whole << 40000 << 4096 << 0;
        QTest::newRow(qPrintable(name + ": allowed")) << whole << 40000 << -1 << 0;
        // Every byte written, but the disk did not keep them.
        QTest::newRow(qPrintable(name + ": sync fails, EIO")) << whole << 300 << -1 << EIO;
    }
    // The second errno value shows that the code handed back is the one the sync gave, not a fixed
    // one.
    QTest::newRow("writeFileWhole: sync fails, ENOSPC") << true << 300 << -1 << ENOSPC;
}

void TestUtility::refusedWritesLeaveTheOldFile() {
    QFETCH(bool, whole);
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(int, syncFailure);
    // A folder of its own for each row, because the listing at the end expects settings.txt and
    // nothing else.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("settings.txt");
    // Old and new contents differ in letter and length, so an empty, cut or mixed file cannot pass
    // for either of them.
    const QByteArray old(500, 'o');
    QVERIFY(writeBytes(path, old));
    const QByteArray bytes(size, 'n');
    FileWriteError error;
    // One call for both writers. Only writeFileWhole hands back an error, and for the rows with a
    // limit the call runs in a child process, whose error variable this process does not see.
    const auto write = [&] {
        return whole ? writeFileWhole(path, bytes, FileDurability::Now, &error)
                     : writeUtf8TextFile(W(path), bytes);
    };
    int result = 0;
    if (syncFailure != 0) {
        // In this process, so that the reason given can be checked.
        CStorageHealth::instance().resetForTests();
        // Set only around the one write and cleared before any check can leave the function,
        // because it affects each regular file this program syncs.
        g_fileSyncFailure = syncFailure;
        result = write() ? 1 : 0;
        g_fileSyncFailure = 0;
    } else {
        result = runWithFileSizeLimit(limit < 0 ? RLIM_INFINITY : rlim_t(limit), write);
    }
    // A limit of 0 is a real limit at which nothing fits, so -1 stands for none and the test is
    // not for above zero.
    const bool refused = limit >= 0 || syncFailure != 0;
    QCOMPARE(result, refused ? 0 : 1);
    // The text writer ends the file with CR LF: the allowed 40000 bytes arrive as 40002.
    const QByteArray written = whole ? bytes : bytes + "\r\n";
    QCOMPARE(readBytes(path), refused ? old : written);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"settings.txt"});
    if (syncFailure != 0 && whole) {
        QCOMPARE(error.code, syncFailure);
        // The text names the step that failed, which tells a lost sync from a refused write with
        // the same errno.
        QVERIFY2(error.text.startsWith(QStringLiteral("sync: ")), qPrintable(error.text));
    } else if (syncFailure != 0) {
        // writeUtf8TextFile has no error argument here, so its failure is looked for in the shared
        // storage health record.
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Files));
        // The record is one object for the whole process; the failure provoked here must not be
        // seen by later tests.
        CStorageHealth::instance().resetForTests();
    }
}

void TestUtility::renameAndCopyNeverOverwrite() {
    const QString a = m_dir.filePath("a.bin");
    const QString b = m_dir.filePath("b.bin");
    QVERIFY(writeBytes(a, "AAA"));
    QVERIFY(writeBytes(b, "BB"));
    // The target exists, so the call has to refuse. The plain POSIX rename would replace it
    // without a word.
    QVERIFY(!renameFile(W(a), W(b)));
    QVERIFY(!copyFile(W(a), W(b)));
    QCOMPARE(readBytes(a), QByteArray("AAA"));
    QCOMPARE(readBytes(b), QByteArray("BB"));

    const QString c = m_dir.filePath(QString::fromUtf8("副本.bin"));
    QVERIFY(copyFile(W(a), W(c)));
    QCOMPARE(readBytes(c), QByteArray("AAA"));
    // Frees the name again, so that the rename below has no existing target.
    QVERIFY(removeFile(W(c)));
    QVERIFY(renameFile(W(a), W(c)));
    QVERIFY(!QFile::exists(a));
    QCOMPARE(readBytes(c), QByteArray("AAA"));
    QVERIFY(removeFile(W(c)));
    // Removing a file that is already gone counts as a failure, unlike removeDirectory with a
    // missing folder.
    QVERIFY(!removeFile(W(c)));
    // By now neither file exists: a was renamed to c, and c was removed. The target is free, so
    // the missing source is the only reason to fail.
    QVERIFY(!copyFile(W(c), W(a)));
    QVERIFY(!renameFile(W(c), W(a)));
}

void TestUtility::fileSizeAndExists() {
    const QString path = m_dir.filePath(QString::fromUtf8("大小.bin"));
    QVERIFY(writeBytes(path, QByteArray(1234, 'x')));
    QCOMPARE(fileSize(W(path)), qint64(1234));
    QCOMPARE(fileSize(path.toStdString()), qint64(1234));
    // A missing file has the size 0, just as an empty one; fileExists tells the two apart.
    QCOMPARE(fileSize(W(m_dir.filePath("missing"))), qint64(0));
    QVERIFY(fileExists(W(path)));
    QVERIFY(!fileExists(W(m_dir.filePath("missing"))));
    // A folder is not a file, even though the path exists.
    QVERIFY(!fileExists(W(m_dir.path())));
}

namespace {

// Draws a small picture and encodes it in memory. The colours change from pixel to pixel, so the
// encoded data does not shrink to nearly nothing and the rows that cut bytes off have something to
// cut.
QByteArray encodedPicture(const char* format, bool progressive = false) {
    QImage image(48, 24, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // At most 47 * 5 = 235 and 23 * 10 = 230 for red and green; blue can reach 47 * 23 =
            // 1081 and needs the remainder.
            image.setPixel(x, y, qRgb(x * 5, y * 10, (x * y) % 256));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes and has to be open before the writer uses it.
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(100);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// A 1 x 1 GIF: screen and colour table, a graphic control extension, the
// image and the trailer.
QByteArray gifPicture() {
    // The data contains zero bytes, so the length 43 is given; without it the array would end at
    // the first of them. Adjust it whenever the bytes change.
    return QByteArray(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"
        "\x21\xF9\x04\x01\x00\x00\x00\x00"
        "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        43);
}

}  // namespace

// Only a file that holds a whole picture (by its name) counts as downloaded;
// the header and the picture's own structure are read, by content, not by
// name; bytes after the picture's end are part of many whole files.
void TestUtility::isUsableDownload_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // "<none>": no file; "<dir>": a folder
    QTest::addColumn<bool>("usable");
    const QByteArray png = encodedPicture("PNG");
    const QByteArray jpeg = encodedPicture("JPG");
    const QByteArray bmp = encodedPicture("BMP");
    // A fixed formula instead of random numbers gives the same bytes on each run, so a failure can
    // be repeated.
    QByteArray noise(3000, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i) {
        noise[i] = char((i * 7919 + 13) % 251);
    }
    // The two words in angle brackets are no file contents; isUsableDownload() below looks for
    // them and makes no file, or a folder.
    QTest::newRow("no file") << "a.png" << QByteArray("<none>") << false;
    QTest::newRow("folder") << "d.png" << QByteArray("<dir>") << false;
    QTest::newRow("empty picture") << "e.png" << QByteArray() << false;
    QTest::newRow("noise") << "n.jpg" << noise << false;
    QTest::newRow("PNG") << "p.png" << png << true;
    QTest::newRow("PNG cut in half") << "p.png" << png.left(png.size() / 2) << false;
    QTest::newRow("PNG without its last byte") << "p.png" << png.chopped(1) << false;
    // The name only says that a picture is expected; which kind it is comes from the bytes.
    QTest::newRow("PNG named jpg") << "p.jpg" << png << true;
    QTest::newRow("JPEG") << "j.JPEG" << jpeg << true;
    QTest::newRow("JPEG cut short") << "j.jpg" << jpeg.left(jpeg.size() - 100) << false;
    QTest::newRow("BMP") << "b.bmp" << bmp << true;
    QTest::newRow("BMP cut short") << "b.bmp" << bmp.chopped(10) << false;
    // With a name that is no picture's, anything that is not empty counts as usable.
    QTest::newRow("other file") << "r.pdf" << QByteArray("%PDF") << true;
    QTest::newRow("empty other file") << "r.pdf" << QByteArray() << false;

    QTest::newRow("JPEG + 2 KiB after its end")
        << "j.jpg" << jpeg + bytesAfterPicture(2048) << true;
    QTest::newRow("JPEG + 300 KiB appended (a motion photo's video)")
        << "j.jpg" << jpeg + bytesAfterPicture(300 * 1024) << true;
    QTest::newRow("JPEG + 4 KiB zeros") << "j.jpg" << jpeg + QByteArray(4096, '\0') << true;
    QTest::newRow("JPEG cut in its tables") << "j.jpg" << jpeg.left(300) << false;
    // Padding makes the file longer than the whole picture was, so size proves nothing: the end
    // must be found by walking the picture's structure.
    QTest::newRow("JPEG cut, then padded")
        << "j.jpg" << jpeg.left(jpeg.size() - 100) + bytesAfterPicture(2048) << false;
    QTest::newRow("PNG + 2 KiB after IEND") << "p.png" << png + bytesAfterPicture(2048) << true;
    QTest::newRow("PNG cut, then padded")
        << "p.png" << png.left(png.size() / 2) + QByteArray(2048, '\0') << false;
    const QByteArray progressive = encodedPicture("JPG", true);
    QTest::newRow("progressive JPEG") << "j.jpg" << progressive << true;
    // A progressive picture has several scans: the first one alone is cut.
    const int secondScan = progressive.indexOf("\xFF\xDA", progressive.indexOf("\xFF\xDA") + 2);
    // FF DA starts a scan in a JPEG, and the second search begins two bytes on to pass the first
    // marker. Without a second scan indexOf gives -1 and the row below would not cut where its
    // name says.
    QVERIFY(secondScan > 0);
    QTest::newRow("progressive JPEG cut after its first scan")
        << "j.jpg" << progressive.left(secondScan) << false;
    const QByteArray gif = gifPicture();
    QTest::newRow("GIF") << "g.gif" << gif << true;
    QTest::newRow("GIF + bytes after its trailer")
        << "g.GIF" << gif + bytesAfterPicture(2048) << true;
    // The toolkit shows a GIF whose frames are whole without its trailer.
    QTest::newRow("GIF without its trailer") << "g.gif" << gif.chopped(1) << true;
    // Four bytes less takes off the trailer and the end of the image data, in contrast to the row
    // above, where only the trailer is missing.
    QTest::newRow("GIF cut in its image") << "g.gif" << gif.left(gif.size() - 4) << false;
    QTest::newRow("empty GIF") << "g.gif" << QByteArray() << false;
    QTest::newRow("not a picture, named gif") << "g.gif" << noise << false;
    QTest::newRow("GIF named jpg") << "g.jpg" << gif << true;
}

void TestUtility::isUsableDownload() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, usable);
    // A new folder for each row: several rows use the same file name, and a file left from one
    // would spoil the next.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (bytes == "<dir>") {
        QVERIFY(QDir().mkpath(path));
    } else if (bytes != "<none>") {
        QVERIFY(writeBytes(path, bytes));
    }
    QCOMPARE(::isUsableDownload(W(path)), usable);
    // The same verdict with the size, from one walk: what pictureSizeOf
    // gives for a usable file, nothing for another.
    QSize size(1, 1);
    // The size starts as 1 x 1, so a function that left it alone for an unusable file would be
    // caught by the comparison below, which expects an invalid size.
    QCOMPARE(::isUsableDownload(W(path), &size), usable);
    QCOMPARE(size, usable ? pictureSizeOf(W(path)) : QSize());
}

void TestUtility::removeDirectoryKeepsFolders() {
    // Stands for data outside the tree that can be reached only through the two links made below.
    QTemporaryDir outside;
    const QString victim = outside.filePath("keep.txt");
    QVERIFY(writeBytes(victim, "keep"));

    const QString root = m_dir.filePath("tree");
    QVERIFY(QDir().mkpath(root + "/a/b"));
    QVERIFY(QDir().mkpath(root + "/c"));
    QVERIFY(writeBytes(root + "/top.txt", "1"));
    QVERIFY(writeBytes(root + "/a/mid.txt", "2"));
    QVERIFY(writeBytes(root + "/a/b/deep.txt", "3"));
    // A hidden file: it is expected to survive, as the check below shows.
    QVERIFY(writeBytes(root + "/a/.hidden", "4"));
    QVERIFY(QFile::link(outside.path(), root + "/linked-folder"));
    QVERIFY(QFile::link(victim, root + "/linked-file"));

    // Success means that the files are gone, not the folder: its subfolders must still be there
    // afterwards.
    QVERIFY(removeDirectory(W(root)));
    QVERIFY(QDir(root + "/a/b").exists());
    QVERIFY(QDir(root + "/c").exists());
    QVERIFY(!QFile::exists(root + "/top.txt"));
    QVERIFY(!QFile::exists(root + "/a/mid.txt"));
    QVERIFY(!QFile::exists(root + "/a/b/deep.txt"));
    QVERIFY(QFile::exists(root + "/a/.hidden"));
    // Links are never followed out of the folder.
    QCOMPARE(readBytes(victim), QByteArray("keep"));
    // isSymLink looks at the entry itself. exists() follows a link, so it answers for the target,
    // which is still there. The link is gone while its target stays.
    QVERIFY(!QFileInfo(root + "/linked-file").isSymLink());

    // An empty path names no folder and must be refused; QDir would take it for the current
    // folder.
    QVERIFY(!removeDirectory(UnicodeString()));
    // A folder that is not there has nothing left to remove, which counts as success.
    QVERIFY(removeDirectory(W(m_dir.filePath("does-not-exist"))));
}

// ---- Images ----

void TestUtility::scaleToFit_data() {
    // The rows fix three rules: a picture is never enlarged, each side becomes the largest whole
    // number below its scaled length, and no side falls under 1.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("max");
    QTest::addColumn<QSize>("expected");
    // The scale is 256 / 1000 = 0.256, which gives 256 x 128 exactly; staying below both makes 255
    // x 127.
    QTest::newRow("wide") << QSize(1000, 500) << QSize(256, 128) << QSize(255, 127);
    // No scaling is needed, yet each side still loses one pixel by the same rule.
    QTest::newRow("already inside") << QSize(100, 50) << QSize(256, 128) << QSize(99, 49);
    // The height decides: 128 / 3000 * 4000 = 170.67, so the width is 170, and the height ends at
    // 127.
    QTest::newRow("photo") << QSize(4000, 3000) << QSize(256, 128) << QSize(170, 127);
    // Now the width decides: 256 / 300 * 100 = 85.33 gives a height of 85.
    QTest::newRow("panorama") << QSize(300, 100) << QSize(256, 128) << QSize(255, 85);
    QTest::newRow("one pixel never 0") << QSize(1, 1) << QSize(256, 128) << QSize(1, 1);
    // The width would be 0.128 and is raised to 1, since an image with a side of 0 holds nothing.
    QTest::newRow("thin line never 0") << QSize(1, 1000) << QSize(256, 128) << QSize(1, 127);
    QTest::newRow("tall") << QSize(500, 1000) << QSize(256, 128) << QSize(63, 127);
}

void TestUtility::scaleToFit() {
    QFETCH(QSize, size);
    QFETCH(QSize, max);
    QFETCH(QSize, expected);
    QCOMPARE(::scaleToFit(size.width(), size.height(), max.width(), max.height()), expected);
}

void TestUtility::loadImageFileByContent() {
    QImage source(40, 20, QImage::Format_RGB32);
    source.fill(Qt::red);
    // A PNG under a name that says otherwise: the content decides.
    const QString misnamed = m_dir.filePath("picture.dat");
    // The format is named because save() cannot take one from the extension dat.
    QVERIFY(source.save(misnamed, "PNG"));
    QImage loaded;
    QVERIFY(loadImageFile(loaded, W(misnamed)));
    QCOMPARE(loaded.size(), QSize(40, 20));

    const QString text = m_dir.filePath("fake.png");
    QVERIFY(writeBytes(text, "not an image"));
    // Its size is a marker: a failed load must leave the caller's image alone.
    QImage kept(3, 3, QImage::Format_RGB32);
    QVERIFY(!loadImageFile(kept, W(text)));
    QCOMPARE(kept.size(), QSize(3, 3));
    QVERIFY(!loadImageFile(kept, W(m_dir.filePath("missing.png"))));
    QCOMPARE(kept.size(), QSize(3, 3));
}

// A picture whose header announces more than the budget is never decoded
// whole: a JPEG comes at a half (or less) of its size, anything else fails.
// One-bit and gray pictures keep the files and this test small.
void TestUtility::loadImageFileWithinTheBudget_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");  // QImage::Format
    QTest::addColumn<QByteArray>("writer");
    QTest::addColumn<QSize>("loaded");  // empty: refused
    // 6000 * 6000 is 36,000,000 pixels and still loads whole; the next row has one more column,
    // 36,006,000 pixels, and is refused. The budget lies between the two.
    QTest::newRow("PNG at the budget")
        << QSize(6000, 6000) << int(QImage::Format_Mono) << QByteArray("PNG") << QSize(6000, 6000);
    QTest::newRow("PNG over the budget")
        << QSize(6001, 6000) << int(QImage::Format_Mono) << QByteArray("PNG") << QSize();
    QTest::newRow("BMP over the budget")
        << QSize(9000, 9000) << int(QImage::Format_Mono) << QByteArray("BMP") << QSize();
    QTest::newRow("JPEG at the budget") << QSize(6000, 6000) << int(QImage::Format_Grayscale8)
                                        << QByteArray("JPEG") << QSize(6000, 6000);
    // 38,400,000 pixels are over the budget, and half of each side leaves 9,600,000.
    QTest::newRow("JPEG over the budget: a half")
        << QSize(6400, 6000) << int(QImage::Format_Grayscale8) << QByteArray("JPEG")
        << QSize(3200, 3000);
    // Half of each side would still be 10000 * 10000 = 100,000,000 pixels, so the next step is
    // taken: 5000 * 5000 = 25,000,000. At one bit per pixel the source needs 50 MB instead of 400.
    QTest::newRow("JPEG of 400 megapixels: a quarter")
        << QSize(20000, 20000) << int(QImage::Format_Mono) << QByteArray("JPEG")
        << QSize(5000, 5000);
}

void TestUtility::loadImageFileWithinTheBudget() {
    QFETCH(QSize, size);
    QFETCH(int, format);
    QFETCH(QByteArray, writer);
    QFETCH(QSize, loaded);
    const QString path = m_dir.filePath(QStringLiteral("budget.") + writer.toLower());
    {
        // The block ends the life of this large image before the file is loaded again, so the two
        // are never in memory together.
        QImage source(size, QImage::Format(format));
        // A new QImage holds undefined pixels; one value throughout also keeps the file small.
        source.fill(0);
        // A JPEG is written 8 bits deep: a one-bit source is converted by
        // the writer a row at a time.
        QVERIFY(source.save(path, writer.constData()));
    }
    QImage image(3, 3, QImage::Format_RGB32);
    // An empty expected size means refusal, and then the 3 x 3 image has to come back unchanged.
    QCOMPARE(loadImageFile(image, W(path)), !loaded.isEmpty());
    QCOMPARE(image.size(), loaded.isEmpty() ? QSize(3, 3) : loaded);
}

void TestUtility::saveScaledImage() {
    QImage source(1000, 500, QImage::Format_RGB32);
    source.fill(Qt::blue);
    const QString src = m_dir.filePath("big.png");
    QVERIFY(source.save(src));

    const QString thumb = m_dir.filePath(QString::fromUtf8("缩略图.jpg"));
    // 1000 x 500 into 256 x 128 is the first row of scaleToFit, hence 255 x 127 below.
    QVERIFY(::saveScaledImage(W(src), W(thumb), 256, 128));
    QImage out;
    QVERIFY(out.load(thumb, "JPG"));  // the extension names the format
    QCOMPARE(out.size(), QSize(255, 127));

    // A 1x1 picture still gives a thumbnail.
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::green);
    const QString dotPath = m_dir.filePath("dot.png");
    QVERIFY(dot.save(dotPath));
    // Works only because scaleToFit never gives 0; a 0 x 0 image could not be saved.
    QVERIFY(::saveScaledImage(W(dotPath), W(m_dir.filePath("dot-small.png")), 256, 128));

    QVERIFY(!::saveScaledImage(W(m_dir.filePath("missing.png")), W(thumb), 256, 128));
}

// A PNG is saved with the writer's usual compression, every pixel kept:
// 400 × 400 of one colour is a few hundred bytes, not 640 KB of raw rows.
void TestUtility::savedPngIsCompressed() {
    QImage source(400, 400, QImage::Format_ARGB32);
    // Half transparent, so a format that drops the alpha channel would fail the pixel comparison
    // at the end.
    source.fill(QColor(10, 200, 30, 128));
    const QString path = m_dir.filePath(QStringLiteral("flat.png"));
    QVERIFY(saveImageFile(source, W(path), W(path)));
    // The limit leaves ample room above a few hundred bytes and is far below the 640,000 of 400 *
    // 400 * 4. On failure the actual size is printed.
    QVERIFY2(QFileInfo(path).size() < 4096, qPrintable(QString::number(QFileInfo(path).size())));
    QImage back;
    QVERIFY(loadImageFile(back, W(path)));
    // QImage also compares the pixel format, and the loader may choose another one, so the image
    // is converted first.
    QCOMPARE(back.convertToFormat(QImage::Format_ARGB32), source);
}

// ---- Logging ----

void TestUtility::writeLogPieces_data() {
    QTest::addColumn<int>("titleBytes");
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<QChar>("fill");
    // The full line is title, colon, text and CR LF: 10 + 1 + 20000 + 2 = 20013 bytes, cut into
    // 9000, 9000 and 2013.
    QTest::newRow("long text") << 10 << 20000 << QList<int>{9000, 9000, 2013} << QChar('x');
    QTest::newRow("blanks are kept at the cut")
        << 10 << 20000 << QList<int>{9000, 9000, 2013} << QChar(' ');
    // The text's length decides whether to cut, not the line's: 9000 bytes of text go out in one
    // piece of 9013.
    QTest::newRow("text at the limit, line longer") << 10 << 9000 << QList<int>{9013} << QChar('x');
    // One more byte of text starts the cutting, and then the whole line of 9014 is divided into
    // 9000 and 14.
    QTest::newRow("one byte over") << 10 << 9001 << QList<int>{9000, 14} << QChar('x');
    QTest::newRow("short") << 4 << 5 << QList<int>{12} << QChar('x');
}

void TestUtility::writeLogPieces() {
    QFETCH(int, titleBytes);
    QFETCH(int, textBytes);
    QFETCH(QList<int>, pieces);
    QFETCH(QChar, fill);
    const QString title(titleBytes, 'T');
    const QString text(textBytes, fill);
    QStringList seen;
    {
        LogCapture capture;
        writeLog(title, text);
        // Copied before the capture ends with the block, so that the checks below run outside it.
        seen = capture.lines();
    }
    QCOMPARE(seen.size(), pieces.size());
    for (int i = 0; i < pieces.size(); ++i) {
        // The pieces are measured in UTF-8 bytes, not in characters.
        QCOMPARE(seen.at(i).toUtf8().size(), pieces.at(i));
    }
    // Joined again, the pieces must give the exact line: nothing lost, doubled or trimmed at a
    // cut.
    QCOMPARE(seen.join(QString()), title + ":" + text + "\r\n");
}

void TestUtility::writeLogReachesInfoLog() {
    QTemporaryDir logRoot;
    CLogger logger;
    // The root is given with its closing slash; the day's folder follows directly behind it in the
    // path read below.
    logger.setRoot(W(logRoot.path() + "/"));
    CLogger* previous = CLogger::instance();
    CLogger::setInstance(&logger);
    QStringList seen;
    {
        LogCapture capture;
        writeLog(QString::fromUtf8("获取服务列表"),
                 QString::fromUtf8("{\"code\":\"0000\",\"password\":\"秘密123\"}"));
        seen = capture.lines();
    }
    // Put back before any check can return early: the logger is a local object, and the pointer to
    // it must not outlive this function.
    CLogger::setInstance(previous);

    const QString file =
        logRoot.path() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + "/info.log";
    const QString content = QString::fromUtf8(readBytes(file));
    QVERIFY2(content.contains(QString::fromUtf8(
                 "[INFO] - 获取服务列表:{\"code\":\"0000\",\"password\":\"***\"}\r\n")),
             qPrintable(content));
    // The password may appear neither in the file nor in the debug output captured above, so
    // masking has to happen before the entry goes to either.
    QVERIFY(!content.contains(QString::fromUtf8("秘密")));
    QVERIFY(!seen.join("").contains(QString::fromUtf8("秘密")));
}

// With debug output switched off nothing goes to the debug sink, but the
// day's log file still gets every entry; without a logger either, nothing
// is wanted at all.
void TestUtility::writeLogWithoutDebugOutput() {
    QTemporaryDir logRoot;
    CLogger logger;
    logger.setRoot(W(logRoot.path() + "/"));
    CLogger* previous = CLogger::instance();
    QStringList seen;
    // Turns off qDebug for the default category in the whole process, until the rules are cleared
    // below.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    {
        LogCapture capture;
        CLogger::setInstance(nullptr);
        // Neither debug output nor a logger would take an entry now, so callers can spare
        // themselves building the text.
        QVERIFY(!logWanted());
        CLogger::setInstance(&logger);
        // A logger alone is enough to make entries wanted.
        QVERIFY(logWanted());
        writeLog(QStringLiteral("接收"), QStringLiteral("{\"ticket\":\"t-1\"}"));
        seen = capture.lines();
    }
    // Cleared, and the former logger put back, before the checks: a failing one returns at once
    // and would leave the later tests without debug output.
    QLoggingCategory::setFilterRules(QString());
    CLogger::setInstance(previous);
    QVERIFY(logWanted());
    QCOMPARE(seen, QStringList());
    const QString file =
        logRoot.path() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + "/info.log";
    const QString content = QString::fromUtf8(readBytes(file));
    QVERIFY2(content.contains(QString::fromUtf8("[INFO] - 接收:{\"ticket\":\"***\"}\r\n")),
             qPrintable(content));
}

void TestUtility::maskSecrets_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The escaped quote belongs to the password. A search for the next plain quote would stop
    // there and leave the rest of it readable.
    QTest::newRow("login request")
        << R"({"data":{"loginId":"zs","password":"p@ss\"word","mac":"m"},"type":"login"})"
        << R"({"data":{"loginId":"zs","password":"***","mac":"m"},"type":"login"})";
    QTest::newRow("ticket answer") << R"({"code":"0000","data":{"ticket":"T-123","userId":"u"}})"
                                   << R"({"code":"0000","data":{"ticket":"***","userId":"u"}})";
    // The number is replaced by a text in quotes, so the result is still valid JSON; the blanks
    // around the colon stay.
    QTest::newRow("blanks and numbers") << R"({"password" : 123456, "x":1})"
                                        << R"({"password" : "***", "x":1})";
    // JSON inside a JSON string: its quotes are written with a backslash, and the value ends at
    // the next one of that kind.
    QTest::newRow("escaped inside a string") << R"({"raw":"{\"ticket\":\"abc\",\"a\":1}"})"
                                             << R"({"raw":"{\"ticket\":\"***\",\"a\":1}"})";
    // In a query the value runs to the next ampersand, or to the end of the text as in the row
    // below.
    QTest::newRow("url query") << "http://h:80/base/ask.do?ticket=AbC-9&mac=m&param=%7B%7D"
                               << "http://h:80/base/ask.do?ticket=***&mac=m&param=%7B%7D";
    QTest::newRow("url last") << "http://h/x?mac=m&ticket=AbC"
                              << "http://h/x?mac=m&ticket=***";
    // Here %22 does the work of the quotes on both sides of the name and the value.
    QTest::newRow("percent-encoded json") << "param=%7B%22password%22%3A%22pw%22%7D"
                                          << "param=%7B%22password%22%3A%22***%22%7D";
    // The word without a value behind it is ordinary text and has to stay readable in the log.
    QTest::newRow("the word alone stays") << "password wrong; ticket expired"
                                          << "password wrong; ticket expired";
    // The member name must match as a whole; names that merely contain password or ticket keep
    // their values.
    QTest::newRow("other members stay") << R"({"passwordHint":"h","myticket":"t"})"
                                        << R"({"passwordHint":"h","myticket":"t"})";
    QTest::newRow("no secret") << R"({"code":"0000"})"
                               << R"({"code":"0000"})";
}

void TestUtility::maskSecrets() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Q(::maskSecrets(W(text))), expected);
}

// Supplies main(), creates the application object and runs the slots. The include that follows is
// needed because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestUtility)
#include "tst_utility.moc"
