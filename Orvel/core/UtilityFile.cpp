// Files, folders and images.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTextCodec>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppPaths.h"
#include "DeferredFileSync.h"
#include "SettingsFile.h"
#include "StorageHealth.h"
#include "Utility.h"

namespace {

QString lastComponent(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

}  // namespace

UnicodeString fileExtension(const UnicodeString& path) {
    const QString name = lastComponent(toQString(path));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot, or a leading dot only (".profile"): no extension.
    if (dot <= 0) {
        return UnicodeString();
    }
    return toUnicode(name.mid(dot + 1));
}

UnicodeString fileNameOfPath(const UnicodeString& path, bool withExtension) {
    QString name = lastComponent(toQString(path));
    if (!withExtension) {
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            name.truncate(dot);
        }
    }
    return toUnicode(name);
}

std::string fileNameOfPath(const std::string& utf8Path, bool withExtension) {
    return toUtf8(fileNameOfPath(fromUtf8(utf8Path), withExtension));
}

bool isImageFile(const UnicodeString& path) {
    const QString ext = toQString(toUpper(fileExtension(path)));
    return ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") ||
           ext == QLatin1String("BMP") || ext == QLatin1String("PNG");
}

bool isGifFile(const UnicodeString& path) {
    return toQString(fileExtension(path)).compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0;
}

bool fileExists(const UnicodeString& path) {
    return QFileInfo(toQString(path)).isFile();
}

bool removeFile(const UnicodeString& path) {
    return QFile::remove(toQString(path));
}

bool renameFile(const UnicodeString& from, const UnicodeString& to) {
    // QFile::rename never replaces an existing target.
    return QFile::rename(toQString(from), toQString(to));
}

bool copyFile(const UnicodeString& from, const UnicodeString& to) {
    // A picture the user chose is often readable by all; its copy kept in
    // the data root is not.
    const QString target = toQString(to);
    if (!QFile::copy(toQString(from), target)) {
        return false;
    }
    if (CAppPaths::isKeptPath(target)) {
        CAppPaths::keepToOwner(target);
    }
    return true;
}

qint64 fileSize(const UnicodeString& path) {
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return file.size();
}

qint64 fileSize(const std::string& utf8Path) {
    return fileSize(fromUtf8(utf8Path));
}

bool readTextFile(const UnicodeString& path, UnicodeString& text) {
    FileWriteError error;
    return readTextFile(path, text, error);
}

bool readTextFile(const UnicodeString& path, UnicodeString& text, FileWriteError& error) {
    QFile file(toQString(path));
    // errno right after the call that failed, before anything else sets it.
    const auto fail = [&file, &error](const char* step) {
        error.code = errno;
        error.text = QLatin1String(step) + QStringLiteral(": ") + file.errorString();
        return false;
    };
    if (!file.open(QIODevice::ReadOnly)) {
        return fail("open");
    }
    const qint64 size = file.size();
    errno = 0;
    const QByteArray bytes = file.readAll();
    // A read that fails at once: no text.
    if (file.error() != QFileDevice::NoError) {
        return fail("read");
    }
    // One that fails part way ends the toolkit's read without an error,
    // with the bytes before it: no text either.
    if (bytes.size() < size) {
        error.code = errno != 0 ? errno : EIO;
        error.text = QStringLiteral("read: %1 of %2 bytes: %3")
                         .arg(bytes.size())
                         .arg(size)
                         .arg(QString::fromLocal8Bit(::strerror(error.code)));
        return false;
    }
    // UTF-8 unless a byte-order mark names another Unicode encoding; the mark is dropped.
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    QString content = codec->toUnicode(bytes);
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text = toUnicode(content);
    return true;
}

namespace {
void (*g_beforeReplaceHook)(const QString&) = nullptr;
}  // namespace

void setBeforeReplaceHookForTests(void (*hook)(const QString& path)) {
    g_beforeReplaceHook = hook;
}

namespace {

// A save in progress is named as the toolkit names its copies (QSaveFile): the
// file, a dot and six of these. The start-up clean-up knows the name by the
// same letters, whichever of the two wrote it.
const char kSaveLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int kSaveLetterCount = 6;

QByteArray temporarySaveName(const QByteArray& target) {
    QByteArray name = target + '.';
    for (int i = 0; i < kSaveLetterCount; ++i) {
        name += kSaveLetters[QRandomGenerator::global()->bounded(int(sizeof kSaveLetters) - 1)];
    }
    return name;
}

bool isTemporarySaveOf(const QString& name, const QString& file) {
    if (name.size() != file.size() + 1 + kSaveLetterCount || !name.startsWith(file) ||
        name.at(file.size()) != QLatin1Char('.')) {
        return false;
    }
    const QLatin1String letters(kSaveLetters, int(sizeof kSaveLetters) - 1);
    for (int i = file.size() + 1; i < name.size(); ++i) {
        if (!letters.contains(name.at(i))) {
            return false;
        }
    }
    return true;
}

// The bytes of a text file: CR LF line ends and one at the end.
QByteArray textFileBytes(QByteArray utf8) {
    if (utf8.contains('\n')) {
        utf8.replace("\n", "\r\n");
    }
    utf8.append("\r\n");
    return utf8;
}

// Writes every byte, retrying short writes and interruptions; false with
// errno set on the first failure.
bool writeAll(int file, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += n;
    }
    return true;
}

void noteFailure(FileWriteError* error, const QString& step, int code) {
    if (error) {
        error->code = code;
        error->text = step + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(code));
    }
}

}  // namespace

// The bytes go to a new file beside the target, which is renamed over it only
// once every byte was written (and, with Now, is on disk): a killed process,
// a power cut or a full disk leaves the old file or the new one, never an
// empty or cut one. Every write, the sync and the close are checked here:
// the toolkit's save file reports success when its last buffered bytes could
// not be flushed. The file keeps the old one's mode; a new one below the data
// root is the owner's alone from its first byte, whatever the umask, and one
// elsewhere (a picture the user saves, the autostart entry) gets the umask's
// usual mode.
bool writeFileWhole(const QString& target, const QByteArray& bytes, FileDurability durability,
                    FileWriteError* error) {
    if (QFileInfo(target).isDir()) {
        noteFailure(error, QStringLiteral("open"), EISDIR);
        return false;
    }
    const QByteArray native = QFile::encodeName(target);
    QByteArray temporary;
    int file = -1;
    const mode_t mode = CAppPaths::newFileMode(target);
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        temporary = temporarySaveName(native);
        file = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (file < 0 && errno != EEXIST) {
            break;
        }
    }
    if (file < 0) {
        noteFailure(error, QStringLiteral("open"), errno);
        return false;
    }
    struct stat oldStatus {};
    QString step;
    if (::stat(native.constData(), &oldStatus) == 0 &&
        ::fchmod(file, oldStatus.st_mode & 07777) != 0) {
        step = QStringLiteral("chmod");
    } else if (!writeAll(file, bytes)) {
        step = QStringLiteral("write");
    } else if (durability == FileDurability::Now && ::fsync(file) != 0) {
        step = QStringLiteral("sync");
    }
    const int failedWith = errno;
    if (::close(file) != 0 && step.isEmpty()) {
        step = QStringLiteral("close");
    }
    if (step.isEmpty() && g_beforeReplaceHook) {
        g_beforeReplaceHook(target);
    }
    if (step.isEmpty() && ::rename(temporary.constData(), native.constData()) != 0) {
        step = QStringLiteral("rename");
    }
    if (!step.isEmpty()) {
        const int code =
            step == QLatin1String("close") || step == QLatin1String("rename") ? errno : failedWith;
        ::unlink(temporary.constData());
        noteFailure(error, step, code);
        return false;
    }
    if (durability == FileDurability::Now) {
        // The new name lasts once the folder is synced.
        const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
        const int entry = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (entry >= 0) {
            ::fsync(entry);
            ::close(entry);
        }
    } else {
        CDeferredFileSync::instance().markReplaced(QFileInfo(target).absoluteFilePath());
    }
    return true;
}

namespace {

// writeFileWhole, with the result told to the storage health's area. A held
// settings file is not replaced: its bytes are kept nowhere else.
bool writeFileWholeReported(const QString& target, const QByteArray& bytes,
                            FileDurability durability, CStorageHealth::Area area) {
    if (isHeldSettingsFile(target)) {
        return false;
    }
    FileWriteError error;
    if (!writeFileWhole(target, bytes, durability, &error)) {
        CStorageHealth::instance().failed(area, target, error.text, error.code);
        return false;
    }
    CStorageHealth::instance().succeeded(area);
    return true;
}

}  // namespace

bool writeTextFile(const UnicodeString& path, const UnicodeString& text,
                   FileDurability durability) {
    return writeUtf8TextFile(path, toQString(text).toUtf8(), durability);
}

bool writeUtf8TextFile(const UnicodeString& path, const QByteArray& utf8, FileDurability durability,
                       CStorageHealth::Area area) {
    return writeFileWholeReported(toQString(path), textFileBytes(utf8), durability, area);
}

int removeInterruptedSaves(const UnicodeString& folder, const std::vector<UnicodeString>& names) {
    QDir dir(toQString(folder));
    int removed = 0;
    for (const UnicodeString& name : names) {
        const QString file = toQString(name);
        const QFileInfoList entries = dir.entryInfoList({file + QStringLiteral(".*")},
                                                        QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (!entry.isSymLink() && isTemporarySaveOf(entry.fileName(), file) &&
                dir.remove(entry.fileName())) {
                ++removed;
            }
        }
    }
    return removed;
}

bool writeTextFileIfChanged(const UnicodeString& path, const UnicodeString& text) {
    UnicodeString stored;
    // readTextFile gives the line ends back as "\n", and writeTextFile ends
    // the file with one.
    if (readTextFile(path, stored) && stored == text + L"\n") {
        return true;
    }
    return writeTextFile(path, text);
}

bool removeDirectory(const UnicodeString& path) {
    if (path.empty()) {
        return false;
    }
    QDir dir(toQString(path));
    if (!dir.exists()) {
        return true;
    }
    // Hidden and system entries are left alone (QDir::Hidden/System not asked for).
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) {
            // Never follow a link out of the folder: a link to a folder stays, a
            // link to a file is removed itself, its target is untouched.
            if (!entry.isDir()) {
                dir.remove(entry.fileName());
            }
        } else if (entry.isDir()) {
            removeDirectory(toUnicode(entry.absoluteFilePath()));
        } else {
            dir.remove(entry.fileName());
        }
    }
    return true;
}

// ---- Images ----

QSize scaleToFit(int width, int height, int maxWidth, int maxHeight) {
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    const int mw = std::max(maxWidth, 1);
    const int mh = std::max(maxHeight, 1);
    // The small addition keeps every result a pixel inside an exact fit.
    const double e1 = double(w) / std::min(w, mw) + 0.00001;
    const double e2 = double(h) / std::min(h, mh) + 0.00001;
    const double e = std::max(e1, e2);
    const int rw = int(w / e);
    const int rh = int(h / e);
    return QSize(std::max(rw, 1), std::max(rh, 1));
}

namespace {

// The toolkit's name of the format that a picture file's extension names;
// empty for anything else.
QByteArray formatOfExtension(const UnicodeString& path) {
    const QString ext = toQString(fileExtension(path)).toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) {
        return QByteArrayLiteral("jpeg");
    }
    if (ext == QLatin1String("png") || ext == QLatin1String("bmp")) {
        return ext.toLatin1();
    }
    return QByteArray();
}

}  // namespace

bool encodeImage(const QImage& image, const QString& formatPath, int quality, QByteArray& bytes) {
    const QByteArray format = toQString(fileExtension(toUnicode(formatPath))).toLower().toLatin1();
    // Encoded in memory: the writer reports success when its last buffered
    // part could not be flushed to a file, leaving it empty or cut.
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image);
}

bool saveImageFile(const QImage& image, const UnicodeString& path,
                   const UnicodeString& formatPath) {
    // PNG's quality is its writer's zlib level upside down: 100 is no
    // compression. Its default compresses, and PNG never loses a pixel.
    const int quality = formatOfExtension(formatPath) == "png" ? -1 : 100;
    QByteArray bytes;
    if (!encodeImage(image, toQString(formatPath), quality, bytes)) {
        return false;
    }
    return writeFileWholeReported(toQString(path), bytes, FileDurability::Deferred,
                                  CStorageHealth::Files);
}

bool storeDownloadedPicture(const QImage& decoded, const QByteArray& heldFormat,
                            const UnicodeString& fetched, const UnicodeString& target) {
    const QByteArray wanted = formatOfExtension(target);
    if (!wanted.isEmpty() && heldFormat == wanted) {
        // Already what the name says: encoded again it would be no better,
        // and for a lossless format larger. rename() replaces the target at
        // once.
        return ::rename(QFile::encodeName(toQString(fetched)).constData(),
                        QFile::encodeName(toQString(target)).constData()) == 0;
    }
    return saveImageFile(decoded, target, target);
}
