#pragma once
// The transfer bus: transfer workers post progress, ends and assigned file ids
// from any thread; a 100 ms timer in the GUI thread delivers everything
// queued, in posting order, to every CTransferObserver in registration order.
// No lock is held while an observer runs, so observers may post, and may
// create or destroy observers; one destroyed during a delivery is not called
// again.
#include <QObject>
#include <mutex>
#include <vector>

#include "LockedList.h"
#include "TransferNotify.h"

class CTransferObserver;

class CTransferObserverManager : public QObject {
    Q_OBJECT

public:
    // Must be constructed in the GUI thread: the timer starts here. The first
    // one constructed becomes the process's bus (instance()).
    CTransferObserverManager();
    ~CTransferObserverManager() override;

    static CTransferObserverManager* instance();

    // Any thread; returns at once.
    void postProgress(const UnicodeString& transferId, int percent);
    void postFinished(const UnicodeString& transferId, int code);
    void postText(const UnicodeString& transferId, const UnicodeString& text);
    // A failing server answers again (CServerWait); posted by the bus itself.
    void postServerBack();
    void postHeldBack(const UnicodeString& transferId, bool held);

    void addObserver(CTransferObserver* observer);
    // Removes the first entry of this observer.
    void removeObserver(CTransferObserver* observer);

    // Delivers everything queued, including what observers post meanwhile.
    void dispatch();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void post(int kind, const UnicodeString& transferId, int number, const UnicodeString& text);
    bool takeNext(TransferNotify& out);
    bool isRegistered(CTransferObserver* observer);

    std::mutex m_observerLock;
    std::vector<CTransferObserver*> m_observers;
    CLockedList<TransferNotify> m_queue;
    bool m_busy = false;
    int m_timerId = 0;
    int m_serverListener = 0;
};
