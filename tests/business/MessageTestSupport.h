#pragma once
// Helpers of the message tests: the social tests' logged-in client with the
// message module, a fresh login with its synchronisation, the events of one
// type, stored messages, server message objects and the server's lines.
#include "Orvel/business/BusMessage.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/Session.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "SocialTestSupport.h"

// The first event of that type and text1 at or after from; null when none.
inline const SocialEvent* findEvent(const EventRecorder& log, int type, const QString& text1,
                                    std::size_t from = 0) {
    for (std::size_t i = from; i < log.events.size(); ++i) {
        if (log.events[i].type == type && log.events[i].text1 == text1) {
            return &log.events[i];
        }
    }
    return nullptr;
}

// The events of one type at or after from, in delivery order.
inline std::vector<SocialEvent> eventsOfType(const EventRecorder& log, int type,
                                             std::size_t from = 0) {
    std::vector<SocialEvent> out;
    for (std::size_t i = from; i < log.events.size(); ++i) {
        if (log.events[i].type == type) {
            out.push_back(log.events[i]);
        }
    }
    return out;
}

// The unread count of the conversation in the list; -1 when it is not there.
inline int listedUnread(const QString& conversationId) {
    CSession entry;
    return CDataManager::instance()->sessions.getCopy(toUnicode(conversationId), entry)
               ? entry.unread
               : -1;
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

// Every message of the user conversation in the store, oldest first, each id
// once per row.
inline QStringList storedIds(const QString& conversation) {
    CDataList list;
    CDataManager::instance()->loadMessagesBefore(toUnicode(conversation), UnicodeString(),
                                                 ConversationUser, 1000000, list);
    QStringList ids;
    for (const CDataBase* element : list.elements) {
        ids << toQString(element->id);
    }
    return ids;
}

// A line client on the server's link, logged in as "test" (who then sends
// texts as another client would).
inline bool loginAsTest(CPeerLineClient& sender, quint16 linkPort) {
    return sender.connectTo(linkPort) && sender.handshake() &&
           sender.login(QStringLiteral("test"), QStringLiteral("test123"))
                   .value(QStringLiteral("code"))
                   .toString() == QLatin1String("0000");
}

// The requests of one type on the HTTP request channel at or after from.
inline QList<CPeerLine> httpLines(const CPeerServer& peer, const QString& type, int from = 0) {
    return channelLines(peer, QStringLiteral("http"), type, from);
}

inline QJsonObject lineData(const CPeerLine& line) {
    return line.message.value(QStringLiteral("data")).toObject();
}

// The "listMessage" requests for the conversation at or after from.
inline int fetchesOf(const CPeerServer& peer, const QString& conversation, int from) {
    int count = 0;
    for (const CPeerLine& line : httpLines(peer, QStringLiteral("listMessage"), from)) {
        count += lineData(line).value(QStringLiteral("id")).toString() == conversation ? 1 : 0;
    }
    return count;
}

// A text from the sender's account to a user (or, of type "group", to a
// group), as another client sends it; the answer's "data" (the server's "id"
// and "time"; empty: refused).
inline QJsonObject sendTextTo(CPeerLineClient& sender, const QString& targetId, const QString& text,
                              const QString& type = QStringLiteral("user")) {
    const QJsonObject answer = sender.request(
        QStringLiteral("message"),
        QJsonObject{{QStringLiteral("targetId"), targetId},
                    {QStringLiteral("type"), type},
                    {QStringLiteral("msgType"), MsgTypeText},
                    {QStringLiteral("message"), QJsonObject{{QStringLiteral("txt"), text}}}});
    return answer.value(QStringLiteral("data")).toObject();
}

// The logged-in client of the social tests with the message module. Its
// login (and every relogin) waits for the synchronisation to end.
struct MessageTestClient : SocialFixture {
    CBusMessage* module = nullptr;

    bool start() {
        if (!SocialFixture::start()) {
            return false;
        }
        module = registry->busMessage();
        mark();
        return module != nullptr;
    }
    // Logs out and in again; from receives the peer's line count before, so
    // the lines of this login can be told. Every event of the login and its
    // synchronisation is delivered on return.
    bool relogin(int* from = nullptr) {
        registry->dispatchCommand(makeCommand(IC_logout));
        const int first = peer.receivedCount();
        if (from) {
            *from = first;
        }
        const std::size_t events = mark();
        registry->dispatchCommand(loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        CPeerLine ready;
        if (!peer.waitForRequest(QStringLiteral("ready"), 60000, &ready, first) ||
            !probe->waitForId(ready.id)) {
            return false;
        }
        mark();
        for (std::size_t i = events; i < ui->events.size(); ++i) {
            if (ui->events[i].type == NT_LOGIN && ui->events[i].status == NS_SUCCESS) {
                return true;
            }
        }
        return false;
    }
    // Sends a text and waits for its answer; the server's id of the message
    // (empty when no successful answer came). sent receives the local id.
    QString sendAndWait(const QString& conversation, const UnicodeString& text,
                        QString* sent = nullptr) {
        const std::size_t from = mark();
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
        const SocialEvent* state = findEvent(*ui, NT_MESSAGE_STATE, id, from);
        return state && state->status == NS_SUCCESS && state->as<CMessage>()
                   ? toQString(state->as<CMessage>()->id)
                   : QString();
    }
    // demo reads the conversation, so each case counts from 0; true once
    // the server has handled the read. A count of 0 proves nothing when it
    // was 0 before (after the user's own reply, say): a read still on its
    // way would clear the texts sent next, as many as it overtakes.
    // The server takes every read and handles it only once it is there, so
    // the case sees that state each time, not only on a busy machine.
    bool readAll(const QString& conversation) {
        const int from = peer.receivedCount();
        peer.holdHandling(QStringLiteral("read"));
        module->sendRead(toUnicode(conversation), ConversationUser);
        const bool taken = QTest::qWaitFor(
            [this] { return peer.heldRequests(QStringLiteral("read")) == 1; }, 10000);
        peer.holdHandling(QStringLiteral("read"), false);
        return taken && peer.waitForRequest(QStringLiteral("read"), 10000, nullptr, from) &&
               peer.messages()->unreadOf(QLatin1String(kDemoUser), conversation) == 0;
    }
    // The history page before the anchor (the newest page when it is
    // empty), as the chat window asks for it; false when it did not come or
    // failed.
    bool earlierPage(const QString& conversation, const QString& anchor, QStringList* shown) {
        const std::size_t from = mark();
        orvel()->loadEarlierMessages(toUnicode(conversation), toUnicode(anchor), ConversationUser);
        const SocialEvent* page = nullptr;
        // A page that did not come is told below.
        (void)QTest::qWaitFor(
            [&] {
                mark();
                page = findEvent(*ui, NT_EARLIER_MESSAGES, conversation, from);
                return page != nullptr;
            },
            10000);
        if (!page || page->status != NS_SUCCESS) {
            return false;
        }
        *shown = page->listIds();
        return true;
    }
};

// The same with test's line client beside it, logged in once the client is:
// test writes to demo as another client would.
struct MessageSenderClient : MessageTestClient {
    CPeerLineClient sender{10000};

    bool start() { return MessageTestClient::start() && loginAsTest(sender, peer.linkPort()); }
    // test's text to demo; the server's id of it.
    QString send(const QString& text) {
        return sendTextTo(sender, QLatin1String(kDemoUser), text)
            .value(QStringLiteral("id"))
            .toString();
    }
};
