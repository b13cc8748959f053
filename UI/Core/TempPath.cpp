#include "TempPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_tempPathLock;
QString g_tempPath;

void emptyFolder(const QString& folder) {
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isSymLink()) {
            // Never walk through a link: it may lead out of the folder.
            QFile::remove(path);
        } else if (entry.isDir()) {
            emptyFolder(path);
            QDir().rmdir(path);
        } else {
            QFile::remove(path);
        }
    }
}
}  // namespace

void setTempPath(const QString& folder) {
    QMutexLocker guard(&g_tempPathLock);
    g_tempPath = folder;
}

QString tempPath() {
    QMutexLocker guard(&g_tempPathLock);
    // Before start-up sets it (tools, tests): the system's temporary folder.
    return g_tempPath.isEmpty() ? QDir::tempPath() + QLatin1Char('/') : g_tempPath;
}

bool removeDirRecursively(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return false;
    }
    emptyFolder(folder);
    return true;
}
