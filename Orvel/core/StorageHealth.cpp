#include "StorageHealth.h"

#include <QFile>
#include <cerrno>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include "Logger.h"
#include "NotifyTypes.h"
#include "UIObserverManager.h"
#include "Utility.h"

namespace {
const char* const kAreaNames[] = {"store", "conversation list", "file"};

void tellWindows(NOTIFY_STATUS status, const QString& tip) {
    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->post(NT_LOCAL_STORAGE, status, UnicodeString(), toUnicode(tip));
    }
}
}  // namespace

CStorageHealth& CStorageHealth::instance() {
    static CStorageHealth health;
    return health;
}

bool CStorageHealth::hasRoom(const QString& folder, qint64 bytes) {
    struct statvfs disk = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) == 0 &&
        qint64(disk.f_bavail) * qint64(disk.f_frsize) < bytes) {
        return false;
    }
    rlimit limit = {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           qint64(limit.rlim_cur) >= bytes;
}

QString CStorageHealth::tipFor(int errorCode, Access access) {
    if (errorCode == ENOSPC || errorCode == EDQUOT || errorCode == EFBIG) {
        return QStringLiteral("磁盘空间不足，消息暂未保存到本地");
    }
    if (access == MendWaiting) {
        return QStringLiteral("本地消息记录需要修复，修复完成前消息暂未保存到本地");
    }
    if (access == Reading) {
        return QStringLiteral("本地存储读取失败，消息暂未保存到本地");
    }
    return QStringLiteral("本地存储写入失败，消息暂未保存到本地");
}

void CStorageHealth::failed(Area area, const QString& path, const QString& error, int errorCode,
                            Access access) {
    m_failures.fetch_add(1);
    std::unique_lock<std::mutex> hold(m_lock);
    const unsigned before = m_failing.load();
    m_failing.store(before | (1u << area), std::memory_order_release);
    if (before & (1u << area)) {
        return;
    }
    m_readEpisodes =
        access == Reading ? m_readEpisodes | (1u << area) : m_readEpisodes & ~(1u << area);
    m_recoveryDue = true;
    QString tip;
    if (before == 0) {
        m_tip = tipFor(errorCode, access);
        tip = m_tip;
    }
    std::unique_lock<std::mutex> telling(m_tellLock);
    hold.unlock();
    if (!tip.isEmpty()) {
        tellWindows(NS_FAILURE, tip);
    }
    telling.unlock();
    tellWatcher();
    // One warning per area and episode: a burst of refused texts must not
    // write a line each (the log may be on the full disk too).
    if (CLogger* log = CLogger::instance()) {
        log->warning(
            toUnicode(QStringLiteral("local %1 %2 failed: %3: %4")
                          .arg(QLatin1String(kAreaNames[area]),
                               QLatin1String(access == Reading ? "read" : "write"), path, error)));
    }
}

void CStorageHealth::afterFailure(Area area) {
    std::unique_lock<std::mutex> hold(m_lock);
    const unsigned before = m_failing.load();
    const bool cleared = (before & (1u << area)) != 0;
    const bool recovering = cleared || m_recoveryDue;
    m_recoveryDue = false;
    const unsigned after = before & ~(1u << area);
    const bool wasRead = (m_readEpisodes & (1u << area)) != 0;
    if (cleared) {
        m_failing.store(after, std::memory_order_release);
        if (after == 0) {
            m_tip.clear();
        }
    }
    std::unique_lock<std::mutex> telling(m_tellLock);
    hold.unlock();
    if (cleared && after == 0) {
        tellWindows(NS_SUCCESS, QString());
    }
    telling.unlock();
    if (cleared) {
        if (CLogger* log = CLogger::instance()) {
            log->info(toUnicode(QStringLiteral("local %1 %2 succeed again")
                                    .arg(QLatin1String(kAreaNames[area]),
                                         QLatin1String(wasRead ? "reads" : "writes"))));
        }
    }
    if (recovering) {
        writableAgain();
    }
}

int CStorageHealth::addRecoveryObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> hold(m_observerLock);
    const int key = ++m_nextObserver;
    m_observers.emplace(key, std::move(observer));
    return key;
}

void CStorageHealth::writableAgain() {
    std::lock_guard<std::mutex> calling(m_observerLock);
    for (const auto& observer : m_observers) {
        observer.second();
    }
}

void CStorageHealth::removeRecoveryObserver(int key) {
    std::lock_guard<std::mutex> hold(m_observerLock);
    m_observers.erase(key);
}

void CStorageHealth::refusedByAnotherClient(const QString& path, const QString& error) {
    // The user is told as for any refusal: the texts wait all the same.
    failed(Store, path, error + QStringLiteral(" (another client holds the store's lock)"), EBUSY);
}

void CStorageHealth::setTroubleWatcher(std::function<void()> watcher) {
    std::lock_guard<std::mutex> hold(m_watcherLock);
    m_troubleWatcher = std::move(watcher);
}

void CStorageHealth::tellWatcher() {
    std::lock_guard<std::mutex> hold(m_watcherLock);
    if (m_troubleWatcher) {
        m_troubleWatcher();
    }
}

bool CStorageHealth::failingReads(Area area) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return (m_failing.load() & m_readEpisodes & (1u << area)) != 0;
}

QString CStorageHealth::tip() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_tip;
}

void CStorageHealth::notice(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    std::unique_lock<std::mutex> hold(m_lock);
    // A notice repeated before anyone looked is shown once.
    if (!m_notices.contains(text)) {
        m_notices.append(text);
    }
    std::lock_guard<std::mutex> telling(m_tellLock);
    hold.unlock();
    tellWindows(NS_STARTED, text);
}

QStringList CStorageHealth::takeNotices() {
    std::lock_guard<std::mutex> hold(m_lock);
    QStringList taken;
    taken.swap(m_notices);
    return taken;
}

void CStorageHealth::resetForTests() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_failing.store(0);
    m_readEpisodes = 0;
    m_failures.store(0);
    m_recoveryDue = false;
    m_tip.clear();
    m_notices.clear();
}
