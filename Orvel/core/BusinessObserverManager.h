#pragma once
// The business bus: the one road from the server link and the time-out table
// to the business modules. notify() queues; one worker hands each
// notification, in queue order, to every observer in registration order and
// then removes an answered request from the request queue's pending list.
//
// Lock order: observer lock (held for one whole delivery), then the locks the
// handlers take (request queue, time-out table, data store), then the queue
// lock; the CThread list lock is innermost.
#include <QJsonObject>
#include <list>
#include <mutex>
#include <vector>

#include "BusinessNotifyInfo.h"
#include "Thread.h"

class CBusinessObserver;

class CBusinessObserverManager : public CThread {
public:
    // The first one constructed becomes the process's bus (instance()).
    CBusinessObserverManager();
    ~CBusinessObserverManager() override;

    // The bus of the process; null before the facade has created it.
    static CBusinessObserverManager* instance();

    // Queues a notification and starts the worker; returns at once. Kind 12
    // (time-out) turns the request into the answer {"id", "type", "action":
    // "response", "code": "7788", "msg": "请求超时"}. Takes only the queue lock.
    // A message (kind 0) belongs to the login live now, a time-out to the
    // login its request was sent for (CLoginEpoch; 0: none): once that login
    // has ended, neither reaches any observer.
    void notify(const QJsonObject& message, int kind);
    void notify(const QJsonObject& message, int kind, quint64 login);
    // Queues messages of kind 0 in their order and starts the worker once:
    // the lines of one read reach the bus together, so a worker waiting for
    // work is woken once per read rather than once per line.
    void notifyMessages(const std::vector<QJsonObject>& messages);

    // Hands one notification to one observer: kinds 0 and 12 by the message's
    // "action" ("request" or "response", any case), kinds 9 to 11 as a
    // connection state; anything else reaches nobody.
    void dispatch(const QJsonObject& message, int kind, CBusinessObserver* observer);

    void addObserver(CBusinessObserver* observer);
    // Removes every entry of observer.
    void removeObserver(CBusinessObserver* observer);
    // The observers in delivery order (a copy).
    std::vector<CBusinessObserver*> observers();

protected:
    void run() override;

private:
    bool takeNext(BusinessNotifyInfo& out);

    std::vector<CBusinessObserver*> m_observers;
    std::mutex m_observerLock;
    std::list<BusinessNotifyInfo*> m_queue;
    std::mutex m_queueLock;
};
