// Nothing sent while the client was offline is lost: the server pushes a new
// message on the new link before it answers "listLastContact" (the test
// server's switch makes that order happen at every login), the link is cut
// again and again while another account sends, and a synchronisation that is
// cut short is completed by the next one or by a history page.
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <memory>

#include "DeferredFileSync.h"
#include "MessageTestSupport.h"
#include "PeerLineClient.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");

// The conversations "sessions.db" marks as not fetched.
// As the file is once the rounds of syncs that wait have run: a cleared
// mark leaves it only after a sync of the store's log.
QStringList unfetchedOnDisk() {
    CDeferredFileSync::instance().syncNow();
    QFile file(toQString(orvel()->config()->paths.userDir) + QStringLiteral("sessions.db"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("<unreadable>")};
    }
    QStringList ids;
    const QJsonArray marks =
        QJsonDocument::fromJson(file.readAll()).object().value("unfetched").toArray();
    for (const QJsonValue& mark : marks) {
        ids << mark.toObject().value("id").toString();
    }
    return ids;
}

QStringList sorted(QStringList ids) {
    ids.sort();
    return ids;
}

}  // namespace

class TestMessageSync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_c.start());
        m_c.peer.messages()->pushBeforeRecentContacts(true);
    }

    void cleanupTestCase() {
        m_c.peer.messages()->pushBeforeRecentContacts(false);
        m_c.stop();
    }

    void cleanup() {
        m_c.peer.clearScript();
        // A case that failed midway leaves no failing fetch, no marked
        // conversation and nothing unfetched to the next.
        if (QTest::currentTestFailed()) {
            m_c.peer.messages()->failNext(QStringLiteral("listMessage"), QString(), QString(), 0);
            for (const CSessionList::Unfetched& mark : m_c.data->sessions.unfetched()) {
                m_c.data->sessions.clearUnfetched(mark.id);
            }
            m_c.relogin();
        }
    }

    // test sends texts while demo's link is down; demo reconnects by itself
    // and gets the newest one pushed before its sync's answer, every time.
    // Every text ends stored exactly once and the unread count is what the
    // store holds.
    void nothingLostAcrossReconnects() {
        const int before = storedIds(kTest).size();
        QStringList sent;
        for (int cycle = 0; cycle < 6; ++cycle) {
            const int from = m_c.peer.receivedCount();
            // The new login waits until the texts are in, so every one of
            // them is sent while demo is offline.
            m_c.peer.hold(QStringLiteral("login"));
            QVERIFY(m_c.peer.dropConnection(kDemo) > 0);
            QVERIFY(!m_c.peer.onlineUsers().contains(kDemo));
            for (int i = 0; i < 4; ++i) {
                sent << m_c.send(QStringLiteral("c%1-%2").arg(cycle).arg(i));
            }
            m_c.peer.hold(QStringLiteral("login"), false);
            QVERIFY(waitSynced(from));
        }
        const QStringList stored = storedIds(kTest);
        QCOMPARE(stored.size(), before + sent.size());
        QCOMPARE(QSet<QString>(stored.begin(), stored.end()).size(), stored.size());
        for (const QString& id : sent) {
            QVERIFY2(stored.contains(id), qPrintable(id + QStringLiteral(" is missing")));
        }
        QCOMPARE(listedUnread(kTest), m_c.peer.messages()->unreadOf(kDemo, kTest));
        QCOMPARE(listedUnread(kTest), sent.size());
    }

    // A sync cut short after the push (its "listLastContact" fails, as a
    // kill at that moment would leave it) keeps neither the pushed message
    // as an anchor nor a last-sync time past the missed texts: the next login
    // fetches them.
    void interruptedSyncIsCompletedByTheNext() {
        const qint64 lastTime = m_c.data->sessions.lastTime();
        QStringList sent;
        QVERIFY(cutSyncAfterPush(QStringLiteral("cut"), 5, &sent));
        // Only the pushed newest text is in; it does not move the time.
        CMessage pushed;
        QVERIFY(storedMessage(kTest, sent.last(), ConversationUser, pushed));
        QCOMPARE(pushed.isContinuity, 0);
        QVERIFY(!storedMessage(kTest, sent.first(), ConversationUser, pushed));
        QCOMPARE(m_c.data->sessions.lastTime(), lastTime);

        int again = 0;
        QVERIFY(m_c.relogin(&again));
        const QList<CPeerLine> fetches = httpLines(m_c.peer, QStringLiteral("listMessage"), again);
        QCOMPARE(fetches.size(), 1);
        QVERIFY(lineData(fetches.front()).value("fromId").toString() != sent.last());
        for (const QString& id : sent) {
            QVERIFY2(storedMessage(kTest, id, ConversationUser, pushed), qPrintable(id));
            QCOMPARE(pushed.isContinuity, 1);
        }
        QCOMPARE(listedUnread(kTest), sent.size());
    }

    // The same cut, and the user opens the conversation before any new
    // login: the history page asks the server for what lies before the
    // pushed text.
    void interruptedSyncIsRepairedByAHistoryPage() {
        QStringList sent;
        QVERIFY(cutSyncAfterPush(QStringLiteral("page"), 3, &sent));
        CMessage stored;
        QVERIFY(!storedMessage(kTest, sent.first(), ConversationUser, stored));

        QStringList shown;
        QVERIFY(m_c.earlierPage(kTest, QString(), &shown));
        for (const QString& id : sent) {
            QVERIFY2(shown.contains(id), qPrintable(id));
            QVERIFY(storedMessage(kTest, id, ConversationUser, stored));
        }
        // The next sync starts after the newest text again.
        QVERIFY(m_c.relogin());
    }

    // A fetch that failed at one login is made at the next, whatever moved
    // the last-sync time past its conversation meanwhile (a push elsewhere, a
    // send's acknowledgement, a friend or group notice, the user's own reply
    // in it): the conversation stays marked until then, and the fetch starts
    // where the store was complete, not after the newest text pushed or sent.
    // A clear of the chat record after a push elsewhere drops what the user
    // had, not the texts the failed fetch never brought (last: it empties
    // the store).
    void failedFetchIsMadeAtTheNextLogin_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("nothing moves the time") << "";
        QTest::newRow("push in another conversation") << "push";
        QTest::newRow("acknowledgement of a send") << "ack";
        QTest::newRow("friend notice") << "friend";
        QTest::newRow("group notice") << "group";
        QTest::newRow("own reply in the conversation") << "reply";
        QTest::newRow("push in another conversation, then a clear") << "push clear";
    }
    void failedFetchIsMadeAtTheNextLogin() {
        QFETCH(QString, event);
        QVERIFY(m_c.readAll(kTest));
        const QString tag = QStringLiteral("failed-%1-").arg(event);
        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        QStringList sent;
        for (int i = 0; i < 3; ++i) {
            sent << m_c.send(tag + QString::number(i));
        }
        const qint64 lastText = qint64(
            m_c.peer.messages()->history(kDemo, kTest).last().toObject().value("time").toDouble());
        // The conversation of the newest text of the row before may be listed
        // again (a text of its last millisecond could be missing): only
        // test's fetches are counted.
        m_c.peer.messages()->failNext(QStringLiteral("listMessage"), QStringLiteral("0401"),
                                      QStringLiteral("拉取失败"), 1, kTest);
        const auto fetchesOfTest = [this](int from) {
            QList<CPeerLine> fetches;
            for (const CPeerLine& fetch :
                 httpLines(m_c.peer, QStringLiteral("listMessage"), from)) {
                if (lineData(fetch).value("id").toString() == kTest) {
                    fetches << fetch;
                }
            }
            return fetches;
        };
        int from = 0;
        QVERIFY(m_c.relogin(&from));
        QCOMPARE(fetchesOfTest(from).size(), 1);
        CMessage stored;
        QVERIFY(!storedMessage(kTest, sent.first(), ConversationUser, stored));

        const qint64 later = QDateTime::currentMSecsSinceEpoch() + 1;
        if (event.startsWith(QLatin1String("push"))) {
            const QString pushed = tag.simplified().replace(' ', '-') + QStringLiteral("p");
            m_c.push(QStringLiteral("message"), textObject(pushed, later, "u1011", kDemo, "别处"));
            if (event.endsWith(QLatin1String("clear"))) {
                QTRY_VERIFY_WITH_TIMEOUT(storedMessage("u1011", pushed, ConversationUser, stored),
                                         30000);
                QVERIFY(m_c.data->clearChatRecords() == CDataManager::Outcome::Stored);
                QVERIFY(!storedMessage("u1011", pushed, ConversationUser, stored));
                QVERIFY(m_c.data->sessions.isUnfetched(toUnicode(kTest)));
            }
        } else if (event == QLatin1String("ack")) {
            QVERIFY(!m_c.sendAndWait(QStringLiteral("u1004"), L"别处").isEmpty());
        } else if (event == QLatin1String("friend")) {
            m_c.push(QStringLiteral("refuseFriend"),
                     QJsonObject{{"userId", "u1009"}, {"time", double(later)}});
        } else if (event == QLatin1String("group")) {
            m_c.push(QStringLiteral("modGroup"),
                     QJsonObject{{"groupId", "g-none"}, {"time", double(later)}});
        } else if (event == QLatin1String("reply")) {
            const QString reply = m_c.sendAndWait(kTest, L"回复");
            QVERIFY(!reply.isEmpty());
            // It follows the texts the fetch missed from the moment it is
            // stored, not only once the next login fetched them.
            QVERIFY(storedMessage(kTest, reply, ConversationUser, stored));
            QCOMPARE(stored.isContinuity, 0);
        }
        if (!event.isEmpty()) {
            QVERIFY(m_c.data->sessions.lastTime() >= lastText);
        }
        QCOMPARE(unfetchedOnDisk(), QStringList{kTest});

        QVERIFY(m_c.relogin(&from));
        QCOMPARE(fetchesOfTest(from).size(), 1);
        for (const QString& id : sent) {
            QVERIFY2(storedMessage(kTest, id, ConversationUser, stored), qPrintable(id));
            QCOMPARE(stored.isContinuity, 1);
        }
        const QStringList ids = storedIds(kTest);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        QCOMPARE(unfetchedOnDisk(), QStringList());
        // The user's reply is the conversation's newest text, at the
        // last-sync time: the server lists the conversation again, with its
        // count, which the reply cleared.
        QCOMPARE(listedUnread(kTest), event == QLatin1String("reply") ? 0 : int(sent.size()));
    }

    // Marks outlast every failure: each conversation whose fetch failed is
    // marked, also when another fetch of the same sync failed before it, and
    // a marked conversation the server no longer lists (a push elsewhere
    // moved the last-sync time past it) stays marked when its fetch through
    // the mark fails again. The first login whose fetches succeed stores all
    // their texts.
    void marksOutlastEveryFailedFetch_data() {
        QTest::addColumn<bool>("twoConversations");
        QTest::addColumn<int>("failedLogins");
        QTest::newRow("two fetches fail in one sync") << true << 1;
        QTest::newRow("the mark's fetch fails again") << false << 2;
        QTest::newRow("two marks' fetches fail again") << true << 2;
    }
    void marksOutlastEveryFailedFetch() {
        QFETCH(bool, twoConversations);
        QFETCH(int, failedLogins);
        QVERIFY(m_c.readAll(kTest));
        const QString tag = QStringLiteral("marks-%1-").arg(QTest::currentDataTag());
        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        // The conversation of each text, the text's id.
        QList<QPair<QString, QString>> texts;
        for (int i = 0; i < 3; ++i) {
            texts << qMakePair(kTest, m_c.send(tag + QString::number(i)));
        }
        QStringList marked{kTest};
        if (twoConversations) {
            const QString other = QStringLiteral("u1014");
            for (int i = 0; i < 2; ++i) {
                const QString id = tag + QStringLiteral("other-%1").arg(i);
                m_c.peer.messages()->addHistory(textObject(id, QDateTime::currentMSecsSinceEpoch(),
                                                           other, kDemo, "另一个会话"));
                texts << qMakePair(other, id);
            }
            marked = sorted(marked << other);
        }
        qint64 lastText = 0;
        for (const QString& conversation : marked) {
            lastText = std::max(lastText, qint64(m_c.peer.messages()
                                                     ->history(kDemo, conversation)
                                                     .last()
                                                     .toObject()
                                                     .value("time")
                                                     .toDouble()));
        }
        const auto fetchedSince = [this](int from) {
            QStringList ids;
            for (const CPeerLine& fetch :
                 httpLines(m_c.peer, QStringLiteral("listMessage"), from)) {
                ids << lineData(fetch).value("id").toString();
            }
            return sorted(ids);
        };
        // The login's "listLastContact" asked for nothing older than the texts.
        const auto listsNone = [this, &lastText](int from) {
            const QList<CPeerLine> contacts =
                socketLines(m_c.peer, QStringLiteral("listLastContact"), from);
            return contacts.size() == 1 &&
                   qint64(lineData(contacts.front()).value("fromTime").toDouble()) >= lastText;
        };

        m_c.peer.messages()->failNext(QStringLiteral("listMessage"), QStringLiteral("0401"),
                                      QStringLiteral("拉取失败"), marked.size());
        int from = 0;
        QVERIFY(m_c.relogin(&from));
        QCOMPARE(fetchedSince(from), marked);
        QCOMPARE(sorted(unfetchedOnDisk()), marked);

        // Past every text: from now on the server lists none of these
        // conversations, and only their marks bring them to a fetch.
        m_c.push(QStringLiteral("message"),
                 textObject(tag + QStringLiteral("p"), QDateTime::currentMSecsSinceEpoch() + 1,
                            "u1011", kDemo, "别处"));
        QVERIFY(m_c.data->sessions.lastTime() > lastText);

        for (int login = 1; login < failedLogins; ++login) {
            m_c.peer.messages()->failNext(QStringLiteral("listMessage"), QStringLiteral("0401"),
                                          QStringLiteral("又失败了"), marked.size());
            QVERIFY(m_c.relogin(&from));
            QVERIFY(listsNone(from));
            QCOMPARE(fetchedSince(from), marked);
            QCOMPARE(sorted(unfetchedOnDisk()), marked);
            for (const QString& conversation : marked) {
                QVERIFY2(m_c.data->sessions.isUnfetched(toUnicode(conversation)),
                         qPrintable(conversation));
            }
        }
        // The oldest text of each conversation is still missing (the newest
        // came with the push before the first answer).
        CMessage stored;
        for (const QString& conversation : marked) {
            const auto first = std::find_if(
                texts.begin(), texts.end(),
                [&conversation](const auto& text) { return text.first == conversation; });
            QVERIFY(!storedMessage(conversation, first->second, ConversationUser, stored));
        }

        QVERIFY(m_c.relogin(&from));
        QVERIFY(listsNone(from));
        QCOMPARE(fetchedSince(from), marked);
        for (const auto& text : texts) {
            QVERIFY2(storedMessage(text.first, text.second, ConversationUser, stored),
                     qPrintable(text.second));
            QCOMPARE(stored.isContinuity, 1);
        }
        QCOMPARE(unfetchedOnDisk(), QStringList());
        QCOMPARE(listedUnread(kTest), 3);
    }

    // The answer of "listLastContact" that ends a sync is this login's own:
    // its failure or time-out ends the sync window (a push after it is stored
    // continuous and moves the last-sync time), while the answer or time-out
    // of an earlier login's request, still pending when the link was lost,
    // leaves the window open.
    void whichAnswerEndsTheSync_data() {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("timeOut");
        QTest::addColumn<bool>("ends");
        QTest::newRow("this login's failure") << false << false << true;
        QTest::newRow("this login's time-out") << false << true << true;
        QTest::newRow("an earlier login's time-out") << true << true << false;
        QTest::newRow("an earlier login's answer") << true << false << false;
    }
    void whichAnswerEndsTheSync() {
        QFETCH(bool, earlier);
        QFETCH(bool, timeOut);
        QFETCH(bool, ends);
        // Two logins after lost links, each left waiting for its answer.
        m_c.peer.silence(QStringLiteral("listLastContact"));
        CPeerLine first, current;
        int from = m_c.peer.receivedCount();
        QVERIFY(m_c.peer.dropConnection(kDemo) > 0);
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("listLastContact"), 20000, &first, from));
        from = m_c.peer.receivedCount();
        QVERIFY(m_c.peer.dropConnection(kDemo) > 0);
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("listLastContact"), 20000, &current, from));
        QVERIFY(first.id != current.id);

        const QString id = earlier ? first.id : current.id;
        const QJsonObject request{{"type", "listLastContact"}, {"id", id}};
        if (timeOut) {
            // What the time-out table reports for a request left unanswered.
            CBusinessObserverManager::instance()->notify(request, BNK_TIMEOUT);
        } else {
            CBusinessObserverManager::instance()->notify(
                answerTo(request, earlier ? "0000" : "0401", earlier ? "" : "断开",
                         earlier ? QJsonValue(QJsonObject{{"list", QJsonArray()}}) : QJsonValue()),
                BNK_MESSAGE);
        }
        QVERIFY(m_c.probe->waitForId(id));

        const qint64 lastTime = m_c.data->sessions.lastTime();
        const qint64 time = QDateTime::currentMSecsSinceEpoch() + 1;
        const QString pushed = QStringLiteral("w-%1").arg(time);
        m_c.push(QStringLiteral("message"), textObject(pushed, time, "u1012", kDemo, "窗口"));
        CMessage stored;
        QVERIFY(storedMessage(QStringLiteral("u1012"), pushed, ConversationUser, stored));
        QCOMPARE(stored.isContinuity, ends ? 1 : 0);
        QCOMPARE(m_c.data->sessions.lastTime(), ends ? time : lastTime);

        m_c.peer.silence(QStringLiteral("listLastContact"), false);
        QVERIFY(m_c.relogin());
    }

    // A text the server accepts after its "listLastContact" answer and before
    // the sync's fetch is stored by the fetch, so its push counts nothing:
    // the badge still counts it with the others received and not read.
    void textBetweenTheAnswersIsCounted() {
        QVERIFY(m_c.readAll(kTest));
        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        QStringList sent;
        for (int i = 0; i < 2; ++i) {
            sent << m_c.send(QStringLiteral("between-%1").arg(i));
        }
        m_c.peer.messages()->textBeforeFetch(kTest);
        int from = 0;
        const bool synced = m_c.relogin(&from);
        m_c.peer.messages()->textBeforeFetch(QString());
        QVERIFY(synced);
        QCOMPARE(httpLines(m_c.peer, QStringLiteral("listMessage"), from).size(), 1);
        // The server's count now includes the text it took during the sync.
        QCOMPARE(m_c.peer.messages()->unreadOf(kDemo, kTest), sent.size() + 1);
        const QString between =
            m_c.peer.messages()->history(kDemo, kTest).last().toObject().value("id").toString();
        CMessage stored;
        QVERIFY(storedMessage(kTest, between, ConversationUser, stored));
        QCOMPARE(listedUnread(kTest), sent.size() + 1);
    }

    // A read the server refused counts up to its moment whatever the server
    // says. Texts come while the client is offline, the newest of them
    // pushed before the sync's answer (so counted by its push alone), of
    // this sync or of one cut short there, and one more the server takes
    // before the fetch: every text after the read is counted, not only those
    // pushed.
    void aReadTheServerLacksLeavesEveryLaterTextCounted_data() {
        QTest::addColumn<bool>("cutFirst");
        QTest::newRow("pushed during the sync") << false;
        QTest::newRow("pushed during a sync cut short") << true;
    }
    void aReadTheServerLacksLeavesEveryLaterTextCounted() {
        QFETCH(bool, cutFirst);
        QVERIFY(m_c.readAll(kTest));
        const QString read = m_c.send(QStringLiteral("read-refused"));
        CMessage stored;
        QTRY_VERIFY_WITH_TIMEOUT(storedMessage(kTest, read, ConversationUser, stored), 30000);
        const std::shared_ptr<void> readsTaken(nullptr, [this](void*) {
            m_c.peer.messages()->failNext(QStringLiteral("read"), QString(), QString(), 0);
        });
        m_c.peer.messages()->failNext(QStringLiteral("read"), QStringLiteral("0500"),
                                      QStringLiteral("服务器忙"), 1000);
        int from = m_c.peer.receivedCount();
        m_c.module->sendRead(toUnicode(kTest), ConversationUser);
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("read"), 10000, nullptr, from));
        QCOMPARE(listedUnread(kTest), 0);
        QVERIFY(m_c.data->sessions.readMoment(toUnicode(kTest)) > 0);
        m_c.registry->dispatchCommand(makeCommand(IC_logout));

        QStringList sent;
        for (int i = 0; i < 2; ++i) {
            sent << m_c.send(QStringLiteral("after-read-%1").arg(i));
        }
        if (cutFirst) {
            QVERIFY(loginCutAtContacts());
            QCOMPARE(listedUnread(kTest), 1);
        }
        m_c.peer.messages()->textBeforeFetch(kTest);
        const bool synced = m_c.relogin();
        m_c.peer.messages()->textBeforeFetch(QString());
        QVERIFY(synced);
        // The server still counts the text read before them.
        QCOMPARE(m_c.peer.messages()->unreadOf(kDemo, kTest), 1 + sent.size() + 1);
        QCOMPARE(listedUnread(kTest), sent.size() + 1);

        // A read the server takes ends the moment before the next case.
        m_c.peer.messages()->failNext(QStringLiteral("read"), QString(), QString(), 0);
        QVERIFY(m_c.readAll(kTest));
    }

    // Texts the store refused (a full disk) leave a gap before the user's
    // next text in their conversation: that text is stored as following the
    // gap at once, so a history page opened before the next sync asks the
    // server for what lies before it instead of reading across the gap.
    void sentTextAfterRefusedTextsFollowsTheGap() {
        QVERIFY(m_c.readAll(kTest));
        const QString before = m_c.send(QStringLiteral("gap-before"));
        CMessage stored;
        QTRY_VERIFY_WITH_TIMEOUT(storedMessage(kTest, before, ConversationUser, stored), 30000);
        // As a refusal leaves it: the texts on the server, none of them in the
        // store, the conversation marked from the last text stored.
        QStringList refused;
        const qint64 first = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 3; ++i) {
            refused << QStringLiteral("gap-refused-%1-%2").arg(first).arg(i);
            m_c.peer.messages()->addHistory(
                textObject(refused.last(), first + i, kTest, kDemo, QStringLiteral("未存")));
        }
        m_c.data->sessions.markRefused(toUnicode(kTest), ConversationUser, toUnicode(before),
                                       first);

        const QString reply = m_c.sendAndWait(kTest, L"回复");
        QVERIFY(!reply.isEmpty());
        QVERIFY(storedMessage(kTest, reply, ConversationUser, stored));
        QCOMPARE(stored.isContinuity, 0);

        QStringList shown;
        QVERIFY(m_c.earlierPage(kTest, QString(), &shown));
        for (const QString& id : refused + QStringList{before, reply}) {
            QVERIFY2(shown.contains(id), qPrintable(id + QStringLiteral(" not on the page: ") +
                                                    shown.join(QLatin1Char(' '))));
        }

        // The next sync leaves each text stored once and nothing marked.
        QVERIFY(m_c.relogin());
        const QStringList ids = storedIds(kTest);
        for (const QString& id : refused) {
            QCOMPARE(ids.count(id), 1);
        }
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        QVERIFY(!m_c.data->sessions.isUnfetched(toUnicode(kTest)));
    }

    // A power cut took the last texts the store held (their writes not
    // synced) but left the conversation's mark, whose anchor is one of them:
    // the next sync fetches them again with the refused texts, each once.
    void anchorThePowerCutTookIsFetchedAgain() {
        QVERIFY(m_c.readAll(kTest));
        const QString kept = m_c.send(QStringLiteral("anchor-kept"));
        CMessage stored;
        QTRY_VERIFY_WITH_TIMEOUT(storedMessage(kTest, kept, ConversationUser, stored), 30000);
        QVERIFY(m_c.readAll(kTest));
        const qint64 first = QDateTime::currentMSecsSinceEpoch();
        QStringList lost;
        QStringList refused;
        for (int i = 0; i < 3; ++i) {
            lost << QStringLiteral("anchor-lost-%1-%2").arg(first).arg(i);
            m_c.peer.messages()->addHistory(
                textObject(lost.last(), first + i, kTest, kDemo, QStringLiteral("丢失")));
        }
        for (int i = 0; i < 3; ++i) {
            refused << QStringLiteral("anchor-refused-%1-%2").arg(first).arg(i);
            m_c.peer.messages()->addHistory(
                textObject(refused.last(), first + 10 + i, kTest, kDemo, QStringLiteral("未存")));
        }
        m_c.data->sessions.markRefused(toUnicode(kTest), ConversationUser, toUnicode(lost.last()),
                                       first + 10);

        QVERIFY(m_c.relogin());
        const QStringList ids = storedIds(kTest);
        for (const QString& id : lost + refused) {
            QVERIFY2(ids.count(id) == 1,
                     qPrintable(id + QStringLiteral(" stored ") + QString::number(ids.count(id))));
        }
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        QVERIFY(!m_c.data->sessions.isUnfetched(toUnicode(kTest)));
    }

private:
    // Offline, test sends count texts; demo's next login gets the newest
    // pushed and then a failed "listLastContact" answer. Returns once that
    // answer has passed every module; sent receives the texts' ids.
    bool cutSyncAfterPush(const QString& prefix, int count, QStringList* sent) {
        if (!m_c.readAll(kTest)) {
            return false;
        }
        m_c.registry->dispatchCommand(makeCommand(IC_logout));
        for (int i = 0; i < count; ++i) {
            *sent << m_c.send(QStringLiteral("%1-%2").arg(prefix).arg(i));
        }
        return loginCutAtContacts();
    }

    // demo logs in and its sync is cut at "listLastContact" (after the
    // pushes that come before it).
    bool loginCutAtContacts() {
        m_c.peer.messages()->failNext(QStringLiteral("listLastContact"), QStringLiteral("0401"),
                                      QStringLiteral("断开"));
        const int from = m_c.peer.receivedCount();
        m_c.registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        CPeerLine contacts;
        return m_c.peer.waitForRequest(QStringLiteral("listLastContact"), 20000, &contacts, from) &&
               m_c.probe->waitForId(contacts.id);
    }

    // demo has logged in again and its sync after from has passed every module.
    bool waitSynced(int from = 0) {
        CPeerLine ready;
        if (!m_c.peer.waitForRequest(QStringLiteral("ready"), 20000, &ready, from) ||
            !m_c.probe->waitForId(ready.id)) {
            return false;
        }
        m_c.mark();
        return true;
    }

    MessageSenderClient m_c;
};

QTEST_MAIN(TestMessageSync)
#include "tst_messagesync.moc"
