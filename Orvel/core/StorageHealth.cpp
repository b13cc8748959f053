/*
 * Keeps one bit per area for what the disk refuses now and turns the bits into a single tip for
 * the user. fail() sets a bit and chooses the tip when no other bit was set; afterFailure() clears
 * it, and the tip ends with the last bit or is held while the store's lock refused lately. Both
 * decide under m_lock and post to the windows under m_tellLock; logging, the watcher and the
 * recovery observers come after both are released.
 */
#include "StorageHealth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include "Logger.h"
#include "NotifyTypes.h"
#include "UIObserverManager.h"
#include "Utility.h"

namespace {
// Indexed by Area, so the order must match the enum.
const char* const kAreaNames[] = {"store", "conversation list", "file"};

std::atomic<qint64> g_lockQuietMs{CStorageHealth::kLockQuiet.count()};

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
    // With 10 free blocks of 4096 bytes, 40960 bytes still fit and 40961 do not. If statvfs fails,
    // this test is skipped and the size limit alone decides.
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) == 0 &&
        qint64(disk.f_bavail) * qint64(disk.f_frsize) < bytes) {
        return false;
    }
    rlimit limit = {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           qint64(limit.rlim_cur) >= bytes;
}

QString CStorageHealth::tipFor(int errorCode, Access access) {
    // Tested before the access, so a waiting mend that reports ENOSPC gets the full disk's text
    // and not the repair's.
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

QString CStorageHealth::downloadTipFor(int errorCode, const QString& target) {
    const QFileInfo file(target);
    const QString name = file.fileName();
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    if (errorCode == ENOSPC || errorCode == EDQUOT || errorCode == EFBIG) {
        // Both values go in with one arg() call, so a file name that itself contains %2 is not
        // filled in with the folder.
        return QStringLiteral("磁盘空间不足，文件“%1”未能保存到 %2").arg(name, folder);
    }
    return QStringLiteral("文件“%1”未能写入 %2").arg(name, folder);
}

void CStorageHealth::failed(Area area, const QString& path, const QString& error, int errorCode,
                            Access access, const QString& tip) {
    fail(area, path, error, errorCode, access, false, tip);
}

void CStorageHealth::fail(Area area, const QString& path, const QString& error, int errorCode,
                          Access access, bool byLock, const QString& ownTip) {
    m_failures.fetch_add(1);
    std::unique_lock<std::mutex> hold(m_lock);
    // Noted before the early return below, so each further refusal restarts the quiet time even
    // inside a running episode.
    if (byLock) {
        m_lastLockRefusal = std::chrono::steady_clock::now();
    }
    const unsigned before = m_failing.load();
    m_failing.store(before | (1u << area), std::memory_order_release);
    if (before & (1u << area)) {
        return;
    }
    // Written only as the area's episode begins; a later failure of the other kind does not change
    // it.
    m_readEpisodes =
        access == Reading ? m_readEpisodes | (1u << area) : m_readEpisodes & ~(1u << area);
    m_recoveryDue = true;
    QString tip;
    // The lock is back while its tip stays: the same refusal to the user.
    const bool goesOn = before == 0 && byLock && area == Store && m_held.load();
    if (before == 0 && !goesOn) {
        // Only the first failing area sets the tip. A second area that fails meanwhile leaves it
        // alone, yet still gets its own log line.
        m_tip = ownTip.isEmpty() ? tipFor(errorCode, access) : ownTip;
        m_tipByLock = byLock;
        tip = m_tip;
    }
    // A new episode ends the hold even when the same tip goes on; afterFailure() then decides
    // afresh whether to hold it.
    m_held.store(false, std::memory_order_release);
    std::unique_lock<std::mutex> telling(m_tellLock);
    hold.unlock();
    if (!tip.isEmpty()) {
        tellWindows(NS_FAILURE, tip);
    }
    telling.unlock();
    tellWatcher();
    if (goesOn) {
        return;
    }
    // One warning per area and episode: a burst of refused texts must not
    // write a line each (the log may be on the full disk too).
    if (CLogger* log = CLogger::instance()) {
        log->warning(
            toUnicode(QStringLiteral("local %1 %2 failed: %3: %4")
                          .arg(QLatin1String(kAreaNames[area]),
                               QLatin1String(access == Reading ? "read" : "write"), path, error)));
    }
}

bool CStorageHealth::lockedLately() const {
    // The default time point means no refusal yet; without this test a steady clock that started
    // recently could make it look recent. With 30000 ms, a refusal 29 s old counts and one 30 s
    // old does not.
    return m_lastLockRefusal != std::chrono::steady_clock::time_point{} &&
           std::chrono::steady_clock::now() - m_lastLockRefusal <
               std::chrono::milliseconds(g_lockQuietMs.load());
}

void CStorageHealth::afterFailure(Area area) {
    std::unique_lock<std::mutex> hold(m_lock);
    const unsigned before = m_failing.load();
    const bool cleared = (before & (1u << area)) != 0;
    // If Store fails and Files then succeeds, cleared is false but m_recoveryDue is true: the
    // observers run once and the Store bit stays set.
    const bool recovering = cleared || m_recoveryDue;
    m_recoveryDue = false;
    const unsigned after = before & ~(1u << area);
    const bool wasRead = (m_readEpisodes & (1u << area)) != 0;
    // Every area writes again: the tip goes, unless it is another client's
    // lock's and the lock refused a write lately (it may come back); then a
    // write of the store once the lock stayed away ends it.
    bool ended = false;
    bool heldEnded = false;
    if (cleared) {
        // Store and Files failing together make 1 | 4 = 5; a success of Store leaves 4, so the tip
        // waits for Files.
        m_failing.store(after, std::memory_order_release);
        if (after == 0) {
            if (m_tipByLock && lockedLately()) {
                m_held.store(true, std::memory_order_release);
            } else {
                ended = true;
            }
        }
    } else if (area == Store && after == 0 && m_held.load() && !lockedLately()) {
        m_held.store(false, std::memory_order_release);
        ended = heldEnded = true;
    }
    if (ended) {
        m_tip.clear();
        m_tipByLock = false;
    }
    // The log says it when the user is told: the store's line waits for the
    // held tip's end.
    bool told = cleared;
    // When another area cleared last, the store's line was already logged at its own success, so
    // nothing is owed once the hold ends.
    if (cleared && area == Store && m_held.load()) {
        m_storeLineOwed = true;
        told = false;
    } else if (heldEnded) {
        told = m_storeLineOwed;
        m_storeLineOwed = false;
    }
    std::unique_lock<std::mutex> telling(m_tellLock);
    hold.unlock();
    if (ended) {
        tellWindows(NS_SUCCESS, QString());
    }
    telling.unlock();
    if (told) {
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
    // Held through the calls, which makes removal wait for them. An observer must not add or
    // remove observers itself, since std::mutex is not recursive.
    std::lock_guard<std::mutex> calling(m_observerLock);
    for (const auto& observer : m_observers) {
        observer.second();
    }
}

void CStorageHealth::removeRecoveryObserver(int key) {
    std::lock_guard<std::mutex> hold(m_observerLock);
    m_observers.erase(key);
}

// EBUSY is none of the disk-full codes, so the tip is the plain write failure. The last argument
// marks the refusal as the lock's, which lets the tip be held.
void CStorageHealth::refusedByAnotherClient(const QString& path, const QString& error) {
    // The user is told as for any refusal: the texts wait all the same.
    fail(Store, path, error + QStringLiteral(" (another client holds the store's lock)"), EBUSY,
         Writing, true);
}

void CStorageHealth::setLockQuietForTests(std::chrono::milliseconds quiet) {
    g_lockQuietMs = quiet.count();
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
    // Masked with m_failing because afterFailure() leaves the read bit of an ended episode set.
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

// Observers, the watcher and the quiet time stay as they are.
void CStorageHealth::resetForTests() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_failing.store(0);
    m_readEpisodes = 0;
    m_failures.store(0);
    m_recoveryDue = false;
    m_tip.clear();
    m_held.store(false);
    m_lastLockRefusal = {};
    m_storeLineOwed = false;
    m_tipByLock = false;
    m_notices.clear();
}
