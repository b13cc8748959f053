// A text the user deleted stays deleted: whatever fetches its range from the
// server again (the next login's sync, the fetch back after a write the
// store refused, a history page across a gap, the same push again) skips it,
// also after the store was closed and opened again. Skipped texts are not
// shown, not counted as unread, and do not hide a gap of the store.
#include <QDateTime>
#include <QTest>

#include "MessageTables.h"
#include "MessageTestSupport.h"
#include "Orvel/data/MessageJson.h"
#include "Orvel/data/store/SqlConnection.h"
#include "PeerLineClient.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");

bool isStored(const QString& conversation, const QString& id) {
    CMessage message;
    return storedMessage(conversation, id, ConversationUser, message);
}

QString ids(const QString& prefix, int first, int last) {
    QStringList out;
    for (int i = first; i <= last; ++i) {
        out << QStringLiteral("%1%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0'));
    }
    return out.join(QLatin1Char(','));
}

// Stores a received text of the conversation with the peer.
void storeText(const QString& peer, const QString& id, qint64 time, int continuity) {
    CMessage message;
    parseMessageJson(textObject(id, time, peer, kDemo, id), message);
    message.status = MessageSent;
    message.isContinuity = continuity;
    QVERIFY(CDataManager::instance()->saveMessage(message));
}

}  // namespace

class TestDeletedTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_c.start()); }

    void cleanupTestCase() { m_c.stop(); }

    void cleanup() {
        m_c.peer.clearScript();
        m_c.peer.hold(QStringLiteral("message"), false);
        CSqlConnection::setStoreFaultsForTests(false);
        if (QTest::currentTestFailed()) {
            for (const CSessionList::Unfetched& mark : m_c.data->sessions.unfetched()) {
                m_c.data->sessions.clearUnfetched(mark.id);
            }
            m_c.relogin();
        }
    }

    // The user deletes a received text; then a fetch brings its range
    // again, by each road a fetch takes, with or without the store closed
    // and opened again (a relogin, as at the next start) in between.
    void deletedTextStaysDeleted_data() {
        QTest::addColumn<QString>("fetch");
        QTest::addColumn<bool>("reopen");
        QTest::newRow("next login's sync") << "sync" << true;
        QTest::newRow("fetch back after a refused write") << "fetch back" << false;
        QTest::newRow("fetch back after a refused write, store reopened") << "fetch back" << true;
        QTest::newRow("history page across a gap") << "history" << false;
        QTest::newRow("history page across a gap, store reopened") << "history" << true;
        QTest::newRow("the same push again") << "push" << false;
        QTest::newRow("the same push again, store reopened") << "push" << true;
    }
    void deletedTextStaysDeleted() {
        QFETCH(QString, fetch);
        QFETCH(bool, reopen);
        QVERIFY(m_c.readAll(kTest));
        const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString kept = push(QStringLiteral("kept-") + tag);
        const QString deleted = push(QStringLiteral("deleted-") + tag);
        QVERIFY(!kept.isEmpty() && !deleted.isEmpty());
        // A history page needs a newer text whose predecessors may be missing.
        const QString newer = fetch == QLatin1String("history") ? push("newer-" + tag) : QString();
        QVERIFY(m_c.readAll(kTest));
        const int unread = listedUnread(kTest);

        QVERIFY(orvel()->deleteLocalMessage(toUnicode(kTest), toUnicode(deleted)));
        QVERIFY(!isStored(kTest, deleted));
        if (reopen) {
            QVERIFY(m_c.relogin());
        }

        const int from = m_c.peer.receivedCount();
        const std::size_t events = m_c.mark();
        QStringList shown;
        QString after;
        if (fetch == QLatin1String("sync")) {
            // The next login's sync starts after the newest text stored in
            // order: the deleted one is newer.
            m_c.registry->dispatchCommand(makeCommand(IC_logout));
            after = m_c.send(QStringLiteral("after-") + tag);
            QVERIFY(m_c.relogin());
            const SocialEvent* fetched = findEvent(*m_c.ui, NT_RECENT_MESSAGES, kTest, events);
            QVERIFY(fetched);
            shown = fetched->listIds();
            QVERIFY2(shown.contains(after), qPrintable(shown.join(' ')));
        } else if (fetch == QLatin1String("fetch back")) {
            // A text the store refuses marks the conversation from its newest
            // text stored in order; the next write that gets through fetches
            // it back from there.
            CSqlConnection::setStoreFaultsForTests(true);
            const QString refused = push(bigText(QStringLiteral("refused-") + tag), false);
            QTRY_VERIFY_WITH_TIMEOUT(m_c.data->sessions.isUnfetched(toUnicode(kTest)), 30000);
            CSqlConnection::setStoreFaultsForTests(false);
            after = push(QStringLiteral("after-") + tag);
            QVERIFY(!refused.isEmpty() && !after.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(
                !m_c.data->sessions.isUnfetched(toUnicode(kTest)) && isStored(kTest, refused),
                30000);
            QTRY_VERIFY_WITH_TIMEOUT(eventAfter(NT_RECENT_MESSAGES, kTest, events), 30000);
            shown = eventAfter(NT_RECENT_MESSAGES, kTest, events)->listIds();
            QVERIFY2(shown.contains(refused), qPrintable(shown.join(' ')));
        } else if (fetch == QLatin1String("history")) {
            // The newer text follows a gap (as the end of a full fetched page
            // leaves it): the page before it comes from the server.
            QVERIFY(m_c.data->setMessageContinuity(toUnicode(kTest), toUnicode(newer), false));
            QVERIFY(m_c.earlierPage(kTest, newer, &shown));
            QVERIFY2(shown.contains(kept), qPrintable(shown.join(' ')));
        } else {
            QJsonObject object;
            for (const QJsonValue& value : m_c.peer.messages()->history(kDemo, kTest)) {
                if (value.toObject().value("id").toString() == deleted) {
                    object = value.toObject();
                }
            }
            QVERIFY(!object.isEmpty());
            m_c.push(QStringLiteral("message"), object);
            QVERIFY(!findEvent(*m_c.ui, NT_NEW_MESSAGE, deleted, events));
            QCOMPARE(listedUnread(kTest), unread);
        }
        if (fetch != QLatin1String("push")) {
            QVERIFY(!httpLines(m_c.peer, QStringLiteral("listMessage"), from).isEmpty());
        }

        QVERIFY2(!shown.contains(deleted), qPrintable(shown.join(' ')));
        QVERIFY(!isStored(kTest, deleted));
        QVERIFY(isStored(kTest, kept));
        if (!after.isEmpty()) {
            QVERIFY(isStored(kTest, after));
        }
        QVERIFY(!m_c.data->sessions.isUnfetched(toUnicode(kTest)));
    }

    // The user deletes a text of theirs before its answer came: its deletion
    // goes to the id the server gives it, so the next sync skips it too. A
    // fetch may store the server's copy before the answer comes: it goes.
    // The window knows the text by its local id until it has taken the
    // answer in (a UI period after the module did): a delete by that id then
    // deletes the server's copy too.
    void textDeletedBeforeItsAnswerStaysDeleted_data() {
        QTest::addColumn<bool>("fetchedBeforeAnswer");
        QTest::addColumn<bool>("windowLate");
        QTest::newRow("answer first") << false << false;
        QTest::newRow("server's copy fetched before the answer") << true << false;
        QTest::newRow("answer taken in before the window's delete") << false << true;
    }
    void textDeletedBeforeItsAnswerStaysDeleted() {
        QFETCH(bool, fetchedBeforeAnswer);
        QFETCH(bool, windowLate);
        QVERIFY(m_c.readAll(kTest));
        // The answer waits until the row is deleted.
        m_c.peer.hold(QStringLiteral("message"), !windowLate);
        const std::size_t events = m_c.mark();
        const int known = m_c.peer.messages()->history(kDemo, kTest).size();
        CMessage message;
        m_c.module->sendText(toUnicode(kTest), ConversationUser, L"马上删除", message);
        const QString localId = toQString(message.id);
        if (windowLate) {
            QTRY_VERIFY_WITH_TIMEOUT(eventAfter(NT_MESSAGE_STATE, localId, events), 30000);
        } else {
            QVERIFY(isStored(kTest, localId));
        }
        QVERIFY(orvel()->deleteLocalMessage(toUnicode(kTest), message.id));
        QStringList shown;
        if (fetchedBeforeAnswer) {
            // A newer text after a gap, with an id the server does not know:
            // the page before it lists the server's newest texts, the one
            // just sent among them once the server has it (the page comes
            // over HTTP, the text over the link: a busy machine sends it
            // later).
            QTRY_VERIFY_WITH_TIMEOUT(m_c.peer.messages()->history(kDemo, kTest).size() > known,
                                     30000);
            const QString later =
                QStringLiteral("later-%1").arg(QDateTime::currentMSecsSinceEpoch());
            storeText(kTest, later, QDateTime::currentMSecsSinceEpoch() + 3600000, 0);
            const bool paged = m_c.earlierPage(kTest, later, &shown);
            QVERIFY(m_c.data->deleteMessage(toUnicode(kTest), toUnicode(later)));
            QVERIFY(paged);
            QVERIFY2(!shown.contains(localId), qPrintable(shown.join(' ')));
        }
        m_c.peer.hold(QStringLiteral("message"), false);
        QTRY_VERIFY_WITH_TIMEOUT(eventAfter(NT_MESSAGE_STATE, localId, events), 30000);
        const SocialEvent* state = eventAfter(NT_MESSAGE_STATE, localId, events);
        QCOMPARE(state->status, int(NS_SUCCESS));
        QVERIFY(state->as<CMessage>());
        const QString serverId = toQString(state->as<CMessage>()->id);
        QVERIFY(serverId != localId);
        if (fetchedBeforeAnswer) {
            QVERIFY2(shown.contains(serverId), qPrintable(shown.join(' ')));
        }
        QVERIFY(!isStored(kTest, localId));
        QVERIFY(!isStored(kTest, serverId));

        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        const QString after = m_c.send(QStringLiteral("after the deleted own text"));
        const std::size_t synced = m_c.mark();
        QVERIFY(m_c.relogin());
        const SocialEvent* fetched = findEvent(*m_c.ui, NT_RECENT_MESSAGES, kTest, synced);
        QVERIFY(fetched);
        QVERIFY2(fetched->listIds().contains(after), qPrintable(fetched->listIds().join(' ')));
        QVERIFY(!fetched->listIds().contains(serverId));
        QVERIFY(!isStored(kTest, serverId));
        QVERIFY(isStored(kTest, after));
    }

    // The store refuses the user's delete: the delete is kept and done at
    // the next sync (or once writes get through after a failure of the
    // disk), before its fetches; the text stays deleted.
    void deleteTheStoreRefusedIsDoneLater() {
        QVERIFY(m_c.readAll(kTest));
        const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString deleted = push(QStringLiteral("refused delete-") + tag);
        QVERIFY(!deleted.isEmpty());
        CSqlConnection::setStoreFaultsForTests(false, true);
        // Held by the kept writes' file: the user sees it done.
        QVERIFY(orvel()->deleteLocalMessage(toUnicode(kTest), toUnicode(deleted)));
        CSqlConnection::setStoreFaultsForTests(false);
        // The store still holds it; reads show it deleted already.
        QVERIFY(m_c.data->messageTables.messageExists(toUnicode(kTest), toUnicode(deleted)));
        QVERIFY(!isStored(kTest, deleted));

        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        const QString later = m_c.send(QStringLiteral("later-") + tag);
        const std::size_t synced = m_c.mark();
        QVERIFY(m_c.relogin());
        const SocialEvent* fetched = findEvent(*m_c.ui, NT_RECENT_MESSAGES, kTest, synced);
        QVERIFY(fetched);
        QVERIFY2(fetched->listIds().contains(later), qPrintable(fetched->listIds().join(' ')));
        QVERIFY(!fetched->listIds().contains(deleted));
        QVERIFY(!isStored(kTest, deleted));
        QVERIFY(isStored(kTest, later));
    }

    // A full page whose oldest text the user deleted: the gap below it goes
    // to the oldest text kept, so the page before asks the server.
    void fullPageEndingAtADeletedTextKeepsItsGap() {
        const QString peer = QStringLiteral("u4001");
        for (int i = 1; i <= 5; ++i) {
            m_c.peer.messages()->addHistory(
                textObject(QStringLiteral("h%1").arg(i, 2, 10, QChar('0')), 1700000700000 + i, peer,
                           kDemo, "h"));
        }
        storeText(peer, "h01", 1700000700001, 1);
        storeText(peer, "h03", 1700000700003, 1);
        QVERIFY(orvel()->deleteLocalMessage(toUnicode(peer), L"h03"));
        CDataList fetched;
        QVERIFY(m_c.module
                    ->fetchMessages(toUnicode(peer), ConversationUser, UnicodeString(),
                                    UnicodeString(), 3, fetched)
                    .empty());
        QCOMPARE(int(fetched.elements.size()), 2);
        QCOMPARE(toQString(fetched.elements.front()->id), QStringLiteral("h04"));
        QVERIFY(!isStored(peer, "h03"));
        CMessage stored;
        QVERIFY(storedMessage(peer, "h04", ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 0);

        QStringList shown;
        QVERIFY(m_c.earlierPage(peer, "h04", &shown));
        QCOMPARE(shown.join(','), QStringLiteral("h01,h02"));
        QVERIFY(!isStored(peer, "h03"));
    }

    // A whole history page of texts the user deleted shows the page before
    // them, not an empty page that ends the paging.
    void pageOfDeletedTextsShowsThePageBefore() {
        const QString peer = QStringLiteral("u4002");
        for (int i = 1; i <= 21; ++i) {
            m_c.peer.messages()->addHistory(
                textObject(QStringLiteral("p%1").arg(i, 2, 10, QChar('0')), 1700000800000 + i, peer,
                           kDemo, "p"));
        }
        for (int i = 11; i <= 20; ++i) {
            const QString id = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
            storeText(peer, id, 1700000800000 + i, 1);
            QVERIFY(orvel()->deleteLocalMessage(toUnicode(peer), toUnicode(id)));
        }
        storeText(peer, "p21", 1700000800021, 0);
        QStringList shown;
        QVERIFY(m_c.earlierPage(peer, "p21", &shown));
        QCOMPARE(shown.join(','), ids("p", 1, 10));
        for (int i = 11; i <= 20; ++i) {
            QVERIFY(!isStored(peer, QStringLiteral("p%1").arg(i)));
        }
    }

private:
    // The first event of that type and text1 delivered at or after from.
    const SocialEvent* eventAfter(int type, const QString& text1, std::size_t from) {
        m_c.mark();
        return findEvent(*m_c.ui, type, text1, from);
    }

    // Longer than a page of the store: storing it takes new pages.
    static QString bigText(const QString& tag) {
        return tag + QLatin1Char(' ') + QString(5000, QLatin1Char('x'));
    }

    // test's text to demo while demo is online; with stored, once demo has
    // stored it (empty when it did not).
    // A text of the peer, pushed; its id once stored and counted in the
    // conversation list (the count comes after the store: a read made in
    // between would not count it read).
    QString push(const QString& text, bool stored = true) {
        const std::size_t events = m_c.mark();
        const QString id = m_c.send(text);
        if (id.isEmpty() || !stored) {
            return id;
        }
        return QTest::qWaitFor(
                   [&] {
                       m_c.mark();
                       return isStored(kTest, id) && eventAfter(NT_NEW_MESSAGE, id, events);
                   },
                   10000)
                   ? id
                   : QString();
    }

    MessageSenderClient m_c;
};

QTEST_MAIN(TestDeletedTexts)
#include "tst_deletedtexts.moc"
