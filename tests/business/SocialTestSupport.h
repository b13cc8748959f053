#pragma once
// Helpers of the group-answer, friend, presence and user-profile tests: the
// core logged in as "demo" (u1001) against an in-process test server, the UI
// events with a copy of their records, scripted answers and pushes, and
// waiting until a request's answer (or a push) has passed every module.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <vector>

#include "LoginTestSupport.h"
#include "Orvel/core/BusinessBase.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/core/UIObserverManager.h"

struct SocialEvent {
    int type = -1;
    int status = -1;
    QString text1;
    QString text2;
    std::shared_ptr<CDataBase> record;  // a copy; null without one

    template <class T>
    const T* as() const {
        return dynamic_cast<const T*>(record.get());
    }
    // Ids of the elements of a CDataList record, in order.
    QStringList listIds() const {
        QStringList out;
        if (const auto* list = as<CDataList>()) {
            for (const CDataBase* element : list->elements) {
                out << toQString(element->id);
            }
        }
        return out;
    }
};

class EventRecorder : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override {
        SocialEvent seen;
        seen.type = type;
        seen.status = status;
        seen.text1 = toQString(text1);
        seen.text2 = toQString(text2);
        if (data) {
            seen.record.reset(cloneDataByType(data), [](CDataBase* d) { deleteDataByType(d); });
        }
        events.push_back(seen);
    }
    // Delivers what is queued and gives the events from position from on.
    // Head images (event 37), which a stored or changed profile asks for,
    // come on the head worker's own time and so are left out; headReady looks
    // for them.
    std::vector<SocialEvent> since(std::size_t from) {
        std::vector<SocialEvent> out;
        for (const SocialEvent& e : all(from)) {
            if (e.type != NT_HEAD_IMAGE_READY) {
                out.push_back(e);
            }
        }
        return out;
    }
    // "type/status:text1" of every event but head images from position from on.
    QStringList trail(std::size_t from) {
        QStringList out;
        for (const SocialEvent& e : since(from)) {
            out << QStringLiteral("%1/%2:%3").arg(e.type).arg(e.status).arg(e.text1);
        }
        return out;
    }
    // Whether event 37 for the id arrived at or after from.
    bool headReady(std::size_t from, const QString& id) {
        for (const SocialEvent& e : all(from)) {
            if (e.type == NT_HEAD_IMAGE_READY && e.text1 == id) {
                return true;
            }
        }
        return false;
    }

    std::vector<SocialEvent> events;

private:
    std::vector<SocialEvent> all(std::size_t from) {
        CUIObserverManager::instance()->dispatch();
        return std::vector<SocialEvent>(events.begin() + std::min(from, events.size()),
                                        events.end());
    }
};

// An answer envelope for a request: code, msg and, unless data is null, "data".
inline QJsonObject answerTo(const QJsonObject& request, const QString& code, const QString& msg,
                            const QJsonValue& data) {
    QJsonObject answer{{"type", request.value("type")},
                       {"action", "response"},
                       {"id", request.value("id")},
                       {"code", code},
                       {"msg", msg}};
    if (!data.isNull()) {
        answer.insert("data", data);
    }
    return answer;
}

class SocialFixture {
public:
    // Starts the server, makes the core and logs in as "demo".
    bool start() {
        if (!peer.start()) {
            qWarning("%s", qPrintable(peer.errorString()));
            return false;
        }
        registry = initCoreForTests(peer);
        if (!registry) {
            return false;
        }
        data = CDataManager::instance();
        probe = std::make_unique<BusProbe>();
        ui = std::make_unique<EventRecorder>();
        registry->dispatchCommand(loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        // Logged in once the loads that follow the login are in: the
        // organisation's top level and the saved groups.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            bool loggedIn = false, organisation = false, groups = false;
            for (const SocialEvent& e : ui->since(0)) {
                loggedIn = loggedIn || (e.type == NT_LOGIN && e.status == NS_SUCCESS);
                organisation = organisation || e.type == NT_ORGANIZATION_LOADED;
                groups = groups || e.type == NT_GROUP_LIST;
            }
            if (loggedIn && organisation && groups) {
                return waitForLoginSync();
            }
            QTest::qWait(20);
        }
        return false;
    }
    void stop() {
        registry->dispatchCommand(makeCommand(IC_logout));
        probe.reset();
        ui.reset();
    }

    // The message module's synchronisation after login (recent conversations
    // and their messages) ends with "ready": once that request's answer has
    // passed every module, all it posted is queued before what the tests do.
    bool waitForLoginSync() {
        CPeerLine ready;
        return peer.waitForRequest(QStringLiteral("ready"), 15000, &ready) &&
               probe->waitForId(ready.id);
    }

    // Delivers the events still queued; the position the next ones start at.
    std::size_t mark() {
        CUIObserverManager::instance()->dispatch();
        return ui->events.size();
    }

    // The server answers every request of that action with code, msg and data
    // (no "data" member when data is null).
    void script(const QString& action, const QString& code, const QJsonValue& answerData,
                const QString& msg = QString()) {
        peer.setHandler(action, [=](const QJsonObject& request, const QString&) {
            return answerTo(request, code, msg, answerData);
        });
    }

    // Runs the call, waits for its request of that type and for the answer
    // to pass every module; the request as the server got it.
    CPeerLine roundTrip(const std::function<void()>& call, const QString& type) {
        const int from = peer.receivedCount();
        call();
        CPeerLine sent;
        if (!peer.waitForRequest(type, 5000, &sent, from)) {
            qWarning("no %s request", qPrintable(type));
            return sent;
        }
        if (!probe->waitForId(sent.id)) {
            qWarning("the %s answer did not pass the modules", qPrintable(type));
        }
        return sent;
    }
    // A server push, waited for until it has passed every module.
    void push(const QString& action, const QJsonValue& pushData) {
        QJsonObject envelope{
            {"type", action}, {"action", "request"}, {"id", CPeerActions::newId()}};
        if (!pushData.isNull()) {
            envelope.insert("data", pushData);
        }
        peer.pushEnvelope(kDemoUser, envelope);
        if (!probe->waitForId(envelope.value("id").toString())) {
            qWarning("the %s push did not pass the modules", qPrintable(action));
        }
    }
    // An answer handed straight to the business bus, as if its request were
    // gone (late, after its local time-out).
    void lateAnswer(const QString& action, const QString& code, const QJsonValue& answerData) {
        const QJsonObject request{{"type", action},
                                  {"id", toQString(CBusinessBase::newRequestId())}};
        const QJsonObject answer = answerTo(request, code, QString(), answerData);
        CBusinessObserverManager::instance()->notify(answer, BNK_MESSAGE);
        probe->waitForId(answer.value("id").toString());
    }
    // Requests of that type the server got from position from on.
    QList<CPeerLine> sentSince(const QString& type, int from) const {
        return socketLines(peer, type, from);
    }

    static constexpr const char* kDemoUser = "u1001";

    CPeerServer peer;
    CBusinessManager* registry = nullptr;
    CDataManager* data = nullptr;
    std::unique_ptr<BusProbe> probe;
    std::unique_ptr<EventRecorder> ui;
};
