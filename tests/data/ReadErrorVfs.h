#pragma once
// A SQLite file system over the default one that makes reads of a database
// file fail as a failing disk makes them fail: the read returns what SQLite's
// own file system returns for EIO (SQLITE_IOERR_CORRUPTFS, which SQLite then
// reports as "database disk image is malformed"), and the file's last error
// is EIO. Only reads past the header pages fail, so a statement that reads
// the schema alone still runs. Installed as the default file system, every
// connection of the process (the toolkit's driver too) reads through it.
//
// It also makes the store's mend write as a slow disk writes (a laptop's
// disk, a home folder on the network): each write of a thread named
// "store-mend" takes as long as asked; and it tells a watcher of each file
// that SQLite syncs or deletes (see PowerCutImage), and a hook of each
// database file it closes.
#include <pthread.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

class ReadErrorVfs {
public:
    // Installs it (once) as the process's default file system.
    static void install() {
        static bool done = false;
        if (done) {
            return;
        }
        done = true;
        base() = sqlite3_vfs_find(nullptr);
        sqlite3_vfs& vfs = shim();
        vfs = *base();
        vfs.zName = "qiro-read-errors";
        vfs.szOsFile = int(sizeof(File));
        vfs.xOpen = &open;
        vfs.xDelete = &remove;
        sqlite3_vfs_register(&vfs, 1);
    }

    // The next count reads of a database file at or past offset fail; with
    // a suffix (a literal), only of the files whose path ends with it.
    static void failReads(int count, sqlite3_int64 offset = 2 * 4096,
                          const char* suffix = nullptr) {
        from() = offset;
        onlyEnding() = suffix;
        failing() = count;
    }
    // Reads still to fail.
    static int pending() { return failing(); }
    // From now on every read of a database file that touches the bytes
    // from offset on (length of them) fails, as a bad area of a disk fails
    // them, until called with length 0.
    static void failArea(sqlite3_int64 offset, sqlite3_int64 length) {
        areaStart() = offset;
        areaLength() = length;
    }
    // Bytes read of every file through it since the process started.
    static sqlite3_int64 bytesRead() { return readBytes(); }

    // From now on each write of the mend's thread takes milliseconds (0:
    // as the disk takes it).
    static void slowMendWrites(int milliseconds) { writeDelay() = milliseconds; }
    // Writes of the mend's thread slowed so far.
    static int slowedWrites() { return slowed(); }

    // Called with a file's path after SQLite synced it (deleted: false) or
    // deleted it (true); nullptr: none.
    using Watcher = void (*)(const char* path, bool deleted);
    static void watch(Watcher told) { watcher() = told; }
    // Called before every write of any file, on the writing thread (a test
    // holds a write there); null for none.
    static void setWriteHook(void (*hook)()) { writeHook() = hook; }
    // The same, told the written file's path (null: a temporary file) and
    // the bytes written.
    static void setFileWriteHook(void (*hook)(const char* path, int bytes)) {
        fileWriteHook() = hook;
    }
    // Called before every sync of any file, on the syncing thread (a test
    // makes syncs as slow as a disk that other programs keep busy); null for
    // none.
    static void setSyncHook(void (*hook)()) { syncHook() = hook; }
    // Called with a database file's path each time one is closed, on the
    // closing thread; null for none.
    static void setCloseHook(void (*hook)(const char* path)) { closeHook() = hook; }
    // Called with the file's path (null: a temporary file) before every
    // write (sync false) and every sync (true) of any file, on the calling
    // thread (a test holds one call of one file there); null for none.
    static void setFileCallHook(void (*hook)(const char* path, bool sync)) {
        fileCallHook() = hook;
    }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        bool mainDb;
        bool failed;
        // Kept alive by SQLite while the file is open (null: a temporary file).
        const char* name;
    };

    static std::atomic<Watcher>& watcher() {
        static std::atomic<Watcher> told{nullptr};
        return told;
    }
    static int remove(sqlite3_vfs*, const char* name, int syncDir) {
        if (Watcher told = watcher()) {
            told(name, true);
        }
        return base()->xDelete(base(), name, syncDir);
    }

    static sqlite3_vfs*& base() {
        static sqlite3_vfs* vfs = nullptr;
        return vfs;
    }
    static sqlite3_vfs& shim() {
        static sqlite3_vfs vfs;
        return vfs;
    }
    static std::atomic<int>& failing() {
        static std::atomic<int> count{0};
        return count;
    }
    static std::atomic<const char*>& onlyEnding() {
        static std::atomic<const char*> suffix{nullptr};
        return suffix;
    }
    static bool endsWith(const char* name, const char* suffix) {
        const std::size_t length = name ? std::strlen(name) : 0;
        const std::size_t tail = std::strlen(suffix);
        return length >= tail && std::strcmp(name + length - tail, suffix) == 0;
    }
    static std::atomic<sqlite3_int64>& from() {
        static std::atomic<sqlite3_int64> offset{0};
        return offset;
    }
    static std::atomic<sqlite3_int64>& areaStart() {
        static std::atomic<sqlite3_int64> offset{0};
        return offset;
    }
    static std::atomic<sqlite3_int64>& areaLength() {
        static std::atomic<sqlite3_int64> length{0};
        return length;
    }
    static std::atomic<sqlite3_int64>& readBytes() {
        static std::atomic<sqlite3_int64> bytes{0};
        return bytes;
    }
    static std::atomic<int>& writeDelay() {
        static std::atomic<int> milliseconds{0};
        return milliseconds;
    }
    static std::atomic<void (*)()>& writeHook() {
        static std::atomic<void (*)()> hook{nullptr};
        return hook;
    }
    static std::atomic<void (*)(const char*, int)>& fileWriteHook() {
        static std::atomic<void (*)(const char*, int)> hook{nullptr};
        return hook;
    }
    static std::atomic<void (*)()>& syncHook() {
        static std::atomic<void (*)()> hook{nullptr};
        return hook;
    }
    static std::atomic<void (*)(const char*)>& closeHook() {
        static std::atomic<void (*)(const char*)> hook{nullptr};
        return hook;
    }
    static std::atomic<void (*)(const char*, bool)>& fileCallHook() {
        static std::atomic<void (*)(const char*, bool)> hook{nullptr};
        return hook;
    }
    static std::atomic<int>& slowed() {
        static std::atomic<int> count{0};
        return count;
    }
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    static int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
        if (void (*hook)() = writeHook().load()) {
            hook();
        }
        if (void (*hook)(const char*, int) = fileWriteHook().load()) {
            hook(reinterpret_cast<File*>(file)->name, amount);
        }
        if (void (*hook)(const char*, bool) = fileCallHook().load()) {
            hook(reinterpret_cast<File*>(file)->name, false);
        }
        const int delay = writeDelay();
        if (delay > 0) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            if (std::strcmp(name, "store-mend") == 0) {
                ++slowed();
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            }
        }
        return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
    }

    static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
        File* self = reinterpret_cast<File*>(file);
        readBytes() += amount;
        const sqlite3_int64 length = areaLength();
        if (self->mainDb && length > 0 && offset < areaStart() + length &&
            offset + amount > areaStart()) {
            self->failed = true;
            errno = EIO;
            return SQLITE_IOERR_CORRUPTFS;
        }
        const char* suffix = onlyEnding();
        if (self->mainDb && offset >= from() && (!suffix || endsWith(self->name, suffix))) {
            int left = failing();
            while (left > 0 && !failing().compare_exchange_weak(left, left - 1)) {
            }
            if (left > 0) {
                self->failed = true;
                errno = EIO;
                return SQLITE_IOERR_CORRUPTFS;
            }
        }
        return self->real->pMethods->xRead(self->real, buffer, amount, offset);
    }
    static int fileControl(sqlite3_file* file, int op, void* argument) {
        File* self = reinterpret_cast<File*>(file);
        if (op == SQLITE_FCNTL_LAST_ERRNO && self->failed) {
            *static_cast<int*>(argument) = EIO;
            return SQLITE_OK;
        }
        return self->real->pMethods->xFileControl(self->real, op, argument);
    }
    static int close(sqlite3_file* file) {
        File* self = reinterpret_cast<File*>(file);
        sqlite3_file* inner = self->real;
        const int done = inner->pMethods ? inner->pMethods->xClose(inner) : SQLITE_OK;
        sqlite3_free(inner);
        if (void (*hook)(const char*) = closeHook().load(); hook && self->mainDb && self->name) {
            hook(self->name);
        }
        return done;
    }

    // The real file's methods with read, file control and close replaced;
    // one table for every file, as the real file system has one.
    static const sqlite3_io_methods* methods(const sqlite3_io_methods* inner) {
        static sqlite3_io_methods wrapped;
        static bool made = false;
        if (!made) {
            made = true;
            wrapped = *inner;
            wrapped.xRead = &read;
            wrapped.xFileControl = &fileControl;
            wrapped.xClose = &close;
            wrapped.xWrite = &write;
            wrapped.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
                return real(f)->pMethods->xTruncate(real(f), n);
            };
            wrapped.xSync = [](sqlite3_file* f, int flags) {
                if (void (*hook)() = syncHook().load()) {
                    hook();
                }
                if (void (*hook)(const char*, bool) = fileCallHook().load()) {
                    hook(reinterpret_cast<File*>(f)->name, true);
                }
                const int done = real(f)->pMethods->xSync(real(f), flags);
                const char* name = reinterpret_cast<File*>(f)->name;
                if (Watcher told = watcher(); told && done == SQLITE_OK && name) {
                    told(name, false);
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
        }
        return &wrapped;
    }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        File* self = reinterpret_cast<File*>(file);
        self->real = static_cast<sqlite3_file*>(sqlite3_malloc(base()->szOsFile));
        if (!self->real) {
            file->pMethods = nullptr;
            return SQLITE_NOMEM;
        }
        std::memset(self->real, 0, size_t(base()->szOsFile));
        self->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        self->failed = false;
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
