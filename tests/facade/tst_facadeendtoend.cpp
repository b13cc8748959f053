// One whole run through the facade as the windows will drive it, against the
// test server, logged in as "demo" (u1001): a pushed message is stored and
// listed (with "sessions.db" on disk), an earlier page comes through the
// history loader, the conversation is reported read, a text is sent and
// acknowledged and then withdrawn; and the shake limit as the chat window
// sees it.
#include <QTest>

#include "Orvel/core/Utility.h"
#include "Orvel/data/records/MsgAttach.h"
#include "business/MessageTestSupport.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kUser = QStringLiteral("u1001");
// No conversation of the demo data: its history comes from this test alone.
const QString kPeer = QStringLiteral("u1010");

UnicodeString u(const QString& text) {
    return toUnicode(text);
}

// The unread count of the conversation in "sessions.db" on disk; -1 when the
// file does not list it.
int unreadOnDisk(const QString& conversationId) {
    const QByteArray bytes =
        readBytes(toQString(orvel()->config()->paths.userDir) + QStringLiteral("sessions.db"));
    const QJsonArray list = parseJsonObject(QString::fromUtf8(bytes)).value("list").toArray();
    for (const QJsonValue& entry : list) {
        if (entry.toObject().value("id").toString() == conversationId) {
            return entry.toObject().value("unread").toInt();
        }
    }
    return -1;
}

}  // namespace

class TestFacadeEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_c.start()); }
    void cleanupTestCase() { m_c.stop(); }

    void conversation() {
        const qint64 now = nowMs();
        for (int i = 1; i <= 3; ++i) {
            m_c.peer.messages()->addHistory(textObject(QStringLiteral("e2e-old%1").arg(i),
                                                       now - 60000 + i * 1000, kPeer, kUser,
                                                       QStringLiteral("旧消息%1").arg(i)));
        }

        // A pushed message: stored, listed first with its unread count, on disk.
        std::size_t from = m_c.mark();
        m_c.peer.pushTo(kUser, QStringLiteral("message"),
                        textObject(QStringLiteral("e2e-new"), now, kPeer, kUser, "你好"));
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_NEW_MESSAGE, "e2e-new", from), 30000);
        QVERIFY(findEvent(*m_c.ui, NT_SESSION_TO_TOP, kPeer, from));
        CMessage stored;
        QVERIFY(orvel()->getMessage(stored, u(kPeer), L"e2e-new", ConversationUser));
        QVERIFY(stored.attach);
        QCOMPARE(toQString(stored.attach->text), QStringLiteral("你好"));
        std::vector<CSession> sessions;
        QVERIFY(orvel()->getSessions(sessions));
        QCOMPARE(toQString(sessions.front().id), kPeer);
        const int unread = sessions.front().unread;
        QVERIFY(unread >= 1);
        QCOMPARE(unreadOnDisk(kPeer), unread);
        QVERIFY(orvel()->getTotalUnread() >= unread);

        // The page before it, through the history loader.
        from = m_c.mark();
        orvel()->loadEarlierMessages(u(kPeer), L"e2e-new", ConversationUser);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_EARLIER_MESSAGES, kPeer, from), 30000);
        const SocialEvent* page = findEvent(*m_c.ui, NT_EARLIER_MESSAGES, kPeer, from);
        QCOMPARE(page->status, int(NS_SUCCESS));
        const QStringList pageIds = page->listIds();
        QCOMPARE(pageIds, (QStringList{"e2e-old1", "e2e-old2", "e2e-old3"}));

        // Read: "read" goes out, the count is 0 in the list and on disk.
        int lines = m_c.peer.receivedCount();
        from = m_c.mark();
        QVERIFY(orvel()->setSessionUnread(u(kPeer), 0));
        CPeerLine read;
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("read"), 5000, &read, lines));
        QCOMPARE(lineData(read).value("id").toString(), kPeer);
        m_c.mark();
        QVERIFY(findEvent(*m_c.ui, NT_SESSION_UPDATED, kPeer, from));
        QCOMPARE(unreadOnDisk(kPeer), 0);

        // A text: stored as being sent, then acknowledged under the server's id.
        from = m_c.mark();
        CMessage mine;
        orvel()->sendTextMessage(u(kPeer), ConversationUser, L"收到", mine);
        QCOMPARE(mine.status, int(MessageSending));
        const QString localId = toQString(mine.id);
        QVERIFY(!localId.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, localId, from), 30000);
        const SocialEvent* ack = findEvent(*m_c.ui, NT_MESSAGE_STATE, localId, from);
        QCOMPARE(ack->status, int(NS_SUCCESS));
        const QString serverId = toQString(ack->as<CMessage>()->id);
        QVERIFY(orvel()->getMessage(stored, u(kPeer), u(serverId), ConversationUser));
        QCOMPARE(stored.status, int(MessageSent));

        // Withdrawn: "removeMessage" goes out and the marker replaces it.
        lines = m_c.peer.receivedCount();
        from = m_c.mark();
        CMessage marker;
        orvel()->withdrawMessage(u(kPeer), ConversationUser, u(serverId), marker);
        QVERIFY(marker.attach);
        QCOMPARE(marker.attach->msgType, int(MsgTypeTurnback));
        CPeerLine removal;
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("removeMessage"), 5000, &removal, lines));
        QCOMPARE(lineData(removal).value("id").toString(), serverId);
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(*m_c.ui, NT_MESSAGE_STATE, removal.id, from), 30000);
        QCOMPARE(findEvent(*m_c.ui, NT_MESSAGE_STATE, removal.id, from)->status, int(NS_SUCCESS));
        QVERIFY(!orvel()->getMessage(stored, u(kPeer), u(serverId), ConversationUser));
    }

    // Four shakes pass in a window; the fifth is refused with the text the
    // chat window shows, and nothing is sent for it.
    void shakeRefused() {
        qint64 now = 0;
        m_c.module->setShakeClock([&now] { return now; });
        const int lines = m_c.peer.receivedCount();
        for (int i = 0; i < 4; ++i) {
            now = i * 1000;
            CMessage shake;
            QCOMPARE(toQString(orvel()->sendShake(u(kPeer), ConversationUser, shake)), QString());
            QVERIFY(!shake.id.empty());
        }
        now = 5000;
        CMessage refused;
        QCOMPARE(toQString(orvel()->sendShake(u(kPeer), ConversationUser, refused)),
                 QStringLiteral("您发送的抖动暂被禁止，请不要频繁发送抖动！"));
        QVERIFY(refused.id.empty());
        QVERIFY(!refused.attach);
        m_c.sendAndWait(kPeer, L"之后");  // the line is in order: a fifth shake would be before it
        int shakes = 0;
        for (const CPeerLine& line : m_c.sentSince(QStringLiteral("message"), lines)) {
            shakes += lineData(line).value("msgType").toInt() == MsgTypeShake ? 1 : 0;
        }
        QCOMPARE(shakes, 4);
        m_c.module->setShakeClock(nullptr);
    }

private:
    MessageTestClient m_c;
};

QTEST_MAIN(TestFacadeEndToEnd)
#include "tst_facadeendtoend.moc"
