#pragma once
// The receiver interface of the business bus. Constructing an observer
// registers it on the bus; destroying it unregisters it. Every operation runs
// on the bus's one worker thread, one notification at a time, while the bus
// holds its observer lock: a handler must not construct or destroy an observer.
#include <QJsonObject>

class CBusinessObserver {
public:
    CBusinessObserver();
    // A derived class that can be destroyed while notifications still flow
    // should unregister first thing in its own destructor
    // (CBusinessObserverManager::removeObserver), so no delivery reaches a
    // half-destroyed object.
    virtual ~CBusinessObserver();

    CBusinessObserver(const CBusinessObserver&) = delete;
    CBusinessObserver& operator=(const CBusinessObserver&) = delete;

    // An answer to one of our requests ("action" "response"), time-outs included.
    virtual bool onResponse(QJsonObject message);
    // A message the server started ("action" "request"); already acknowledged.
    virtual bool onServerRequest(QJsonObject message);
    // Kind 9 connected, 10 failed or lost, 11 another socket state; empty message.
    virtual bool onConnectionState(int kind, QJsonObject message);
    // An answer received for a login that has ended (taken from the link
    // before its logout, handled after it): it changes no state of the
    // login that is live now.
    virtual void onEndedLoginResponse(const QJsonObject& message);
};
