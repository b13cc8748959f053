// The receive road: bytes in chunks -> lines -> decryption -> JSON -> business
// bus -> record mapping. The first input byte picks the key (none or a test
// key) and the chunk size; the rest arrives as from the socket.
#include <QJsonArray>
#include <QJsonObject>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "BusinessObserver.h"
#include "BusinessObserverManager.h"
#include "Protocol.h"
#include "Communication.h"
#include "Department.h"
#include "FuzzSupport.h"
#include "Group.h"
#include "JsonMapper.h"
#include "Message.h"
#include "MessageJson.h"
#include "User.h"

namespace {

const char* const kFlushType = "fuzz-flush";

// Maps every message the bus hands over to the records its data may hold,
// as the business modules do, and says when the flush marker has passed.
class MappingObserver : public CBusinessObserver {
public:
    bool onResponse(QJsonObject message) override { return map(message); }
    bool onServerRequest(QJsonObject message) override { return map(message); }

    void waitForFlush() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_flushed; });
        m_flushed = false;
    }

private:
    bool map(const QJsonObject& message) {
        if (message.value(QStringLiteral("type")).toString() == QLatin1String(kFlushType)) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_flushed = true;
            m_changed.notify_all();
            return true;
        }
        const QJsonObject data = message.value(QStringLiteral("data")).toObject();
        CUser user;
        parseUserJson(data, user);
        CDepartment department;
        parseDepartmentJson(data, department);
        CGroup group;
        parseGroupJson(data, group);
        CMessage chat;
        parseMessageJson(data, chat);
        for (const QJsonValue& row : data.value(QStringLiteral("rows")).toArray()) {
            CMessage item;
            parseMessageJson(row.toObject(), item);
        }
        return true;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_flushed = false;
};

struct Road {
    CBusinessObserverManager bus;
    MappingObserver observer;
    CCommunication link;
    Road() { bus.addObserver(&observer); }
};

Road& road() {
    static Road* instance = new Road;
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceToolkitMessages();
    road();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Road& r = road();
    const uint8_t mode = data[0];
    r.link.setKey((mode & 1) ? L"k3y-for-fuzz" : L"");
    const size_t chunk = 1 + (mode >> 1) % 64;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        r.link.onReceive(bytes.substr(at, chunk));
    }
    // What is left of a line stays behind for the next input otherwise.
    r.link.onReceive("\r\n");
    QJsonObject flush;
    flush.insert(QStringLiteral("action"), QStringLiteral("request"));
    flush.insert(QStringLiteral("type"), QLatin1String(kFlushType));
    r.bus.notify(flush, BNK_MESSAGE);
    r.observer.waitForFlush();
    return 0;
}
