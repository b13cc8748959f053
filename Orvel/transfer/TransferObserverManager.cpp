/*
 * Carries events from the posting threads to the observers: a post appends a new event to a locked
 * queue, and the timer's dispatch takes the events out one by one and calls the observers for
 * each. The queue and the observer list have separate locks, held just for a short list operation
 * and let go before an observer is called. The busy flag has no lock, so it relies on the timer
 * running in one thread.
 */
#include "TransferObserverManager.h"

#include <QTimerEvent>
#include <algorithm>
#include <atomic>

#include "ServerWait.h"
#include "TransferObserver.h"

namespace {
// Atomic because posting threads may read it while the GUI thread sets or clears it.
std::atomic<CTransferObserverManager*> s_instance{nullptr};
}

CTransferObserverManager::CTransferObserverManager() : QObject(nullptr) {
    m_timerId = startTimer(100, Qt::CoarseTimer);
    CTransferObserverManager* none = nullptr;
    // A second bus fails this exchange: it has its own queue and timer but is not found through
    // instance().
    s_instance.compare_exchange_strong(none, this);
    // The callback only queues an event, so observers hear of a recovery from the timer, not in
    // the thread that reported it. Other changes of a wait are not posted.
    m_serverListener = CServerWait::instance().addListener([this](bool recovered) {
        if (recovered) {
            postServerBack();
        }
    });
}

CTransferObserverManager::~CTransferObserverManager() {
    // The callback captured this, so it is taken off before the queue it posts to goes.
    CServerWait::instance().removeListener(m_serverListener);
    CTransferObserverManager* self = this;
    // Clears the pointer only if it names this bus; the end of a second bus leaves the first in
    // place.
    s_instance.compare_exchange_strong(self, nullptr);
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

CTransferObserverManager* CTransferObserverManager::instance() {
    return s_instance.load();
}

void CTransferObserverManager::postProgress(const UnicodeString& transferId, int percent) {
    post(TransferNotify::Progress, transferId, percent, UnicodeString());
}

void CTransferObserverManager::postFinished(const UnicodeString& transferId, int code) {
    post(TransferNotify::Finished, transferId, code, UnicodeString());
}

void CTransferObserverManager::postText(const UnicodeString& transferId,
                                        const UnicodeString& text) {
    post(TransferNotify::Text, transferId, 0, text);
}

void CTransferObserverManager::postServerBack() {
    post(TransferNotify::ServerBack, UnicodeString(), 0, UnicodeString());
}

void CTransferObserverManager::postHeldBack(const UnicodeString& transferId, bool held) {
    post(TransferNotify::HeldBack, transferId, held ? 1 : 0, UnicodeString());
}

void CTransferObserverManager::post(int kind, const UnicodeString& transferId, int number,
                                    const UnicodeString& text) {
    // Filled before the lock is taken, which keeps the lock short. Once pushed, the item belongs
    // to the queue, and takeNext deletes it.
    auto* item = new TransferNotify;
    item->kind = kind;
    item->transferId = transferId;
    item->number = number;
    item->text = text;
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.elements.push_back(item);
}

void CTransferObserverManager::addObserver(CTransferObserver* observer) {
    if (!observer) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_observerLock);
    m_observers.push_back(observer);
}

void CTransferObserverManager::removeObserver(CTransferObserver* observer) {
    std::lock_guard<std::mutex> guard(m_observerLock);
    const auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it != m_observers.end()) {
        m_observers.erase(it);
    }
}

bool CTransferObserverManager::isRegistered(CTransferObserver* observer) {
    std::lock_guard<std::mutex> guard(m_observerLock);
    return std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
}

void CTransferObserverManager::timerEvent(QTimerEvent*) {
    // A handler that runs a nested event loop gets no nested delivery: the
    // interrupted one goes on when it returns.
    if (m_busy) {
        return;
    }
    m_busy = true;
    dispatch();
    m_busy = false;
}

bool CTransferObserverManager::takeNext(TransferNotify& out) {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    auto& items = m_queue.elements;
    for (auto it = items.begin(); it != items.end(); ++it) {
        TransferNotify* item = *it;
        if (item->value) {
            continue;
        }
        item->value = true;
        // Copied out under the lock, so that dispatch works on its own event after the item is
        // deleted.
        out.copyFrom(*item);
        items.erase(it);
        delete item;
        return true;
    }
    return false;
}

void CTransferObserverManager::dispatch() {
    TransferNotify event;
    // With A and B queued and C posted by an observer during A, this one call delivers A, B, C.
    while (takeNext(event)) {
        // The observers as they stand now; one removed by an earlier call is
        // skipped, so no call reaches a destroyed observer.
        std::vector<CTransferObserver*> observers;
        {
            std::lock_guard<std::mutex> guard(m_observerLock);
            observers = m_observers;
        }
        for (CTransferObserver* observer : observers) {
            // Looks the pointer up without following it, so a destroyed observer can be asked
            // about. One added during this event is not in the copy and first hears the next
            // event.
            if (!isRegistered(observer)) {
                continue;
            }
            switch (event.kind) {
                case TransferNotify::Progress:
                    observer->onTransferProgress(event.transferId, event.number);
                    break;
                case TransferNotify::Finished:
                    observer->onTransferFinished(event.transferId, event.number);
                    break;
                case TransferNotify::Text:
                    observer->onTransferText(event.transferId, event.text);
                    break;
                case TransferNotify::ServerBack:
                    observer->onServerBack();
                    break;
                case TransferNotify::HeldBack:
                    observer->onTransferHeldBack(event.transferId, event.number != 0);
                    break;
                default:
                    break;
            }
        }
    }
}
