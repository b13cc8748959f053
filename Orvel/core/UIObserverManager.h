#pragma once
// The UI bus: any thread posts an event id, a result, two texts and an
// optional record (deep-copied at once); a 100 ms timer in the GUI thread
// delivers what is queued, in posting order, to every registered
// CUIObservable. Windows are therefore only ever called in the GUI thread.
// The timer delivers in steps of about kDeliveryStep, the next one as soon
// as the window's other events are handled: hundreds of texts arriving at
// once never hold the window up.
#include <QObject>
#include <chrono>
#include <memory>
#include <vector>

#include "LockedList.h"
#include "Thread.h"
#include "UINotifyInfo.h"

class CUIObservable;
class QElapsedTimer;

class CUIObserverManager : public QObject, public CThread {
    Q_OBJECT

public:
    // Must be constructed in the GUI thread: the delivery timer starts here.
    // The first one constructed becomes the process's bus (instance()).
    explicit CUIObserverManager(QObject* parent = nullptr);
    ~CUIObserverManager() override;

    static CUIObserverManager* instance();

    // Queues a notification with a deep copy of data; the caller keeps its
    // record. Returns at once; callable from any thread.
    void post(NOTIFY_TYPE type, NOTIFY_STATUS status, const UnicodeString& text1,
              const UnicodeString& text2, const CDataBase* data = nullptr);
    // The same with a record the bus takes over instead of copying (a whole
    // organisation's states need not be copied once more); data may be null.
    void postOwned(NOTIFY_TYPE type, NOTIFY_STATUS status, const UnicodeString& text1,
                   const UnicodeString& text2, std::unique_ptr<CDataBase> data);

    // Delivers everything queued, including what observers post meanwhile,
    // then tells every observer that the round is over (deliveryFinished).
    void dispatch();
    static constexpr std::chrono::milliseconds kDeliveryStep{20};

    // GUI thread only. An observer added during a delivery still receives the
    // notification being delivered; one removed receives nothing more.
    void addObserver(CUIObservable* observer);
    void removeObserver(CUIObservable* observer);

protected:
    void timerEvent(QTimerEvent* event) override;
    void run() override;

private:
    UINotifyInfo* takeNext();
    bool hasQueued();
    // Delivers until the queue is empty, or until the step's time is over
    // when one is given; false when it was empty at once.
    bool deliverQueued(const QElapsedTimer* step = nullptr);
    // dispatch() for about kDeliveryStep; true when some are left.
    bool dispatchStep();
    // Runs the call on every observer, walking by index as deliveries do.
    template <class Call>
    void forEachObserver(Call call);

    // Walked by index; entries removed during a delivery are blanked and
    // compacted once no delivery runs.
    std::vector<CUIObservable*> m_observers;
    int m_walking = 0;
    CLockedList<UINotifyInfo> m_queue;
    int m_timerId = 0;
    // Runs the next step at once while one is left.
    int m_stepTimerId = 0;
    bool m_busy = false;
};
