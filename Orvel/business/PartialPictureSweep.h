#pragma once
// Removes what downloads of message pictures and thumbnails left in the
// user's picture folders for their resume (their ".qirotemp" files), on a
// thread of its own: thousands of them on a slow disk take many seconds,
// which neither the window nor a login waits for.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "Thread.h"
#include "UnicodeString.h"

class CQiroHttpTransferMamager;

class CPartialPictureSweep : public CThread {
public:
    // The transfers whose downloads write such files; they outlive it.
    explicit CPartialPictureSweep(std::vector<CQiroHttpTransferMamager*> transfers);
    ~CPartialPictureSweep() override;

    // Queues a sweep of the folders and returns at once. The file of a
    // download that waits or runs is kept, unless all (no download runs any
    // more). A sweep under way gives way to it.
    void sweep(std::vector<UnicodeString> folders, bool all);
    // Whether the queued sweeps ended within the wait.
    bool waitIdle(std::chrono::milliseconds wait);
    // For the program's end: waits at most wait for the queued sweep, then
    // stops it for good, within one removal; what is left goes at the next
    // login.
    void finish(std::chrono::milliseconds wait);

    // Test seam: called with the file before each removal, its target
    // claimed (a slow disk makes each longer).
    static void setRemovalHookForTests(void (*hook)(const UnicodeString& partial));

protected:
    void run() override;

private:
    struct Job {
        std::vector<UnicodeString> folders;
        bool all = false;
    };
    // Stops early when a later sweep is queued or the thread is stopped.
    void sweepFolders(const Job& job, unsigned long long generation);
    bool givesWay(unsigned long long generation);
    void removeUnlessInUse(const UnicodeString& partial, const UnicodeString& target, bool all);

    std::vector<CQiroHttpTransferMamager*> m_transfers;
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::optional<Job> m_queued;
    // Bumped by every sweep(); a sweep of an older one gives way.
    unsigned long long m_generation = 0;
    // A sweep is queued or under way.
    bool m_busy = false;
};
