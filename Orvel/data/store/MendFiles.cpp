/*
 * Registers a second SQLite file system that forwards to the default one, but fails writes,
 * truncations and syncs once the calling thread's callback says to stop. vfsName registers it and
 * gives the name to open a database with; open then wraps each default file in a File, and the
 * file methods reach it through real. A Stopping sets the callback for its lifetime. As the
 * callback is kept per thread, the SQLite work must run on the thread that made the Stopping.
 * Reads, locks and closes do not ask it.
 */
#include "MendFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

thread_local std::function<bool()> t_stopped;

// Runs before each write, truncation and sync, so the callback should be quick. With none set,
// nothing is stopped.
bool stoppedHere() {
    return t_stopped && t_stopped();
}

// A file opened through it: the default file system's file after it.
struct File {
    // Must stay the first member: SQLite passes a pointer to it, which is cast back to File.
    sqlite3_file base;
    // Allocated apart, since its size is known only at run time; closeFile frees it.
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real;
}

int closeFile(sqlite3_file* file) {
    sqlite3_file* inner = real(file);
    // Closed before its memory is freed. Without methods there is nothing to close.
    const int done = inner->pMethods ? inner->pMethods->xClose(inner) : SQLITE_OK;
    sqlite3_free(inner);
    return done;
}
int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (stoppedHere()) {
        // SQLite takes this for a failed disk write and gives up the statement; none of the buffer
        // reaches the file.
        return SQLITE_IOERR_WRITE;
    }
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int truncate(sqlite3_file* file, sqlite3_int64 size) {
    if (stoppedHere()) {
        return SQLITE_IOERR_TRUNCATE;
    }
    return real(file)->pMethods->xTruncate(real(file), size);
}
int sync(sqlite3_file* file, int flags) {
    // A stop that comes after the last write thus still keeps the sync from being reported as
    // done.
    if (stoppedHere()) {
        return SQLITE_IOERR_FSYNC;
    }
    return real(file)->pMethods->xSync(real(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int lock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xLock(real(file), level);
}
int unlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
}
int checkReservedLock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int sectorSize(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
}
int deviceCharacteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int shmLock(sqlite3_file* file, int offset, int n, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void shmBarrier(sqlite3_file* file) {
    real(file)->pMethods->xShmBarrier(real(file));
}
int shmUnmap(sqlite3_file* file, int remove) {
    return real(file)->pMethods->xShmUnmap(real(file), remove);
}
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

// Each file's own methods, of its real file's version: the store is read in
// its log mode (shared memory), its copy written in rollback mode.
sqlite3_io_methods methodsOf(int version) {
    sqlite3_io_methods methods = {3,
                                  &closeFile,
                                  &read,
                                  &write,
                                  &truncate,
                                  &sync,
                                  &fileSize,
                                  &lock,
                                  &unlock,
                                  &checkReservedLock,
                                  &fileControl,
                                  &sectorSize,
                                  &deviceCharacteristics,
                                  &shmMap,
                                  &shmLock,
                                  &shmBarrier,
                                  &shmUnmap,
                                  &fetch,
                                  &unfetch};
    // SQLite goes by this number when it decides which methods it may call. Claiming 3 for a file
    // of version 1 would forward calls to methods that file does not have.
    methods.iVersion = version;
    if (version < 3) {
        methods.xFetch = nullptr;
        methods.xUnfetch = nullptr;
    }
    if (version < 2) {
        methods.xShmMap = nullptr;
        methods.xShmLock = nullptr;
        methods.xShmBarrier = nullptr;
        methods.xShmUnmap = nullptr;
    }
    return methods;
}
// SQLite keeps a pointer to one of these for as long as a file is open, so they must outlive every
// file.
const sqlite3_io_methods kMethods[] = {methodsOf(1), methodsOf(2), methodsOf(3)};

sqlite3_vfs* below() {
    return sqlite3_vfs_find(nullptr);
}

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    File* self = reinterpret_cast<File*>(file);
    // Stays null until the open succeeds: SQLite closes a file whose methods are set even after a
    // failed open, and by then real would be gone.
    self->base.pMethods = nullptr;
    sqlite3_vfs* vfs = below();
    self->real = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
    if (!self->real) {
        return SQLITE_NOMEM;
    }
    // Zeroed so that, after a failure, a null pMethods reliably means that the default open never
    // set it.
    std::memset(self->real, 0, size_t(vfs->szOsFile));
    const int opened = vfs->xOpen(vfs, name, self->real, flags, outFlags);
    if (opened != SQLITE_OK) {
        // A failed open may still have set the methods, and then the file has to be closed before
        // it is freed.
        if (self->real->pMethods) {
            self->real->pMethods->xClose(self->real);
        }
        sqlite3_free(self->real);
        self->real = nullptr;
        return opened;
    }
    const int version = self->real->pMethods ? self->real->pMethods->iVersion : 1;
    // The version is clamped to 1 to 3 before it picks the table: 0 uses the first, 4 the third.
    self->base.pMethods = &kMethods[std::min(std::max(version, 1), 3) - 1];
    return SQLITE_OK;
}
// The default file system is passed on in place of this one, as its functions may look at their
// own structure.
int remove(sqlite3_vfs*, const char* name, int syncFolder) {
    return below()->xDelete(below(), name, syncFolder);
}
int access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return below()->xAccess(below(), name, flags, out);
}
int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return below()->xFullPathname(below(), name, size, out);
}

}  // namespace

const char* CMendFiles::vfsName() {
    static const char* const name = [] {
        // Copied so that the functions not replaced below keep working as the default's. Static
        // because SQLite holds on to the pointer after registration.
        static sqlite3_vfs vfs = *sqlite3_vfs_find(nullptr);
        vfs.zName = "qiro-mend";
        // SQLite reserves this many bytes for each file it opens, just the wrapper; open allocates
        // the default's part.
        vfs.szOsFile = int(sizeof(File));
        vfs.pNext = nullptr;
        vfs.xOpen = &open;
        vfs.xDelete = &remove;
        vfs.xAccess = &access;
        vfs.xFullPathname = &fullPathname;
        // The 0 keeps it from becoming the default. Otherwise below would find this file system
        // and its calls would go round without end.
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

// Keeps the callback it replaces, so that one Stopping can be nested in another.
CMendFiles::Stopping::Stopping(std::function<bool()> stopped)
    : m_before(std::exchange(t_stopped, std::move(stopped))) {}

// Must run on the thread that made it, inner ones first, or the wrong callback is left in place.
CMendFiles::Stopping::~Stopping() {
    t_stopped = std::move(m_before);
}
