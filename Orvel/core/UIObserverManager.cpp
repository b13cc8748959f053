/*
 * Carries notifications from posting threads to observers in the GUI thread. Posting wraps the
 * data in a heap item and appends it to a locked queue; two timers drive dispatchStep(), which
 * pops items one at a time and walks the observer list for each, outside the queue lock so that an
 * observer may post again. The observer list has no lock and relies on its callers staying in the
 * GUI thread. A walk counter keeps removals during a delivery from shifting entries under the
 * loop.
 */
#include "UIObserverManager.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <atomic>
#include <memory>

#include "UIObservable.h"

namespace {
std::atomic<CUIObserverManager*> s_instance{nullptr};
}

CUIObserverManager::CUIObserverManager(QObject* parent) : QObject(parent) {
    m_timerId = startTimer(100, Qt::CoarseTimer);
    // Takes the slot only while it is empty, so a second bus leaves the first one in place.
    CUIObserverManager* none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

CUIObserverManager::~CUIObserverManager() {
    CUIObserverManager* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    if (m_stepTimerId) {
        killTimer(m_stepTimerId);
        m_stepTimerId = 0;
    }
}

CUIObserverManager* CUIObserverManager::instance() {
    return s_instance.load();
}

void CUIObserverManager::post(NOTIFY_TYPE type, NOTIFY_STATUS status, const UnicodeString& text1,
                              const UnicodeString& text2, const CDataBase* data) {
    // The clone is made before the lock: posting never waits on a long copy.
    postOwned(type, status, text1, text2,
              std::unique_ptr<CDataBase>(data ? cloneDataByType(data) : nullptr));
}

void CUIObserverManager::postOwned(NOTIFY_TYPE type, NOTIFY_STATUS status,
                                   const UnicodeString& text1, const UnicodeString& text2,
                                   std::unique_ptr<CDataBase> data) {
    auto* item = new UINotifyInfo();
    item->type = type;
    item->status = status;
    item->text1 = text1;
    item->text2 = text2;
    item->data = data.release();
    std::lock_guard<std::mutex> guard(m_queue.lock);
    m_queue.elements.push_back(item);
}

void CUIObserverManager::timerEvent(QTimerEvent*) {
    // An update() that runs a nested event loop lets the timers fire inside the delivery; such a
    // tick must not start another one.
    if (m_busy) {
        return;
    }
    m_busy = true;
    const bool more = dispatchStep();
    m_busy = false;
    // A zero-interval timer fires once pending events are handled, so the rest of the queue need
    // not wait for the 100 ms tick.
    if (more && !m_stepTimerId) {
        m_stepTimerId = startTimer(0);
    } else if (!more && m_stepTimerId) {
        killTimer(m_stepTimerId);
        m_stepTimerId = 0;
    }
}

bool CUIObserverManager::hasQueued() {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    return !m_queue.elements.empty();
}

UINotifyInfo* CUIObserverManager::takeNext() {
    std::lock_guard<std::mutex> guard(m_queue.lock);
    auto& items = m_queue.elements;
    if (items.empty()) {
        return nullptr;
    }
    UINotifyInfo* item = items.front();
    items.pop_front();
    return item;
}

template <class Call>
void CUIObserverManager::forEachObserver(Call call) {
    // Counts nested walks, as when an update() calls dispatch(); compacting before the outermost
    // one ends would shift the indices it still uses.
    ++m_walking;
    // The size is read again on every step so that a window created by an
    // update() gets this notification too.
    for (std::size_t i = 0; i < m_observers.size(); ++i) {
        if (CUIObservable* observer = m_observers[i]) {
            call(observer);
        }
    }
    --m_walking;
    if (m_walking == 0) {
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), nullptr),
                          m_observers.end());
    }
}

bool CUIObserverManager::deliverQueued(const QElapsedTimer* step) {
    bool delivered = false;
    for (;;) {
        // Checked only after a first delivery, so each step makes progress: a 25 ms update() ends
        // the step after one item.
        if (delivered && step && step->elapsed() >= kDeliveryStep.count()) {
            return true;
        }
        // Taken out of the queue whole: it is ours now and is freed with its
        // record after the last observer.
        std::unique_ptr<UINotifyInfo> item(takeNext());
        if (!item) {
            return delivered;
        }
        delivered = true;
        forEachObserver([&item](CUIObservable* observer) {
            observer->update(item->type, item->status, item->text1, item->text2, item->data);
        });
    }
}

void CUIObserverManager::dispatch() {
    // What an observer posts when told the round is over starts another.
    while (deliverQueued()) {
        forEachObserver([](CUIObservable* observer) { observer->deliveryFinished(); });
    }
}

bool CUIObserverManager::dispatchStep() {
    QElapsedTimer step;
    step.start();
    while (deliverQueued(&step)) {
        forEachObserver([](CUIObservable* observer) { observer->deliveryFinished(); });
        // What deliveryFinished() posted is delivered in this step if time remains; otherwise
        // hasQueued() makes timerEvent() keep the fast timer running.
        if (step.elapsed() >= kDeliveryStep.count()) {
            return hasQueued();
        }
    }
    return false;
}

void CUIObserverManager::addObserver(CUIObservable* observer) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (observer) {
        m_observers.push_back(observer);
    }
}

void CUIObserverManager::removeObserver(CUIObservable* observer) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_walking > 0) {
        // Blanking keeps the positions of the others; erasing here could make the running walk
        // skip one.
        std::replace(m_observers.begin(), m_observers.end(), observer,
                     static_cast<CUIObservable*>(nullptr));
    } else {
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                          m_observers.end());
    }
}

void CUIObserverManager::run() {
    // Observers register and leave in the GUI thread, so the worker side of
    // the bus has nothing to do.
}
