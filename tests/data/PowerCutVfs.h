#pragma once
// What a power cut would leave of the files of one folder, as SQLite's own
// crash tests keep only what was synced: each file as it was at its last
// sync, by SQLite (seen through ReadErrorVfs, installed as the default file
// system) or by the client itself (synced(), which a test hands to
// CDeferredFileSync::setSyncHookForTests). A file SQLite deletes is gone; a
// file never synced since the watch began is not there after the cut, one
// that was there then and never synced since is as it was then.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <mutex>

#include "ReadErrorVfs.h"

class PowerCutVfs {
public:
    // From now on the files of the folder are watched: each, as it is now,
    // counts as on the disk (synced long ago). Empty: none watched.
    static void watch(const QString& folder) {
        ReadErrorVfs::install();
        ReadErrorVfs::watch(&sqliteDid);
        std::lock_guard<std::mutex> hold(state().lock);
        state().folder = folder.isEmpty() ? QString() : clean(folder);
        state().onDisk.clear();
        if (folder.isEmpty()) {
            return;
        }
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
            state().onDisk.insert(clean(dir.filePath(name)), contentOf(dir.filePath(name)));
        }
    }

    // The file at path reached the disk as it is now (any thread).
    static void synced(const QString& path) {
        std::lock_guard<std::mutex> hold(state().lock);
        const QString file = clean(path);
        if (isWatched(file) && QFileInfo::exists(file)) {
            state().onDisk.insert(file, contentOf(file));
        }
    }

    // Writes into the folder image what a power cut now would leave of the
    // watched folder's files (the shared-memory files of SQLite, which it
    // makes anew, left out); the watch ends.
    static bool cutInto(const QString& image) {
        std::lock_guard<std::mutex> hold(state().lock);
        const QDir dir(state().folder);
        bool written = QDir().mkpath(image);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
            const QString file = clean(dir.filePath(name));
            if (name.endsWith(QLatin1String("-shm")) || !state().onDisk.contains(file)) {
                continue;
            }
            QFile out(QDir(image).filePath(name));
            written = written && out.open(QIODevice::WriteOnly) &&
                      out.write(state().onDisk.value(file)) == state().onDisk.value(file).size();
        }
        state().folder.clear();
        state().onDisk.clear();
        return written;
    }

private:
    struct State {
        std::mutex lock;
        QString folder;
        QMap<QString, QByteArray> onDisk;
    };

    static State& state() {
        static State* const made = new State;
        return *made;
    }
    static QString clean(const QString& path) {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    // With the lock held.
    static bool isWatched(const QString& file) {
        return !state().folder.isEmpty() && QFileInfo(file).absolutePath() == state().folder;
    }
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void sqliteDid(const char* path, bool deleted) {
        if (!deleted) {
            synced(QFile::decodeName(path));
            return;
        }
        std::lock_guard<std::mutex> hold(state().lock);
        state().onDisk.remove(clean(QFile::decodeName(path)));
    }
};
