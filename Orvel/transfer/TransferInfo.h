#pragma once
// One record of a transfer manager: what to transfer, for whom, and how it
// went. id is the transfer id; value is the taken flag (set while a worker
// has the record, cleared when it is queued again).
#include <QtGlobal>

#include <chrono>

#include "BasicData.h"
#include "TransferFailure.h"

class IQiroHttpTransfer;

class TransferInfo : public CBasicData {
public:
    enum Status { Succeeded = 0, Failed = 1, Waiting = 2, NotQueued = 3 };

    TransferInfo() = default;
    // Takes every field of another TransferInfo (only the base fields of any other record).
    void copyFrom(const CBasicData& source) override;

    bool download = false;
    UnicodeString fileId;    // upload: the known id (empty: a new file); download: the file
    UnicodeString targetId;  // upload target
    UnicodeString path;      // local file
    UnicodeString url;       // complete download address; empty: by fileId
    IQiroHttpTransfer* owner = nullptr;
    int type = 0;  // upload type
    int status = NotQueued;
    // A download whose transient failures are tried again (CTransferRetry).
    bool retryTransient = false;
    // Transient failures in a row so far, and when the next try may start.
    int failures = 0;
    std::chrono::steady_clock::time_point due{};
    // Queued again for its next try after a run that failed.
    bool retrying = false;
    // Its owner was told it is held back by its server's wait.
    bool heldBack = false;
    // A file the user asked for whose last try brought a good part of it:
    // it waits for its next piece, not held back.
    bool gettingFurther = false;
    // A file the user asked for: its server's round (CServerWait::Run) when
    // its last try failed, so that its next failure tells the failures of
    // others since from its own; and since when its tries have failed with
    // no other failing beside them (the epoch: they do not).
    quint64 seenRound = 0;
    std::chrono::steady_clock::time_point failingAloneSince{};
    // The login live when it was queued (CLoginEpoch; 0: none): a later
    // login's downloads are not tried again for it.
    quint64 login = 0;
    // Why its last run failed; none again once it is queued anew.
    CTransferFailure failure;
};
