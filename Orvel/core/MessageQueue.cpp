/*
 * Queues JSON requests and sends them in push order from one worker thread. Each request is
 * recorded twice under the login live at its push: in the outgoing list until the worker takes it,
 * and in the pending list, where it can be found by its id until it is removed. The worker returns
 * once the outgoing list is empty, and each push calls start for it.
 */
#include "MessageQueue.h"

#include <atomic>

#include "Communication.h"
#include "LoginEpoch.h"
#include "MessageTimeOut.h"
#include "Utility.h"

namespace {
std::atomic<CMessageQueue*> s_instance{nullptr};
std::atomic<void (*)()> s_afterTakeHook{nullptr};

// An id that is absent or not a string reads as the empty text, so an empty id matches such a
// request.
bool hasId(const QJsonObject& request, const QString& id) {
    return request.value(QStringLiteral("id")).toString() == id;
}
}  // namespace

CMessageQueue::CMessageQueue() {
    CMessageQueue* none = nullptr;
    // Only the first queue becomes the instance; a later one leaves it in place.
    s_instance.compare_exchange_strong(none, this);
}

CMessageQueue::~CMessageQueue() {
    // Stopped while the lists and locks that run uses still exist.
    CThread::stop();
    CMessageQueue* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

CMessageQueue* CMessageQueue::instance() {
    return s_instance.load();
}

void CMessageQueue::push(const QJsonObject& request) {
    enqueue(jsonToText(request), request);
}

void CMessageQueue::pushText(const UnicodeString& text) {
    enqueue(text, parseJsonObject(text));
}

void CMessageQueue::enqueue(const UnicodeString& text, const QJsonObject& request) {
    const quint64 login = CLoginEpoch::current();
    // Held to the end, so the worker cannot take the request before its pending entry exists. Code
    // that needs both locks must take them in this order, or two threads could block each other.
    std::lock_guard<std::mutex> outgoing(m_outgoingLock);
    m_outgoing.push_back(Outgoing{text, request, login});
    std::lock_guard<std::mutex> pending(m_pendingLock);
    m_pending.push_back(Pending{request, login});
    start();
}

QJsonObject CMessageQueue::findPending(const UnicodeString& id) {
    const QString wanted = toQString(id);
    std::lock_guard<std::mutex> guard(m_pendingLock);
    // Ids are not checked for duplicates; the oldest match wins.
    for (const Pending& pending : m_pending) {
        if (hasId(pending.request, wanted)) {
            return pending.request;
        }
    }
    return QJsonObject();
}

void CMessageQueue::removePending(const UnicodeString& id) {
    const QString wanted = toQString(id);
    std::lock_guard<std::mutex> guard(m_pendingLock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (hasId(it->request, wanted)) {
            m_pending.erase(it);
            return;
        }
    }
}

// Matching the login too protects another login's request with the same id: if "7" is pending
// under logins 1 and 2, removing it for 1 leaves that of 2.
void CMessageQueue::removePending(const UnicodeString& id, quint64 login) {
    const QString wanted = toQString(id);
    std::lock_guard<std::mutex> guard(m_pendingLock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->login == login && hasId(it->request, wanted)) {
            m_pending.erase(it);
            return;
        }
    }
}

void CMessageQueue::setAfterTakeHookForTests(void (*hook)()) {
    s_afterTakeHook = hook;
}

void CMessageQueue::run() {
    for (;;) {
        Outgoing item;
        {
            std::lock_guard<std::mutex> guard(m_outgoingLock);
            if (m_outgoing.empty()) {
                return;
            }
            item = std::move(m_outgoing.front());
            m_outgoing.pop_front();
        }
        // Called with no lock held, between the take and the login check, a point where the login
        // may end.
        if (void (*hook)() = s_afterTakeHook.load()) {
            hook();
        }
        // One worker sends in push order. The outgoing lock is not held over
        // the write, so a push (from the GUI thread, say) never waits for a
        // slow socket.
        // A request of a login that has ended goes out on no link (the next
        // login's, say). One pushed while none was live (the key exchange,
        // the login itself) is sent.
        if (item.login != 0 && !CLoginEpoch::isLive(item.login)) {
            removePending(toUnicode(item.request.value(QStringLiteral("id")).toString()),
                          item.login);
            continue;
        }
        // Handed over before the send, so that the time-out is registered before an answer can
        // come.
        if (CMessageTimeOut* timeOuts = CMessageTimeOut::instance()) {
            timeOuts->add(item.request, item.login);
        }
        if (CCommunication* link = CCommunication::instance()) {
            link->send(item.text);
        }
    }
}
