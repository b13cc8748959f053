#pragma once
// What a power cut would leave of a client's folders, as SQLite's own crash
// tests keep only what was synced. Each file keeps what it held at its last
// sync, found by the file itself (its inode), so a file renamed after its
// sync (the mended copy taking the store's place) keeps what was synced
// under its old name. A name whose file was never synced keeps what was
// last synced under that name, as if its rename had not reached the disk;
// a name never synced at all is not there. The files there when the watch
// began count as synced then.
//
// SQLite's syncs are seen through a file system of its own, installed as
// the default (over whatever was the default then); the client's own syncs
// through synced(), which a test hands to
// CDeferredFileSync::setSyncHookForTests. The same file system tells a hook
// when the mend's copy of the store is closed, once the mend is done with it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstring>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

class PowerCutImage {
public:
    // Installs the file system (once) as the process's default.
    static void install() {
        static std::once_flag once;
        std::call_once(once, [] {
            base() = sqlite3_vfs_find(nullptr);
            sqlite3_vfs& vfs = shim();
            vfs = *base();
            vfs.zName = "qiro-power-cut";
            vfs.szOsFile = int(sizeof(File));
            vfs.xOpen = &open;
            vfs.xDelete = &remove;
            sqlite3_vfs_register(&vfs, 1);
        });
    }

    // From now on the files of the folder and of its subfolder "db" are
    // watched; each counts as synced as it is now.
    static void watch(const QString& folder) {
        install();
        std::lock_guard<std::mutex> hold(state().lock);
        state().folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        state().byFile.clear();
        state().byName.clear();
        for (const QString& file : watchedFiles()) {
            record(file);
        }
    }

    // The file at path reached the disk as it is now (any thread).
    static void synced(const QString& path) {
        std::lock_guard<std::mutex> hold(state().lock);
        const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QString folder = QFileInfo(file).absolutePath();
        if (!state().folder.isEmpty() &&
            (folder == state().folder || folder == state().folder + QStringLiteral("/db"))) {
            record(file);
        }
    }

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

    // Called on the thread that closes it, each time the mend's copy of the
    // store (a file named "<store>.mending-...") is closed; null: none.
    static void setCopyClosedHook(void (*hook)()) { copyClosed() = hook; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        bool copy;
        const char* name;
    };
    // Device, inode and birth time (0 where the file system keeps none).
    struct FileId {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 born = 0;
        bool operator<(const FileId& other) const {
            return std::tie(device, inode, born) < std::tie(other.device, other.inode, other.born);
        }
        bool operator!=(const FileId& other) const {
            return other < *this || *this < other;
        }
    };
    struct State {
        std::mutex lock;
        QString folder;
        // What was last synced, by file and by name, and the file last
        // synced under each name.
        QMap<FileId, QByteArray> byFile;
        QMap<QString, QByteArray> byName;
        QMap<QString, FileId> fileOfName;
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
    static std::atomic<void (*)()>& copyClosed() {
        static std::atomic<void (*)()> hook{nullptr};
        return hook;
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
    // With the lock held: the file at the name is gone (deleted, or another
    // file took its name).
    static void forget(const QString& name) {
        const auto known = state().fileOfName.find(name);
        if (known != state().fileOfName.end()) {
            state().byFile.remove(known.value());
            state().fileOfName.erase(known);
        }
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

    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static const sqlite3_io_methods* methods(const sqlite3_io_methods* inner) {
        static sqlite3_io_methods wrapped;
        static std::once_flag once;
        std::call_once(once, [inner] {
            wrapped = *inner;
            wrapped.xClose = [](sqlite3_file* f) {
                File* self = reinterpret_cast<File*>(f);
                sqlite3_file* inner = self->real;
                const int done = inner->pMethods ? inner->pMethods->xClose(inner) : SQLITE_OK;
                sqlite3_free(inner);
                if (void (*hook)() = copyClosed().load(); hook && self->copy) {
                    hook();
                }
                return done;
            };
            wrapped.xRead = [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
                return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
            };
            wrapped.xWrite = [](sqlite3_file* f, const void* buffer, int amount,
                                sqlite3_int64 offset) {
                return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
            };
            wrapped.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
                return real(f)->pMethods->xTruncate(real(f), n);
            };
            wrapped.xSync = [](sqlite3_file* f, int flags) {
                const int done = real(f)->pMethods->xSync(real(f), flags);
                const char* name = reinterpret_cast<File*>(f)->name;
                if (done == SQLITE_OK && name) {
                    synced(QFile::decodeName(name));
                }
                return done;
            };
            wrapped.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
                return real(f)->pMethods->xFileSize(real(f), size);
            };
            wrapped.xLock = [](sqlite3_file* f, int level) {
                return real(f)->pMethods->xLock(real(f), level);
            };
            wrapped.xUnlock = [](sqlite3_file* f, int level) {
                return real(f)->pMethods->xUnlock(real(f), level);
            };
            wrapped.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return real(f)->pMethods->xCheckReservedLock(real(f), out);
            };
            wrapped.xFileControl = [](sqlite3_file* f, int op, void* argument) {
                return real(f)->pMethods->xFileControl(real(f), op, argument);
            };
            wrapped.xSectorSize = [](sqlite3_file* f) {
                return real(f)->pMethods->xSectorSize(real(f));
            };
            wrapped.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            wrapped.xShmMap = [](sqlite3_file* f, int region, int size, int extend,
                                 void volatile** out) {
                return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
            };
            wrapped.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
            };
            wrapped.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            wrapped.xShmUnmap = [](sqlite3_file* f, int remove) {
                return real(f)->pMethods->xShmUnmap(real(f), remove);
            };
            wrapped.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
                return real(f)->pMethods->xFetch(real(f), offset, amount, out);
            };
            wrapped.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
                return real(f)->pMethods->xUnfetch(real(f), offset, page);
            };
        });
        return &wrapped;
    }

    static int remove(sqlite3_vfs*, const char* name, int syncFolder) {
        {
            std::lock_guard<std::mutex> hold(state().lock);
            const QString file = QDir::cleanPath(QFileInfo(QFile::decodeName(name)).absoluteFilePath());
            forget(file);
            state().byName.remove(file);
        }
        return base()->xDelete(base(), name, syncFolder);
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
        self->copy = name && (flags & SQLITE_OPEN_MAIN_DB) != 0 &&
                     std::strstr(name, ".mending-") != nullptr;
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
