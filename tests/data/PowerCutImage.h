#pragma once
// What a power cut would leave of a client's folders, as SQLite's own crash
// tests keep only what was synced. Each file keeps what it held at its last
// sync, found by the file itself, so a file renamed after its sync (the
// mended copy taking the store's place) keeps what was synced under its old
// name: a file is known by its inode and, where the file system keeps it, its
// birth time, so a number the system gives again to a new file is not taken
// for the old one. A name whose file was never synced keeps what was last
// synced under that name, as if its rename had not reached the disk; a name
// never synced at all is not there. The files there when the watch began
// count as synced then.
//
// SQLite's syncs and deletes are seen through ReadErrorVfs, installed as the
// default file system; the client's own syncs through synced(), which a test
// hands to CDeferredFileSync::setSyncHookForTests.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>

#include "ReadErrorVfs.h"

class PowerCutImage {
public:
    // From now on the files of the folder and of its subfolder "db" are
    // watched; each counts as synced as it is now.
    static void watch(const QString& folder) {
        ReadErrorVfs::install();
        ReadErrorVfs::watch(&sqliteDid);
        std::lock_guard<std::mutex> hold(state().lock);
        state().folder = clean(folder);
        state().byFile.clear();
        state().byName.clear();
        state().fileOfName.clear();
        for (const QString& file : watchedFiles()) {
            record(file);
        }
    }

    // The file at path reached the disk as it is now (any thread).
    static void synced(const QString& path) {
        {
            std::lock_guard<std::mutex> hold(state().lock);
            const QString file = clean(path);
            const QString folder = QFileInfo(file).absolutePath();
            if (state().folder.isEmpty() ||
                (folder != state().folder && folder != state().folder + QStringLiteral("/db"))) {
                return;
            }
            record(file);
        }
        if (void (*told)(const QString&) = state().after.load()) {
            told(path);
        }
    }

    // Called after each sync of a watched file is noted (SQLite's and those
    // told through synced()), on the syncing thread, with the file's path;
    // nullptr: none. A test takes an image at every synced change with it.
    static void afterEachSync(void (*told)(const QString& path)) { state().after = told; }

    // Writes into the folder image (and image/db) what a power cut now would
    // leave of the watched files (SQLite's shared-memory files, which it
    // makes anew, left out).
    static bool cutInto(const QString& image) {
        std::lock_guard<std::mutex> hold(state().lock);
        bool written = QDir().mkpath(image + QStringLiteral("/db"));
        const QString root = state().folder;
        for (const QString& file : watchedFiles()) {
            if (file.endsWith(QLatin1String("-shm"))) {
                continue;
            }
            const auto known = state().byFile.constFind(fileId(file));
            const QByteArray* content = nullptr;
            if (known != state().byFile.constEnd()) {
                content = &known.value();
            } else if (state().byName.contains(file)) {
                content = &state().byName[file];
            }
            if (!content) {
                continue;
            }
            QFile out(image + file.mid(root.size()));
            written = written && out.open(QIODevice::WriteOnly) &&
                      out.write(*content) == content->size();
        }
        return written;
    }

    // The files of the folder and of its "db" become those of image (what
    // cutInto wrote): a start on the folder then finds what the power cut
    // left.
    static bool putInPlace(const QString& folder, const QString& image) {
        bool done = !folder.isEmpty();
        for (const QString& sub : {QString(), QStringLiteral("/db")}) {
            const QDir now(folder + sub);
            for (const QString& name : now.entryList(QDir::Files | QDir::Hidden)) {
                done = QFile::remove(now.filePath(name)) && done;
            }
            const QDir left(image + sub);
            for (const QString& name : left.entryList(QDir::Files | QDir::Hidden)) {
                done = QFile::copy(left.filePath(name), now.filePath(name)) && done;
            }
        }
        return done;
    }

private:
    // Device, inode and birth time (0 where the file system keeps none).
    struct FileId {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 born = 0;
        bool operator<(const FileId& other) const {
            return std::tie(device, inode, born) < std::tie(other.device, other.inode, other.born);
        }
        bool operator!=(const FileId& other) const { return other < *this || *this < other; }
    };
    struct State {
        std::mutex lock;
        QString folder;
        // What was last synced, by file and by name, and the file last
        // synced under each name.
        QMap<FileId, QByteArray> byFile;
        QMap<QString, QByteArray> byName;
        QMap<QString, FileId> fileOfName;
        std::atomic<void (*)(const QString&)> after{nullptr};
    };

    static State& state() {
        static State* const made = new State;
        return *made;
    }
    static QString clean(const QString& path) {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    static FileId fileId(const QString& path) {
        struct statx info = {};
        if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_INO | STATX_BTIME,
                    &info) != 0) {
            return FileId();
        }
        FileId id;
        id.device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
        id.inode = info.stx_ino;
        if (info.stx_mask & STATX_BTIME) {
            id.born = qint64(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
        }
        return id;
    }
    // With the lock held.
    static QStringList watchedFiles() {
        QStringList files;
        if (state().folder.isEmpty()) {
            return files;
        }
        for (const QString& folder : {state().folder, state().folder + QStringLiteral("/db")}) {
            const QDir dir(folder);
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
                files << dir.filePath(name);
            }
        }
        return files;
    }
    // With the lock held: the file last synced under the name is gone
    // (deleted, or another file took its name).
    static void forget(const QString& name) {
        const auto known = state().fileOfName.find(name);
        if (known != state().fileOfName.end()) {
            state().byFile.remove(known.value());
            state().fileOfName.erase(known);
        }
    }
    // With the lock held.
    static void record(const QString& file) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            return;
        }
        const QByteArray content = in.readAll();
        const FileId id = fileId(file);
        if (state().fileOfName.value(file, id) != id) {
            forget(file);
        }
        state().byFile.insert(id, content);
        state().byName.insert(file, content);
        state().fileOfName.insert(file, id);
    }
    static void sqliteDid(const char* path, bool deleted) {
        if (!deleted) {
            synced(QFile::decodeName(path));
            return;
        }
        {
            std::lock_guard<std::mutex> hold(state().lock);
            const QString file = clean(QFile::decodeName(path));
            forget(file);
            state().byName.remove(file);
        }
        if (void (*told)(const QString&) = state().after.load()) {
            told(QFile::decodeName(path));
        }
    }
};
