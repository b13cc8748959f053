// A logout ends everything of the login it ends: the sync's page that
// arrives after it, a push taken from the link before it and handled after
// it, and a late page while another account logs in change neither the
// logged-out user's "sessions.db" nor a store, and send nothing on the new
// link. The test server holds the page (or the business dispatcher is held)
// until the logout is done, so the late order happens every time; the next
// login of the user lists every conversation.
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "DeferredFileSync.h"
#include "fixtures/TestFiles.h"
#include "MessageTestSupport.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
// Writes to demo; no conversation of test's.
const QString kOther = QStringLiteral("u1003");

// The file once it has caught up with the list: its last-sync time follows
// the list's after the next sync of the store's journal.
QByteArray settledFileBytes(const QString& path) {
    CDeferredFileSync::instance().syncNow();
    return readBytes(path);
}

QStringList idsInFile(const QByteArray& bytes) {
    QStringList ids;
    const QJsonArray list = QJsonDocument::fromJson(bytes).object().value("list").toArray();
    for (const QJsonValue& entry : list) {
        ids << entry.toObject().value("id").toString();
    }
    return ids;
}

QStringList listedIds() {
    QStringList ids;
    CSessionList& sessions = CDataManager::instance()->sessions;
    CSession entry;
    for (int i = 0; sessions.copyAt(i, entry); ++i) {
        ids << toQString(entry.id);
    }
    return ids;
}

QStringList sorted(QStringList ids) {
    ids.sort();
    return ids;
}

}  // namespace

class TestLogoutEnds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_c.start());
        m_demoFile = toQString(m_c.data->config.paths.userDir) + QStringLiteral("sessions.db");
        m_conversations = sorted(idsInFile(readBytes(m_demoFile)));
        QCOMPARE(m_conversations.size(), 5);
        QVERIFY(m_conversations.contains(kOther));
    }

    void cleanupTestCase() { m_c.stop(); }

    void cleanup() {
        // A case that failed midway leaves neither the server nor the
        // dispatcher held.
        m_c.probe->release();
        m_c.peer.clearScript();
    }

    // demo's sync fetches the page of a conversation that got a text while
    // demo was offline; demo logs out while the page is on its way (and, in
    // the second row, logs in as test), and then the page arrives.
    // In the last row the page stays held until the sync has ended: the
    // logout aborts the exchange rather than wait for its answer.
    void lateSyncPageAfterLogout_data() {
        QTest::addColumn<bool>("otherAccount");
        QTest::addColumn<bool>("endsBeforeTheAnswer");
        QTest::newRow("logout") << false << false;
        QTest::newRow("logout, then the other account logs in") << true << false;
        QTest::newRow("logout aborts the exchange") << false << true;
    }
    void lateSyncPageAfterLogout() {
        QFETCH(bool, otherAccount);
        QFETCH(bool, endsBeforeTheAnswer);
        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        const QByteArray before = settledFileBytes(m_demoFile);
        QCOMPARE(sorted(idsInFile(before)), m_conversations);
        const QString text = addOfflineText();

        m_c.peer.hold(QStringLiteral("listMessage"));
        const int from = m_c.peer.receivedCount();
        m_c.registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        CPeerLine contacts;
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("listLastContact"), 20000, &contacts, from));
        QTRY_VERIFY_WITH_TIMEOUT(m_c.peer.heldRequests(QStringLiteral("listMessage")) > 0, 30000);

        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        if (otherAccount) {
            // demo's link has closed and test's is up; its login goes on once
            // the dispatcher is free.
            QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.connectionCount(), 0, 30000);
            m_c.registry->dispatchCommand(
                loginCommand(QStringLiteral("test"), QStringLiteral("test123")));
            QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.connectionCount(), 1, 30000);
        }
        if (endsBeforeTheAnswer) {
            // The HTTP exchange ends within about a second of the logout,
            // not at its own 20 s time-out.
            QVERIFY(m_c.probe->waitForId(contacts.id, 10000));
            QCOMPARE(m_c.peer.heldRequests(QStringLiteral("listMessage")), 1);
        }
        // The page goes out, and demo's sync has done whatever it does with it.
        m_c.peer.hold(QStringLiteral("listMessage"), false);
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("listMessage"), 20000, nullptr, from));
        QVERIFY(m_c.probe->waitForId(contacts.id, 20000));

        if (otherAccount) {
            CPeerLine ready;
            QVERIFY(m_c.peer.waitFor(
                [](const CPeerLine& line) {
                    return line.channel == QLatin1String("socket") &&
                           line.type == QLatin1String("ready") && line.userId == kTest;
                },
                20000, &ready, from));
            QVERIFY(m_c.probe->waitForId(ready.id));
            m_c.mark();
            // Only test's own "ready", after its login: none of demo's went
            // out on test's link.
            const QList<CPeerLine> readies = socketLines(m_c.peer, QStringLiteral("ready"), from);
            QCOMPARE(readies.size(), 1);
            QCOMPARE(readies.front().userId, kTest);
            // test's store and list hold nothing of demo's page.
            CMessage stored;
            QVERIFY(!storedMessage(kOther, text, ConversationUser, stored));
            QVERIFY(!listedIds().contains(kOther));
            QCOMPARE(toQString(m_c.data->currentUserId()), kTest);
        } else {
            QVERIFY(socketLines(m_c.peer, QStringLiteral("ready"), from).isEmpty());
            // demo's store, still open, did not get the page.
            CMessage stored;
            QVERIFY(!storedMessage(kOther, text, ConversationUser, stored));
            QCOMPARE(m_c.data->sessions.count(), 0);
        }
        QCOMPARE(readBytes(m_demoFile), before);

        expectEverythingAtTheNextLogin(text);
    }

    // A push already taken from the link waits behind a held dispatcher;
    // demo logs out before it is handled.
    void pushHandledAfterLogout() {
        const QByteArray before = settledFileBytes(m_demoFile);
        QCOMPARE(sorted(idsInFile(before)), m_conversations);
        const QJsonObject message = offlineText();
        m_c.peer.messages()->addHistory(message);

        m_c.probe->holdNext();
        m_c.peer.pushTo(kDemo, QStringLiteral("holdDispatcher"), QJsonObject());
        QVERIFY(m_c.probe->waitHolding());
        const QString pushId = m_c.peer.pushTo(kDemo, QStringLiteral("message"), message);
        QVERIFY(m_c.peer.waitForAck(pushId, 10000));

        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        // The push of the ended login reaches no module any more; a message
        // queued after it shows the dispatcher has passed it.
        CBusinessObserverManager::instance()->notify(
            QJsonObject{{"action", "request"}, {"type", "afterPush"}, {"id", "after-push"}},
            BNK_MESSAGE);
        m_c.probe->release();
        QVERIFY(m_c.probe->waitForId(QStringLiteral("after-push")));
        QVERIFY(!m_c.probe->waitForId(pushId, 0));

        const QString text = message.value("id").toString();
        CMessage stored;
        QVERIFY(!storedMessage(kOther, text, ConversationUser, stored));
        QCOMPARE(m_c.data->sessions.count(), 0);
        QCOMPARE(readBytes(m_demoFile), before);

        expectEverythingAtTheNextLogin(text);
    }

    // The answer of a text demo sent waits behind a held dispatcher; demo
    // logs out before it is handled. It changes nothing then; demo's next
    // login gives the text's row the server's id before its sync fetches
    // the server's copy, so the text is stored once.
    void answerHandledAfterLogout() {
        m_c.probe->holdNext();
        m_c.peer.pushTo(kDemo, QStringLiteral("holdDispatcher"), QJsonObject());
        QVERIFY(m_c.probe->waitHolding());
        const QString text = QStringLiteral("登出前发送 %1").arg(++m_serial);
        CMessage message;
        m_c.module->sendText(toUnicode(kOther), ConversationUser, toUnicode(text), message);
        const QString localId = toQString(message.id);
        QTRY_VERIFY_WITH_TIMEOUT(!serverIdOf(text).isEmpty(), 30000);
        // Sent after the answer on the same link: taken from it after it.
        const QString marker = m_c.peer.pushTo(kDemo, QStringLiteral("afterAnswer"), QJsonObject());
        QVERIFY(m_c.peer.waitForAck(marker, 10000));

        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        CBusinessObserverManager::instance()->notify(
            QJsonObject{{"action", "request"}, {"type", "afterAnswer"}, {"id", "after-answer"}},
            BNK_MESSAGE);
        m_c.probe->release();
        QVERIFY(m_c.probe->waitForId(QStringLiteral("after-answer")));
        CMessage stored;
        QVERIFY(storedMessage(kOther, localId, ConversationUser, stored));
        QCOMPARE(stored.status, int(MessageSending));

        m_c.peer.clearScript();
        QVERIFY(m_c.relogin());
        const QString serverId = serverIdOf(text);
        QVERIFY(storedMessage(kOther, serverId, ConversationUser, stored));
        QCOMPARE(stored.status, int(MessageSent));
        QVERIFY(!storedMessage(kOther, localId, ConversationUser, stored));
    }

private:
    // The server's id of demo's text to kOther.
    QString serverIdOf(const QString& text) {
        for (const QJsonValue& value : m_c.peer.messages()->history(kDemo, kOther)) {
            const QJsonObject object = value.toObject();
            if (object.value("message").toObject().value("txt").toString() == text) {
                return object.value("id").toString();
            }
        }
        return QString();
    }

    // A new text from kOther to demo, newer than everything demo has.
    QJsonObject offlineText() {
        const QString id = QStringLiteral("late-%1").arg(++m_serial);
        return textObject(id, QDateTime::currentMSecsSinceEpoch() + m_serial, kOther, kDemo,
                          QStringLiteral("离线时的消息 %1").arg(m_serial));
    }
    // The server has it; demo gets it at its next sync. Its id.
    QString addOfflineText() {
        const QJsonObject message = offlineText();
        m_c.peer.messages()->addHistory(message);
        return message.value("id").toString();
    }

    // demo logs in again: its sync starts where the list was before the late
    // work, so it lists every conversation and fetches the new text.
    void expectEverythingAtTheNextLogin(const QString& text) {
        m_c.peer.clearScript();
        int from = 0;
        QVERIFY(m_c.relogin(&from));
        QCOMPARE(toQString(m_c.data->currentUserId()), kDemo);
        QCOMPARE(sorted(listedIds()), m_conversations);
        QCOMPARE(sorted(idsInFile(readBytes(m_demoFile))), m_conversations);
        QCOMPARE(listedIds().front(), kOther);
        CMessage stored;
        QVERIFY(storedMessage(kOther, text, ConversationUser, stored));
        QCOMPARE(m_c.data->sessions.lastTime(), stored.time);
    }

    MessageTestClient m_c;
    QString m_demoFile;
    QStringList m_conversations;
    int m_serial = 0;
};

QTEST_MAIN(TestLogoutEnds)
#include "tst_logoutends.moc"
