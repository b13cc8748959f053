#pragma once
// Queues file transfers by transfer id and runs them on up to 10 worker
// threads, one CQiroHttpTransfer per running transfer. One record per id is
// kept for the manager's life; queuing an id again re-arms its record with the
// new parameters. Reports go to the record's owner; the end of a transfer is
// told to the owner before its status is written back.
//
// One run per id: an id queued while it runs is run once more after the
// running transfer has ended, never beside it.
//
// A download queued with retryTransient is tried again after a transient
// failure, as CTransferRetry says; meanwhile it reads as waiting, and its
// owner hears of its end only once it succeeded or no try is left. A file
// the user asked for (queued without it) is tried again too: without end
// while other requests to its server fail beside it or its tries get
// further, else as a picture, and ended within minutes when its own tries
// alone fail. A cancelled or dropped run, and every run once the manager
// stops, is not tried again.
//
// Every download starts only when the wait of its server lets it
// (CServerWait): while the server fails it waits, queued (also a file the
// user asked for, which is held back, not failed), and an ask of it joins
// that wait. Its end is reported to the wait. Uploads are not held back. The
// owner of a download queued without retryTransient (a file the user asked
// for) is told when it is held back and when it goes on (onHeldBack); not
// while its tries get further (it is coming in, piece by piece).
//
// A download that failed keeps why (failure()): its owner and the windows
// tell the user.
//
// A download belongs to the login live when it was queued (CLoginEpoch):
// once that login has ended, a waiting one never runs (its owner told it
// ended with 0, its workers woken by the end), and a running one, whose
// request went out before, is not tried again.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "ServerWait.h"
#include "Thread.h"
#include "QiroHttpTransfer.h"
#include "TransferInfo.h"

class CQiroHttpTransferMamager : public CThread, public IQiroHttpTransfer {
public:
    CQiroHttpTransferMamager();
    // stopTransfers().
    ~CQiroHttpTransferMamager() override;

    // Cancels the running transfers, runs no further one and waits for the
    // workers. An owner whose handlers use its own members calls it before
    // they go.
    void stopTransfers();

    void addUpload(IQiroHttpTransfer* owner, const UnicodeString& transferId,
                   const UnicodeString& fileId, const UnicodeString& targetId, int type,
                   const UnicodeString& path);
    void addDownload(IQiroHttpTransfer* owner, const UnicodeString& transferId,
                     const UnicodeString& fileId, const UnicodeString& path,
                     bool retryTransient = false);
    void addDownloadUrl(IQiroHttpTransfer* owner, const UnicodeString& transferId,
                        const UnicodeString& url, const UnicodeString& path,
                        bool retryTransient = false);

    // TransferInfo::Status of the id's record; 3 for the empty id or an unknown one.
    int status(const UnicodeString& transferId);
    // Why the id's download failed: known from the moment its owner is told
    // the end until the id is queued again; none for an unknown id, an
    // upload, a success or a download under way.
    CTransferFailure failure(const UnicodeString& transferId);
    // Whether the id's transfer waits to start or runs, neither dropped nor
    // cancelled nor waiting for a retry: asked again now, it would only run
    // a second time.
    bool isUnderWay(const UnicodeString& transferId);
    // A waiting download of that id (not yet taken) goes before the others
    // waiting: its picture is shown now. False when none waits.
    bool bringForward(const UnicodeString& transferId);
    // Cancels the running transfer of that id, or a download of it waiting
    // for its next try (its end told as a cancelled run's); one waiting for
    // its first run still runs later.
    void cancel(const UnicodeString& transferId);
    // Stops the download of that id: a waiting one never runs (its owner is
    // told it ended with 0, on the calling thread), a running one is
    // cancelled. An upload of the id is left alone. True when an end of the
    // download is still to be told to its owner.
    bool dropDownload(const UnicodeString& transferId);

    // Claims the path for the removal of its temporary file: false when a
    // download to it waits or runs (that file is in use, or will be); else
    // no download to it starts until releasePath, so that the removal never
    // meets one writing there.
    bool claimPath(const UnicodeString& path);
    void releasePath(const UnicodeString& path);
    // Downloads waiting for a claimed path (for tests).
    int waitingForClaims() const { return m_waitingForClaims.load(); }

    // Test seam: the stall time-out given to every new transfer (seconds).
    void setStallTimeout(int seconds) { m_stallTimeout = seconds; }

    // Reports of a running transfer, passed on to its record's owner.
    void onUploadResult(const UnicodeString& transferId, int width, int height) override;
    void onProgress(const UnicodeString& transferId, int percent) override;
    void onFileId(const UnicodeString& transferId, const UnicodeString& fileId) override;

protected:
    void run() override;

    // The running list: a new transfer for the id, and its removal.
    CQiroHttpTransfer* addTransfer(const UnicodeString& transferId);
    void removeTransfer(CQiroHttpTransfer* transfer);

private:
    void queue(TransferInfo& record);
    // The next waiting record whose id is not running and whose retry is
    // due; false when there is none. nextRetry: the earliest retry not yet
    // due (the epoch when there is none).
    // held: the owners to tell that their download is held back (true) or
    // goes on (false), told by the caller once the lock is let go.
    // ended: instead, the download's login has ended, so it never runs: its
    // owner is told it ended with 0.
    struct HeldNotice {
        IQiroHttpTransfer* owner = nullptr;
        UnicodeString id;
        bool held = false;
        bool ended = false;
    };
    bool takeNext(TransferInfo& out, std::chrono::steady_clock::time_point& nextRetry,
                  CServerWait::Pass& pass, std::vector<HeldNotice>& held);
    // The run's end, told to the wait of its server; nothing for a run that
    // was stopped (its end says nothing of the server).
    // The round its failure was noted as (CServerWait::report; 0: none).
    quint64 reportToServer(const TransferInfo& record, const CServerWait::Pass& pass, int code,
                           const std::string& retryAfter);
    // Before a download to a claimed path: waits for its release; false when
    // the manager stops meanwhile.
    bool waitForPath(const UnicodeString& path);
    // Queues the record's next try when its failure is worth one; false,
    // changing nothing, when the owner is to hear of the end now.
    // gotFurther: the run brought a good part of the file it lacked; noted:
    // the server's round its failure was noted as (0: none).
    bool retryLater(const TransferInfo& record, int code, const CServerWait::Pass& pass,
                    bool gotFurther, quint64 noted);
    // The run's end is about to be told to its owner: the record keeps why
    // a download failed (failure: a stopped run's reason is made Stopped).
    void noteEnding(const UnicodeString& transferId, CTransferFailure& failure);
    void writeBack(const TransferInfo& record);
    // Whether the run of that id was dropped before its transfer was listed.
    bool droppedRun(const UnicodeString& transferId);
    IQiroHttpTransfer* ownerOf(const UnicodeString& transferId);

    std::mutex m_recordLock;
    std::list<std::unique_ptr<TransferInfo>> m_records;
    struct Run {
        bool download = false;
        bool dropped = false;    // dropDownload came while it ran
        bool cancelled = false;  // cancel came while it ran: no retry
        bool ending = false;     // its end is being told: no longer under way
    };
    // Non-empty ids a worker runs now; under m_recordLock.
    std::map<UnicodeString, Run> m_runningIds;
    // Paths claimed by claimPath, under m_recordLock; a worker about to run
    // a download to one waits for its release.
    std::set<UnicodeString> m_claimedPaths;
    std::condition_variable m_pathReleased;
    std::atomic<int> m_waitingForClaims{0};

    std::mutex m_runningLock;
    std::list<std::pair<UnicodeString, std::unique_ptr<CQiroHttpTransfer>>> m_running;

    std::atomic<bool> m_closing{false};
    // Wakes the workers when a server's wait ends or changes.
    int m_serverListener = 0;
    // Wakes them when a login ends.
    int m_loginListener = 0;
    std::atomic<int> m_stallTimeout{0};
};
