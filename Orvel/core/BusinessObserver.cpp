/*
 * Ties an observer's lifetime to its place on the bus; the default handlers ignore what arrives.
 */
#include "BusinessObserver.h"

#include "BusinessObserverManager.h"

CBusinessObserver::CBusinessObserver() {
    if (CBusinessObserverManager* bus = CBusinessObserverManager::instance()) {
        bus->addObserver(this);
    }
}

// After leaveBus() the bus no longer lists this observer, so the second removal here changes
// nothing.
CBusinessObserver::~CBusinessObserver() {
    if (CBusinessObserverManager* bus = CBusinessObserverManager::instance()) {
        bus->removeObserver(this);
    }
}

bool CBusinessObserver::onResponse(QJsonObject) {
    return true;
}

bool CBusinessObserver::onServerRequest(QJsonObject) {
    return true;
}

bool CBusinessObserver::onConnectionState(int, QJsonObject) {
    return true;
}

void CBusinessObserver::onEndedLoginResponse(const QJsonObject&) {}
