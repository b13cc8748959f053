#include "BusinessObserverManager.h"

#include <QJsonValue>
#include <algorithm>
#include <atomic>
#include <memory>

#include "BusinessObserver.h"
#include "LoginEpoch.h"
#include "MessageQueue.h"
#include "Protocol.h"

namespace {
std::atomic<CBusinessObserverManager*> s_instance{nullptr};

int actionKindOf(const QJsonObject& message) {
    const QString action = message.value(QLatin1String("action")).toString();
    // The server writes the kinds in lower case; other spellings take the
    // general way.
    if (action == QLatin1String("response")) {
        return AK_RESPONSE;
    }
    if (action == QLatin1String("request")) {
        return AK_REQUEST;
    }
    return actionKindFromText(toUnicode(action));
}

UnicodeString idOf(const QJsonObject& message) {
    return toUnicode(message.value(QStringLiteral("id")).toString());
}

// The scanner may report a request whose real answer is already on the bus,
// ahead of the time-out. Once that answer has been delivered the request is no
// longer pending, and its "7788" must not follow the real answer.
bool isAnsweredTimeOut(const BusinessNotifyInfo& item) {
    if (item.kind != BNK_TIMEOUT) {
        return false;
    }
    CMessageQueue* queue = CMessageQueue::instance();
    return queue && queue->findPending(idOf(item.message)).isEmpty();
}
}  // namespace

CBusinessObserverManager::CBusinessObserverManager() {
    CBusinessObserverManager* none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

CBusinessObserverManager::~CBusinessObserverManager() {
    CThread::stop();
    CBusinessObserverManager* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
    std::lock_guard<std::mutex> guard(m_queueLock);
    for (BusinessNotifyInfo* item : m_queue) {
        delete item;
    }
    m_queue.clear();
}

CBusinessObserverManager* CBusinessObserverManager::instance() {
    return s_instance.load();
}

void CBusinessObserverManager::notify(const QJsonObject& message, int kind) {
    notify(message, kind, kind == BNK_MESSAGE ? CLoginEpoch::current() : 0);
}

void CBusinessObserverManager::notify(const QJsonObject& message, int kind, quint64 login) {
    QJsonObject queued = message;
    if (kind == BNK_TIMEOUT) {
        queued = QJsonObject();
        queued.insert(QStringLiteral("id"), message.value(QStringLiteral("id")));
        queued.insert(QStringLiteral("type"), message.value(QStringLiteral("type")));
        queued.insert(QStringLiteral("action"), QStringLiteral("response"));
        queued.insert(QStringLiteral("code"), QStringLiteral("7788"));
        queued.insert(QStringLiteral("msg"), QStringLiteral("请求超时"));
    }
    auto* item = new BusinessNotifyInfo(queued, kind);
    item->login = login;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.push_back(item);
    }
    start();
}

void CBusinessObserverManager::notifyMessages(const std::vector<QJsonObject>& messages) {
    if (messages.empty()) {
        return;
    }
    const quint64 login = CLoginEpoch::current();
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        for (const QJsonObject& message : messages) {
            auto* item = new BusinessNotifyInfo(message, BNK_MESSAGE);
            item->login = login;
            m_queue.push_back(item);
        }
    }
    start();
}

bool CBusinessObserverManager::takeNext(BusinessNotifyInfo& out) {
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_queue.empty()) {
        return false;
    }
    // Taken out whole under the lock, so no other worker can see it again.
    std::unique_ptr<BusinessNotifyInfo> item(m_queue.front());
    m_queue.pop_front();
    out.copyFrom(*item);
    return true;
}

void CBusinessObserverManager::run() {
    for (;;) {
        BusinessNotifyInfo item;
        if (!takeNext(item)) {
            return;
        }
        {
            std::lock_guard<std::mutex> guard(m_observerLock);
            if (isStopping()) {
                return;
            }
            if (isAnsweredTimeOut(item)) {
                continue;
            }
            // A push or answer received for a login that has ended (taken
            // from the link before a logout, handled after it), or the
            // time-out of a request sent for it, is for no module any more:
            // it would change the next login's state.
            if (item.login != 0 && !CLoginEpoch::isLive(item.login)) {
                if (actionKindOf(item.message) == AK_RESPONSE) {
                    for (CBusinessObserver* observer : m_observers) {
                        observer->onEndedLoginResponse(item.message);
                    }
                    if (CMessageQueue* queue = CMessageQueue::instance()) {
                        queue->removePending(idOf(item.message), item.login);
                    }
                }
                continue;
            }
            for (CBusinessObserver* observer : m_observers) {
                dispatch(item.message, item.kind, observer);
                if (isStopping()) {
                    return;
                }
            }
            // Only now, so every handler could still read the request it answers.
            if (actionKindOf(item.message) == AK_RESPONSE) {
                if (CMessageQueue* queue = CMessageQueue::instance()) {
                    queue->removePending(idOf(item.message));
                }
            }
        }
        if (isStopping()) {
            return;
        }
    }
}

void CBusinessObserverManager::dispatch(const QJsonObject& message, int kind,
                                        CBusinessObserver* observer) {
    switch (kind) {
        case BNK_MESSAGE:
        case BNK_TIMEOUT: {
            const int action = actionKindOf(message);
            if (action == AK_REQUEST) {
                observer->onServerRequest(message);
            } else if (action == AK_RESPONSE) {
                observer->onResponse(message);
            }
            break;
        }
        case BNK_CONNECTED:
        case BNK_CONNECTION_LOST:
        case BNK_SOCKET_STATE:
            observer->onConnectionState(kind, message);
            break;
        default:
            break;
    }
}

void CBusinessObserverManager::addObserver(CBusinessObserver* observer) {
    std::lock_guard<std::mutex> guard(m_observerLock);
    m_observers.push_back(observer);
}

void CBusinessObserverManager::removeObserver(CBusinessObserver* observer) {
    std::lock_guard<std::mutex> guard(m_observerLock);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
}

std::vector<CBusinessObserver*> CBusinessObserverManager::observers() {
    std::lock_guard<std::mutex> guard(m_observerLock);
    return m_observers;
}
