#pragma once
// Helpers of the login, organisation and group-request tests: the whole core
// made by the facade, pointed at an in-process test server; a record of the
// UI events the windows would see; a business observer that tells when a
// message has passed every module; and a login from start to event 0/2.
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Orvel/Orvel.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/core/BusinessObserver.h"
#include "Orvel/core/BusinessObserverManager.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/core/UIObserverManager.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/User.h"
#include "PeerData.h"
#include "PeerServer.h"
#include "../fixtures/CoreEndsWithTest.h"

// One delivered UI event, with what the tests look at of its record.
struct SeenUiEvent {
    int type = -1;
    int status = -1;
    QString text1;
    QString text2;
    QString recordId;  // id of a CUser or CDepartment record; empty without one
    int childCount = -1;
    int userCount = -1;
    // A copy of the record, for tests that look at more than its id.
    std::shared_ptr<CDataBase> record;

    template <class T>
    const T* recordAs() const {
        return dynamic_cast<const T*>(record.get());
    }
};

class UiEventLog : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override {
        SeenUiEvent seen;
        seen.type = type;
        seen.status = status;
        seen.text1 = toQString(text1);
        seen.text2 = toQString(text2);
        seen.record.reset(cloneDataByType(data), deleteDataByType);
        if (auto* user = dynamic_cast<CUser*>(data)) {
            seen.recordId = toQString(user->id);
        } else if (auto* department = dynamic_cast<CDepartment*>(data)) {
            seen.recordId = toQString(department->id);
            seen.childCount = int(department->children.size());
            seen.userCount = int(department->users.size());
        }
        events.push_back(seen);
    }

    // Events of one type from position from on, in delivery order.
    std::vector<SeenUiEvent> ofType(int type, std::size_t from = 0) const {
        std::vector<SeenUiEvent> out;
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i].type == type) {
                out.push_back(events[i]);
            }
        }
        return out;
    }
    // "type/status" of every login (0) and forced-offline (1) event from
    // position from on, e.g. "0/1 0/2".
    QString trail(std::size_t from = 0) const {
        QStringList parts;
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i].type == NT_LOGIN || events[i].type == NT_FORCED_OFFLINE) {
                parts << QStringLiteral("%1/%2").arg(events[i].type).arg(events[i].status);
            }
        }
        return parts.join(QLatin1Char(' '));
    }
    // Whether an event matching type and status arrived at or after from.
    bool has(int type, int status, std::size_t from = 0) const {
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i].type == type && events[i].status == status) {
                return true;
            }
        }
        return false;
    }

    std::vector<SeenUiEvent> events;
};

// Registered after every module, so a message it has seen has passed them all.
class BusProbe : public CBusinessObserver {
public:
    ~BusProbe() override {
        if (CBusinessObserverManager* bus = CBusinessObserverManager::instance()) {
            bus->removeObserver(this);
        }
    }
    bool onResponse(QJsonObject message) override {
        record(message);
        return true;
    }
    bool onServerRequest(QJsonObject message) override {
        record(message);
        return true;
    }
    // Waits until a message with that "id" has passed every module.
    bool waitForId(const QString& id, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_ids.contains(id); });
    }
    // Waits until count messages of that "type" have passed every module.
    bool waitForType(const QString& type, int count, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_types.count(type) >= count; });
    }
    int countOf(const QString& type) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_types.count(type);
    }

    // Holds the business dispatcher inside the next message that reaches the
    // probe, so that what comes after it queues up until release().
    void holdNext() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold = true;
        m_holding = false;
    }
    bool waitHolding(int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_holding; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_hold = false;
        }
        m_changed.notify_all();
    }

private:
    void record(const QJsonObject& message) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_ids << message.value(QStringLiteral("id")).toString();
        m_types << message.value(QStringLiteral("type")).toString();
        if (m_hold) {
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_hold; });
            m_holding = false;
        }
        lock.unlock();
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    QStringList m_ids;
    QStringList m_types;
    bool m_hold = false;
    bool m_holding = false;
};

// The core as the program makes it, once per test program, with an empty
// "Users/" folder and no saved accounts.
inline CBusinessManager* initCoreForTests(CPeerServer& peer) {
    // The login guard's lock and key files go to the temporary folder: keep
    // this run's inside its own test root.
    const QByteArray testRoot = qgetenv("QIRO_TEST_ROOT");
    if (!testRoot.isEmpty()) {
        const QByteArray tmp = testRoot + "/tmp";
        QDir().mkpath(QString::fromLocal8Bit(tmp));
        qputenv("TMPDIR", tmp);
    }
    orvel()->init();
    endCoreWithTestProgram();
    CConfigService* config = orvel()->config();
    QDir users(toQString(config->paths.usersDir));
    for (const QString& entry : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir(users.filePath(entry)).removeRecursively();
    }
    config->globalConfig.clearAccounts();
    config->globalConfig.setServer(L"127.0.0.1", peer.httpPort());
    return CBusinessManager::instance();
}

inline QJsonObject loginCommand(const QString& name, const QString& password) {
    QJsonObject command = makeCommand(IC_login);
    command.insert(QStringLiteral("name"), name);
    command.insert(QStringLiteral("password"), password);
    command.insert(QStringLiteral("auto"), true);
    return command;
}

// The lines of one type the server received on a channel ("socket" or
// "http") at or after from.
inline QList<CPeerLine> channelLines(const CPeerServer& peer, const QString& channel,
                                     const QString& type, int from = 0) {
    QList<CPeerLine> out;
    for (const CPeerLine& line : peer.receivedLines()) {
        if (line.index >= from && line.channel == channel &&
            line.type.compare(type, Qt::CaseInsensitive) == 0) {
            out << line;
        }
    }
    return out;
}

// The socket lines of one type the server received at or after from.
inline QList<CPeerLine> socketLines(const CPeerServer& peer, const QString& type, int from = 0) {
    return channelLines(peer, QStringLiteral("socket"), type, from);
}

inline QStringList sortedKeys(const QJsonObject& object) {
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}
