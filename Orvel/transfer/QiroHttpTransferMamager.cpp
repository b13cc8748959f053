#include "QiroHttpTransferMamager.h"

#include <algorithm>

#include "DataManager.h"
#include "HttpClient.h"
#include "LoginEpoch.h"
#include "TransferRetry.h"

namespace {
const int kWorkers = 10;
// How long, in units of the servers' wait (1 s), a file the user asked for
// is tried while its tries alone fail: it ends shown failed within three
// minutes, whatever the server's Retry-After asks.
const int kFailingAloneUnits = 150;

bool isSuccess(int code) {
    return code == 200 || code == 206;
}

// Queued for a login that has ended since (0: for none).
bool loginEnded(const TransferInfo& record) {
    return record.login != 0 && !CLoginEpoch::isLive(record.login);
}

TransferInfo newRecord(IQiroHttpTransfer* owner, const UnicodeString& transferId, bool download,
                       const UnicodeString& path, bool retryTransient = false) {
    TransferInfo record;
    record.id = transferId;
    record.owner = owner;
    record.download = download;
    record.path = path;
    record.retryTransient = retryTransient;
    record.login = CLoginEpoch::current();
    return record;
}
}  // namespace

CQiroHttpTransferMamager::CQiroHttpTransferMamager() {
    setMaxThreads(kWorkers);
    m_serverListener = CServerWait::instance().addListener([this](bool) { start(); });
    // Its downloads waiting then end now, not when their wait would be over.
    m_loginListener = CLoginEpoch::addEndListener([this] { start(); });
}

CQiroHttpTransferMamager::~CQiroHttpTransferMamager() {
    stopTransfers();
}

void CQiroHttpTransferMamager::stopTransfers() {
    // No wake from a server's wait once the workers are to end.
    CServerWait::instance().removeListener(m_serverListener);
    CLoginEpoch::removeEndListener(m_loginListener);
    {
        // Under the lock: a worker between its look at the flag and its
        // wait for a claimed path cannot miss the wake.
        std::lock_guard<std::mutex> guard(m_recordLock);
        m_closing = true;
    }
    m_pathReleased.notify_all();
    {
        std::lock_guard<std::mutex> guard(m_runningLock);
        for (auto& entry : m_running) {
            entry.second->cancel();
        }
    }
    stop();
}

void CQiroHttpTransferMamager::addUpload(IQiroHttpTransfer* owner, const UnicodeString& transferId,
                                         const UnicodeString& fileId, const UnicodeString& targetId,
                                         int type, const UnicodeString& path) {
    TransferInfo record = newRecord(owner, transferId, false, path);
    record.fileId = fileId;
    record.targetId = targetId;
    record.type = type;
    queue(record);
}

void CQiroHttpTransferMamager::addDownload(IQiroHttpTransfer* owner,
                                           const UnicodeString& transferId,
                                           const UnicodeString& fileId, const UnicodeString& path,
                                           bool retryTransient) {
    TransferInfo record = newRecord(owner, transferId, true, path, retryTransient);
    record.fileId = fileId;
    queue(record);
}

void CQiroHttpTransferMamager::addDownloadUrl(IQiroHttpTransfer* owner,
                                              const UnicodeString& transferId,
                                              const UnicodeString& url, const UnicodeString& path,
                                              bool retryTransient) {
    TransferInfo record = newRecord(owner, transferId, true, path, retryTransient);
    record.url = url;
    queue(record);
}

void CQiroHttpTransferMamager::queue(TransferInfo& record) {
    record.value = false;
    record.status = TransferInfo::Waiting;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        TransferInfo* existing = nullptr;
        if (!record.id.empty()) {
            for (auto& item : m_records) {
                if (item->id == record.id) {
                    existing = item.get();
                    break;
                }
            }
        }
        if (existing) {
            // Asked again while it waits for a retry: the retry is made now,
            // one of its tries still, so that asks never add tries without end.
            if (!existing->value && existing->status == TransferInfo::Waiting &&
                existing->failures > 0 && record.retryTransient) {
                record.failures = existing->failures;
            }
            existing->copyFrom(record);
            if (!existing->value) {
                // Asked again, it is shown now: it goes before those asked
                // earlier once its server lets them go.
                for (auto it = m_records.begin(); it != m_records.end(); ++it) {
                    if (it->get() == existing) {
                        m_records.splice(m_records.begin(), m_records, it);
                        break;
                    }
                }
            }
        } else {
            auto added = std::make_unique<TransferInfo>();
            added->copyFrom(record);
            // A picture asked last is the one shown now: it goes before
            // those asked earlier (a failing server's recovery then brings
            // what is in view first). Other transfers keep their order.
            if (added->retryTransient) {
                m_records.push_front(std::move(added));
            } else {
                m_records.push_back(std::move(added));
            }
        }
    }
    start();
}

int CQiroHttpTransferMamager::status(const UnicodeString& transferId) {
    if (transferId.empty()) {
        return TransferInfo::NotQueued;
    }
    std::lock_guard<std::mutex> guard(m_recordLock);
    for (const auto& item : m_records) {
        if (item->id == transferId) {
            return item->status;
        }
    }
    return TransferInfo::NotQueued;
}

CTransferFailure CQiroHttpTransferMamager::failure(const UnicodeString& transferId) {
    if (transferId.empty()) {
        return CTransferFailure();
    }
    std::lock_guard<std::mutex> guard(m_recordLock);
    for (const auto& item : m_records) {
        if (item->id == transferId) {
            return item->failure;
        }
    }
    return CTransferFailure();
}

bool CQiroHttpTransferMamager::isUnderWay(const UnicodeString& transferId) {
    if (transferId.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_recordLock);
    const auto running = m_runningIds.find(transferId);
    for (const auto& item : m_records) {
        if (item->id != transferId) {
            continue;
        }
        if (item->status != TransferInfo::Waiting) {
            return false;
        }
        if (!item->value) {
            // Waiting to start: at once, or only for a retry later.
            return item->due <= std::chrono::steady_clock::now();
        }
        return running != m_runningIds.end() && !running->second.dropped &&
               !running->second.cancelled && !running->second.ending;
    }
    return false;
}

bool CQiroHttpTransferMamager::bringForward(const UnicodeString& transferId) {
    if (transferId.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_recordLock);
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if ((*it)->id == transferId) {
            if ((*it)->value || (*it)->status != TransferInfo::Waiting) {
                return false;
            }
            m_records.splice(m_records.begin(), m_records, it);
            return true;
        }
    }
    return false;
}

void CQiroHttpTransferMamager::cancel(const UnicodeString& transferId) {
    bool retrying = false;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        const auto running = m_runningIds.find(transferId);
        if (running != m_runningIds.end()) {
            running->second.cancelled = true;
        } else {
            for (const auto& item : m_records) {
                if (item->id == transferId) {
                    retrying = item->retrying && !item->value && item->download &&
                               item->status == TransferInfo::Waiting;
                    break;
                }
            }
        }
    }
    if (retrying) {
        // Between two tries of a run that failed: the cancel ends it as it
        // would have ended the try.
        dropDownload(transferId);
        return;
    }
    std::lock_guard<std::mutex> guard(m_runningLock);
    for (auto& entry : m_running) {
        if (entry.first == transferId) {
            entry.second->cancel();
            return;
        }
    }
}

bool CQiroHttpTransferMamager::dropDownload(const UnicodeString& transferId) {
    if (transferId.empty()) {
        return false;
    }
    IQiroHttpTransfer* unrunOwner = nullptr;
    bool cancelRun = false;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        const auto running = m_runningIds.find(transferId);
        if (running != m_runningIds.end() && running->second.download) {
            // Also seen by a worker that has taken the record but not yet
            // listed its transfer, which cancel() cannot reach.
            running->second.dropped = true;
            cancelRun = true;
        }
        for (auto& item : m_records) {
            if (item->id != transferId) {
                continue;
            }
            if (!item->value && item->download) {
                // Taken, so no worker starts it. Queued again behind a run
                // of its id, the record is that run's again.
                item->value = true;
                if (running == m_runningIds.end()) {
                    item->status = TransferInfo::Failed;
                    item->failure.reason = CTransferFailure::Stopped;
                    unrunOwner = item->owner;
                }
            }
            break;
        }
    }
    if (cancelRun) {
        cancel(transferId);
    }
    if (unrunOwner) {
        unrunOwner->onFinished(transferId, CQiroHttpTransfer::DownloadBroken);
    }
    return cancelRun || unrunOwner;
}

bool CQiroHttpTransferMamager::claimPath(const UnicodeString& path) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    for (const auto& item : m_records) {
        if (item->download && item->path == path && item->status == TransferInfo::Waiting) {
            return false;
        }
    }
    m_claimedPaths.insert(path);
    return true;
}

void CQiroHttpTransferMamager::releasePath(const UnicodeString& path) {
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        m_claimedPaths.erase(path);
    }
    m_pathReleased.notify_all();
}

bool CQiroHttpTransferMamager::takeNext(TransferInfo& out,
                                        std::chrono::steady_clock::time_point& nextRetry,
                                        CServerWait::Pass& pass, std::vector<HeldNotice>& held) {
    nextRetry = {};
    const auto later = [&nextRetry](std::chrono::steady_clock::time_point when) {
        if (nextRetry == std::chrono::steady_clock::time_point{} || when < nextRetry) {
            nextRetry = when;
        }
    };
    // Downloads by file id go to the file service's server.
    CDataManager* data = CDataManager::instance();
    const UnicodeString fileService =
        data ? data->resourceServerUrl(L"base/download.do", false) : UnicodeString();
    CServerWait& waits = CServerWait::instance();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(m_recordLock);
    for (auto& item : m_records) {
        if (item->value) {
            continue;
        }
        // A re-queued id that still runs waits for that run to end.
        if (!item->id.empty() && m_runningIds.count(item->id)) {
            continue;
        }
        if (item->download && loginEnded(*item)) {
            // Its login has ended: it never goes out, whatever it waited for.
            item->value = true;
            item->status = TransferInfo::Failed;
            item->heldBack = false;
            held.push_back(HeldNotice{item->owner, item->id, false, true});
            continue;
        }
        if (item->due > now) {
            later(item->due);
            continue;
        }
        pass = CServerWait::Pass();
        if (item->download) {
            std::chrono::steady_clock::time_point again{};
            pass = waits.admit(item->url.empty() ? fileService : item->url, &again);
            if (!pass.granted) {
                // Its server waits: so does it, and an ask of it joins.
                if (again != std::chrono::steady_clock::time_point{}) {
                    later(again);
                }
                // One whose tries get further is coming in, not held back.
                if (!item->retryTransient && !item->heldBack && !item->id.empty() &&
                    !item->gettingFurther) {
                    item->heldBack = true;
                    held.push_back(HeldNotice{item->owner, item->id, true});
                }
                continue;
            }
            if (item->heldBack) {
                item->heldBack = false;
                held.push_back(HeldNotice{item->owner, item->id, false});
            }
        }
        item->value = true;
        out.copyFrom(*item);
        if (!item->id.empty()) {
            m_runningIds[item->id] = Run{item->download, false};
        }
        return true;
    }
    return false;
}

quint64 CQiroHttpTransferMamager::reportToServer(const TransferInfo& record,
                                                 const CServerWait::Pass& pass, int code,
                                                 const std::string& retryAfter) {
    if (!pass.granted || pass.server.empty()) {
        return 0;
    }
    bool stopped = m_closing || CHttpClient::isAbortingAll() || loginEnded(record);
    if (!record.id.empty()) {
        std::lock_guard<std::mutex> guard(m_recordLock);
        const auto running = m_runningIds.find(record.id);
        stopped = stopped || (running != m_runningIds.end() &&
                              (running->second.dropped || running->second.cancelled));
    }
    if (stopped) {
        CServerWait::instance().release(pass);
        return 0;
    }
    return std::max(pass.noted, CServerWait::instance().report(pass, code, retryAfter));
}

bool CQiroHttpTransferMamager::waitForPath(const UnicodeString& path) {
    std::unique_lock<std::mutex> guard(m_recordLock);
    if (m_claimedPaths.count(path)) {
        ++m_waitingForClaims;
        m_pathReleased.wait(guard, [&] { return m_closing || !m_claimedPaths.count(path); });
        --m_waitingForClaims;
    }
    return !m_closing;
}

bool CQiroHttpTransferMamager::retryLater(const TransferInfo& record, int code,
                                          const CServerWait::Pass& pass, bool gotFurther,
                                          quint64 noted) {
    if (!record.download || record.id.empty() || m_closing || CHttpClient::isAbortingAll() ||
        !CTransferRetry::isTransient(code)) {
        return false;
    }
    // Tried again only for the login it was asked in: a later one's
    // address and ticket are not its own.
    if (loginEnded(record)) {
        return false;
    }
    // A file the user asked for is not given up while its server fails
    // beside it (others' requests failed since its last try) nor while its
    // tries get further: it waits out the server's wait, however long, and
    // goes on from what it has. Its own failures alone use up its tries, as
    // a picture's do, and may not hold it past kFailingAloneUnits.
    const bool usersFile = !record.retryTransient;
    int failures = record.failures + 1;
    quint64 seenRound = record.seenRound;
    auto failingAloneSince = record.failingAloneSince;
    if (usersFile && !pass.server.empty()) {
        CServerWait& waits = CServerWait::instance();
        const CServerWait::Run run = waits.runOf(pass.server);
        const qint64 round = qint64(run.round);
        const qint64 since = std::max(qint64(record.seenRound), round - run.failures);
        const qint64 others = round - since - (qint64(noted) > since ? 1 : 0);
        seenRound = run.round;
        if (gotFurther || others > 0) {
            failures = gotFurther ? 0 : record.failures;
            failingAloneSince = {};
        } else {
            const auto now = std::chrono::steady_clock::now();
            if (failingAloneSince == std::chrono::steady_clock::time_point{}) {
                failingAloneSince = now;
            }
            std::chrono::steady_clock::time_point next = now;
            waits.isOpen(pass.server, &next);
            if (next - failingAloneSince > CServerWait::timeUnit() * kFailingAloneUnits) {
                return false;
            }
        }
    } else if (usersFile && gotFurther) {
        failures = 0;
    }
    if (failures > CTransferRetry::kRetries) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_recordLock);
    const auto running = m_runningIds.find(record.id);
    if (running == m_runningIds.end() || running->second.dropped || running->second.cancelled) {
        return false;
    }
    m_runningIds.erase(running);
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        TransferInfo* item = it->get();
        if (item->id != record.id) {
            continue;
        }
        // Queued again meanwhile, it runs again at once with its new
        // parameters. Else it waits for its server's next try, behind the
        // others, so that the tries of a failing server go round them.
        if (item->value) {
            item->copyFrom(record);
            item->value = false;
            item->status = TransferInfo::Waiting;
            item->failures = failures;
            item->seenRound = seenRound;
            item->failingAloneSince = failingAloneSince;
            item->retrying = true;
            item->gettingFurther = usersFile && gotFurther;
            item->due = {};
            m_records.splice(m_records.end(), m_records, it);
        }
        break;
    }
    return true;
}

bool CQiroHttpTransferMamager::droppedRun(const UnicodeString& transferId) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    const auto running = m_runningIds.find(transferId);
    return running != m_runningIds.end() && running->second.dropped;
}

void CQiroHttpTransferMamager::noteEnding(const UnicodeString& transferId,
                                          CTransferFailure& failure) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    const auto running = m_runningIds.find(transferId);
    if (running != m_runningIds.end()) {
        running->second.ending = true;
        if (failure.reason != CTransferFailure::None &&
            (running->second.dropped || running->second.cancelled)) {
            failure = CTransferFailure();
            failure.reason = CTransferFailure::Stopped;
        }
    }
    if (transferId.empty()) {
        return;
    }
    for (auto& item : m_records) {
        if (item->id == transferId) {
            // Queued again meanwhile, it is no longer this run's.
            if (item->value) {
                item->failure = failure;
            }
            return;
        }
    }
}

void CQiroHttpTransferMamager::writeBack(const TransferInfo& record) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (record.id.empty()) {
        return;
    }
    m_runningIds.erase(record.id);
    for (auto& item : m_records) {
        if (item->id == record.id) {
            // A record queued again meanwhile keeps its new parameters and
            // waits for its own run.
            if (item->value) {
                item->copyFrom(record);
            }
            return;
        }
    }
}

CQiroHttpTransfer* CQiroHttpTransferMamager::addTransfer(const UnicodeString& transferId) {
    auto transfer = std::make_unique<CQiroHttpTransfer>();
    if (const int seconds = m_stallTimeout.load()) {
        transfer->setStallTimeout(seconds);
    }
    CQiroHttpTransfer* raw = transfer.get();
    std::lock_guard<std::mutex> guard(m_runningLock);
    m_running.emplace_back(transferId, std::move(transfer));
    return raw;
}

void CQiroHttpTransferMamager::removeTransfer(CQiroHttpTransfer* transfer) {
    std::unique_ptr<CQiroHttpTransfer> leaving;
    {
        std::lock_guard<std::mutex> guard(m_runningLock);
        for (auto it = m_running.begin(); it != m_running.end(); ++it) {
            if (it->second.get() == transfer) {
                leaving = std::move(it->second);
                m_running.erase(it);
                break;
            }
        }
    }
}

void CQiroHttpTransferMamager::run() {
    while (!isStopping() && !m_closing) {
        TransferInfo record;
        std::chrono::steady_clock::time_point nextRetry;
        CServerWait::Pass pass;
        std::vector<HeldNotice> held;
        const unsigned long long seen = startsSeen();
        const bool taken = takeNext(record, nextRetry, pass, held);
        for (const HeldNotice& notice : held) {
            if (notice.owner && notice.ended) {
                notice.owner->onFinished(notice.id, CQiroHttpTransfer::DownloadBroken);
            } else if (notice.owner) {
                notice.owner->onHeldBack(notice.id, notice.held);
            }
        }
        if (!taken) {
            // Only retries wait, for later: this worker waits for the first
            // of them, and a new queuing wakes it. Every worker that queues a
            // retry comes here, so the earliest one is always waited for.
            // A queuing since the look at the queue ends the wait at once.
            if (waitForLater(nextRetry, seen)) {
                continue;
            }
            return;
        }
        // Queued while its temporary file was being removed: it starts anew
        // once that is done (one file's removal), unless the manager stops.
        const bool pathFree = !record.download || waitForPath(record.path);
        CQiroHttpTransfer* transfer = addTransfer(record.id);
        if (!pathFree || droppedRun(record.id) || m_closing) {
            transfer->cancel();
        }
        // Whether this try brought a good part the file lacked.
        bool gotFurther = false;
        if (record.download) {
            // The server is judged by its answer and a good part of the body,
            // not by the end of a long body: what waits for it goes on as
            // soon as it shows it serves.
            transfer->setAnswerHandler([&pass](int status, const std::string& retryAfter) {
                CServerWait::instance().answered(pass, status, retryAfter);
            });
            transfer->setBodyHandler([&pass, &gotFurther](qint64 bytes) {
                gotFurther = gotFurther || bytes >= CServerWait::kGoodPartBytes;
                CServerWait::instance().bodyArrived(pass, bytes);
            });
        }
        int code = 0;
        if (!record.download) {
            code = transfer->upload(this, record.id, record.fileId, record.targetId, record.path,
                                    record.type);
        } else if (!record.url.empty()) {
            code = transfer->downloadUrl(this, record.id, record.url, record.path);
        } else {
            code = transfer->download(this, record.id, record.fileId, record.path, 0);
        }
        const quint64 noted =
            record.download ? reportToServer(record, pass, code, transfer->retryAfter()) : 0;
        if (retryLater(record, code, pass, gotFurther, noted)) {
            removeTransfer(transfer);
            continue;
        }
        // Told before the write-back: the owner still reads status 2. An
        // ask that comes meanwhile runs the id again afterwards.
        if (record.download) {
            // One stopped with the manager or its login fails for no reason
            // of the server's nor of the disk's.
            const bool stopped = m_closing || CHttpClient::isAbortingAll() ||
                                 (record.login != 0 && !CLoginEpoch::isLive(record.login));
            record.failure =
                CTransferFailure::of(code, transfer->localErrorCode(), record.path, stopped);
        }
        noteEnding(record.id, record.failure);
        if (record.owner) {
            record.owner->onFinished(record.id, code);
        }
        record.status = isSuccess(code) ? TransferInfo::Succeeded : TransferInfo::Failed;
        writeBack(record);
        removeTransfer(transfer);
    }
}

IQiroHttpTransfer* CQiroHttpTransferMamager::ownerOf(const UnicodeString& transferId) {
    if (transferId.empty()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(m_recordLock);
    for (const auto& item : m_records) {
        if (item->id == transferId) {
            return item->owner;
        }
    }
    return nullptr;
}

void CQiroHttpTransferMamager::onUploadResult(const UnicodeString& transferId, int width,
                                              int height) {
    if (IQiroHttpTransfer* owner = ownerOf(transferId)) {
        owner->onUploadResult(transferId, width, height);
    }
}

void CQiroHttpTransferMamager::onProgress(const UnicodeString& transferId, int percent) {
    if (IQiroHttpTransfer* owner = ownerOf(transferId)) {
        owner->onProgress(transferId, percent);
    }
}

void CQiroHttpTransferMamager::onFileId(const UnicodeString& transferId,
                                        const UnicodeString& fileId) {
    if (IQiroHttpTransfer* owner = ownerOf(transferId)) {
        owner->onFileId(transferId, fileId);
    }
}
