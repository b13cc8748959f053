// Receiving against the test server: "message" pushes from others and from
// the user's other device, withdraw markers, stored-again messages, "read"
// pushes and reports, and the synchronisation after login ("listLastContact",
// the "listMessage" fetches over HTTP, "ready").
#include <QTest>

#include <memory>

#include "MessageTestSupport.h"
#include "Orvel/data/MessageJson.h"
#include "PeerTransfers.h"

namespace {

const QString kUser = QStringLiteral("u1001");

// Puts the conversation at the head of the list with that unread count.
void listConversation(const UnicodeString& id, int belong, int unread) {
    CSession entry;
    entry.id = id;
    entry.belong = belong;
    entry.unread = unread;
    CDataManager::instance()->sessions.addToTop(entry);
}

// Stores the server's message as sent, with everything before it stored too.
bool storeContinuous(const QJsonObject& serverMessage) {
    CMessage message;
    parseMessageJson(serverMessage, message);
    message.status = MessageSent;
    message.isContinuity = 1;
    return CDataManager::instance()->saveMessage(message);
}

QJsonObject recentEntry(const QJsonObject& lastMessage, int unread) {
    return QJsonObject{
        {"lastMessage", lastMessage}, {"unread", unread}, {"top", false}, {"disturb", 0}};
}

}  // namespace

class TestMessageReceive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_c.start()); }

    void cleanupTestCase() { m_c.stop(); }

    void cleanup() { m_c.peer.clearScript(); }

    // A push is stored (status 2 whatever "read" says, continuous), the
    // conversation goes to the head with its unread count raised by one (from
    // someone else) or cleared (from the user's other device), the last-sync
    // time becomes the message's; events 7 then 12.
    void push_data() {
        QTest::addColumn<QString>("sourceId");
        QTest::addColumn<QString>("targetId");
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<int>("unreadBefore");
        QTest::addColumn<int>("unreadAfter");
        QTest::newRow("from someone else") << "u1003" << kUser << "u1003" << 2 << 3;
        QTest::newRow("from someone else, new conversation")
            << "u1030" << kUser << "u1030" << -1 << 1;
        QTest::newRow("from the user's other device") << kUser << "u1004"
                                                      << "u1004" << 4 << 0;
    }
    void push() {
        QFETCH(QString, sourceId);
        QFETCH(QString, targetId);
        QFETCH(QString, conversation);
        QFETCH(int, unreadBefore);
        QFETCH(int, unreadAfter);
        if (unreadBefore >= 0) {
            listConversation(toUnicode(conversation), ConversationUser, unreadBefore);
            listConversation(L"u-filler", ConversationUser, 0);  // someone else at the head
        }
        const QString id = QStringLiteral("push-%1").arg(QTest::currentDataTag());
        const qint64 time = 1800000000000 + m_serial++;
        QJsonObject message = textObject(id, time, sourceId, targetId, QStringLiteral("你好"));
        message.insert(QStringLiteral("read"), true);
        const std::size_t from = m_c.mark();
        m_c.peer.pushTo(kUser, QStringLiteral("message"), message);

        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_NEW_MESSAGE, id, from), 30000);
        const SocialEvent* top = findEvent(*m_c.ui, NT_SESSION_TO_TOP, conversation, from);
        QVERIFY(top);
        QVERIFY(top < findEvent(*m_c.ui, NT_NEW_MESSAGE, id, from));
        QCOMPARE(top->as<CSession>()->unread, unreadAfter);
        QCOMPARE(listedUnread(conversation), unreadAfter);
        CSession head;
        QVERIFY(m_c.data->sessions.copyAt(0, head));
        QCOMPARE(toQString(head.id), conversation);
        QCOMPARE(m_c.data->sessions.lastTime(), time);

        CMessage stored;
        QVERIFY(storedMessage(conversation, id, ConversationUser, stored));
        QCOMPARE(stored.status, int(MessageSent));
        QCOMPARE(stored.isContinuity, 1);
        QCOMPARE(stored.des, sourceId != kUser);
    }

    // A pushed message the client already holds is not counted again: the
    // sync after login fetched it and took the server's unread count (which
    // includes it) just before its push came in, or the push came twice.
    void knownMessageCountedOnce() {
        const QString peer = QStringLiteral("u1008");
        const QJsonObject fetched =
            textObject("k-1", 1800000050000, peer, kUser, QStringLiteral("登录时取到的"));
        CMessage message;
        parseMessageJson(fetched, message);
        message.status = MessageSent;
        QVERIFY(m_c.data->saveMessage(message));
        listConversation(toUnicode(peer), ConversationUser, 1);
        m_c.push(QStringLiteral("message"), fetched);
        QCOMPARE(listedUnread(peer), 1);

        m_c.push(QStringLiteral("message"),
                 textObject("k-2", 1800000050001, peer, kUser, QStringLiteral("新的")));
        QCOMPARE(listedUnread(peer), 2);
        m_c.push(QStringLiteral("message"),
                 textObject("k-2", 1800000050001, peer, kUser, QStringLiteral("新的")));
        QCOMPARE(listedUnread(peer), 2);
    }

    // Pushes of every content type are stored as that type; a picture starts
    // its thumbnail download ("s=1"), a position the map picture; nothing
    // else downloads anything.
    void contentTypes_data() {
        QTest::addColumn<int>("msgType");
        QTest::addColumn<QJsonObject>("content");
        QTest::addColumn<QString>("download");  // "thumbnail", "map" or ""
        QTest::newRow("text") << 2 << QJsonObject{{"txt", "文字"}} << "";
        QTest::newRow("image") << 3
                               << QJsonObject{{"attachId", "<picture>"},
                                              {"attachExt", "png"},
                                              {"length", 100}}
                               << "thumbnail";
        QTest::newRow("voice") << 4
                               << QJsonObject{{"attachId", "v-1"},
                                              {"attachExt", "amr"},
                                              {"voicelength", 3}}
                               << "";
        QTest::newRow("position") << 5
                                  << QJsonObject{{"lo", 116.404},
                                                 {"la", 39.915},
                                                 {"address", "天安门"}}
                                  << "map";
        QTest::newRow("file") << 6
                              << QJsonObject{{"attachId", "f-1"},
                                             {"attachExt", "pdf"},
                                             {"title", "a.pdf"}}
                              << "";
        QTest::newRow("rich link")
            << 7 << QJsonObject{{"items", QJsonArray{QJsonObject{{"title", "周报"}}}}} << "";
        QTest::newRow("video") << 8
                               << QJsonObject{{"attachId", "m-1"},
                                              {"attachExt", "mp4"},
                                              {"movielength", 9}}
                               << "";
        QTest::newRow("shake") << 9 << QJsonObject{} << "";
    }
    void contentTypes() {
        QFETCH(int, msgType);
        QFETCH(QJsonObject, content);
        QFETCH(QString, download);
        if (content.value("attachId").toString() == "<picture>") {
            content.insert("attachId",
                           m_c.peer.addFile(CPeerTransfers::pictureBytes(400, 300, "PNG"),
                                            QStringLiteral("p.png")));
        }
        m_c.data->config.settings.staticMapUrl =
            toUnicode(QStringLiteral("http://127.0.0.1:%1").arg(m_c.peer.httpPort()));
        const QString id = QStringLiteral("ct-%1").arg(msgType);
        const int from = m_c.peer.receivedCount();
        const int maps = m_c.peer.transfers()->staticImageQueries().size();
        m_c.push(QStringLiteral("message"),
                 CPeerMessages::messageObject(id, 1800000300000 + msgType, "u1009", "周杰", "user",
                                              kUser, "张伟", msgType, content));
        CMessage stored;
        QVERIFY(storedMessage("u1009", id, ConversationUser, stored));
        QVERIFY(stored.attach);
        QCOMPARE(stored.attach->msgType, msgType);

        if (download == "thumbnail") {
            const QString thumbnail = toQString(stored.attachLocalPath(true));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(thumbnail), 30000);
            const QList<CPeerLine> gets = httpLines(m_c.peer, "base/download.do", from);
            QCOMPARE(gets.size(), 1);
            QVERIFY(QString::fromUtf8(gets.front().raw)
                        .endsWith("&id=" + content.value("attachId").toString() + "&s=1"));
        } else if (download == "map") {
            QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.transfers()->staticImageQueries().size(), maps + 1,
                                      30000);
            QVERIFY(m_c.peer.transfers()->staticImageQueries().last().contains(
                "center=116.404,39.915"));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(toQString(stored.attachLocalPath(false))),
                                     30000);
        } else {
            // A marker pushed after it has passed every module, and still no download.
            m_c.push(QStringLiteral("message"),
                     textObject(id + "-after", 1800000300100, "u1009", kUser, "后"));
            QVERIFY(httpLines(m_c.peer, "base/download.do", from).isEmpty());
            QCOMPARE(m_c.peer.transfers()->staticImageQueries().size(), maps);
        }
    }

    // A pushed withdraw marker deletes the withdrawn message of its own
    // conversation, takes its place and counts as a new message. A marker
    // naming a message of another conversation deletes nothing there.
    void withdrawMarkerPush() {
        const QString peer = QStringLiteral("u1005");
        m_c.push(QStringLiteral("message"),
                 textObject("w-1", 1800000100000, peer, kUser, "要撤回的"));
        m_c.push(QStringLiteral("message"),
                 textObject("w-other", 1800000100001, "u1006", kUser, "别人的"));
        const int unread = listedUnread(peer);
        const std::size_t from = m_c.mark();
        m_c.push(QStringLiteral("message"),
                 CPeerMessages::messageObject("w-2", 1800000100002, peer, "赵敏", "user", kUser,
                                              "张伟", MsgTypeTurnback, {{"id", "w-1"}}));
        CMessage stored;
        QVERIFY(!storedMessage(peer, "w-1", ConversationUser, stored));
        QVERIFY(storedMessage(peer, "w-2", ConversationUser, stored));
        QVERIFY(stored.attach);
        QCOMPARE(stored.attach->msgType, int(MsgTypeTurnback));
        QCOMPARE(listedUnread(peer), unread + 1);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_SESSION_TO_TOP, peer, from), 30000);

        m_c.push(QStringLiteral("message"),
                 CPeerMessages::messageObject("w-3", 1800000100003, peer, "赵敏", "user", kUser,
                                              "张伟", MsgTypeTurnback, {{"id", "w-other"}}));
        QVERIFY(storedMessage("u1006", "w-other", ConversationUser, stored));
    }

    // A picture stored again (pushed, then pushed or fetched once more) keeps
    // the path of its downloaded file; a notice with content is stored unopened.
    void storedAgainKeepsPath() {
        const QJsonObject image{{"attachId", "file-1"}, {"attachExt", "png"}, {"length", 10}};
        const QJsonObject first = CPeerMessages::messageObject(
            "img-1", 1800000200000, "u1003", "王芳", "user", kUser, "张伟", MsgTypeImage, image);
        m_c.push(QStringLiteral("message"), first);
        QVERIFY(m_c.data->setMessageAttachPath(L"u1003", L"img-1", L"/saved/picture.png"));
        m_c.push(QStringLiteral("message"), first);
        CMessage stored;
        QVERIFY(storedMessage("u1003", "img-1", ConversationUser, stored));
        QCOMPARE(toQString(stored.attach->attachPath), QStringLiteral("/saved/picture.png"));

        CMessage notice;
        parseMessageJson(QJsonObject{{"id", "n-1"},
                                     {"time", 1800000200001.0},
                                     {"sourceId", "app-1"},
                                     {"type", "appremind"},
                                     {"targetId", kUser},
                                     {"msgType", 2},
                                     {"message", QJsonObject{{"txt", "审批"}}}},
                         notice);
        m_c.module->storeIncoming(notice);
        QCOMPARE(notice.status, int(MessageUnopened));
    }

    // "read" pushes clear a listed conversation (event 8); an unlisted one
    // changes nothing and posts nothing.
    void readPush() {
        listConversation(L"u1007", ConversationUser, 6);
        const std::size_t from = m_c.mark();
        m_c.peer.pushTo(kUser, QStringLiteral("read"), {{"id", "u1007"}});
        QVERIFY(m_c.probe->waitForId(
            m_c.peer.pushTo(kUser, QStringLiteral("read"), {{"id", "u-not-listed"}})));
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_SESSION_UPDATED, "u1007", from), 30000);
        QCOMPARE(findEvent(*m_c.ui, NT_SESSION_UPDATED, "u1007", from)->as<CSession>()->unread, 0);
        QCOMPARE(listedUnread("u1007"), 0);
        m_c.mark();
        QVERIFY(!findEvent(*m_c.ui, NT_SESSION_UPDATED, "u-not-listed", from));
        QCOMPARE(listedUnread("u-not-listed"), -1);
    }

    // Reporting a conversation read: "read" {"id", "type"}, unread 0, event 8.
    void sendRead() {
        listConversation(L"g-desktop", ConversationGroup, 9);
        const int lines = m_c.peer.receivedCount();
        const std::size_t from = m_c.mark();
        m_c.module->sendRead(L"g-desktop", ConversationGroup);
        QCOMPARE(listedUnread("g-desktop"), 0);
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("read"), 10000, nullptr, lines));
        // The client's answers to the read pushes before may come in after
        // the mark: its own request is the one sent.
        QList<CPeerLine> requests;
        for (const CPeerLine& line : socketLines(m_c.peer, "read", lines)) {
            if (line.action == QLatin1String("request")) {
                requests << line;
            }
        }
        QVERIFY(!requests.isEmpty());
        QCOMPARE(lineData(requests.front()), (QJsonObject{{"id", "g-desktop"}, {"type", "group"}}));
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_SESSION_UPDATED, "g-desktop", from), 30000);
    }

    // The synchronisation after login: "listLastContact" from the stored
    // last-sync time; a "listMessage" per entry, last entry first, with
    // unread + 100 as limit and the newest stored message as "fromId"; a
    // full page is followed by the page before its oldest element; a
    // failed fetch (events 11/0 and 17) does not stop the others; the list
    // ends in the answer's order; "ready" closes it. The failed fetch keeps
    // the last-sync time just before its conversation's last message, so the
    // next login lists it again.
    void loginSync() {
        CPeerMessages* server = m_c.peer.messages();
        const qint64 base = 1900000000000;
        // c1: 120 messages on the server, none stored: a full page of 100.
        for (int i = 0; i < 120; ++i) {
            server->addHistory(textObject(QStringLiteral("c1-%1").arg(i, 3, 10, QLatin1Char('0')),
                                          base + i * 1000, "u2001", kUser, "hi"));
        }
        // c2: its newest message is stored already: nothing newer to fetch.
        const QJsonObject c2Last = textObject("c2-0", base - 5000, "u2002", kUser, "old");
        server->addHistory(c2Last);
        QVERIFY(storeContinuous(c2Last));
        // c3: five unread, and its fetch fails.
        const QJsonObject c3Last = textObject("c3-0", base - 9000, "u2003", kUser, "x");
        server->addHistory(c3Last);
        server->setRecentContacts(QJsonArray{
            recentEntry(server->history(kUser, "u2001").last().toObject(), 0),
            recentEntry(c2Last, 0),
            recentEntry(c3Last, 5),
        });
        server->failNext(QStringLiteral("listMessage"), QStringLiteral("0401"),
                         QStringLiteral("拉取失败"));
        const qint64 lastTime = m_c.data->sessions.lastTime();

        int from = 0;
        const std::size_t events = m_c.mark();
        QVERIFY(m_c.relogin(&from));
        server->setRecentContacts(QJsonArray());

        const QList<CPeerLine> contacts = socketLines(m_c.peer, "listLastContact", from);
        QCOMPARE(contacts.size(), 1);
        // A millisecond before: a text stamped in the same millisecond as the
        // last one stored may be missing.
        QVERIFY(lastTime > 0);
        QCOMPARE(qint64(lineData(contacts.front()).value("fromTime").toDouble()), lastTime - 1);
        const QList<CPeerLine> fetches = httpLines(m_c.peer, "listMessage", from);
        QCOMPARE(fetches.size(), 4);
        QVERIFY(socketLines(m_c.peer, "listMessage", from).isEmpty());
        QStringList order;
        for (const CPeerLine& fetch : fetches) {
            const QJsonObject data = lineData(fetch);
            order << QStringList{data.value("id").toString(), data.value("limit").toString(),
                                 data.value("fromId").toString(), data.value("toId").toString()}
                         .join(QLatin1Char(':'));
            QCOMPARE(data.value("order").toString(), QStringLiteral("desc"));
            QCOMPARE(data.value("both").toBool(), true);
            QCOMPARE(data.value("type").toString(), QStringLiteral("user"));
        }
        QCOMPARE(order, (QStringList{
                            "u2003:105::", "u2002:100:c2-0:", "u2001:100::", "u2001:100::c1-020"}));
        const QList<CPeerLine> ready = socketLines(m_c.peer, "ready", from);
        QCOMPARE(ready.size(), 1);
        QVERIFY(contacts.front().index < fetches.front().index);
        QVERIFY(fetches.back().index < ready.front().index);

        // The list: the answer's order at the head; the first entry's time.
        QStringList head;
        for (int i = 0; i < 3; ++i) {
            CSession entry;
            QVERIFY(m_c.data->sessions.copyAt(i, entry));
            head << toQString(entry.id);
        }
        QCOMPARE(head, (QStringList{"u2001", "u2002", "u2003"}));
        // c3, the first handled, failed: the time stays where it was.
        QCOMPARE(m_c.data->sessions.lastTime(), lastTime);
        QCOMPARE(listedUnread("u2003"), 5);

        // Events 11: the failure with its event 17, the empty success, the page.
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_RECENT_MESSAGES, "u2001", events), 30000);
        const SocialEvent* failed = findEvent(*m_c.ui, NT_RECENT_MESSAGES, "u2003", events);
        QVERIFY(failed);
        QCOMPARE(failed->status, int(NS_FAILURE));
        QCOMPARE(failed->text2, QStringLiteral("拉取失败"));
        const SocialEvent* shown = findEvent(*m_c.ui, NT_SHOW_MESSAGE, "u2003", events);
        QVERIFY(shown);
        QCOMPARE(shown->text2, QStringLiteral("拉取失败"));
        QVERIFY(failed < shown);
        const SocialEvent* empty = findEvent(*m_c.ui, NT_RECENT_MESSAGES, "u2002", events);
        QCOMPARE(empty->status, int(NS_SUCCESS));
        QVERIFY(empty->as<CDataList>());
        QCOMPARE(empty->listIds(), QStringList());
        // Both pages, oldest first, every message following its predecessor.
        const SocialEvent* page = findEvent(*m_c.ui, NT_RECENT_MESSAGES, "u2001", events);
        const QStringList ids = page->listIds();
        QCOMPARE(ids.size(), 120);
        QCOMPARE(ids.front(), QStringLiteral("c1-000"));
        QCOMPARE(ids.back(), QStringLiteral("c1-119"));
        CMessage stored;
        for (const QString& id : {"c1-000", "c1-020", "c1-119"}) {
            QVERIFY2(storedMessage("u2001", id, ConversationUser, stored), qPrintable(id));
            QCOMPARE(stored.isContinuity, 1);
        }
        QVERIFY(!storedMessage("u2003", "c3-0", ConversationUser, stored));
    }

    // A page shorter than its limit is continuous throughout.
    void shortFetchIsContinuous() {
        m_c.peer.messages()->addHistory(textObject("d-1", 1950000000000, "u2004", kUser, "1"));
        m_c.peer.messages()->addHistory(textObject("d-2", 1950000001000, "u2004", kUser, "2"));
        CDataList list;
        QCOMPARE(toQString(m_c.module->fetchMessages(L"u2004", ConversationUser, UnicodeString(),
                                                     UnicodeString(), 2 + 1, list)),
                 QString());
        QCOMPARE(int(list.elements.size()), 2);
        CMessage stored;
        for (const QString id : {"d-1", "d-2"}) {
            QVERIFY(storedMessage("u2004", id, ConversationUser, stored));
            QCOMPARE(stored.isContinuity, 1);
        }
        // Exactly the limit: a full page; its oldest element was stored
        // already with all before it, so it stays continuous.
        CDataList again;
        QVERIFY(m_c.module
                    ->fetchMessages(L"u2004", ConversationUser, UnicodeString(), UnicodeString(), 2,
                                    again)
                    .empty());
        QVERIFY(storedMessage("u2004", "d-1", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 1);
        // A full page whose oldest element is not stored yet ends before a gap.
        m_c.peer.messages()->addHistory(textObject("d-3", 1950000002000, "u2004", kUser, "3"));
        m_c.peer.messages()->addHistory(textObject("d-4", 1950000003000, "u2004", kUser, "4"));
        m_c.peer.messages()->addHistory(textObject("d-5", 1950000004000, "u2004", kUser, "5"));
        CDataList newest;
        QVERIFY(m_c.module
                    ->fetchMessages(L"u2004", ConversationUser, UnicodeString(), UnicodeString(), 2,
                                    newest)
                    .empty());
        QVERIFY(storedMessage("u2004", "d-4", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 0);
        QVERIFY(storedMessage("u2004", "d-5", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 1);
    }

    // Two conversations whose last messages share a time, the second one's
    // fetch (the first made) failing. A later message at that very time in
    // the first moves the last-sync time to it, so the server no longer lists
    // the second; one pushed into the second is stored as following a gap.
    // Either way the next login fetches the second, from where its store was
    // complete.
    void sharedTimeFailedFetch_data() {
        QTest::addColumn<QString>("pushInto");  // "", "first" or "second"
        QTest::newRow("nothing after") << "";
        QTest::newRow("push at the shared time in the first") << "first";
        QTest::newRow("push into the failed one") << "second";
    }
    void sharedTimeFailedFetch() {
        QFETCH(QString, pushInto);
        CPeerMessages* server = m_c.peer.messages();
        const qint64 shared = 1960000000000 + m_serial++ * 100000;
        const QString first = QStringLiteral("u24%1").arg(m_serial);
        const QString second = QStringLiteral("u25%1").arg(m_serial);
        const QJsonObject firstLast = textObject(first + "-1", shared, first, kUser, "甲");
        // The second has one message stored, the one before its last.
        const QJsonObject secondOld = textObject(second + "-0", shared - 5000, second, kUser, "旧");
        const QJsonObject secondLast = textObject(second + "-1", shared, second, kUser, "乙");
        server->addHistory(secondOld);
        server->addHistory(firstLast);
        server->addHistory(secondLast);
        QVERIFY(storeContinuous(secondOld));
        server->setRecentContacts(
            QJsonArray{recentEntry(firstLast, 1), recentEntry(secondLast, 1)});
        server->failNext(QStringLiteral("listMessage"), QStringLiteral("0401"),
                         QStringLiteral("拉取失败"));
        int from = 0;
        QVERIFY(m_c.relogin(&from));
        server->setRecentContacts(QJsonArray());
        QCOMPARE(lineData(httpLines(m_c.peer, "listMessage", from).front()).value("id").toString(),
                 second);
        CMessage stored;
        QVERIFY(storedMessage(first, first + "-1", ConversationUser, stored));
        QVERIFY(!storedMessage(second, second + "-1", ConversationUser, stored));

        const QString pushed = pushInto + "-pushed";
        if (pushInto == "first") {
            m_c.push(QStringLiteral("message"), textObject(pushed, shared, first, kUser, "同时"));
            QCOMPARE(m_c.data->sessions.lastTime(), shared);
        } else if (pushInto == "second") {
            m_c.push(QStringLiteral("message"),
                     textObject(pushed, shared + 1, second, kUser, "之后"));
            server->addHistory(textObject(pushed, shared + 1, second, kUser, "之后"));
            QVERIFY(storedMessage(second, pushed, ConversationUser, stored));
            QCOMPARE(stored.isContinuity, 0);
        }

        QVERIFY(m_c.relogin(&from));
        QStringList fetched;
        for (const CPeerLine& fetch : httpLines(m_c.peer, "listMessage", from)) {
            fetched << lineData(fetch).value("id").toString() + QLatin1Char(':') +
                           lineData(fetch).value("fromId").toString();
        }
        QCOMPARE(fetched.count(second + QLatin1Char(':') + second + "-0"), 1);
        QVERIFY(storedMessage(second, second + "-1", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 1);
        if (pushInto == "second") {
            QVERIFY(storedMessage(second, pushed, ConversationUser, stored));
            QCOMPARE(stored.isContinuity, 1);
        }
        QVERIFY(!m_c.data->sessions.isUnfetched(toUnicode(second)));
    }

    // The unread count after a sync: the server's, then the fetched messages
    // after the answer's last one (accepted after the server counted) taken
    // as their pushes would have been: one more for each from someone else,
    // none left after one the user sent from another device. In a group the
    // user's own message is told by its sender too: every message there is
    // addressed to the group.
    void unreadAfterTheAnswersLastMessage_data() {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("newer");  // o: from someone else, s: from the user
        QTest::addColumn<int>("unread");
        QTest::newRow("nothing newer") << false << "" << 2;
        QTest::newRow("two from the peer") << false << "oo" << 4;
        QTest::newRow("the user's own last") << false << "os" << 0;
        QTest::newRow("one after the user's own") << false << "so" << 1;
        QTest::newRow("group, two from members") << true << "oo" << 4;
        QTest::newRow("group, the user's own from another device") << true << "s" << 0;
        QTest::newRow("group, mixed") << true << "oso" << 1;
    }
    void unreadAfterTheAnswersLastMessage() {
        QFETCH(bool, group);
        QFETCH(QString, newer);
        QFETCH(int, unread);
        CPeerMessages* server = m_c.peer.messages();
        const QString peer = QStringLiteral("u26%1").arg(m_serial++);
        const qint64 base = 1955000000000 + m_serial * 100000;
        // In a group the conversation is the group's, and its messages come
        // from several members.
        const QString conversation = group ? QStringLiteral("g26%1").arg(m_serial) : peer;
        const QString type = group ? QStringLiteral("group") : QStringLiteral("user");
        const int belong = group ? ConversationGroup : ConversationUser;
        const auto fromOther = [&](int i) {
            return group && i % 2 ? QStringLiteral("u27%1").arg(m_serial) : peer;
        };
        const auto message = [&](const QString& id, qint64 time, bool mine, int i) {
            const QString source = mine ? kUser : fromOther(i);
            const QString target = group ? conversation : mine ? peer : kUser;
            return textObject(id, time, source, target, "新", type);
        };
        server->addHistory(message(peer + "-0", base, false, 0));
        const QJsonObject last = message(peer + "-1", base + 1000, false, 1);
        server->addHistory(last);
        for (int i = 0; i < newer.size(); ++i) {
            server->addHistory(message(peer + QStringLiteral("-n%1").arg(i), base + 2000 + i * 1000,
                                       newer.at(i) == QLatin1Char('s'), i));
        }
        server->setRecentContacts(QJsonArray{recentEntry(last, 2)});
        const bool synced = m_c.relogin();
        server->setRecentContacts(QJsonArray());
        QVERIFY(synced);
        CMessage stored;
        for (int i = 0; i < newer.size(); ++i) {
            QVERIFY(
                storedMessage(conversation, peer + QStringLiteral("-n%1").arg(i), belong, stored));
        }
        QCOMPARE(listedUnread(conversation), unread);
    }

    // A conversation with more new messages than its first page (its unread
    // count + 100) is fetched page after page of 100 before the oldest one
    // listed: to the server's end (a page that is not full), or for at most
    // twenty pages, whose oldest message then follows a gap that a history
    // page fills. Every page is one request. A list that was never synced
    // (a new user's, or a store begun again) knows nothing the store holds:
    // its conversations take their first page, as they always did.
    void syncPagesBack_data() {
        QTest::addColumn<bool>("neverSynced");
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("stored");
        QTest::newRow("one full page and an empty one") << false << 103 << 3 << 2 << 103;
        QTest::newRow("to a page that is not full") << false << 350 << 0 << 4 << 350;
        QTest::newRow("twenty pages at most") << false << 2150 << 50 << 20 << 2050;
        QTest::newRow("never synced: the first page") << true << 350 << 0 << 1 << 100;
    }
    void syncPagesBack() {
        QFETCH(bool, neverSynced);
        QFETCH(int, messages);
        QFETCH(int, unread);
        QFETCH(int, requests);
        QFETCH(int, stored);
        CPeerMessages* server = m_c.peer.messages();
        const QString peer = QStringLiteral("u28%1").arg(m_serial++);
        // Newer than anything the list's last-sync time covers.
        const qint64 base = 1970000000000 + m_serial * 10000000;
        for (int i = 0; i < messages; ++i) {
            server->addHistory(
                textObject(QStringLiteral("%1-%2").arg(peer).arg(i, 4, 10, QChar('0')),
                           base + i * 10, peer, kUser, "多"));
        }
        const QJsonArray history = server->history(kUser, peer);
        server->setRecentContacts(QJsonArray{recentEntry(history.last().toObject(), unread)});
        if (neverSynced) {
            m_c.data->sessions.restartFromZero();
        }
        int from = 0;
        const bool synced = m_c.relogin(&from);
        server->setRecentContacts(QJsonArray());
        QVERIFY(synced);
        QCOMPARE(fetchesOf(m_c.peer, peer, from), requests);
        const QStringList ids = storedIds(peer);
        QCOMPARE(ids.size(), stored);
        QCOMPARE(ids.back(), history.last().toObject().value("id").toString());
        CMessage oldest;
        QVERIFY(storedMessage(peer, ids.front(), ConversationUser, oldest));
        QCOMPARE(oldest.isContinuity, stored < messages ? 0 : 1);
        QCOMPARE(listedUnread(peer), unread);
    }

    // A failed "listLastContact" answer ends the synchronisation: no fetch,
    // no event, no "ready".
    void failedRecentContacts() {
        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        m_c.peer.messages()->failNext(QStringLiteral("listLastContact"), QStringLiteral("0401"),
                                      QStringLiteral("不行"));
        const int from = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();
        m_c.registry->dispatchCommand(loginCommand("demo", "demo123"));
        CPeerLine contacts;
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("listLastContact"), 20000, &contacts, from));
        QVERIFY(m_c.probe->waitForId(contacts.id));
        m_c.mark();
        QVERIFY(socketLines(m_c.peer, "ready", from).isEmpty());
        QVERIFY(httpLines(m_c.peer, "listMessage", from).isEmpty());
        QVERIFY(eventsOfType(*m_c.ui, NT_RECENT_MESSAGES, events).empty());
        QVERIFY(eventsOfType(*m_c.ui, NT_SESSION_TO_TOP, events).empty());
    }

private:
    MessageTestClient m_c;
    qint64 m_serial = 0;
};

QTEST_MAIN(TestMessageReceive)
#include "tst_messagereceive.moc"
