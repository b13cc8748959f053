// Files, folders and images.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTextCodec>
#include <algorithm>
#include <cerrno>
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

// Reads a picture file front to back through a bounded buffer; a skip past
// the buffer seeks. Every read past the end of the file fails.
class PictureReader {
public:
    explicit PictureReader(QFile& file) : m_file(file), m_size(file.size()) {}

    bool byte(uchar& out) {
        if (m_at == m_end && !fill()) {
            return false;
        }
        out = uchar(m_buffer[m_at++]);
        return true;
    }
    bool bytes(uchar* out, int count) {
        for (int i = 0; i < count; ++i) {
            if (!byte(out[i])) {
                return false;
            }
        }
        return true;
    }
    bool skip(qint64 count) {
        const qint64 buffered = m_end - m_at;
        if (count <= buffered) {
            m_at += int(count);
            return true;
        }
        const qint64 target = position() + count;
        if (target > m_size || !m_file.seek(target)) {
            return false;
        }
        m_start = target;
        m_at = m_end = 0;
        return true;
    }
    // Moves on to the next 0xFF at or after the current byte; false at the end.
    bool toNextFF() {
        for (;;) {
            if (m_at == m_end && !fill()) {
                return false;
            }
            const void* found = std::memchr(m_buffer + m_at, 0xFF, size_t(m_end - m_at));
            if (found) {
                m_at = int(static_cast<const char*>(found) - m_buffer);
                return true;
            }
            m_at = m_end;
        }
    }

private:
    qint64 position() const { return m_start + m_at; }
    bool fill() {
        m_start += m_end;
        m_at = m_end = 0;
        const qint64 got = m_file.read(m_buffer, sizeof m_buffer);
        if (got <= 0) {
            return false;
        }
        m_end = int(got);
        return true;
    }

    QFile& m_file;
    const qint64 m_size;
    char m_buffer[64 * 1024];
    qint64 m_start = 0;  // file offset of m_buffer[0]
    int m_at = 0;
    int m_end = 0;
};

quint32 bigEndian32(const uchar* b) {
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

// Chunk by chunk (length, type, data, CRC) to the whole IEND chunk; the
// chunks' data is sought over, not read.
bool pngIsWhole(PictureReader& in) {
    uchar head[8];
    if (!in.bytes(head, 8)) {  // the signature
        return false;
    }
    for (;;) {
        if (!in.bytes(head, 8)) {
            return false;
        }
        const quint32 length = bigEndian32(head);
        if (length > 0x7FFFFFFFu || !in.skip(qint64(length) + 4)) {
            return false;
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0) {
            return true;
        }
    }
}

// Segment by segment to the first scan, then through the coded data (which
// has no markers but restarts and stuffed bytes) to the next marker; a
// progressive picture goes on with further tables and scans up to EOI.
bool jpegIsWhole(PictureReader& in) {
    uchar b[2];
    if (!in.bytes(b, 2)) {  // SOI
        return false;
    }
    for (;;) {
        // Whatever lies before the next marker is skipped, as decoders do.
        if (!in.toNextFF()) {
            return false;
        }
        uchar marker = 0xFF;
        while (marker == 0xFF) {  // fill bytes
            if (!in.byte(marker)) {
                return false;
            }
        }
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            // A stuffed byte or a restart inside the coded data; no length.
            continue;
        }
        if (marker == 0xD9) {
            return true;
        }
        if (marker == 0xD8) {
            return false;  // a second start: not one picture
        }
        uchar length[2];
        if (!in.bytes(length, 2)) {
            return false;
        }
        const int size = length[0] << 8 | length[1];
        if (size < 2 || !in.skip(size - 2)) {
            return false;
        }
    }
}

// Sub-blocks up to the empty one that ends them.
bool gifSkipSubBlocks(PictureReader& in) {
    for (;;) {
        uchar size = 0;
        if (!in.byte(size)) {
            return false;
        }
        if (size == 0) {
            return true;
        }
        if (!in.skip(size)) {
            return false;
        }
    }
}

// Header, logical screen and colour table, then block by block (images and
// extensions) to the trailer; a picture without an image is none.
bool gifIsWhole(PictureReader& in) {
    uchar screen[13];
    if (!in.bytes(screen, 13)) {
        return false;
    }
    const int width = screen[6] | screen[7] << 8;
    const int height = screen[8] | screen[9] << 8;
    if (width == 0 || height == 0) {
        return false;
    }
    if ((screen[10] & 0x80) && !in.skip(3 << ((screen[10] & 7) + 1))) {
        return false;
    }
    bool image = false;
    for (;;) {
        uchar block = 0;
        if (!in.byte(block)) {
            return false;
        }
        if (block == 0x3B) {
            return image;
        }
        if (block == 0x21) {
            uchar label = 0;
            if (!in.byte(label) || !gifSkipSubBlocks(in)) {
                return false;
            }
        } else if (block == 0x2C) {
            uchar descriptor[9];
            uchar codeSize = 0;
            if (!in.bytes(descriptor, 9) ||
                ((descriptor[8] & 0x80) && !in.skip(3 << ((descriptor[8] & 7) + 1))) ||
                !in.byte(codeSize) || !gifSkipSubBlocks(in)) {
                return false;
            }
            image = true;
        } else {
            return false;
        }
    }
}

enum class PictureFormat { None, Png, Jpeg, Gif, Bmp };

PictureFormat sniffFormat(QFile& file) {
    const QByteArray head = file.peek(8);
    if (head.startsWith("\x89PNG\r\n\x1A\n")) {
        return PictureFormat::Png;
    }
    if (head.startsWith("\xFF\xD8\xFF")) {
        return PictureFormat::Jpeg;
    }
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        return PictureFormat::Gif;
    }
    if (head.startsWith("BM")) {
        return PictureFormat::Bmp;
    }
    return PictureFormat::None;
}

// Whether a BMP is shorter than its header says.
bool bmpIsWhole(QFile& file) {
    uchar header[6];
    if (!file.seek(0) || file.read(reinterpret_cast<char*>(header), 6) != 6) {
        return false;
    }
    const quint32 declared = quint32(header[2]) | quint32(header[3]) << 8 |
                             quint32(header[4]) << 16 | quint32(header[5]) << 24;
    return file.size() >= qint64(declared);
}

// Whether the picture in the file is whole: its own structure reaches its
// end. Bytes after that end are allowed (a phone's motion photo appends a
// video, editors pad). A format not walked here is taken as whole.
bool isPictureWhole(QFile& file, PictureFormat format) {
    if (format == PictureFormat::Bmp) {
        return bmpIsWhole(file);
    }
    if (!file.seek(0)) {
        return false;
    }
    PictureReader in(file);
    switch (format) {
        case PictureFormat::Png:
            return pngIsWhole(in);
        case PictureFormat::Jpeg:
            return jpegIsWhole(in);
        case PictureFormat::Gif:
            return gifIsWhole(in);
        default:
            return true;
    }
}

bool isGifName(const UnicodeString& path) {
    return toQString(fileExtension(path)).compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0;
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

bool fileExists(const UnicodeString& path) {
    return QFileInfo(toQString(path)).isFile();
}

bool isUsableDownload(const UnicodeString& path) {
    QFile file(toQString(path));
    const QFileInfo info(file.fileName());
    if (!info.isFile() || info.size() <= 0) {
        return false;
    }
    if (!isImageFile(path) && !isGifName(path)) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The format from the content: a head image named .jpg may hold a PNG.
    const PictureFormat format = sniffFormat(file);
    if (format != PictureFormat::Gif) {
        // A GIF's header is read by the walk: the toolkit's reader of GIFs
        // is a plug-in that may be missing.
        QImageReader reader(&file);
        if (!reader.canRead() || reader.size().isEmpty()) {
            return false;
        }
    }
    return isPictureWhole(file, format);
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
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A read that fails part way gives the bytes before it: no text.
    if (file.error() != QFileDevice::NoError) {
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
    if (::stat(native.constData(), &oldStatus) == 0 && ::fchmod(file, oldStatus.st_mode & 07777) != 0) {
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
        const int code = step == QLatin1String("close") || step == QLatin1String("rename")
                             ? errno
                             : failedWith;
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

bool loadImageFile(QImage& image, const UnicodeString& path) {
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QImage loaded;
    if (!loaded.loadFromData(file.readAll())) {
        return false;
    }
    image = loaded;
    return true;
}

bool saveScaledImage(const UnicodeString& source, const UnicodeString& target, int maxWidth,
                     int maxHeight) {
    QImage image;
    if (!loadImageFile(image, source)) {
        return false;
    }
    const QSize size = scaleToFit(image.width(), image.height(), maxWidth, maxHeight);
    const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return saveImageFile(scaled, target, target);
}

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
    QByteArray bytes;
    if (!encodeImage(image, toQString(formatPath), 100, bytes)) {
        return false;
    }
    return writeFileWholeReported(toQString(path), bytes, FileDurability::Deferred,
                                  CStorageHealth::Files);
}
