#include "DeferredFileSync.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void (*g_syncHook)(const QString&) = nullptr;

void syncAtExit() {
    CDeferredFileSync::instance().syncNow();
}

}  // namespace

CDeferredFileSync& CDeferredFileSync::instance() {
    // Never destroyed: threads of the core may still write files while the
    // process ends. A normal exit syncs what is waiting.
    static CDeferredFileSync* made = [] {
        auto* sync = new CDeferredFileSync;
        std::atexit(syncAtExit);
        return sync;
    }();
    return *made;
}

CDeferredFileSync::CDeferredFileSync() {
    setMaxThreads(1);
}

CDeferredFileSync::~CDeferredFileSync() {
    stop();
}

void CDeferredFileSync::setSyncHookForTests(void (*hook)(const QString& path)) {
    g_syncHook = hook;
}

void CDeferredFileSync::setPeriodForTests(std::chrono::milliseconds period) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_period = period;
    }
    m_wake.notify_all();
}

void CDeferredFileSync::markReplaced(const QString& path) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pending.insert(path);
    }
    start();
}

int CDeferredFileSync::pendingCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return int(m_pending.size());
}

void CDeferredFileSync::syncNow() {
    std::unique_lock<std::mutex> hold(m_lock);
    // Files the worker has taken are on disk before this returns.
    m_synced.wait(hold, [this] { return m_syncing == 0; });
    if (m_pending.empty()) {
        return;
    }
    syncTaken(hold);
    // A follower's change made during the round waits for the next one.
    const bool more = !m_pending.empty();
    hold.unlock();
    if (more) {
        start();
    }
}

void CDeferredFileSync::syncSoon() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_pending.empty()) {
            return;
        }
        m_soon = true;
    }
    m_wake.notify_all();
    start();
}

void CDeferredFileSync::replaceLog(QString& log, const QString& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (path == log) {
        return;
    }
    if (!log.isEmpty() && !m_pending.empty()) {
        m_oldJournals.insert(log);
    }
    log = path;
}

void CDeferredFileSync::setStoreJournal(const QString& path) {
    replaceLog(m_journal, path);
}

bool CDeferredFileSync::hasStoreJournal() {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_journal.isEmpty();
}

quint64 CDeferredFileSync::roundsBegun() {
    return m_rounds.load();
}

int CDeferredFileSync::addFollower(Follower follower) {
    std::lock_guard<std::mutex> hold(m_followLock);
    m_followers.emplace(++m_lastFollower, std::move(follower));
    return m_lastFollower;
}

void CDeferredFileSync::removeFollower(int id) {
    std::lock_guard<std::mutex> hold(m_followLock);
    m_followers.erase(id);
}

std::vector<QString> CDeferredFileSync::tellFollowers(quint64 round) {
    std::vector<QString> later;
    std::lock_guard<std::mutex> hold(m_followLock);
    for (auto& follower : m_followers) {
        const QString path = follower.second(round);
        if (!path.isEmpty()) {
            later.push_back(path);
        }
    }
    return later;
}

void CDeferredFileSync::syncAndStop() {
    syncNow();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    stopForGood();
}

void CDeferredFileSync::run() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_pending.empty() && !m_stopping) {
        const auto due = m_lastSync + m_period;
        if (m_everSynced && !m_soon && std::chrono::steady_clock::now() < due) {
            // Looks again when due: a syncNow meanwhile may have taken all.
            const auto period = m_period;
            m_wake.wait_until(
                hold, due, [this, period] { return m_stopping || m_soon || m_period != period; });
            continue;
        }
        syncTaken(hold);
    }
}

void CDeferredFileSync::syncTaken(std::unique_lock<std::mutex>& hold) {
    const quint64 round = ++m_rounds;
    std::vector<QString> journals(m_oldJournals.begin(), m_oldJournals.end());
    m_oldJournals.clear();
    if (!m_journal.isEmpty()) {
        journals.push_back(m_journal);
    }
    m_lastSync = std::chrono::steady_clock::now();
    m_everSynced = true;
    m_soon = false;
    ++m_syncing;
    hold.unlock();
    // The store runs its log with synchronous=NORMAL: a commit only writes its
    // frames to the log, which SQLite syncs at checkpoints (before copying
    // them into the database, whose file it syncs before the log is reused);
    // FULL adds nothing but a sync of the log after each commit. Syncing the
    // log here, before the files are synced, gives every commit made before
    // the round began what FULL would: after a power cut SQLite replays the
    // log up to its last whole commit.
    for (const QString& journal : journals) {
        syncFile(journal);
    }
    // What the log's sync covers may now be written, and is synced below.
    const std::vector<QString> later = tellFollowers(round);
    hold.lock();
    std::set<QString> taken;
    taken.swap(m_pending);
    hold.unlock();
    // A file replaced again meanwhile is marked again and synced next time.
    for (const QString& path : taken) {
        syncFile(path);
    }
    hold.lock();
    m_pending.insert(later.begin(), later.end());
    --m_syncing;
    m_synced.notify_all();
}

CDeferredFileSync::SyncOutcome CDeferredFileSync::syncOne(const QString& path) {
    std::pair<quint64, quint64> synced;
    if (!syncFile(path, &synced)) {
        return SyncOutcome::Failed;
    }
    // The name, looked at after its folder's sync, still names the file
    // synced: no rename came before that sync, so the name on disk does too.
    struct stat now {};
    if (::stat(QFile::encodeName(path).constData(), &now) != 0 ||
        std::make_pair(quint64(now.st_dev), quint64(now.st_ino)) != synced) {
        return SyncOutcome::Replaced;
    }
    return SyncOutcome::Synced;
}

bool CDeferredFileSync::syncFile(const QString& path, std::pair<quint64, quint64>* whose) {
    bool done = false;
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        struct stat opened {};
        if (whose && ::fstat(file, &opened) == 0) {
            *whose = {quint64(opened.st_dev), quint64(opened.st_ino)};
        }
        done = ::fdatasync(file) == 0;
        ::close(file);
    }
    // The name of a replaced (or new) file lasts once its folder is synced.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int entry = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    done = done && entry >= 0;
    if (entry >= 0) {
        done = ::fsync(entry) == 0 && done;
        ::close(entry);
    }
    if (g_syncHook) {
        g_syncHook(path);
    }
    return done;
}
