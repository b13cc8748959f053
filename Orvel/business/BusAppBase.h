#pragma once
// A small queue worker for the company's application web service: each
// queued call is one HTTP GET, made on the worker's one thread, oldest first;
// the answer goes to onResponse on that thread.
#include <list>
#include <map>
#include <mutex>

#include "RequestData.h"
#include "Thread.h"
#include "UnicodeString.h"

class CBusAppBase : public CThread {
public:
    CBusAppBase();
    ~CBusAppBase() override;

    // Queues the call and starts the worker; returns at once. Any thread.
    void request(int type, const UnicodeString& param,
                 const std::map<UnicodeString, UnicodeString>& parameters);

    // The address of a call: the login's app base, the call's path, the
    // ticket, mac, "from=pc", "refDeptId" and the parameters.
    static UnicodeString requestUrl(const CRequestData& request);

protected:
    void run() override;
    // Drops the calls not yet taken, then waits for the one in flight.
    void stopWorker();
    // transportResult: 0 when the exchange completed; body: the answer text.
    virtual void onResponse(const CRequestData& request, int transportResult,
                            const UnicodeString& body) {}

private:
    std::mutex m_queueLock;
    std::list<CRequestData> m_queue;
};
