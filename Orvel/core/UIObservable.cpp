/*
 * Ties an observer's place on the bus to its lifetime; while no bus exists, registering does
 * nothing and is not retried.
 */
#include "UIObservable.h"

#include "UIObserverManager.h"

CUIObservable::CUIObservable(bool registerNow) {
    if (registerNow) {
        registerObserver();
    }
}

CUIObservable::~CUIObservable() {
    if (CUIObserverManager* bus = CUIObserverManager::instance()) {
        bus->removeObserver(this);
    }
}

void CUIObservable::registerObserver() {
    if (CUIObserverManager* bus = CUIObserverManager::instance()) {
        bus->addObserver(this);
    }
}
