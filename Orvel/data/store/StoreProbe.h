#pragma once
// CStoreProbe: notices by itself when the end of a refusal has come, so
// that what was refused is done again without waiting for a write of the
// user's, a login or a restart.
//
// While an area of CStorageHealth fails (another client's lock that refused
// a write of the store included), the store's damage is kept with its mend
// given up, or the writes an earlier version left beside the store wait
// (see CLeftWrites: taken up after the small write, when their room is
// there), a worker of its own tries once a period (a few seconds) a small
// harmless write: room taken for a moment beside the store (a file made and
// removed at once), then a transaction of the store that rewrites its header
// as it is, without waiting for another client's lock. A connection that
// SQLite opened read only (the files could not be written then) is opened
// again first once its files can be written. When the episode began with a
// refused read, a write proves nothing of the reads: what the last check
// could not read is read again first, alone, and the file is read whole
// (SQLite's quick check) only once that reads, or once a long wait ends
// (doubling each time) while it does not; when no check named what it could
// not read, whole at each try, the wait between doubling from the period to
// half a minute. A failing page of a large store thus costs a page a try,
// not the store. When it all gets through, the
// store's writes are reported as getting through (the storage health then
// calls its recovery observers, which have the refused work done again).
// It goes on trying while the storage health holds the tip after another
// client's lock (see CStorageHealth::refusedByAnotherClient), whose end
// such a write brings once the lock stayed away.
//
// Kept damage is looked at again (checked whole, and mended when the check
// confirms it, one copy at most) the first time once no other client has
// the store open or after a wait at the latest, then each time a wait after
// the look before, the wait doubling: one look, so one copy, a wait however
// often another client lets go of the store. Damage kept for want of room
// for its copy is looked at again as soon as the room is there. Nothing else
// runs: no try loops on a failing disk, and the store does not grow.
//
// The work belongs to a login: each try runs inside a step of it (see
// CLoginEpoch), so after its logout nothing of it writes the store or a
// file; the next login watches again. The window's thread never waits for
// it: the store's lock is held only for the short write, which never waits
// for another client's lock.
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <mutex>

#include "Thread.h"

class CStoreProbe : public CThread {
public:
    // The one instance; its worker ends with the process (stopForGood).
    static CStoreProbe& instance();

    // The login begins (after its store is open): refusals are watched
    // for it from now on.
    void watch(quint64 login);
    // The login ends: nothing more is tried for it (returns at once).
    void stopWatching();
    // A refusal began that the storage health is not told of (the store's
    // damage kept): the worker runs unless it does already. Only queues.
    void wake();

    // Whether a refusal waits for its end now.
    static bool refusalWaits();

    // How often a try runs while a refusal waits.
    static constexpr std::chrono::milliseconds kPeriod{5000};
    // Kept damage is looked at again after this wait at the latest, and
    // each later time this long after the look before, doubled each time up
    // to the longest.
    static constexpr std::chrono::milliseconds kFirstMendWait{30000};
    static constexpr std::chrono::milliseconds kLongestMendWait{600000};
    // While what failed is read and still fails, the whole file is read
    // again after this wait, doubling each time up to the longest; while no
    // check named what it could not read, after the period doubling up to
    // kUnknownReadWait.
    static constexpr std::chrono::milliseconds kFirstWholeReadWait{600000};
    static constexpr std::chrono::milliseconds kLongestWholeReadWait{3600000};
    static constexpr std::chrono::milliseconds kUnknownReadWait{30000};
    // The room taken beside the store for a moment.
    static constexpr qint64 kRoomBytes = 256 * 1024;

    // Tries made since the process started (tests).
    int tries() const { return m_tries.load(); }
    // Tests only: the period (0: kPeriod), and the first wait of kept
    // damage (0: kFirstMendWait).
    static void setPeriodForTests(std::chrono::milliseconds period);
    static void setFirstMendWaitForTests(std::chrono::milliseconds wait);

protected:
    void run() override;

private:
    CStoreProbe();
    ~CStoreProbe() override;

    // One try, for the login: true when a write got through.
    bool tryOnce(quint64 login);
    // Whether the store at path reads whole, when its area's episode began
    // with a refused read (true otherwise).
    bool readsWhole(const QString& path);
    // With the room taken and given back beside the store at path.
    static bool roomBeside(const QString& path);
    // The store's small write; true when it got through.
    static bool writeStore();
    // Kept damage: looked at again when its time has come.
    void mendKeptWhenDue();

    std::atomic<quint64> m_login{0};
    // A worker is in run(): a new refusal needs no start().
    std::atomic<bool> m_active{false};
    std::atomic<int> m_tries{0};
    // Kept damage (the probe's worker only): the end of the current wait,
    // the next wait, whether the damage was looked at since it was kept,
    // and whether the disk was seen without room for a mend since the last
    // look.
    // Files of another area that still fail once the store writes: done
    // again at the earliest then, each wait twice the one before.
    std::chrono::steady_clock::time_point m_othersDue{};
    std::chrono::milliseconds m_othersWait{kPeriod};
    quint64 m_mendGeneration = 0;
    std::chrono::steady_clock::time_point m_mendWaitEnd{};
    std::chrono::milliseconds m_mendWait{kFirstMendWait};
    bool m_mendLooked = false;
    bool m_roomMissed = true;
    // Refused reads (the probe's worker only): when the whole file is read
    // again while what failed still fails, or while nothing named it, the
    // waits before, and the version of what failed (see
    // CSqlConnection::readWhatFailed) whose reading again led to the last
    // whole read.
    std::chrono::steady_clock::time_point m_wholeReadDue{};
    std::chrono::milliseconds m_wholeReadWait{0};
    std::chrono::steady_clock::time_point m_unknownReadDue{};
    std::chrono::milliseconds m_unknownReadWait{0};
    quint64 m_readAgainVersion = 0;
};
