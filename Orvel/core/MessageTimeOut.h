#pragma once
// The table of outstanding requests. Every request is registered just before
// it is written to the link; the scanner thread turns each one that has
// waited more than 20000 ms into a failed answer ("7788", "请求超时") on the
// business bus. As the first business observer, the table drops an entry as
// soon as any answer with its id arrives. A request keeps the login it was
// sent for (CLoginEpoch), and so does its time-out: once that login has
// ended, the bus hands it to nobody (it would be handled as the next
// login's, in its windows and its store).
//
// Lock order: the bus's observer lock, then the table lock, then the bus's
// queue lock (the scanner notifies while it holds the table).
#include <QJsonObject>
#include <list>
#include <memory>
#include <mutex>

#include "BusinessBase.h"
#include "Stopwatch.h"
#include "Thread.h"
#include "UnicodeString.h"

class CMessageTimeOut : public CBusinessBase, public CThread {
public:
    // Requests older than this get the local time-out answer.
    static constexpr int kTimeoutMs = 20000;

    // Registers on the business bus, which must exist already. The first one
    // constructed becomes the process's table (instance()).
    CMessageTimeOut();
    ~CMessageTimeOut() override;

    static CMessageTimeOut* instance();

    // Registers a request of that login (0: sent while none was live); its
    // clock starts now.
    void add(const QJsonObject& request, quint64 login = 0);
    // Drops the first entry with that id.
    void remove(const UnicodeString& id);

    // Any answer with the id of an entry ends its wait.
    bool onResponse(QJsonObject message) override;

    int entryCount();

protected:
    void run() override;

private:
    struct Entry {
        UnicodeString id;
        CStopwatch clock;
        QJsonObject request;
        quint64 login = 0;
    };

    std::list<std::unique_ptr<Entry>> m_entries;
    std::mutex m_tableLock;
};
