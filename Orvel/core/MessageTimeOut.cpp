/*
 * Keeps the requests still waiting for an answer in a list, with a thread that expires the late
 * ones. add() appends an entry and starts the thread, onResponse() takes out the entry an answer
 * belongs to, and run() goes through the list about once a second until it is empty, then ends.
 * The list is touched only under m_tableLock.
 */
#include "MessageTimeOut.h"

#include <atomic>

#include "BusinessObserverManager.h"
#include "Protocol.h"
#include "Utility.h"

namespace {
std::atomic<CMessageTimeOut*> s_instance{nullptr};

UnicodeString idOf(const QJsonObject& message) {
    return toUnicode(message.value(QStringLiteral("id")).toString());
}
}  // namespace

CMessageTimeOut::CMessageTimeOut() {
    CMessageTimeOut* none = nullptr;
    s_instance.compare_exchange_strong(none, this);
}

CMessageTimeOut::~CMessageTimeOut() {
    leaveBus();
    // run() uses the list and its lock, which are destroyed before the CThread base, so the thread
    // has to end here.
    CThread::stop();
    CMessageTimeOut* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

CMessageTimeOut* CMessageTimeOut::instance() {
    return s_instance.load();
}

void CMessageTimeOut::add(const QJsonObject& request, quint64 login) {
    auto entry = std::make_unique<Entry>();
    entry->id = idOf(request);
    entry->request = request;
    entry->login = login;
    entry->clock.start();
    std::lock_guard<std::mutex> guard(m_tableLock);
    // Pushed and started under one lock: a scanner checking for an empty list either sees this
    // entry or has decided before start() is called.
    m_entries.push_back(std::move(entry));
    start();
}

void CMessageTimeOut::remove(const UnicodeString& id) {
    std::lock_guard<std::mutex> guard(m_tableLock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->id == id) {
            m_entries.erase(it);
            return;
        }
    }
}

bool CMessageTimeOut::onResponse(QJsonObject message) {
    remove(idOf(message));
    return true;
}

int CMessageTimeOut::entryCount() {
    std::lock_guard<std::mutex> guard(m_tableLock);
    return int(m_entries.size());
}

void CMessageTimeOut::run() {
    if (isStopping()) {
        return;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_tableLock);
            if (m_entries.empty()) {
                return;
            }
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                if (isStopping()) {
                    return;
                }
                Entry& entry = **it;
                // An entry at 19,999 ms stays until the next pass, about a second later, so a
                // time-out can come near 21 s.
                if (entry.clock.elapsed() <= kTimeoutMs) {
                    ++it;
                    continue;
                }
                writeLog(L"超时", maskSecrets(jsonToText(entry.request)));
                if (CBusinessObserverManager* bus = CBusinessObserverManager::instance()) {
                    bus->notify(entry.request, BNK_TIMEOUT, entry.login);
                }
                // entry refers into this node, so the erase has to follow its last use.
                it = m_entries.erase(it);
                if (m_entries.empty()) {
                    return;
                }
            }
        }
        // A stop (at exit) need not wait out the second.
        if (sleepUnlessStopped(std::chrono::milliseconds(1000))) {
            return;
        }
    }
}
