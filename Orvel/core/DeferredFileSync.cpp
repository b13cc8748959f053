#include "DeferredFileSync.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <fcntl.h>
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
    if (!m_pending.empty()) {
        syncTaken(hold);
    }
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
        if (m_everSynced && std::chrono::steady_clock::now() < due) {
            // Looks again when due: a syncNow meanwhile may have taken all.
            m_wake.wait_until(hold, due, [this] { return m_stopping; });
            continue;
        }
        syncTaken(hold);
    }
}

void CDeferredFileSync::syncTaken(std::unique_lock<std::mutex>& hold) {
    std::set<QString> taken;
    taken.swap(m_pending);
    m_lastSync = std::chrono::steady_clock::now();
    m_everSynced = true;
    ++m_syncing;
    hold.unlock();
    // A file replaced again meanwhile is marked again and synced next time.
    for (const QString& path : taken) {
        syncFile(path);
    }
    hold.lock();
    --m_syncing;
    m_synced.notify_all();
}

void CDeferredFileSync::syncFile(const QString& path) {
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        ::fdatasync(file);
        ::close(file);
    }
    // The new name of the replaced file lasts once its folder is synced.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int entry = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entry >= 0) {
        ::fsync(entry);
        ::close(entry);
    }
    if (g_syncHook) {
        g_syncHook(path);
    }
}
