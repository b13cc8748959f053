// The moves of the store's files: a set-aside of a damaged file, a mended
// copy taking the store's place, and what a crash left of either put right
// before the next open.
#include "SqlConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <unistd.h>

#include "RefusalHooks.h"
#include "SqlConnectionState.h"
#include "StoreLocks.h"

using namespace SqlConnectionState;

namespace {

// Tests only: called at each step of a move (see setAsideStepHookForTests).
void (*g_asideStepHook)(int) = nullptr;

// A log or shared-memory file left of a set-aside that ended midway (the
// file itself was not moved yet) goes back to the file it belongs to.
void bringBackLogs(const QString& path) {
    const QFileInfo store(path);
    if (!store.exists()) {
        return;
    }
    const QDir folder = store.dir();
    const QStringList names =
        folder.entryList({store.fileName() + QStringLiteral(".damaged-*-wal"),
                          store.fileName() + QStringLiteral(".damaged-*-shm")},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString aside = folder.filePath(name.left(name.size() - 4));
        const QString back = path + name.right(4);
        if (QFileInfo::exists(aside) || QFileInfo::exists(back)) {
            continue;
        }
        const QByteArray from = QFile::encodeName(folder.filePath(name));
        std::rename(from.constData(), QFile::encodeName(back).constData());
    }
}

}  // namespace

void CSqlConnection::putRightBeside(const QString& path) {
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    state.locks.hold(path);
    if (state.locks.takeAlone(path)) {
        // No other process has the file open: what a crash left is mended
        // before SQLite reads it.
        bringBackLogs(path);
        CRefusalHooks::current().tidyBeside(path);
        state.locks.letGo();
    }
}

bool CSqlConnection::whileAlone(const std::function<void()>& work) {
    SharedState& state = shared();
    std::lock_guard<std::recursive_timed_mutex> hold(state.lock);
    if (!state.locks.takeAlone(state.file)) {
        return false;
    }
    work();
    state.locks.letGo();
    return true;
}

QString CSqlConnection::lockPath(const QString& storePath) {
    return CStoreLocks::lockPath(storePath);
}

void CSqlConnection::setAsideStepHookForTests(void (*hook)(int step)) {
    g_asideStepHook = hook;
}

namespace {

// With the lock held, no transaction open: the store is to move. Whether
// this process may move it now (another running client would go on writing
// into the moved file); when so, every connection of the process lets the
// file go (this thread's now, the others at their next use, on the moved
// files: SQLite sees that their file has moved and then leaves the log and
// shared-memory file of its name alone). unchanged, when given, is asked
// once the file is this process's alone: false keeps it where it is.
bool letFileGo(SharedState& state, QString& error,
               const std::function<bool(QString&)>& unchanged = {}) {
    if (state.file.isEmpty() || state.transactionDepth > 0) {
        error = QStringLiteral("no file, or a transaction is open");
        return false;
    }
    if (CSqlConnection::processEnding()) {
        error = QStringLiteral("the process is ending");
        return false;
    }
    if (!state.locks.takeAlone(state.file)) {
        error = QStringLiteral("another client has the file open");
        return false;
    }
    if (unchanged && !unchanged(error)) {
        state.locks.letGo();
        return false;
    }
    state.file.clear();
    ++state.generation;
    followFile();
    return true;
}

// Moves the store's log, shared-memory file and the file itself to
// asidePath (+ the same suffix), in that order (an empty asidePath removes
// them): until the file itself moves the old file keeps its log (brought
// back by the next open after a crash); once it has moved, no log of it is
// left beside the path. On a failure what moved comes back.
bool moveStoreFiles(const QString& path, const QString& asidePath, QString& error) {
    const char* const suffixes[] = {"-wal", "-shm", ""};
    int step = 0;
    bool moved = true;
    for (; step < 3; ++step) {
        if (g_asideStepHook) {
            g_asideStepHook(step);
        }
        const QByteArray from = QFile::encodeName(path + QLatin1String(suffixes[step]));
        const QByteArray to = QFile::encodeName(asidePath + QLatin1String(suffixes[step]));
        const int done = asidePath.isEmpty() ? std::remove(from.constData())
                                             : std::rename(from.constData(), to.constData());
        if (done != 0 && errno != ENOENT) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            moved = false;
            break;
        }
    }
    if (!moved && !asidePath.isEmpty()) {
        for (int back = step - 1; back >= 0; --back) {
            const QByteArray from = QFile::encodeName(asidePath + QLatin1String(suffixes[back]));
            const QByteArray to = QFile::encodeName(path + QLatin1String(suffixes[back]));
            std::rename(from.constData(), to.constData());
        }
    }
    if (moved && g_asideStepHook) {
        g_asideStepHook(step);
    }
    return moved;
}

}  // namespace

void CSqlConnection::syncFolder(const QString& path) {
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

namespace {

// A switch of the store's files, the store's lock held for its length: the
// window's thread does not wait for it past a moment (see CStoreHold), and
// what it gave up is done again once the lock is let go.
class SwitchHold {
public:
    // sameCopy: see beginSwitch.
    explicit SwitchHold(bool sameCopy = false) : m_hold(shared().lock) { beginSwitch(sameCopy); }
    ~SwitchHold() {
        endSwitch();
        m_hold.unlock();
        afterSwitch();
    }
    SwitchHold(const SwitchHold&) = delete;
    SwitchHold& operator=(const SwitchHold&) = delete;

private:
    std::unique_lock<std::recursive_timed_mutex> m_hold;
};

}  // namespace

bool CSqlConnection::setFileAside(const QString& asidePath, QString& error) {
    SharedState& state = shared();
    SwitchHold hold;
    const QString path = state.file;
    if (!letFileGo(state, error)) {
        return false;
    }
    const bool moved = moveStoreFiles(path, asidePath, error);
    state.locks.letGo();
    switchFile(path);
    return moved;
}

bool CSqlConnection::putMendedFile(const QString& copyPath, QString& error,
                                   const std::function<bool(QString&)>& unchanged, bool damaged) {
    SharedState& state = shared();
    bool done = false;
    QString path;
    QString found;
    {
        // A copy of a sound store holds what the store holds (it takes its place
        // only so): the store's files are read meanwhile. Those of a damaged one
        // are not read past: what they hold is what the mend is for.
        SwitchHold hold(!damaged);
        path = state.file;
        found = state.damageFound.isEmpty() ? QString::fromUtf8(sqlite3_errstr(state.damageCode))
                                            : state.damageFound;
        const QString mended = path + QStringLiteral(".mended");
        const QString before = path + QStringLiteral(".premend");
        if (!letFileGo(state, error, unchanged)) {
            return false;
        }
        // The copy is whole once named so: a stop from here on ends the switch
        // at the next open (see CStoreMend::tidyBeside). The store's files move
        // aside, the log first, and the copy takes their place in one rename:
        // no moment leaves the old log beside the new file.
        done = std::rename(QFile::encodeName(copyPath).constData(),
                           QFile::encodeName(mended).constData()) == 0;
        if (!done) {
            error = QString::fromLocal8Bit(std::strerror(errno));
        } else if (!moveStoreFiles(path, before, error)) {
            done = false;
            std::remove(QFile::encodeName(mended).constData());
        } else if (std::rename(QFile::encodeName(mended).constData(),
                               QFile::encodeName(path).constData()) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            done = false;
            // The store's files come back, the file first: a stop in between
            // is put right by the next open while the copy is there.
            for (const char* suffix : {"", "-shm", "-wal"}) {
                std::rename(QFile::encodeName(before + QLatin1String(suffix)).constData(),
                            QFile::encodeName(path + QLatin1String(suffix)).constData());
            }
            std::remove(QFile::encodeName(mended).constData());
        }
        if (done) {
            syncFolder(path);
            for (const char* suffix : {"-wal", "-shm", ""}) {
                std::remove(QFile::encodeName(before + QLatin1String(suffix)).constData());
            }
        }
        state.locks.letGo();
        switchFile(path);
    }
    // Past the switch: the log's write holds no read of the window.
    if (done && damaged) {
        logWarning(QStringLiteral("本地消息记录已损坏，已修复 - ") + found + QStringLiteral(" - ") +
                   path);
    }
    return done;
}
