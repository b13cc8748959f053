#include "SettingsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <QHash>
#include <QSet>

#include "Logger.h"
#include "Utility.h"

namespace {

const QLatin1String kDamagedMark(".damaged-");

// The bytes of the copies already kept of the file, compared by size first.
bool alreadyKept(const QFileInfo& file, const QByteArray& bytes) {
    const QFileInfoList copies = file.dir().entryInfoList(
        QStringList{file.fileName() + kDamagedMark + QLatin1Char('*')}, QDir::Files);
    for (const QFileInfo& copy : copies) {
        if (copy.size() != bytes.size()) {
            continue;
        }
        QFile kept(copy.filePath());
        if (kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes) {
            return true;
        }
    }
    return false;
}

std::mutex g_heldLock;
QSet<QString> g_held;

QString heldKey(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void hold(const QString& path) {
    std::lock_guard<std::mutex> lock(g_heldLock);
    g_held.insert(heldKey(path));
}

// The files held because their reads failed, with the area each was reported
// in; under g_heldLock.
QHash<QString, CStorageHealth::Area> g_unreadable;

// Forgets the file's failed read; true when it was the last one of its area
// (the area's read episode may end).
bool forgetUnreadable(const QString& key, CStorageHealth::Area& area) {
    std::lock_guard<std::mutex> lock(g_heldLock);
    const auto found = g_unreadable.find(key);
    if (found == g_unreadable.end()) {
        return false;
    }
    area = found.value();
    g_unreadable.erase(found);
    for (auto other = g_unreadable.cbegin(); other != g_unreadable.cend(); ++other) {
        if (other.value() == area) {
            return false;
        }
    }
    return true;
}

void endReadEpisode(const QString& path) {
    CStorageHealth::Area area = CStorageHealth::Files;
    CStorageHealth& health = CStorageHealth::instance();
    if (forgetUnreadable(heldKey(path), area) && health.failing(area)) {
        health.succeeded(area);
    }
}

}  // namespace

KeptFileRead readKeptFile(const UnicodeString& path, UnicodeString& text,
                          CStorageHealth::Area area) {
    const QString file = toQString(path);
    FileWriteError error;
    // A failing disk often fails a read once; the page cache or a retry of
    // the drive then gives the bytes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        error = FileWriteError();
        if (readTextFile(path, text, error)) {
            endReadEpisode(file);
            return KeptFileRead::Whole;
        }
        if (error.code == ENOENT) {
            return KeptFileRead::Missing;
        }
    }
    // What it holds is unknown: nothing may replace it, and a copy beside
    // could only be made of bytes that cannot be read.
    hold(file);
    {
        std::lock_guard<std::mutex> lock(g_heldLock);
        g_unreadable.insert(heldKey(file), area);
    }
    CStorageHealth::instance().failed(area, file, error.text, error.code, CStorageHealth::Reading);
    CLogger::warnWhenReady(toUnicode(
        QStringLiteral("file %1 cannot be read (%2), also when read again: left as it is and not "
                       "written until it reads whole")
            .arg(file, error.text)));
    return KeptFileRead::Unreadable;
}

void endUnreadable(const QString& path) {
    endReadEpisode(path);
}

bool isHeldSettingsFile(const QString& path) {
    std::lock_guard<std::mutex> lock(g_heldLock);
    return !g_held.isEmpty() && g_held.contains(heldKey(path));
}

void releaseSettingsFile(const QString& path) {
    std::lock_guard<std::mutex> lock(g_heldLock);
    if (!g_held.isEmpty()) {
        g_held.remove(heldKey(path));
    }
}

bool keepDamagedCopy(const UnicodeString& path, const QString& reason) {
    const QFileInfo file(toQString(path));
    QFile damaged(file.filePath());
    // readAll() gives what it got before an error, with no error once some
    // bytes came: only the whole file is a copy.
    QByteArray bytes;
    qint64 size = 0;
    if (damaged.open(QIODevice::ReadOnly)) {
        size = damaged.size();
        bytes = damaged.readAll();
    }
    if (!damaged.isOpen() || damaged.error() != QFileDevice::NoError || bytes.size() < size) {
        // Its bytes are nowhere else: the defaults must not replace them.
        hold(file.filePath());
        CLogger::warnWhenReady(toUnicode(
            QStringLiteral("file %1 %2; it cannot be read to keep a copy (%3): defaults used, "
                           "the file left as it is")
                .arg(file.filePath(), reason, damaged.errorString())));
        return false;
    }
    if (alreadyKept(file, bytes)) {
        releaseSettingsFile(file.filePath());
        return true;
    }
    const QString stamp = file.filePath() + kDamagedMark +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    // Never over another copy: one made in the same second with other bytes
    // gets a number after the time. For the owner only: the data root's file
    // holds remembered passwords. The bytes then take the mode of the file
    // they replace.
    QString copy = stamp;
    int made = -1;
    for (int number = 2; number <= 100; ++number) {
        made = ::open(QFile::encodeName(copy).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0 || errno != EEXIST) {
            break;
        }
        copy = stamp + QLatin1Char('-') + QString::number(number);
    }
    FileWriteError error;
    if (made < 0) {
        error.text = QString::fromLocal8Bit(::strerror(errno));
    } else {
        ::close(made);
        if (!writeFileWhole(copy, bytes, FileDurability::Now, &error)) {
            QFile::remove(copy);
        }
    }
    if (!error.text.isEmpty()) {
        hold(file.filePath());
        CLogger::warnWhenReady(toUnicode(
            QStringLiteral("file %1 %2; no copy kept at %3 (%4): defaults used, the file left "
                           "as it is")
                .arg(file.filePath(), reason, copy, error.text)));
        return false;
    }
    releaseSettingsFile(file.filePath());
    CLogger::warnWhenReady(
        toUnicode(QStringLiteral("file %1 %2; defaults used, the file kept as %3")
                      .arg(file.filePath(), reason, copy)));
    return true;
}

QJsonObject readSettingsFile(const UnicodeString& path) {
    if (!QFileInfo(toQString(path)).isFile()) {
        return QJsonObject();
    }
    UnicodeString text;
    if (readKeptFile(path, text, CStorageHealth::Files) != KeptFileRead::Whole) {
        return QJsonObject();
    }
    const QJsonObject object = parseJsonObject(text);
    // An empty object is also what a broken text gives: only "{}" itself is
    // one.
    if (object.isEmpty() && !QJsonDocument::fromJson(toQString(text).toUtf8()).isObject()) {
        keepDamagedCopy(path, QStringLiteral("does not hold a JSON object"));
    } else {
        releaseSettingsFile(toQString(path));
    }
    return object;
}
