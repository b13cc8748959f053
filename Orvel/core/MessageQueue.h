#pragma once
// The request queue: every request a business module sends over the socket
// goes through push(). The text waits in the outgoing list for the worker,
// which registers its time-out and writes it to the link; a parsed copy stays
// in the pending list until its answer (or time-out) has passed the business
// bus, so the module handling the answer can still read what it asked.
//
// Lock order: outgoing lock, then pending lock; CThread's list lock innermost.
#include <QJsonObject>
#include <list>
#include <mutex>

#include "Thread.h"
#include "UnicodeString.h"

class CMessageQueue : public CThread {
public:
    // The first one constructed becomes the process's queue (instance()).
    CMessageQueue();
    ~CMessageQueue() override;

    static CMessageQueue* instance();

    // Queues the compact JSON of the request; callable from any thread.
    void push(const QJsonObject& request);
    void pushText(const UnicodeString& text);

    // A copy of the first pending request whose "id" is id; empty when none.
    QJsonObject findPending(const UnicodeString& id);
    // Removes the first pending request whose "id" is id. Called by the
    // business bus after every observer has seen the answer.
    void removePending(const UnicodeString& id);
    // Removes the first pending request whose "id" is id among those pushed
    // for that login: what is dropped for an ended login must not take a
    // request of another login that has the same id.
    void removePending(const UnicodeString& id, quint64 login);

    // Tests only: runs on the worker between taking a request from the
    // outgoing list and deciding whether to write it (nullptr: none).
    static void setAfterTakeHookForTests(void (*hook)());

protected:
    void run() override;

private:
    // The text goes on the wire; its parsed form is what the time-out table keeps.
    struct Outgoing {
        UnicodeString text;
        QJsonObject request;
        // The login live when it was pushed (CLoginEpoch; 0: none).
        quint64 login = 0;
    };

    void enqueue(const UnicodeString& text, const QJsonObject& request);

    // The request, for the modules, and its login, for the drops.
    struct Pending {
        QJsonObject request;
        quint64 login = 0;
    };

    std::list<Outgoing> m_outgoing;
    std::mutex m_outgoingLock;
    std::list<Pending> m_pending;
    std::mutex m_pendingLock;
};
