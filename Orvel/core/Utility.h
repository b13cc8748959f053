#pragma once
// Free functions every layer calls: text conversions, JSON in and out, time
// stamps, ids and hashes, server addresses, versions, small file and image
// helpers, and writeLog, the single logging entry of the program.
// They keep no state of their own and may be called from any thread.
// The helpers that read a picture's structure or decode it (pictureSizeOf,
// isUsableDownload, loadImageFile, saveScaledImage and their kin) belong to
// the picture pipeline above this library: Orvel/core/pictures/PictureWalk.h
// and PictureLoader.h.
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

#include "StorageHealth.h"
#include "UnicodeString.h"

// ---- Text and encoding (toUtf8/fromUtf8 live in UnicodeString.h) ----

// Unicode upper case; used to compare names without regard to case.
UnicodeString toUpper(const UnicodeString& text);
// Decimal digits, minus sign before a negative value.
UnicodeString numberToText(int value);
std::string numberToUtf8(int value);
UnicodeString int64ToText(qint64 value);
// At most 15 significant digits, no trailing zeros (2.5, 3, 116.397128).
UnicodeString doubleToText(double value);
// Decimal 32-bit value of the text; 0 when it is not one or does not fit.
int textToInt(const UnicodeString& text);
// Every non-overlapping occurrence of before, left to right; case-sensitive.
// An empty before leaves the text as it is.
UnicodeString replaceAll(const UnicodeString& text, const UnicodeString& before,
                         const UnicodeString& after);
// UTF-8 bytes; A-Z a-z 0-9 - . _ ~ stay, every other byte becomes %XX (upper-case hex).
UnicodeString percentEncode(const UnicodeString& text);
// The same for a byte string that is already UTF-8 (or any bytes).
std::string percentEncode(const std::string& bytes);

// ---- JSON ----

// Never fails: any problem gives an empty object. Text after the last "}" is
// ignored (decryption padding, line ends), anything before the "{" is not.
QJsonObject parseJsonObject(const UnicodeString& text);
QJsonObject parseJsonObject(const std::string& utf8);
QJsonObject parseJsonObject(const QString& text);
// Compact JSON, keys in ascending order, non-ASCII characters as themselves.
UnicodeString jsonToText(const QJsonObject& object);
std::string jsonToUtf8(const QJsonObject& object);

// ---- Time ----

// Milliseconds since 1970-01-01 UTC.
qint64 nowMs();
// With TZ unset, the C library looks at /etc/localtime again at every
// conversion to local time (the toolkit converts for each time text and for
// each skin picture it loads): names that file in TZ once, at start, so it is
// read once. A time zone changed while the program runs shows after a restart.
// A TZ already set is left as it is.
void pinLocalTimeZone();
// Blocks the calling thread.
void sleepMs(qint64 milliseconds);
// The stamp's first ten decimal digits read as seconds, in local time: a stamp
// in seconds and one in milliseconds give the same second.
QDateTime dateTimeOfStamp(qint64 stamp);
// dateTimeOfStamp formatted with the toolkit's pattern letters ("yyyy-MM-dd hh:mm:ss").
UnicodeString formatStamp(qint64 stamp, const UnicodeString& pattern);
// Milliseconds from a to b after both are reduced to whole seconds; negative when b is earlier.
qint64 msecsBetween(qint64 a, qint64 b);

// ---- Identifiers and hashes ----

// 36 characters, lower-case hex in groups 8-4-4-4-12, no braces.
UnicodeString newUuidText();
std::string newUuidUtf8();
// MD5 of the text's UTF-8 bytes as 32 lower-case hex digits.
UnicodeString md5OfText(const UnicodeString& text);

// ---- Server addresses and versions ----

// "http://" in front unless the address holds "http://" or "https://"; a "/" at the end.
UnicodeString normalizeBaseUrl(const UnicodeString& address);
// A path starting with "http://" or "https://" stays; any other path is appended to
// the normalised base without one leading "/".
UnicodeString resolveUrl(const UnicodeString& path, const UnicodeString& base);
// True when the address, leading and trailing blanks aside, begins with "http://" or
// "https://" (any case): the only addresses from outside the client fetches.
bool isWebAddress(const UnicodeString& address);
// True when a is greater than b, comparing the "."-separated parts as numbers.
bool isNewerVersion(const UnicodeString& a, const UnicodeString& b);

// ---- Files and folders ----

// Suffix after the last "." of the last path component, case kept; empty when that
// component has no "." or starts with its only "." (".profile").
UnicodeString fileExtension(const UnicodeString& path);
// Last path component; without extension: that component up to its first ".".
UnicodeString fileNameOfPath(const UnicodeString& path, bool withExtension = true);
std::string fileNameOfPath(const std::string& utf8Path, bool withExtension = true);
// jpg, jpeg, bmp or png, without regard to case.
bool isImageFile(const UnicodeString& path);
// gif, without regard to case.
bool isGifFile(const UnicodeString& path);
bool fileExists(const UnicodeString& path);
bool removeFile(const UnicodeString& path);
// Never overwrites: false when to already exists.
bool renameFile(const UnicodeString& from, const UnicodeString& to);
// Never overwrites. The copy takes the source's mode, narrowed to the owner
// below the data root (CAppPaths::isKeptPath).
bool copyFile(const UnicodeString& from, const UnicodeString& to);
// 0 when the file cannot be opened for reading.
qint64 fileSize(const UnicodeString& path);
qint64 fileSize(const std::string& utf8Path);
// UTF-8 text files with CR LF line ends on disk and LF in memory. A byte-order
// mark (UTF-8/16/32) at the start is honoured when reading. The output is left
// untouched when the file cannot be opened or read whole.
bool readTextFile(const UnicodeString& path, UnicodeString& text);
// When a replaced file is on disk for good.
enum class FileDurability {
    // Before writeTextFile returns.
    Now,
    // Within about a second (CDeferredFileSync), at logout and at exit.
    Deferred,
};
// Replaces the contents with the text and one line end. The text goes to a
// temporary file in the same folder that is renamed over the old file, so a
// killed process leaves the old contents or the new ones. With Now the new
// file is flushed to disk before the rename, so a power cut does the same;
// with Deferred a power cut may lose the changes since the last sync.
bool writeTextFile(const UnicodeString& path, const UnicodeString& text,
                   FileDurability durability = FileDurability::Now);
// The same for a text already in UTF-8. A failure is reported to CStorageHealth
// (its Files area, or the one given), a success clears that area. A held
// settings file (isHeldSettingsFile) is not replaced: false, told to no one.
bool writeUtf8TextFile(const UnicodeString& path, const QByteArray& utf8,
                       FileDurability durability = FileDurability::Now,
                       CStorageHealth::Area area = CStorageHealth::Files);
// Why a write failed: errno and a text naming the step ("write: No space left
// on device").
struct FileWriteError {
    int code = 0;
    QString text;
};
// Replaces the file at target with exactly these bytes, as writeTextFile
// does, checking every write, the sync and the rename: on false the old file
// (or none) is left as it was and error says why. Reports to nobody.
bool writeFileWhole(const QString& target, const QByteArray& bytes, FileDurability durability,
                    FileWriteError* error = nullptr);
// Tests only: called with the target's path once the new contents are written
// and before they replace the old file (nullptr: none).
void setBeforeReplaceHookForTests(void (*hook)(const QString& path));
// What a process killed inside writeTextFile of one of the named files (the
// last moment: between putting the new contents in place under a temporary
// name and renaming them over the file) leaves in the folder for good: a
// regular file named as the file, a dot and six letters or digits. Removes
// those; nothing else, and nothing in sub-folders. Returns how many went.
int removeInterruptedSaves(const UnicodeString& folder, const std::vector<UnicodeString>& names);
// writeTextFile, unless the file already holds exactly that text: settings
// saved again unchanged cost no write (and no sync).
bool writeTextFileIfChanged(const UnicodeString& path, const UnicodeString& text);
// Deletes every non-hidden file below the folder; the folders stay. False only for
// an empty path.
bool removeDirectory(const UnicodeString& path);

// ---- Images ----

// Largest size inside max that keeps the aspect ratio and is never enlarged; every
// side at least 1 (1000x500 into 256x128 gives 255x127).
QSize scaleToFit(int width, int height, int maxWidth, int maxHeight);
// The image encoded in memory in the format that formatPath's extension names
// (quality -1: the format's default); false when it cannot be.
bool encodeImage(const QImage& image, const QString& formatPath, int quality, QByteArray& bytes);
// Saves at path in the format that formatPath's extension names, without
// loss: JPEG at quality 100, PNG with its usual compression (the PNG writer
// takes quality 100 for no compression at all). The file is replaced whole
// (writeFileWhole, synced within a second): on false whatever was at path is
// left as it was. Failures and successes are reported to CStorageHealth as
// writeUtf8TextFile's are.
bool saveImageFile(const QImage& image, const UnicodeString& path, const UnicodeString& formatPath);
// Puts a downloaded picture in place at target, in the format that target's
// extension names: the fetched file itself when its content is in that format
// already (not a byte more), else decoded, the picture decodePicture gave for
// it, saved (saveImageFile). heldFormat is the format that decode found the
// content in (CDecodedPicture::format): the file is not read again. On false
// the target is left as it was.
bool storeDownloadedPicture(const QImage& decoded, const QByteArray& heldFormat,
                            const UnicodeString& fetched, const UnicodeString& target);

// ---- Logging ----

// "title:text" to the debug output (in pieces of 9000 bytes when long) and to the
// day's info log. Values of "password" and "ticket" are written as "***".
void writeLog(const UnicodeString& title, const UnicodeString& text);
// Whether writeLog writes anywhere (the day's log file once the logger
// exists, or debug output of the default category); callers skip building a
// log text nobody reads.
bool logWanted();
void writeLog(const QString& title, const QString& text);
// The text with the values of secrets ("password", "ticket" in JSON, "ticket=" in
// URLs) replaced by "***"; what writeLog writes.
UnicodeString maskSecrets(const UnicodeString& text);
// maskSecrets of the text, cut after its first kLogExcerptLength characters
// with the whole length noted, so a long answer does not flood the log.
constexpr int kLogExcerptLength = 2000;
UnicodeString logExcerpt(const UnicodeString& text);
