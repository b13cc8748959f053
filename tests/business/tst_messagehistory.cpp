// Pages of earlier messages through the facade's history loader (from the
// store alone, across a gap, failed; notices of the work assistant), the
// withdrawal of a sent message, and forwarding around the age threshold.
#include <QTest>

#include <QTemporaryDir>
#include <memory>

#include "MessageTestSupport.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/MessageJson.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kUser = QStringLiteral("u1001");
constexpr qint64 kEightDaysMs = 691200000;

// Stores a received text message of the conversation with the peer.
void storeText(const QString& peer, const QString& id, qint64 time, int continuity,
               int belong = ConversationUser) {
    CMessage message;
    parseMessageJson(textObject(id, time, peer, kUser, id,
                                belong == ConversationAppRemind ? "appremind" : "user"),
                     message);
    message.status = MessageSent;
    message.isContinuity = continuity;
    QVERIFY(CDataManager::instance()->saveMessage(message));
}

QString ids(const QString& prefix, int first, int last) {
    QStringList out;
    for (int i = first; i <= last; ++i) {
        out << QStringLiteral("%1%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0'));
    }
    return out.join(QLatin1Char(','));
}

}  // namespace

class TestMessageHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_c.start());
        CGroup group;
        group.id = L"g-forward";
        group.name = L"转发目标群";
        QVERIFY(m_c.data->saveGroup(group, -1));
    }

    void cleanupTestCase() { m_c.stop(); }

    void cleanup() { m_c.peer.clearScript(); }

    // Ten continuous stored messages: the page comes from the store alone,
    // oldest first, without a "listMessage" request; an anchor pages further.
    void pageFromStore() {
        for (int i = 1; i <= 12; ++i) {
            storeText("u3001", QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')),
                      1700000000000 + i * 1000, 1);
        }
        const int from = m_c.peer.receivedCount();
        QCOMPARE(loadPage("u3001", "", ConversationUser), ids("a", 3, 12));
        QCOMPARE(loadPage("u3001", "a03", ConversationUser), QStringLiteral("a01,a02"));
        QVERIFY(httpLines(m_c.peer, "listMessage", from).isEmpty());
    }

    // Nothing stored: the server is asked for the newest page.
    void pageFromServerOnly() {
        for (int i = 1; i <= 3; ++i) {
            m_c.peer.messages()->addHistory(
                textObject(QStringLiteral("b%1").arg(i, 2, 10, QChar('0')), 1700000100000 + i,
                           "u3002", kUser, "b"));
        }
        const int from = m_c.peer.receivedCount();
        QCOMPARE(loadPage("u3002", "", ConversationUser), ids("b", 1, 3));
        const QList<CPeerLine> fetches = httpLines(m_c.peer, "listMessage", from);
        QCOMPARE(fetches.size(), 1);
        QCOMPARE(lineData(fetches.front()), (QJsonObject{{"id", "u3002"},
                                                         {"type", "user"},
                                                         {"fromId", ""},
                                                         {"toId", ""},
                                                         {"order", "desc"},
                                                         {"both", true},
                                                         {"limit", "10"}}));
    }

    // Messages 4 to 10 continuous, message 3 not: the server is asked for
    // the ten before message 3; the page shows them, then 3 to 10 (not 1 and
    // 2). Message 3 is continuous afterwards, so the same page comes from the
    // store next time.
    void pageAcrossGap() {
        const QString peer = QStringLiteral("u3003");
        for (int i = 1; i <= 12; ++i) {
            m_c.peer.messages()->addHistory(
                textObject(QStringLiteral("x%1").arg(i, 2, 10, QChar('0')),
                           1700000200000 + i * 1000, peer, kUser, "x"));
        }
        m_c.peer.messages()->addHistory(textObject("m03", 1700000300003, peer, kUser, "m"));
        for (int i = 1; i <= 10; ++i) {
            storeText(peer, QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')),
                      1700000300000 + i, i == 3 ? 0 : 1);
        }
        const int from = m_c.peer.receivedCount();
        QCOMPARE(loadPage(peer, "", ConversationUser), ids("x", 3, 12) + "," + ids("m", 3, 10));
        const QList<CPeerLine> fetches = httpLines(m_c.peer, "listMessage", from);
        QCOMPARE(fetches.size(), 1);
        QCOMPARE(lineData(fetches.front()).value("toId").toString(), QStringLiteral("m03"));
        QCOMPARE(lineData(fetches.front()).value("fromId").toString(), QString());
        CMessage stored;
        QVERIFY(storedMessage(peer, "m03", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 1);

        const int again = m_c.peer.receivedCount();
        QCOMPARE(loadPage(peer, "", ConversationUser), ids("m", 1, 10));
        QVERIFY(httpLines(m_c.peer, "listMessage", again).isEmpty());
    }

    // The oldest message shown follows a gap itself (the end of a full
    // fetched page): the page before it comes from the server, not from the
    // older stored messages, which would hide the gap for good.
    void pageBeforeAnchorAfterGap() {
        const QString peer = QStringLiteral("u3005");
        storeText(peer, "g01", 1700000500001, 1);
        storeText(peer, "g09", 1700000500009, 0);
        m_c.peer.messages()->addHistory(textObject("g01", 1700000500001, peer, kUser, "g"));
        for (int i = 2; i <= 9; ++i) {
            m_c.peer.messages()->addHistory(
                textObject(QStringLiteral("g%1").arg(i, 2, 10, QChar('0')), 1700000500000 + i, peer,
                           kUser, "g"));
        }
        const int from = m_c.peer.receivedCount();
        QCOMPARE(loadPage(peer, "g09", ConversationUser), ids("g", 1, 8));
        const QList<CPeerLine> fetches = httpLines(m_c.peer, "listMessage", from);
        QCOMPARE(fetches.size(), 1);
        QCOMPARE(lineData(fetches.front()).value("toId").toString(), QStringLiteral("g09"));
        CMessage stored;
        QVERIFY(storedMessage(peer, "g09", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 1);
        // Repaired: the same page now comes from the store.
        const int again = m_c.peer.receivedCount();
        QCOMPARE(loadPage(peer, "g09", ConversationUser), ids("g", 1, 8));
        QVERIFY(httpLines(m_c.peer, "listMessage", again).isEmpty());
    }

    // A full fetched page ends at a message stored after a gap (pushed while
    // a sync ran): that message keeps its mark, so the page before it asks
    // the server and shows the message the store never had.
    void fullPageEndingAfterAGapKeepsIt() {
        const QString peer = QStringLiteral("u3006");
        for (int i = 1; i <= 5; ++i) {
            m_c.peer.messages()->addHistory(
                textObject(QStringLiteral("h%1").arg(i, 2, 10, QChar('0')), 1700000600000 + i, peer,
                           kUser, "h"));
        }
        // h02 is only on the server.
        storeText(peer, "h01", 1700000600001, 1);
        storeText(peer, "h03", 1700000600003, 0);
        CDataList fetched;
        QVERIFY(m_c.module
                    ->fetchMessages(toUnicode(peer), ConversationUser, UnicodeString(),
                                    UnicodeString(), 3, fetched)
                    .empty());
        QCOMPARE(int(fetched.elements.size()), 3);
        QCOMPARE(toQString(fetched.elements.front()->id), QStringLiteral("h03"));
        CMessage stored;
        QVERIFY(storedMessage(peer, "h03", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 0);

        const int from = m_c.peer.receivedCount();
        QCOMPARE(loadPage(peer, "h03", ConversationUser), ids("h", 1, 2));
        const QList<CPeerLine> fetches = httpLines(m_c.peer, "listMessage", from);
        QCOMPARE(fetches.size(), 1);
        QCOMPARE(lineData(fetches.front()).value("toId").toString(), QStringLiteral("h03"));
        QVERIFY(storedMessage(peer, "h02", ConversationUser, stored));
    }

    // A failed fetch: event 10 with result 0 and the text; the gap stays.
    void pageFetchFails() {
        const QString peer = QStringLiteral("u3004");
        storeText(peer, "f01", 1700000400001, 1);
        storeText(peer, "f02", 1700000400002, 0);
        m_c.peer.messages()->failNext(QStringLiteral("listMessage"), QStringLiteral("0401"),
                                      QStringLiteral("历史不可用"));
        const std::size_t from = m_c.mark();
        orvel()->loadEarlierMessages(toUnicode(peer), UnicodeString(), ConversationUser);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_EARLIER_MESSAGES, peer, from), 30000);
        const SocialEvent* page = findEvent(*m_c.ui, NT_EARLIER_MESSAGES, peer, from);
        QCOMPARE(page->status, int(NS_FAILURE));
        QCOMPARE(page->text2, QStringLiteral("历史不可用"));
        QVERIFY(!page->record);
        CMessage stored;
        QVERIFY(storedMessage(peer, "f02", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 0);
    }

    // Work-assistant notices come from the store, all of them, whatever the
    // anchor; none stored gives an empty list. Requests are answered in the
    // order they were queued.
    void noticesAndOrder() {
        for (int i = 1; i <= 12; ++i) {
            storeText("app-9", QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')),
                      1700000500000 + i, 0, ConversationAppRemind);
        }
        const int from = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();
        orvel()->loadEarlierMessages(L"app-9", L"n05", ConversationAppRemind);
        orvel()->loadEarlierMessages(L"app-none", UnicodeString(), ConversationAppRemind);
        orvel()->loadEarlierMessages(L"u3001", UnicodeString(), ConversationUser);
        QTRY_COMPARE_WITH_TIMEOUT(int(eventsOfType(*m_c.ui, NT_EARLIER_MESSAGES, events).size()), 3,
                                  30000);
        const std::vector<SocialEvent> pages = eventsOfType(*m_c.ui, NT_EARLIER_MESSAGES, events);
        QCOMPARE(pages[0].text1, QStringLiteral("app-9"));
        QCOMPARE(pages[0].listIds().join(','), ids("n", 1, 12));
        for (const CDataBase* element : pages[0].as<CDataList>()->elements) {
            QCOMPARE(static_cast<const CMessage*>(element)->belong, int(ConversationAppRemind));
        }
        QCOMPARE(pages[1].text1, QStringLiteral("app-none"));
        QCOMPARE(pages[1].status, int(NS_SUCCESS));
        QVERIFY(pages[1].as<CDataList>());
        QVERIFY(pages[1].listIds().isEmpty());
        QCOMPARE(pages[2].text1, QStringLiteral("u3001"));
        QVERIFY(httpLines(m_c.peer, "listMessage", from).isEmpty());
    }

    // Withdrawing a sent message: the marker for the caller (not stored),
    // "removeMessage" {"id", "withdraw", "chatId", "belong"}; the answer
    // replaces the message by the marker and posts event 13 named by the
    // request's id.
    void withdraw() {
        const QString peer = QStringLiteral("u1002");
        const QString sent = m_c.sendAndWait(peer, L"发错了");
        const int from = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();
        CMessage marker;
        m_c.module->withdrawMessage(toUnicode(peer), ConversationUser, toUnicode(sent), marker);
        QVERIFY(marker.attach);
        QCOMPARE(marker.attach->msgType, int(MsgTypeTurnback));
        QCOMPARE(toQString(static_cast<CMsgTurnback*>(marker.attach)->id), sent);
        CMessage stored;
        QVERIFY(!storedMessage(peer, toQString(marker.id), ConversationUser, stored));

        CPeerLine request;
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("removeMessage"), 10000, &request, from));
        QVERIFY(request.id != toQString(marker.id));
        QCOMPARE(
            lineData(request),
            (QJsonObject{{"id", sent}, {"withdraw", true}, {"chatId", peer}, {"belong", "user"}}));
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, request.id, events), 30000);
        const CMessage* answered =
            findEvent(*m_c.ui, NT_MESSAGE_STATE, request.id, events)->as<CMessage>();
        QVERIFY(answered);
        QCOMPARE(answered->status, int(MessageSent));
        QCOMPARE(toQString(static_cast<CMsgTurnback*>(answered->attach)->id), sent);
        QVERIFY(!storedMessage(peer, sent, ConversationUser, stored));
        QVERIFY(storedMessage(peer, toQString(answered->id), ConversationUser, stored));
        QCOMPARE(stored.attach->msgType, int(MsgTypeTurnback));
    }

    // A refused withdrawal: event 17 "撤回消息失败" with the server's text;
    // the message stays.
    void withdrawRefused() {
        const QString peer = QStringLiteral("u1002");
        const QString sent = m_c.sendAndWait(peer, L"撤不回");
        m_c.peer.messages()->failNext(QStringLiteral("removeMessage"), QStringLiteral("0401"),
                                      QStringLiteral("超过两分钟的消息不能撤回"));
        const std::size_t events = m_c.mark();
        CMessage marker;
        m_c.module->withdrawMessage(toUnicode(peer), ConversationUser, toUnicode(sent), marker);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_SHOW_MESSAGE, "撤回消息失败", events),
                                 30000);
        QCOMPARE(findEvent(*m_c.ui, NT_SHOW_MESSAGE, "撤回消息失败", events)->text2,
                 QStringLiteral("超过两分钟的消息不能撤回"));
        CMessage stored;
        QVERIFY(storedMessage(peer, sent, ConversationUser, stored));
    }

    // Forwarding a message younger than eight days: a new message to the
    // target (its name, the user as sender, being sent) whose content goes
    // out unchanged at once; a received one does not show as sent before the
    // answer. An old text goes the common way and is also requested at once.
    void forwardAtOnce_data() {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::newRow("one second younger than eight days") << qint64(691199);
        QTest::newRow("eight days, a text") << qint64(691200);
    }
    void forwardAtOnce() {
        QFETCH(qint64, ageSeconds);
        CMessage source;
        parseMessageJson(
            textObject("fw-src", startOfSecond() - ageSeconds * 1000, "u1003", kUser, "转发我"),
            source);
        source.status = MessageSent;
        const int from = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();
        QCOMPARE(toQString(m_c.module->forwardMessage(source, L"g-forward", ConversationGroup)),
                 QString());
        const QString id = toQString(source.id);
        QVERIFY(id.startsWith(QLatin1Char('q')));
        QCOMPARE(toQString(source.targetId), QStringLiteral("g-forward"));
        CGroup group;
        QVERIFY(m_c.data->getGroup(L"g-forward", group));
        QCOMPARE(toQString(source.targetName), toQString(group.name));
        QCOMPARE(toQString(source.sourceId), kUser);
        QVERIFY(!source.des);
        QCOMPARE(source.belong, int(ConversationGroup));
        QCOMPARE(source.status, int(MessageSending));
        // The answer may already have come in on the dispatcher (the entry is
        // gone then); while the entry exists the copy is still being sent.
        const int pending = m_c.module->pendingStatus(source.id);
        QVERIFY2(pending == int(MessageSending) || pending == -1,
                 qPrintable(QString::number(pending)));
        CPeerLine request;
        QVERIFY(m_c.peer.waitFor([&](const CPeerLine& l) { return l.id == id; }, 10000, &request,
                                 from));
        QCOMPARE(lineData(request), (QJsonObject{{"targetId", "g-forward"},
                                                 {"msgType", 2},
                                                 {"type", "group"},
                                                 {"message", QJsonObject{{"txt", "转发我"}}}}));
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, id, events), 30000);
        QCOMPARE(findEvent(*m_c.ui, NT_MESSAGE_STATE, id, events)->status, int(NS_SUCCESS));
    }

    // A file of eight days or more is uploaded again before its request,
    // which then carries the new server file id; a younger one goes at once
    // with the id it had.
    void forwardFileAcrossThreshold_data() {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("reupload");
        QTest::newRow("exactly eight days") << qint64(691200) << true;
        QTest::newRow("one second younger") << qint64(691199) << false;
    }
    void forwardFileAcrossThreshold() {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, reupload);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.doc"));
        QVERIFY(writeBytes(path, QByteArray(4000, 'd')));
        QJsonObject content{{"attachId", "old-server-id"},
                            {"attachExt", "doc"},
                            {"title", "old.doc"},
                            {"length", 4000}};
        CMessage source;
        parseMessageJson(
            CPeerMessages::messageObject("fw-file", startOfSecond() - ageSeconds * 1000, kUser,
                                         "张伟", "user", "u1003", "王芳", MsgTypeFile, content),
            source);
        source.attach->attachPath = toUnicode(path);
        const int from = m_c.peer.receivedCount();
        QVERIFY(m_c.module->forwardMessage(source, L"u1004", ConversationUser).empty());
        const QString id = toQString(source.id);
        CPeerLine request;
        QVERIFY(m_c.peer.waitFor([&](const CPeerLine& l) { return l.id == id; }, 15000, &request,
                                 from));
        const QString sentId =
            lineData(request).value("message").toObject().value("attachId").toString();
        const QList<CPeerLine> registrations = httpLines(m_c.peer, "base/upload/add.do", from);
        if (reupload) {
            QCOMPARE(registrations.size(), 1);
            QVERIFY(registrations.front().index < request.index);
            QVERIFY(sentId != QLatin1String("old-server-id"));
            QCOMPARE(readBytes(m_c.peer.filePath(sentId)), readBytes(path));
        } else {
            QVERIFY(registrations.isEmpty());
            QCOMPARE(sentId, QStringLiteral("old-server-id"));
        }
    }

    // An old picture whose local copy is gone cannot be forwarded: the text,
    // and nothing is stored or sent.
    void forwardOldPictureWithoutFile() {
        CMessage source;
        parseMessageJson(
            CPeerMessages::messageObject(
                "fw-img", startOfSecond() - kEightDaysMs, "u1003", "王芳", "user", kUser, "张伟",
                MsgTypeImage, {{"attachId", "gone-file"}, {"attachExt", "png"}, {"length", 5}}),
            source);
        QVERIFY(!source.attachLocalPath(false).empty());
        QVERIFY(!fileExists(source.attachLocalPath(false)));
        const int from = m_c.peer.receivedCount();
        QCOMPARE(toQString(m_c.module->forwardMessage(source, L"u1004", ConversationUser)),
                 QStringLiteral("发送失败，源文件不存在！"));
        QCOMPARE(toQString(source.id), QStringLiteral("fw-img"));
        QCOMPARE(toQString(source.targetId), kUser);
        CMessage stored;
        QVERIFY(!storedMessage("u1004", "fw-img", ConversationUser, stored));
        m_c.mark();
        QVERIFY(socketLines(m_c.peer, "message", from).isEmpty());
    }

    // An old rich link has no file to upload and is no content the send path
    // requests: it is stored, listed and pending, and never requested.
    void forwardOldRichLink() {
        CMessage source;
        parseMessageJson(
            CPeerMessages::messageObject(
                "fw-link", startOfSecond() - 2 * kEightDaysMs, "u1003", "王芳", "user", kUser,
                "张伟", MsgTypeRichLink,
                {{"items", QJsonArray{QJsonObject{{"title", "周报"}, {"url", "http://x/"}}}}}),
            source);
        const int from = m_c.peer.receivedCount();
        QVERIFY(m_c.module->forwardMessage(source, L"u1008", ConversationUser).empty());
        CMessage stored;
        QVERIFY(storedMessage("u1008", toQString(source.id), ConversationUser, stored));
        QCOMPARE(stored.attach->msgType, int(MsgTypeRichLink));
        CSession head;
        QVERIFY(m_c.data->sessions.copyAt(0, head));
        QCOMPARE(toQString(head.id), QStringLiteral("u1008"));
        QCOMPARE(m_c.module->pendingStatus(source.id), int(MessageSending));
        // A text sent after it is requested; the link never was.
        const QString later = m_c.sendAndWait("u1008", L"后来的");
        QVERIFY(!later.isEmpty());
        for (const CPeerLine& line : socketLines(m_c.peer, "message", from)) {
            QVERIFY(line.id != toQString(source.id));
        }
    }

    // After a clear of the chat record (its newest text stored, so the
    // clear reaches every text of the server's), the user looks at earlier
    // texts of a conversation the server holds 2,000 texts of: one request,
    // the newest page shown, as for a conversation with nothing stored. Last
    // of the class: the clear holds for the rest of the login.
    void lookAfterClearAsksOnce() {
        const QString peer = QStringLiteral("u3090");
        const int total = 2000;
        const qint64 first = 1700009000000;
        const auto idOf = [](int i) { return QStringLiteral("c%1").arg(i, 4, 10, QChar('0')); };
        for (int i = 1; i <= total; ++i) {
            m_c.peer.messages()->addHistory(textObject(idOf(i), first + i, peer, kUser, "c"));
        }
        for (int i = total - 4; i <= total; ++i) {
            storeText(peer, idOf(i), first + i, 1);
        }
        QVERIFY(m_c.data->clearChatRecords() == CDataManager::Outcome::Stored);
        CMessage stored;
        QVERIFY(!storedMessage(peer, idOf(total), ConversationUser, stored));

        const int from = m_c.peer.receivedCount();
        const QString shown = loadPage(peer, "", ConversationUser);
        const int requests = httpLines(m_c.peer, "listMessage", from).size();
        qInfo("a look at earlier texts after a clear (%d on the server): %d requests, %d shown",
              total, requests,
              shown.isEmpty() || shown.startsWith('<') ? 0 : int(shown.count(',')) + 1);
        QStringList newest;
        for (int i = total - 9; i <= total; ++i) {
            newest << idOf(i);
        }
        QCOMPARE(shown, newest.join(QLatin1Char(',')));
        QCOMPARE(requests, 1);
        QVERIFY(storedMessage(peer, idOf(total), ConversationUser, stored));
    }

private:
    // Queues a page through the facade and returns its ids, oldest first.
    QString loadPage(const QString& conversation, const QString& anchor, int kind) {
        const std::size_t from = m_c.mark();
        orvel()->loadEarlierMessages(toUnicode(conversation), toUnicode(anchor), kind);
        QElapsedTimer clock;
        clock.start();
        while (!findEvent(*m_c.ui, NT_EARLIER_MESSAGES, conversation, from) &&
               clock.elapsed() < 10000) {
            QTest::qWait(20);
        }
        const SocialEvent* page = findEvent(*m_c.ui, NT_EARLIER_MESSAGES, conversation, from);
        if (!page || page->status != NS_SUCCESS) {
            return QStringLiteral("<no page>");
        }
        return page->listIds().join(QLatin1Char(','));
    }

    // Ages are counted in whole seconds: start early in a second, so that a
    // test's few milliseconds never cross into the next one.
    static qint64 startOfSecond() {
        while (nowMs() % 1000 > 500) {
            QTest::qWait(20);
        }
        return nowMs();
    }

    MessageTestClient m_c;
};

QTEST_MAIN(TestMessageHistory)
#include "tst_messagehistory.moc"
