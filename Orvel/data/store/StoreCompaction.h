#pragma once
// CStoreCompaction: gives the room of the store's free pages back to the
// disk, and leaves nothing of what a clear dropped readable in its files,
// without ever holding the window.
//
// A store keeps its free pages for new writes; a clear of the chat record
// (or a conversation's texts deleted) can leave most of the file free, and
// the pages a clear dropped still hold its texts. The store is made with
// SQLite's incremental vacuum, so the room goes back in small steps (a few
// hundred pages moved from the end of the file into the free ones and the
// file cut), the store's lock let go between them: a read of another thread
// waits one step at most. A step writes only into the store's log, on the
// store's own disk, and runs only when that disk has room for it. A step
// that restarts the log syncs it, as any write of the store does then; where
// other programs keep the disk busy that sync is slow, and the compaction
// then leaves the lock free most of the time (kStalledStepMs). A store
// of an earlier client (made without incremental vacuum) is written anew
// once, as the mend writes its copy: beside the store, under a read
// transaction of its own and off the store's lock. What this client writes
// meanwhile is brought into the copy before it takes the store's place
// (CRowChanges), so arriving texts cost no second copy; nothing is written
// while another client has the file open, whose writes no record holds, nor
// for a store with a table without row ids, whose rows no id names.
//
// Nothing it cannot do is a refusal: no room, another client on the file or
// a step the disk refuses end the try quietly (no tip, no probe, no failure
// counted); a try the disk refused, or a copy that could not take the
// store's place, is not tried again in the same login. The log is cut to
// nothing at the end without waiting for another client's readers: while
// one reads, the worker tries again later, the wait growing.
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <functional>

#include "Thread.h"

class CStoreCompaction : public CThread {
public:
    // The one instance; its worker ends with the process (stopForGood).
    static CStoreCompaction& instance();

    // The login begins (its store open, its kept writes done): the store is
    // looked at once for it, off the login's path.
    void watch(quint64 login);
    // The login ends: nothing more is done for it (returns at once).
    void stopWatching();
    // The room may be worth giving back (a refusal ended): the worker looks,
    // unless a try of this login could not run. Only queues.
    void request();

    enum class Outcome {
        // Nothing to give back (or too little to be worth it).
        NotNeeded,
        Done,
        // The store's disk lacks the room of a step (or of the copy).
        NoRoom,
        // Another client holds the file, or a refusal of the store waits.
        Busy,
        // The disk refused a step, or the copy could not take the store's
        // place.
        Failed,
        // The login ended, or the process.
        Stopped,
    };
    // Gives the free pages back on the calling thread, in steps (never the
    // window's thread): every free page when wipe (a clear's texts must not
    // stay readable), else only when they are a quarter of the file at least.
    // With login (not 0), each step is one of that login. stopped is asked
    // between steps (and during a copy).
    static Outcome compact(bool wipe, quint64 login = 0, const std::function<bool()>& stopped = {});

    // The pages the first step gives back, and a step at most.
    static constexpr int kFirstStepPages = 8;
    static constexpr int kMostStepPages = 512;
    // The pause between two steps.
    static constexpr std::chrono::milliseconds kStepPause{10};
    // A step that held the store's lock longer than this, whatever its
    // pages (each sync of the log slow on a disk other programs keep busy),
    // makes the compaction yield: the pause after it is nine times its hold
    // at least, so that the lock is held a tenth of the time at most; the
    // worker's (not a clear's) grows from the first wait to the longest
    // while steps stay that slow.
    static constexpr qint64 kStalledStepMs = 100;
    static constexpr std::chrono::milliseconds kFirstStalledWait{1000};
    static constexpr std::chrono::milliseconds kLongestStalledWait{60000};
    // The bit of the store's user version that a clear sets in its own
    // transaction: its freed pages wait to be wiped, across a restart too.
    // It leaves once no free page is left.
    static constexpr qint64 kWipeMark = qint64(1) << 29;
    // Free pages below this are left to new writes (unless wiped).
    static constexpr qint64 kFreeRoomKept = 1024 * 1024;
    // The log is cut again after this wait at first, doubled each time.
    static constexpr std::chrono::milliseconds kFirstLogWait{1000};
    static constexpr std::chrono::milliseconds kLongestLogWait{60000};

    // Tests: what the last compaction ended with, the compactions ended and
    // the tries that wrote since the process started, the longest hold of
    // the store's lock by a step (ms), and the steps taken.
    static Outcome lastOutcome();
    static int finished();
    // Compactions that ended Done.
    static int doneCount();
    static int tries();
    static qint64 longestHoldMs();
    static int steps();
    // Tests only: called with the store's lock held, between the steps of a
    // compaction (after its first step), on its thread.
    static void setStepHookForTests(void (*hook)());

protected:
    void run() override;

private:
    CStoreCompaction();
    ~CStoreCompaction() override;

    std::atomic<quint64> m_login{0};
    // A look is asked; cleared by the worker as it begins one.
    std::atomic<bool> m_asked{false};
    // The login whose try could not run (the disk refused it): no more
    // tries for it.
    std::atomic<quint64> m_gaveUpFor{0};
};
