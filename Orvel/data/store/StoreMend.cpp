#include "StoreMend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "LeftWrites.h"
#include "Logger.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "StorageHealth.h"
#include "Thread.h"
#include "Utility.h"

namespace {

// One mend: the file it mends and the copy it writes.
struct MendRun {
    QString path;
    QString copy;
    quint64 generation = 0;
    CSqlDamage::Stop stop;
    // The mends of this damage so far, this one included, and the most.
    int attempt = 1;
    int attempts = 1;
};

// Another client that writes into the store while its copy is written makes
// the copy stale; it is written again this often at most, then the mend is
// given up. A mend that met another client's lock is tried as often.
constexpr int kMendAttempts = 3;

struct MendGate {
    std::mutex lock;
    std::condition_variable ended;
    // Mends not yet ended (the store refuses writes while one of its file
    // runs, unless told to stop).
    std::vector<std::shared_ptr<MendRun>> runs;
    std::atomic<int> running{0};
    // Mends whose threads may still touch the process (its store, its
    // storage health, its logger): stopAll waits for them. A thread leaves
    // the list before its last steps, which touch only its own files.
    std::vector<std::shared_ptr<MendRun>> live;
    // The size of live, read without the lock: the program's end asks while
    // a thread the disk holds may hold the lock's other users up.
    std::atomic<int> liveCount{0};
    quint64 copies = 0;
};

MendGate& gate() {
    // Never destroyed: a mend thread still running at exit ends here.
    static MendGate* const made = new MendGate;
    return *made;
}

// The user logged out of the current file: its mend stopped, and none starts
// until the store is opened or closed (see stopUntilReopened).
std::atomic<bool> g_held{false};

// Made empty and the user's alone before SQLite opens it, which would make
// it with the umask's mode.
void makeOwnFile(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

void removeFile(const QString& path) {
    std::remove(QFile::encodeName(path).constData());
}

void logWarning(const QString& text) {
    if (CLogger* logger = CSqlConnection::processEnding() ? nullptr : CLogger::instance()) {
        logger->warning(toUnicode(text));
    }
}

// What the store's writers committed, as a connection open since before the
// mend's copy sees it: SQLite counts every commit of any other connection,
// of any process, in the connection's data version.
class StoreWrites {
public:
    explicit StoreWrites(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(m_db, CSqlConnection::kBusyTimeoutMs);
            m_start = version();
        }
    }
    ~StoreWrites() { close(); }
    StoreWrites(const StoreWrites&) = delete;
    StoreWrites& operator=(const StoreWrites&) = delete;

    // Whether a write may have reached the store since (also when it cannot
    // be told). Asked once: the connection closes before the store's files
    // move.
    bool changed() {
        const qint64 now = version();
        close();
        return m_start < 0 || now < 0 || now != m_start;
    }
    void close() {
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    qint64 version() { return CSqlDamage::firstNumber(m_db, "PRAGMA data_version"); }

    sqlite3* m_db = nullptr;
    qint64 m_start = -1;
};

void runMend(std::shared_ptr<MendRun> run, CSqlDamage::Plan plan);

void startRun(const QString& path, quint64 generation, const CSqlDamage::Plan& plan, int attempt,
              int attempts) {
    MendGate& g = gate();
    auto run = std::make_shared<MendRun>();
    run->path = path;
    run->generation = generation;
    run->attempt = attempt;
    run->attempts = attempts;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        run->copy = path + QStringLiteral(".mending-%1-%2").arg(::getpid()).arg(++g.copies);
        g.runs.push_back(run);
        g.live.push_back(run);
        g.liveCount = int(g.live.size());
        CSqlConnection::beginFileWork();
        g.running = int(g.runs.size());
    }
    std::thread(runMend, run, plan).detach();
}

// With the gate's lock held: every mend stops at once.
void stopRuns(MendGate& g) {
    for (const auto& run : g.runs) {
        run->stop.stop();
    }
}

// Whether the store's folder has room for a mended copy of it.
bool hasRoomFor(const QString& path) {
    const qint64 needed = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    return CStorageHealth::hasRoom(QFileInfo(path).absolutePath(), needed);
}

// With the store's lock held, on the mend's thread: the mended copy takes
// the store's place. Stale: another client wrote into the store after the
// copy was taken.
bool switchToCopy(MendRun& run, StoreWrites& writes, bool& stale, QString& error) {
    // From here no stop ends the mend: the quit waits for its end.
    stale = false;
    const auto unchanged = [&writes, &stale](QString& why) {
        stale = writes.changed();
        if (stale) {
            why = QStringLiteral("the store was written after its copy was taken");
        }
        return !stale;
    };
    return CSqlConnection::putMendedFile(run.copy, error, unchanged);
}

// On the mend's thread: mends the file (in place, or by a copy that then
// takes the store's place when the store is still that file) and ends the
// refusal of writes.
void runMend(std::shared_ptr<MendRun> run, CSqlDamage::Plan plan) {
    pthread_setname_np(pthread_self(), "store-mend");
    QString error;
    const bool inPlace = !plan.rebuild;
    std::unique_ptr<StoreWrites> writes;
    CSqlDamage::Outcome outcome = CSqlDamage::Outcome::Stopped;
    if (inPlace) {
        outcome = CSqlDamage::mendInPlace(run->path, plan, run->stop, error);
    } else {
        makeOwnFile(run->copy);
        // Before the copy's own read of the store begins.
        writes = std::make_unique<StoreWrites>(run->path);
        outcome = CSqlDamage::mend(run->path, plan, run->copy, run->stop, error);
    }
    {
        std::lock_guard<std::recursive_timed_mutex> hold(CSqlConnection::lock());
        const bool current = !run->stop.stopped() &&
                             CSqlConnection::fileGeneration() == run->generation &&
                             CSqlConnection::currentFile() == run->path;
        bool again = false;
        if (!current) {
            // A logout, a switch or the quit: the store stays as it was, its
            // damage looked at again at its next open.
            outcome = CSqlDamage::Outcome::Stopped;
        } else if (outcome == CSqlDamage::Outcome::Mended && !inPlace) {
            bool stale = false;
            if (!switchToCopy(*run, *writes, stale, error)) {
                // Another client wrote into the store after the copy was
                // taken: a copy of the store as it is now, a few times at
                // most. Else (another client has the store open, or keeps
                // writing it, or the folder refused a rename) the store is
                // used as it is and looked at again at its next open.
                again = stale && run->attempt < run->attempts;
                outcome = CSqlDamage::Outcome::Kept;
            }
        } else if (outcome == CSqlDamage::Outcome::Busy) {
            // Another client kept its lock on the store.
            again = run->attempt < run->attempts;
            outcome = CSqlDamage::Outcome::Kept;
        }
        if (again) {
            // The refusal goes on with the next mend, of the same file.
            startRun(run->path, run->generation, plan, run->attempt + 1, run->attempts);
        }
        {
            MendGate& g = gate();
            std::lock_guard<std::mutex> gateHold(g.lock);
            g.runs.erase(std::remove(g.runs.begin(), g.runs.end(), run), g.runs.end());
            g.running = int(g.runs.size());
        }
        if (!again && outcome == CSqlDamage::Outcome::Kept) {
            // The store is used as it is; its mend is tried again later in
            // the session (see CSqlConnection::mendKeptDamage).
            logWarning(QStringLiteral("本地消息记录已损坏，修复暂停，稍后再试 - 已尝试%1次 - ")
                           .arg(run->attempt) +
                       error + QStringLiteral(" - ") + run->path);
        }
        if (!again && outcome != CSqlDamage::Outcome::Stopped) {
            CSqlConnection::takeMendOutcome(run->generation, outcome, error);
            if (outcome != CSqlDamage::Outcome::Mended && !CSqlConnection::processEnding()) {
                // The refusal ends with the store in use as it is: what an
                // earlier version kept beside it goes in first (not into a
                // store about to be set aside), then what the refusal
                // refused is done again (a mended file's outcome says so
                // itself).
                if (!CSqlConnection::damageNoted()) {
                    CLeftWrites::takeUpWaiting();
                }
                CStorageHealth::instance().writableAgain();
            }
        }
    }
    writes.reset();
    MendGate& g = gate();
    {
        // Nothing of the process is touched after this but the copy's files.
        std::lock_guard<std::mutex> gateHold(g.lock);
        g.live.erase(std::remove(g.live.begin(), g.live.end(), run), g.live.end());
        g.liveCount = int(g.live.size());
        CSqlConnection::endFileWork();
    }
    g.ended.notify_all();
    if (!inPlace) {
        removeFile(run->copy);
        removeFile(run->copy + QStringLiteral("-journal"));
    }
}

}  // namespace

bool CStoreMend::roomFor(const QString& path) {
    return hasRoomFor(path);
}

void CStoreMend::start(const QString& path, quint64 generation, const CSqlDamage::Plan& plan,
                       bool once) {
    QString why;
    bool alone = false;
    const bool noRoom = plan.rebuild && !hasRoomFor(path);
    if (noRoom) {
        why = QStringLiteral("no room on the disk for a mended copy");
    } else if (!CSqlConnection::whileAlone([&alone] { alone = true; }) || !alone) {
        // Its copy could not take the store's place, and writes refused
        // meanwhile would wait for nothing.
        why = QStringLiteral("another client has the file open");
    }
    if (!why.isEmpty()) {
        logWarning(QStringLiteral("本地消息记录已损坏，暂不修复 - ") + why + QStringLiteral(" - ") +
                   path);
        CSqlConnection::takeMendOutcome(generation, CSqlDamage::Outcome::Kept, why, noRoom);
        return;
    }
    startRun(path, generation, plan, 1, once ? 1 : kMendAttempts);
}

bool CStoreMend::running(quint64 generation) {
    MendGate& g = gate();
    if (g.running.load() == 0) {
        return false;
    }
    std::lock_guard<std::mutex> hold(g.lock);
    return std::any_of(g.runs.begin(), g.runs.end(), [generation](const auto& run) {
        return generation == 0 || run->generation == generation;
    });
}

bool CStoreMend::threadsWorking() {
    return gate().liveCount.load() > 0;
}

bool CStoreMend::refusingWrites() {
    MendGate& g = gate();
    if (g.running.load() == 0) {
        return false;
    }
    const quint64 generation = CSqlConnection::fileGeneration();
    std::lock_guard<std::mutex> hold(g.lock);
    return std::any_of(g.runs.begin(), g.runs.end(), [generation](const auto& run) {
        return run->generation == generation && !run->stop.stopped();
    });
}

void CStoreMend::tidyBeside(const QString& path) {
    const QString mended = path + QStringLiteral(".mended");
    const QString before = path + QStringLiteral(".premend");
    if (QFileInfo::exists(mended)) {
        if (!QFileInfo::exists(path)) {
            // The store's files had moved aside: the mended copy takes their
            // place.
            if (std::rename(QFile::encodeName(mended).constData(),
                            QFile::encodeName(path).constData()) == 0) {
                // On disk before the old files go below.
                CSqlConnection::syncFolder(path);
            }
        } else {
            // Stopped before the store moved: what moved of its log comes
            // back.
            for (const char* suffix : {"-wal", "-shm"}) {
                const QString from = before + QLatin1String(suffix);
                const QString to = path + QLatin1String(suffix);
                if (QFileInfo::exists(from) && !QFileInfo::exists(to)) {
                    std::rename(QFile::encodeName(from).constData(),
                                QFile::encodeName(to).constData());
                }
            }
            removeFile(mended);
        }
    }
    // The room a probe of the store took for a moment (see CStoreProbe).
    removeFile(path + QStringLiteral("-room"));
    const bool storeThere = QFileInfo::exists(path);
    for (const char* suffix : {"", "-shm", "-wal"}) {
        const QString aside = before + QLatin1String(suffix);
        if (storeThere) {
            // Left of a switch that ended.
            removeFile(aside);
        } else {
            // A switch that was being undone: the store's files come back.
            std::rename(QFile::encodeName(aside).constData(),
                        QFile::encodeName(path + QLatin1String(suffix)).constData());
        }
    }
    // Copies no mend of this process writes now.
    const QFileInfo store(path);
    QStringList names =
        store.dir().entryList({store.fileName() + QStringLiteral(".mending-*"),
                               store.fileName() + QStringLiteral("-pending-*.gone")},
                              QDir::Files | QDir::Hidden);
    MendGate& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    for (const QString& name : names) {
        const QString copy = store.dir().filePath(name);
        const bool inUse = std::any_of(g.runs.begin(), g.runs.end(), [&copy](const auto& run) {
            return copy == run->copy || copy == run->copy + QStringLiteral("-journal");
        });
        if (!inUse) {
            removeFile(copy);
        }
    }
}

void CStoreMend::fileChanged() {
    MendGate& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    // Ended at once: a mend's thread drops the copy.
    stopRuns(g);
}

void CStoreMend::stopAll() {
    CSqlDamage::stopMends();
    MendGate& g = gate();
    std::unique_lock<std::mutex> hold(g.lock);
    stopRuns(g);
    // Every run ends by itself once stopped: at its next statement, after a
    // step SQLite cannot interrupt (the sync of the copy), or at the end of
    // a switch of files, which no stop ends. None runs on into the end of
    // the program (its statics go then); the next open puts right what a
    // kill would have left.
    while (!g.live.empty()) {
        CThread::noteStopWaits();
        g.ended.wait_for(hold, std::chrono::milliseconds(100));
    }
}

void CStoreMend::stopUntilReopened() {
    g_held = true;
    MendGate& g = gate();
    std::lock_guard<std::mutex> hold(g.lock);
    stopRuns(g);
}

bool CStoreMend::heldUntilReopened() {
    return g_held.load();
}

void CStoreMend::storeOpening() {
    g_held = false;
}
