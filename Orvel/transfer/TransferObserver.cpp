/*
 * Ties registration to the observer's lifetime; with no bus at construction, the observer is not
 * registered here later.
 */
#include "TransferObserver.h"

#include "TransferObserverManager.h"

CTransferObserver::CTransferObserver() {
    if (CTransferObserverManager* bus = CTransferObserverManager::instance()) {
        bus->addObserver(this);
    }
}

CTransferObserver::~CTransferObserver() {
    if (CTransferObserverManager* bus = CTransferObserverManager::instance()) {
        bus->removeObserver(this);
    }
}
