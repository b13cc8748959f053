#include "SettingsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

bool keepDamagedCopy(const UnicodeString& path, const QString& reason) {
    const QFileInfo file(toQString(path));
    QFile damaged(file.filePath());
    if (!damaged.open(QIODevice::ReadOnly)) {
        CLogger::warnWhenReady(
            toUnicode(QStringLiteral("file %1 %2; it cannot be read to keep a copy: %3")
                          .arg(file.filePath(), reason, damaged.errorString())));
        return false;
    }
    const QByteArray bytes = damaged.readAll();
    if (alreadyKept(file, bytes)) {
        return true;
    }
    const QString copy = file.filePath() + kDamagedMark +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    // Never over another copy (one made in the same second stays as it is),
    // and for the owner only: the data root's file holds remembered
    // passwords. The bytes then take the mode of the file they replace.
    const int made =
        ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
        CLogger::warnWhenReady(
            toUnicode(QStringLiteral("file %1 %2; no copy kept at %3: %4")
                          .arg(file.filePath(), reason, copy, error.text)));
        return false;
    }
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
    }
    return object;
}
