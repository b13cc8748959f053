#include "QiroHttpTransferMamager.h"

namespace {
const int kWorkers = 10;

bool isSuccess(int code) {
    return code == 200 || code == 206;
}

TransferInfo newRecord(IQiroHttpTransfer* owner, const UnicodeString& transferId, bool download,
                       const UnicodeString& path) {
    TransferInfo record;
    record.id = transferId;
    record.owner = owner;
    record.download = download;
    record.path = path;
    return record;
}
}  // namespace

CQiroHttpTransferMamager::CQiroHttpTransferMamager() {
    setMaxThreads(kWorkers);
}

CQiroHttpTransferMamager::~CQiroHttpTransferMamager() {
    stopTransfers();
}

void CQiroHttpTransferMamager::stopTransfers() {
    m_closing = true;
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
                                           const UnicodeString& fileId, const UnicodeString& path) {
    TransferInfo record = newRecord(owner, transferId, true, path);
    record.fileId = fileId;
    queue(record);
}

void CQiroHttpTransferMamager::addDownloadUrl(IQiroHttpTransfer* owner,
                                              const UnicodeString& transferId,
                                              const UnicodeString& url, const UnicodeString& path) {
    TransferInfo record = newRecord(owner, transferId, true, path);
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
            existing->copyFrom(record);
        } else {
            auto added = std::make_unique<TransferInfo>();
            added->copyFrom(record);
            m_records.push_back(std::move(added));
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

void CQiroHttpTransferMamager::cancel(const UnicodeString& transferId) {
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

bool CQiroHttpTransferMamager::takeNext(TransferInfo& out) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    for (auto& item : m_records) {
        if (item->value) {
            continue;
        }
        // A re-queued id that still runs waits for that run to end.
        if (!item->id.empty() && m_runningIds.count(item->id)) {
            continue;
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

bool CQiroHttpTransferMamager::droppedRun(const UnicodeString& transferId) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    const auto running = m_runningIds.find(transferId);
    return running != m_runningIds.end() && running->second.dropped;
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
        if (!takeNext(record)) {
            return;
        }
        if (record.download) {
            // Queued while its temporary file was being removed: it starts
            // anew once that is done (one file's removal).
            std::unique_lock<std::mutex> guard(m_recordLock);
            if (m_claimedPaths.count(record.path)) {
                ++m_waitingForClaims;
                m_pathReleased.wait(guard, [&] { return !m_claimedPaths.count(record.path); });
                --m_waitingForClaims;
            }
        }
        CQiroHttpTransfer* transfer = addTransfer(record.id);
        if (droppedRun(record.id)) {
            transfer->cancel();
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
        // Told before the write-back: the owner still reads status 2.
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
