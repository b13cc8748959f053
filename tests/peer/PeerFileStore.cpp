/*
 * Keeps uploaded files on disk in a temporary folder, with a record of each in a hash by id. An
 * upload runs through registerFile, beginWrite, repeated append calls and endWrite; open has to
 * come first, since it makes the folder the paths point into. Progress is not recorded: it is the
 * size of the file on disk, and a file counts as complete when that size equals the registered
 * length and its id is not in m_writing.
 */
#include "PeerFileStore.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QUuid>

// Both are defined here because the header only forward-declares QTemporaryDir, and unique_ptr
// needs the full type to delete it. Destroying m_dir removes the folder with its files.
CPeerFileStore::CPeerFileStore() = default;
CPeerFileStore::~CPeerFileStore() = default;

bool CPeerFileStore::open(QString* error) {
    QMutexLocker lock(&m_mutex);
    if (m_dir) {
        return true;
    }
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) {
        *error = QStringLiteral("cannot create the upload folder: %1").arg(dir->errorString());
        return false;
    }
    m_dir = std::move(dir);
    return true;
}

QString CPeerFileStore::newFileId() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

bool CPeerFileStore::findComplete(const QString& md5, qint64 length, CPeerFile* file) const {
    QMutexLocker lock(&m_mutex);
    for (const CPeerFile& f : m_files) {
        // An empty digest matches nothing, so files put in through addFile, which registers them
        // without one, are not offered here.
        if (!md5.isEmpty() && f.md5.compare(md5, Qt::CaseInsensitive) == 0 && f.length == length &&
            QFileInfo(f.path).size() == length && !m_writing.contains(f.id)) {
            *file = f;
            return true;
        }
    }
    return false;
}

CPeerFile CPeerFileStore::registerFile(const QString& md5, qint64 length, const QString& fileName,
                                       const QString& fileType, const QString& type,
                                       const QString& targetId, const QString& ownerId) {
    QMutexLocker lock(&m_mutex);
    CPeerFile f;
    f.id = newFileId();
    f.md5 = md5;
    f.length = length;
    f.fileName = fileName;
    f.fileType = fileType;
    f.type = type;
    f.targetId = targetId;
    f.ownerId = ownerId;
    f.path = m_dir ? m_dir->filePath(f.id) : QString();
    // With the file created at once, beginWrite first accepts only start 0, and a file registered
    // with length 0 is already complete.
    QFile(f.path).open(QIODevice::WriteOnly);  // an empty file: nothing held yet
    m_files.insert(f.id, f);
    return f;
}

bool CPeerFileStore::find(const QString& id, CPeerFile* file) const {
    QMutexLocker lock(&m_mutex);
    auto it = m_files.constFind(id);
    if (it == m_files.constEnd()) {
        return false;
    }
    *file = it.value();
    return true;
}

qint64 CPeerFileStore::heldBytes(const QString& id) const {
    QMutexLocker lock(&m_mutex);
    auto it = m_files.constFind(id);
    return it == m_files.constEnd() ? 0 : QFileInfo(it->path).size();
}

bool CPeerFileStore::isComplete(const QString& id) const {
    QMutexLocker lock(&m_mutex);
    auto it = m_files.constFind(id);
    return it != m_files.constEnd() && !m_writing.contains(id) &&
           QFileInfo(it->path).size() == it->length;
}

bool CPeerFileStore::remove(const QString& id) {
    QMutexLocker lock(&m_mutex);
    auto it = m_files.find(id);
    if (it == m_files.end() || m_writing.contains(id)) {
        return false;
    }
    QFile::remove(it->path);
    m_files.erase(it);
    return true;
}

QString CPeerFileStore::addFile(const QByteArray& content, const QString& fileName,
                                const QString& ownerId, const QString& type) {
    // The lock is not taken here: registerFile takes it itself, and a plain QMutex cannot be
    // locked twice by one thread.
    const CPeerFile f =
        registerFile(QString(), content.size(), fileName, QFileInfo(fileName).suffix(),
                     type.isEmpty() ? QStringLiteral("offline") : type, QString(), ownerId);
    QFile file(f.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return QString();
    }
    return f.id;
}

bool CPeerFileStore::replaceContent(const QString& id, const QByteArray& content) {
    QMutexLocker lock(&m_mutex);
    auto it = m_files.find(id);
    if (it == m_files.end()) {
        return false;
    }
    QFile file(it->path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size()) {
        return false;
    }
    it->length = content.size();
    ++it->version;
    return true;
}

bool CPeerFileStore::beginWrite(const QString& id, qint64 start, QString* error) {
    QMutexLocker lock(&m_mutex);
    auto it = m_files.constFind(id);
    if (it == m_files.constEnd()) {
        *error = QStringLiteral("文件不存在");
        return false;
    }
    if (m_writing.contains(id)) {
        *error = QStringLiteral("文件正在上传");
        return false;
    }
    QFile file(it->path);
    const qint64 held = file.size();
    // With 100 bytes held, start 100 goes on at the end, 60 first cuts the file to 60 bytes, and
    // 101 is refused because it would leave a gap.
    if (start < 0 || start > held) {
        *error = QStringLiteral("续传位置错误");
        return false;
    }
    if (start < held && !file.resize(start)) {
        *error = QStringLiteral("文件写入失败");
        return false;
    }
    m_writing.insert(id);
    return true;
}

bool CPeerFileStore::append(const QString& id, const char* data, qint64 size) {
    CPeerFile f;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_files.constFind(id);
        if (it == m_files.constEnd() || !m_writing.contains(id)) {
            return false;
        }
        // The record is copied so that the disk work runs without the lock; the id in m_writing
        // keeps remove and a second beginWrite away meanwhile.
        f = it.value();
    }
    QFile file(f.path);
    if (!file.open(QIODevice::Append)) {
        return false;
    }
    // A client that sends more than it registered is not stored beyond the length.
    if (file.size() + size > f.length) {
        // The whole block is refused, not cut to fit: with length 100 and 60 held, 40 bytes pass
        // and 41 write nothing.
        return false;
    }
    return file.write(data, size) == size;
}

void CPeerFileStore::endWrite(const QString& id) {
    QMutexLocker lock(&m_mutex);
    // Only now can isComplete and findComplete report the file; a short one stays registered and
    // can be resumed from heldBytes.
    m_writing.remove(id);
}

QSize CPeerFileStore::imageSize(const QString& path) {
    QImageReader reader(path);
    // An unreadable file and a format that gives no size both end as an invalid QSize, turned into
    // 0 x 0 below.
    const QSize size = reader.canRead() ? reader.size() : QSize();
    return size.isValid() ? size : QSize(0, 0);
}
