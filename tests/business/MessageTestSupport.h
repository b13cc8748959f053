#pragma once
// Helpers of the message tests: a logged-in core whose login synchronisation
// has finished, the message module, stored messages and server message
// objects.
#include "LoginTestSupport.h"
#include "Orvel/business/BusMessage.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/data/Message.h"
#include "Orvel/data/Session.h"
#include "PeerMessages.h"

// Waits until everything posted on the UI bus so far has been delivered: a
// marker posted now arrives after it. For checks that nothing was posted.
inline bool flushUiBus(UiEventLog& ui, int timeoutMs = 5000) {
    static int serial = 0;
    const QString marker = QStringLiteral("flush-%1").arg(++serial);
    CUIObserverManager::instance()->post(NT_WEB_APP_DATA, NS_SUCCESS, toUnicode(marker),
                                         UnicodeString());
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        for (const SeenUiEvent& event : ui.ofType(NT_WEB_APP_DATA)) {
            if (event.text1 == marker) {
                return true;
            }
        }
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(10);
    }
}

// Logs in (after a logout when someone is logged in) and waits until the
// "ready" request that ends the synchronisation has passed every module.
// from: the peer's line count before, so the lines of this login can be told.
inline bool loginAndSync(CBusinessManager* registry, UiEventLog& ui, CPeerServer& peer,
                         BusProbe& probe, int* from = nullptr,
                         const QString& name = QStringLiteral("demo"),
                         const QString& password = QStringLiteral("demo123")) {
    if (CDataManager::instance() && !CDataManager::instance()->getTicket().empty()) {
        registry->dispatchCommand(makeCommand(IC_logout));
    }
    const int first = peer.receivedCount();
    if (from) {
        *from = first;
    }
    const std::size_t events = ui.events.size();
    registry->dispatchCommand(loginCommand(name, password));
    CPeerLine ready;
    if (!peer.waitForRequest(QStringLiteral("ready"), 20000, &ready, first)) {
        return false;
    }
    if (!probe.waitForId(ready.id, 10000)) {
        return false;
    }
    // Everything the login and its synchronisation posted has been delivered.
    return flushUiBus(ui) && ui.has(NT_LOGIN, NS_SUCCESS, events);
}

// The first event of that type and text1 at or after from; null when none.
inline const SeenUiEvent* findEvent(const UiEventLog& log, int type, const QString& text1,
                                    std::size_t from = 0) {
    for (std::size_t i = from; i < log.events.size(); ++i) {
        if (log.events[i].type == type && log.events[i].text1 == text1) {
            return &log.events[i];
        }
    }
    return nullptr;
}

// The stored message, or false.
inline bool storedMessage(const QString& conversationId, const QString& id, int belong,
                          CMessage& out) {
    return CDataManager::instance()->getMessage(toUnicode(conversationId), toUnicode(id), belong,
                                                out);
}

inline QJsonObject textObject(const QString& id, qint64 time, const QString& sourceId,
                              const QString& targetId, const QString& text,
                              const QString& type = QStringLiteral("user")) {
    return CPeerMessages::messageObject(id, time, sourceId, sourceId + QStringLiteral("名"), type,
                                        targetId, targetId + QStringLiteral("名"), MsgTypeText,
                                        QJsonObject{{QStringLiteral("txt"), text}});
}

// The ids of the messages of a CDataList record, in list order.
inline QStringList listIds(const SeenUiEvent& event) {
    QStringList ids;
    if (const auto* list = event.as<CDataList>()) {
        for (const CDataBase* element : list->elements) {
            ids << toQString(element->id);
        }
    }
    return ids;
}

// The requests of one type on the HTTP request channel at or after from.
inline QList<CPeerLine> httpLines(const CPeerServer& peer, const QString& type, int from = 0) {
    return channelLines(peer, QStringLiteral("http"), type, from);
}

inline QJsonObject lineData(const CPeerLine& line) {
    return line.message.value(QStringLiteral("data")).toObject();
}

// The whole client, logged in as "demo" with its synchronisation done, and
// what the tests watch it with. One per test program.
struct MessageTestClient {
    CPeerServer peer;
    CBusinessManager* registry = nullptr;
    CBusMessage* module = nullptr;
    CDataManager* data = nullptr;
    std::unique_ptr<UiEventLog> ui;
    std::unique_ptr<BusProbe> probe;

    bool start() {
        if (!peer.start()) {
            qWarning("%s", qPrintable(peer.errorString()));
            return false;
        }
        registry = initCoreForTests(peer);
        if (!registry || !registry->busMessage()) {
            return false;
        }
        module = registry->busMessage();
        ui = std::make_unique<UiEventLog>();
        probe = std::make_unique<BusProbe>();
        data = CDataManager::instance();
        return loginAndSync(registry, *ui, peer, *probe);
    }
    // Sends a text and waits for its answer; the server's id of the message
    // (empty when no successful answer came). sent receives the local id.
    QString sendAndWait(const QString& conversation, const UnicodeString& text,
                        QString* sent = nullptr) {
        const std::size_t from = ui->events.size();
        CMessage message;
        module->sendText(toUnicode(conversation), ConversationUser, text, message);
        const QString id = toQString(message.id);
        if (sent) {
            *sent = id;
        }
        QElapsedTimer clock;
        clock.start();
        while (!findEvent(*ui, NT_MESSAGE_STATE, id, from) && clock.elapsed() < 10000) {
            QTest::qWait(20);
        }
        const SeenUiEvent* state = findEvent(*ui, NT_MESSAGE_STATE, id, from);
        return state && state->status == NS_SUCCESS && state->as<CMessage>()
                   ? toQString(state->as<CMessage>()->id)
                   : QString();
    }
    void stop() {
        registry->dispatchCommand(makeCommand(IC_logout));
        probe.reset();
        ui.reset();
    }
};
