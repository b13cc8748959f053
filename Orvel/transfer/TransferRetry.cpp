#include "TransferRetry.h"

#include "ServerWait.h"

bool CTransferRetry::isTransient(int code) {
    // 0: the download broke off (CQiroHttpTransfer::DownloadBroken). 408,
    // 429 and the 5xx answers say the server could not serve it now.
    return code == 0 || code == 408 || code == 429 || (code >= 500 && code <= 599);
}

void CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds wait) {
    CServerWait::setTimeUnitForTests(wait);
}
