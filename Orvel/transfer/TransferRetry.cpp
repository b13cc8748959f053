#include "TransferRetry.h"

#include <atomic>

#include "ServerWait.h"

namespace {
std::atomic<long long> g_firstWaitMs{1000};
}  // namespace

bool CTransferRetry::isTransient(int code) {
    // 0: the download broke off (CQiroHttpTransfer::DownloadBroken). 408,
    // 429 and the 5xx answers say the server could not serve it now.
    return code == 0 || code == 408 || code == 429 || (code >= 500 && code <= 599);
}

std::chrono::milliseconds CTransferRetry::waitAfter(int failures) {
    if (failures < 1 || failures > kRetries) {
        return std::chrono::milliseconds(-1);
    }
    return std::chrono::milliseconds(g_firstWaitMs.load() << (failures - 1));
}

void CTransferRetry::setFirstWaitForTests(std::chrono::milliseconds wait) {
    g_firstWaitMs = wait.count();
    CServerWait::setTimeUnitForTests(wait);
}
