#pragma once
// A SQLite file system over the default one that remembers what a power cut
// would leave of the files of one folder: each as it was at its last sync,
// by SQLite (xSync) or by the client itself (synced(), which a test hands to
// CDeferredFileSync::setSyncHookForTests), as SQLite's own crash tests keep
// only what was synced. Files that SQLite deletes are gone; a file never
// synced since the watch began is not there after the cut, one that was
// there then and never synced since is as it was then.
//
// Installed as the process's default file system over the one installed
// before (ReadErrorVfs), it costs nothing while no folder is watched.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <sqlite3.h>

#include <cstring>
#include <mutex>

class PowerCutVfs {
public:
    // Installs it (once) as the default file system.
    static void install() {
        static bool done = false;
        if (done) {
            return;
        }
        done = true;
        base() = sqlite3_vfs_find(nullptr);
        sqlite3_vfs& vfs = shim();
        vfs = *base();
        vfs.zName = "qiro-power-cut";
        vfs.szOsFile = int(sizeof(File));
        vfs.xOpen = &open;
        vfs.xDelete = &remove;
        sqlite3_vfs_register(&vfs, 1);
    }

    // From now on the files of the folder are watched: each, as it is now,
    // counts as on the disk (synced long ago). Empty: none watched.
    static void watch(const QString& folder) {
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
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        // Its path (SQLite's full name, kept alive by SQLite while open).
        const char* name;
    };
    struct State {
        std::mutex lock;
        QString folder;
        QMap<QString, QByteArray> onDisk;
    };

    static State& state() {
        static State* const made = new State;
        return *made;
    }
    static sqlite3_vfs*& base() {
        static sqlite3_vfs* vfs = nullptr;
        return vfs;
    }
    static sqlite3_vfs& shim() {
        static sqlite3_vfs vfs;
        return vfs;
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
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    static int remove(sqlite3_vfs*, const char* name, int syncDir) {
        {
            std::lock_guard<std::mutex> hold(state().lock);
            state().onDisk.remove(clean(QFile::decodeName(name)));
        }
        return base()->xDelete(base(), name, syncDir);
    }
    static int sync(sqlite3_file* file, int flags) {
        const int done = real(file)->pMethods->xSync(real(file), flags);
        const char* name = reinterpret_cast<File*>(file)->name;
        if (done == SQLITE_OK && name) {
            synced(QFile::decodeName(name));
        }
        return done;
    }
    static int close(sqlite3_file* file) {
        sqlite3_file* inner = real(file);
        const int done = inner->pMethods ? inner->pMethods->xClose(inner) : SQLITE_OK;
        sqlite3_free(inner);
        return done;
    }

    // The real file's methods with sync and close replaced (each real
    // method table gets one of its own: the files of SQLite's log and of
    // the base file system may differ).
    static const sqlite3_io_methods* methods(const sqlite3_io_methods* inner) {
        static std::mutex lock;
        static QMap<const sqlite3_io_methods*, sqlite3_io_methods*> made;
        std::lock_guard<std::mutex> hold(lock);
        if (sqlite3_io_methods* found = made.value(inner)) {
            return found;
        }
        auto* wrapped = new sqlite3_io_methods(*inner);
        wrapped->xSync = &sync;
        wrapped->xClose = &close;
        wrapped->xRead = [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
            return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
        };
        wrapped->xWrite = [](sqlite3_file* f, const void* buffer, int amount,
                             sqlite3_int64 offset) {
            return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
        };
        wrapped->xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
            return real(f)->pMethods->xTruncate(real(f), n);
        };
        wrapped->xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            return real(f)->pMethods->xFileSize(real(f), size);
        };
        wrapped->xLock = [](sqlite3_file* f, int level) {
            return real(f)->pMethods->xLock(real(f), level);
        };
        wrapped->xUnlock = [](sqlite3_file* f, int level) {
            return real(f)->pMethods->xUnlock(real(f), level);
        };
        wrapped->xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return real(f)->pMethods->xCheckReservedLock(real(f), out);
        };
        wrapped->xFileControl = [](sqlite3_file* f, int op, void* argument) {
            return real(f)->pMethods->xFileControl(real(f), op, argument);
        };
        wrapped->xSectorSize = [](sqlite3_file* f) {
            return real(f)->pMethods->xSectorSize(real(f));
        };
        wrapped->xDeviceCharacteristics = [](sqlite3_file* f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
        wrapped->xShmMap = [](sqlite3_file* f, int region, int size, int extend,
                              void volatile** out) {
            return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
        };
        wrapped->xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
        };
        wrapped->xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
        wrapped->xShmUnmap = [](sqlite3_file* f, int remove) {
            return real(f)->pMethods->xShmUnmap(real(f), remove);
        };
        wrapped->xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
            return real(f)->pMethods->xFetch(real(f), offset, amount, out);
        };
        wrapped->xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
            return real(f)->pMethods->xUnfetch(real(f), offset, page);
        };
        made.insert(inner, wrapped);
        return wrapped;
    }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        File* self = reinterpret_cast<File*>(file);
        self->real = static_cast<sqlite3_file*>(sqlite3_malloc(base()->szOsFile));
        if (!self->real) {
            file->pMethods = nullptr;
            return SQLITE_NOMEM;
        }
        std::memset(self->real, 0, size_t(base()->szOsFile));
        self->name = name;
        const int opened = base()->xOpen(base(), name, self->real, flags, outFlags);
        if (opened != SQLITE_OK || !self->real->pMethods) {
            sqlite3_free(self->real);
            file->pMethods = nullptr;
            return opened;
        }
        file->pMethods = methods(self->real->pMethods);
        return SQLITE_OK;
    }
};
