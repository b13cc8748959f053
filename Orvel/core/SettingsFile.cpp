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

}  // namespace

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
    // readAll() gives what it got before an error: only the whole file is a copy.
    QByteArray bytes;
    if (damaged.open(QIODevice::ReadOnly)) {
        bytes = damaged.readAll();
    }
    if (!damaged.isOpen() || damaged.error() != QFileDevice::NoError) {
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
    if (!readTextFile(path, text)) {
        keepDamagedCopy(path, QStringLiteral("cannot be read"));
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
