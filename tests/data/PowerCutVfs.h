#pragma once
// What a power cut would leave of the files of one folder, as SQLite's own
// crash tests keep only what was synced: each file as it was at its last
// sync, by SQLite (seen through ReadErrorVfs, installed as the default file
// system) or by the client itself (synced(), which a test hands to
// CDeferredFileSync::setSyncHookForTests). A file is followed by its inode,
// so one renamed since its sync is there under its new name with what was
// synced of it; the folder's names are as they are at the cut (a cut after
// each of a series of renames gives every point of it the disk may keep).
// A file SQLite deletes is gone; a file never synced since the watch began
// is not there after the cut, one that was there then and never synced
// since is as it was then.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <mutex>
#include <sys/stat.h>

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
            const QString file = dir.filePath(name);
            state().onDisk.insert(inodeOf(file), contentOf(file));
        }
    }

    // The file at path reached the disk as it is now (any thread).
    static void synced(const QString& path) {
        std::lock_guard<std::mutex> hold(state().lock);
        const QString file = clean(path);
        if (isWatched(file) && QFileInfo::exists(file)) {
            state().onDisk.insert(inodeOf(file), contentOf(file));
        }
    }

    // Writes into the folder image what a power cut now would leave of the
    // watched folder's files (the shared-memory files of SQLite, which it
    // makes anew, left out); the watch ends.
    static bool cutInto(const QString& image) {
        std::lock_guard<std::mutex> hold(state().lock);
        const QDir dir(state().folder);
        bool written = !state().folder.isEmpty() && QDir().mkpath(image);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
            const quint64 inode = inodeOf(dir.filePath(name));
            if (name.endsWith(QLatin1String("-shm")) || !state().onDisk.contains(inode)) {
                continue;
            }
            const QByteArray& content = state().onDisk[inode];
            QFile out(QDir(image).filePath(name));
            written = written && out.open(QIODevice::WriteOnly) &&
                      out.write(content) == content.size();
        }
        state().folder.clear();
        state().onDisk.clear();
        return written;
    }

private:
    struct State {
        std::mutex lock;
        QString folder;
        // By inode.
        QMap<quint64, QByteArray> onDisk;
    };

    static State& state() {
        static State* const made = new State;
        return *made;
    }
    static QString clean(const QString& path) {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    // 0 when the file is not there.
    static quint64 inodeOf(const QString& path) {
        struct stat about = {};
        return ::stat(QFile::encodeName(path).constData(), &about) == 0 ? quint64(about.st_ino)
                                                                        : 0;
    }
    // With the lock held.
    static bool isWatched(const QString& file) {
        return !state().folder.isEmpty() && QFileInfo(file).absolutePath() == state().folder;
    }
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Told before SQLite deletes the file, while it is still there.
    static void sqliteDid(const char* path, bool deleted) {
        if (!deleted) {
            synced(QFile::decodeName(path));
            return;
        }
        std::lock_guard<std::mutex> hold(state().lock);
        const QString file = clean(QFile::decodeName(path));
        if (isWatched(file)) {
            state().onDisk.remove(inodeOf(file));
        }
    }
};
