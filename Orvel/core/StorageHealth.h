#pragma once
// Whether the client's own writes to the disk are getting through. A write
// that fails (a full disk, a file size limit, an I/O error) is reported here
// with its path and error; the first failure of an episode logs one warning
// and tells the windows (NT_LOCAL_STORAGE, NS_FAILURE, text2 the tip to show),
// later ones only count. The episode ends once every area that failed has
// written successfully again: the windows get NS_SUCCESS and the tip goes.
// Callable from any thread; a success while nothing fails costs one atomic
// load. The log is written and the windows told outside the lock tip()
// takes, so a slow log disk never stalls the window asking for the tip.
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

class CStorageHealth {
public:
    // What failed: each area is cleared only by a success of its own (the
    // store may stay full for SQLite while a small file still fits).
    enum Area { Store = 0, ConversationList = 1, Files = 2, AreaCount = 3 };
    // Whether the disk refused a write or a read of a file the client keeps
    // (a read error is no damage: the file is kept and read again later), or
    // the store refused a write that met damage whose mend waits (another
    // client kept the store, or the disk had no room for the mend).
    enum Access { Writing, Reading, MendWaiting };

    static CStorageHealth& instance();

    // A write to path (or, with Reading, a read of it) failed with the
    // error; errorCode is errno (0 when unknown) and, with the access, picks
    // the tip's text.
    // tip: what the windows show when this failure begins an episode
    // (empty: tipFor's).
    void failed(Area area, const QString& path, const QString& error, int errorCode = 0,
                Access access = Writing, const QString& tip = QString());
    // A write of the area got through.
    void succeeded(Area area) {
        if (m_failing.load(std::memory_order_acquire) != 0 ||
            m_held.load(std::memory_order_acquire)) {
            afterFailure(area);
        }
    }
    // True while some area's last write failed.
    bool failing() const { return m_failing.load(std::memory_order_acquire) != 0; }
    bool failing(Area area) const {
        return (m_failing.load(std::memory_order_acquire) & (1u << area)) != 0;
    }
    // Whether the area's episode running now began with a refused read (a
    // write that gets through ends it, but proves nothing of the reads).
    bool failingReads(Area area) const;
    // The tip of the failure episode running now; empty while none runs. A
    // window made after the episode began (the main window after a login
    // that could not write its files) shows it from here.
    QString tip() const;

    // A one-time notice for the user (a damaged store set aside): posted as
    // NS_STARTED with the text, and kept until a window takes it, since it
    // may come before the main window exists (the store opens at login).
    void notice(const QString& text);
    // The notices no window has taken yet, oldest first; taking forgets them.
    QStringList takeNotices();

    // Called when an area that failed writes again, and at the first write of
    // another area that gets through after an area began to fail (space may
    // be back): what failed can be done again now. A failure of an area that
    // is still failing asks for no new call, so work that fails again is not
    // retried in a loop. Runs on the thread of that write, possibly inside
    // the store's lock: it must only queue work. Returns a key for
    // removeRecoveryObserver, which waits for a call under way.
    int addRecoveryObserver(std::function<void()> observer);
    // The store writes again after a mend of its file: what it refused
    // meanwhile (no failure of the disk) is done again. Calls the recovery
    // observers, as above.
    void writableAgain();
    void removeRecoveryObserver(int key);

    // A write of the store was refused for no failure of the disk: another
    // client of the store held its lock past the time-out (error: SQLite's
    // text). A refusal as any other: the windows get the tip, the log one
    // line, and what was refused is done again once a write of the store
    // gets through (see the store's probe).
    //
    // Such a lock comes back (another client's compaction, a program that
    // takes it every few seconds): once every area writes again, its tip
    // (an episode that such a refusal began) stays until no write was
    // refused by the lock for kLockQuiet, and the next write of the store
    // that gets through then ends it. A refusal by
    // the lock meanwhile goes on with the same tip and warning, so the
    // windows see one tip, not one each time the lock comes; what was
    // refused is still done again each time a write gets through.
    void refusedByAnotherClient(const QString& path, const QString& error);
    static constexpr std::chrono::milliseconds kLockQuiet{30000};
    // Whether the tip stays though every area writes again (see above).
    bool tipHeld() const { return m_held.load(std::memory_order_acquire); }
    // Tests only: the time kLockQuiet stands for.
    static void setLockQuietForTests(std::chrono::milliseconds quiet);
    // Called, on the thread of the failure and outside every lock of this
    // object, when an area begins to fail, so a
    // probe can see when writes get through again without waiting for a
    // write of the user's. It must only queue work. One at a time: a later
    // call replaces the earlier watcher.
    void setTroubleWatcher(std::function<void()> watcher);

    // Failures reported since the process started (tests).
    int failureCount() const { return m_failures.load(); }
    // Tests only: forgets every failure without telling anyone.
    void resetForTests();

    // Whether the disk of the folder has room for bytes more, and a file of
    // this process may grow to that size (a limit refuses a write as a full
    // disk does). True when the system does not say.
    static bool hasRoom(const QString& folder, qint64 bytes);

    // The tip for an error: a full disk or a size limit says the disk is
    // full, a failed read that reading failed, a mend that waits that the
    // record waits for its repair, anything else that writing failed.
    static QString tipFor(int errorCode, Access access = Writing);
    // The tip for a download that could not be written to target: the file
    // and the folder it was to go to, and whether the disk is full there.
    static QString downloadTipFor(int errorCode, const QString& target);

private:
    CStorageHealth() = default;
    void fail(Area area, const QString& path, const QString& error, int errorCode, Access access,
              bool byLock, const QString& tip = QString());
    void afterFailure(Area area);
    // Under m_lock: another client's lock refused a write less than the
    // quiet time ago.
    bool lockedLately() const;

    mutable std::mutex m_lock;
    // Taken before m_lock is let go and held while the windows are told, so
    // they learn of a failure and of its end in the order they happened.
    std::mutex m_tellLock;
    std::atomic<unsigned> m_failing{0};
    // The areas whose episode began with a read (under m_lock).
    unsigned m_readEpisodes = 0;
    // An area began to fail since the recovery observers were last called:
    // a write of another area that gets through calls them.
    bool m_recoveryDue = false;
    std::mutex m_observerLock;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 0;
    QString m_tip;
    // The tip stays after the end of a refusal (see refusedByAnotherClient);
    // written under m_lock.
    std::atomic<bool> m_held{false};
    // When another client's lock last refused a write, whether the tip is
    // such a lock's, and whether the store's "succeed again" line waits for
    // the held tip's end (under m_lock).
    std::chrono::steady_clock::time_point m_lastLockRefusal{};
    bool m_tipByLock = false;
    bool m_storeLineOwed = false;
    QStringList m_notices;
    std::atomic<int> m_failures{0};
    std::mutex m_watcherLock;
    std::function<void()> m_troubleWatcher;
    void tellWatcher();
};
