#pragma once
// CDeferredFileSync: makes files that were replaced without a sync to disk
// last, at most once per period (a second), on a worker of its own, and at
// once when asked (logout) and at a normal process exit. A file that changes
// many times a second (the conversation list during a burst of messages)
// then costs one sync a second instead of one per change; a killed process
// loses nothing of it, since each change replaced the file whole, and a power
// cut at most the changes since the last sync.
// Such a file may count on what the store has committed (the list's last-sync
// time): every sync makes the store's journal durable first, and a follower
// writes into its file only what a sync of the journal already covers (the
// system may put a renamed file on disk before anyone syncs it).
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Thread.h"

class CDeferredFileSync : public CThread {
public:
    // The one instance; it lives until the process ends.
    static CDeferredFileSync& instance();

    // The file at the path was just replaced (renamed into place) unsynced.
    void markReplaced(const QString& path);
    // Syncs every file still waiting, now, on the caller's thread.
    void syncNow();
    // The same on the worker, without waiting for the period; returns at once.
    void syncSoon();
    // The write-ahead log of the store now in use (empty: none), synced
    // before the files of every sync. One replaced while files wait is still
    // synced before them: they were written while it was in use.
    void setStoreJournal(const QString& path);
    // True while a store's journal is in use.
    bool hasStoreJournal();
    // Each sync round has a number; rounds begun so far. A change made while
    // this was n is covered by the journal's sync in every round after n.
    quint64 roundsBegun();
    // A follower is told after each round has synced the journal, with the
    // round's number, and may then write what that sync covers (its file,
    // marked replaced, is synced in the same round). The path it returns
    // (empty: none) waits for the next round. Removing one waits for a call
    // of it in progress.
    using Follower = std::function<QString(quint64 round)>;
    int addFollower(Follower follower);
    void removeFollower(int id);
    // At the program's end, once nothing writes such files any more: syncs
    // what waits and ends the worker for good (a file replaced later is
    // synced at exit).
    void syncAndStop();
    // Syncs that one file and the folder entry that names it now, on the
    // caller's thread, outside the rounds (the store's log is not synced
    // first): for a file whose text may reach the disk at any moment, which
    // must be there before the caller goes on. Replaced: another file took
    // the name during the sync (its folder's sync may have put that name on
    // disk, the newer file's bytes not), so the caller syncs again what the
    // name holds now.
    enum class SyncOutcome { Synced, Replaced, Failed };
    SyncOutcome syncOne(const QString& path);
    // Files waiting for their sync.
    int pendingCount();

    // Tests only: the least time between two syncs (a second by default),
    // and a call after each file synced (nullptr: none).
    void setPeriodForTests(std::chrono::milliseconds period);
    static void setSyncHookForTests(void (*hook)(const QString& path));

protected:
    void run() override;

private:
    CDeferredFileSync();
    ~CDeferredFileSync() override;
    // Syncs the file's data and the folder entry that names it; false when
    // either failed. With whose (not null), the file synced is kept in it
    // (its device and inode; zeros when none could be opened).
    static bool syncFile(const QString& path, std::pair<quint64, quint64>* whose = nullptr);
    void syncTaken(std::unique_lock<std::mutex>& hold);
    std::vector<QString> tellFollowers(quint64 round);
    // Puts path in the place of log (one of the logs synced first); the one
    // before is still synced in the next round when files wait.
    void replaceLog(QString& log, const QString& path);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::set<QString> m_pending;
    QString m_journal;
    std::set<QString> m_oldJournals;
    bool m_soon = false;
    std::atomic<quint64> m_rounds{0};
    // Held while followers are told; taken alone, never with m_lock.
    std::mutex m_followLock;
    std::map<int, Follower> m_followers;
    int m_lastFollower = 0;
    std::chrono::milliseconds m_period{1000};
    std::chrono::steady_clock::time_point m_lastSync{};
    bool m_everSynced = false;
    bool m_stopping = false;
    // Syncs running now (the worker's or a syncNow); syncNow waits for them,
    // so a file taken by the worker is on disk when syncNow returns.
    int m_syncing = 0;
    std::condition_variable m_synced;
};
