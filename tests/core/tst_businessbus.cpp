// The business bus: delivery by kind and action, order of observers and of
// notifications, the time-out answer, removal of answered requests, and the
// messages of a login that ended while they waited.
#include <QTest>

#include <future>
#include <memory>

#include "LinkTestSupport.h"
#include "Orvel/core/LoginEpoch.h"
#include "Orvel/core/Protocol.h"

namespace {

// Holds the bus's worker inside the observer's handler of the message with
// the id "first", so that what is notified meanwhile queues up.
class HeldFirst {
public:
    // The future is taken from m_release here, so m_release must be declared before m_released.
    // The handler captures this object by address, so the object has to outlive every handler call
    // that can still reach it.
    explicit HeldFirst(RecordingObserver& observer) : m_released(m_release.get_future().share()) {
        observer.inHandler = [this](const QJsonObject& m) {
            if (m.value("id").toString() == QLatin1String("first")) {
                // A promise can be set only once, and a second set_value() throws. A test may
                // therefore send just one message with the id "first" per holder.
                m_entered.set_value();
                m_released.wait();
            }
        };
    }
    // Call it once per object, because get_future() throws on a second call. The five second limit
    // turns a worker that never reaches the handler into a failed check instead of a hang.
    bool waitEntered() {
        return m_entered.get_future().wait_for(std::chrono::seconds(5)) ==
               std::future_status::ready;
    }
    // Must be called once the handler is held, since the wait inside the handler has no time limit
    // of its own.
    void release() { m_release.set_value(); }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    std::promise<void> m_entered;
};

}  // namespace

// One bus and one queue serve all the tests, and several of them use the same request id "q1".
// Each test therefore relies on cleanup() to leave both idle and without a pending "q1".
class TestBusinessBus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_bus = std::make_unique<CBusinessObserverManager>();
        m_queue = std::make_unique<CMessageQueue>();
        // Constructing the manager is enough to make it the one instance() returns; no separate
        // registration takes place.
        QCOMPARE(CBusinessObserverManager::instance(), m_bus.get());
    }
    void cleanupTestCase() {
        m_queue.reset();
        m_bus.reset();
        QVERIFY(CBusinessObserverManager::instance() == nullptr);
    }
    void cleanup() {
        // What a test left to the workers is done before the next test
        // begins: the queue's worker may still have to drop a request of a
        // login the test ended, and it would do so among the next test's.
        QTRY_COMPARE_WITH_TIMEOUT(m_queue->runningThreads(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_bus->runningThreads(), 0, 30000);
        // One call of removePending() takes away one request, and a test may leave "q1" behind, as
        // the "push" row does on purpose. The loop goes on until no duplicate is left.
        while (!m_queue->findPending(L"q1").isEmpty()) {
            m_queue->removePending(L"q1");
        }
    }

    // An empty call column means that no observer may be called. With kind 0 the action decides
    // the outcome, whereas the state rows carry an empty object and are told apart by the kind
    // alone.
    void dispatchByKindAndAction_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("removesPending");
        const QString response = R"({"action":"response","id":"q1","type":"login","code":"0000"})";
        QTest::newRow("answer") << response << 0 << "response" << true;
        QTest::newRow("answer in capitals")
            << R"({"action":"RESPONSE","id":"q1"})" << 0 << "response" << true;
        QTest::newRow("push") << R"({"action":"request","id":"q1","type":"message"})" << 0
                              << "request" << false;
        QTest::newRow("push in mixed case")
            << R"({"action":"Request","id":"q1"})" << 0 << "request" << false;
        QTest::newRow("unknown action") << R"({"action":"notify","id":"q1"})" << 0 << "" << false;
        QTest::newRow("no action") << R"({"id":"q1"})" << 0 << "" << false;
        // The action is the number 1 here, so it matches neither text and the message is dropped
        // like one without an action.
        QTest::newRow("action not a text") << R"({"action":1,"id":"q1"})" << 0 << "" << false;
        QTest::newRow("connected") << "{}" << int(BNK_CONNECTED) << "state" << false;
        QTest::newRow("lost") << "{}" << int(BNK_CONNECTION_LOST) << "state" << false;
        QTest::newRow("other socket state") << "{}" << int(BNK_SOCKET_STATE) << "state" << false;
        // The action alone would make this a push; the row shows that the kind is looked at first
        // and that 3 leads to no call.
        QTest::newRow("unused kind") << R"({"action":"request","id":"q1"})" << 3 << "" << false;
    }
    void dispatchByKindAndAction() {
        QFETCH(QString, message);
        QFETCH(int, kind);
        QFETCH(QString, call);
        QFETCH(bool, removesPending);
        BusJournal journal;
        RecordingObserver first(QStringLiteral("A"), journal);
        RecordingObserver second(QStringLiteral("B"), journal);
        // Every row starts with a pending "q1", so the rows that are no answer also prove that the
        // request is left alone.
        m_queue->pushText(L"{\"id\":\"q1\",\"type\":\"login\",\"action\":\"request\"}");

        m_bus->notify(parseJsonObject(message), kind);
        // The sentinel follows the message through the same queue. It gives the rows that expect
        // no call something to wait for: once it arrives, the message before it has been dealt
        // with.
        m_bus->notify(jsonOf(kSentinel), BNK_MESSAGE);
        QVERIFY(
            journal.waitFor([](const BusEvent& e) { return isSentinel(e) && e.observer == "B"; }));

        const std::vector<BusEvent> events = journal.events();
        // The last two events are the sentinel as seen by A and by B. A "push" row records four
        // events and keeps two; an "unknown action" row records two and keeps none.
        std::vector<BusEvent> before(events.begin(), events.end() - 2);
        if (call.isEmpty()) {
            QCOMPARE(int(before.size()), 0);
        } else {
            QCOMPARE(int(before.size()), 2);
            QCOMPARE(before[0].observer, QStringLiteral("A"));
            QCOMPARE(before[1].observer, QStringLiteral("B"));
            for (const BusEvent& e : before) {
                QCOMPARE(e.call, call);
                QCOMPARE(e.message, parseJsonObject(message));
                // Only the state call is checked for the kind; the other two calls are told apart
                // by their name.
                if (call == QLatin1String("state")) {
                    QCOMPARE(e.kind, kind);
                }
                if (call == QLatin1String("response")) {
                    // Still readable while the handlers run.
                    QCOMPARE(e.pending.value("id").toString(), QStringLiteral("q1"));
                }
            }
        }
        // No waiting is needed here. The request is removed after the answer's handlers and before
        // the sentinel is delivered, and B has already seen the sentinel.
        QCOMPARE(m_queue->findPending(L"q1").isEmpty(), removesPending);
    }

    // The bus is handed the request itself and turns it into an answer: id and type are kept, the
    // action becomes "response", code and msg are added, and data is left out. The pending
    // request, by contrast, is still seen whole, with its data.
    void timeOutArrivesAsFailedAnswer() {
        BusJournal journal;
        RecordingObserver first(QStringLiteral("A"), journal);
        RecordingObserver second(QStringLiteral("B"), journal);
        const QJsonObject request =
            jsonOf(R"({"type":"login","action":"request","id":"q1","data":{"loginId":"u"}})");
        m_queue->push(request);
        m_bus->notify(request, BNK_TIMEOUT);
        QVERIFY(journal.waitForCount(2));
        const QJsonObject expected = jsonOf(
            R"({"id":"q1","type":"login","action":"response","code":"7788","msg":"请求超时"})");
        for (const BusEvent& e : journal.events()) {
            QCOMPARE(e.call, QStringLiteral("response"));
            QCOMPARE(e.message, expected);
            QCOMPARE(e.pending, request);
        }
        // Removal comes after the handlers, and no sentinel follows here, so the journal can be
        // full while the request is still pending. Hence the repeated check.
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->findPending(L"q1").isEmpty(), 30000);
    }

    void everyNotificationReachesObserversInOrderOnTheBusThread() {
        BusJournal journal;
        RecordingObserver a(QStringLiteral("A"), journal);
        RecordingObserver b(QStringLiteral("B"), journal);
        RecordingObserver c(QStringLiteral("C"), journal);
        const int count = 20;
        for (int i = 0; i < count; ++i) {
            QJsonObject push = jsonOf(R"({"action":"request","type":"message"})");
            push.insert(QStringLiteral("id"), QString::number(i));
            m_bus->notify(push, BNK_MESSAGE);
        }
        QVERIFY(journal.waitForCount(3 * count));
        const std::vector<BusEvent> events = journal.events();
        const QStringList names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        for (int i = 0; i < 3 * count; ++i) {
            // Each message goes to all three observers before the next one starts, so i % 3 gives
            // the observer and i / 3 the message. Event 7, for example, is B with the id "2".
            QCOMPARE(events[i].observer, names[i % 3]);
            QCOMPARE(events[i].message.value("id").toString(), QString::number(i / 3));
            QVERIFY(events[i].thread == events[0].thread);
        }
        QVERIFY(events[0].thread != std::this_thread::get_id());
    }

    void notificationsQueuedDuringAHandlerFollowInOrder() {
        BusJournal journal;
        RecordingObserver a(QStringLiteral("A"), journal);
        HeldFirst held(a);
        m_bus->notify(jsonOf(R"({"action":"request","type":"t","id":"first"})"), BNK_MESSAGE);
        QVERIFY(held.waitEntered());
        for (int i = 0; i < 5; ++i) {
            QJsonObject m = jsonOf(R"({"action":"request","type":"t"})");
            m.insert(QStringLiteral("id"), QString::number(i));
            m_bus->notify(m, BNK_MESSAGE);
        }
        // Nothing is recorded yet, not even "first": the observer writes to the journal after
        // inHandler returns, and the five later messages wait behind it.
        QCOMPARE(journal.size(), 0);
        held.release();
        QVERIFY(journal.waitForCount(6));
        const std::vector<BusEvent> events = journal.events();
        QCOMPARE(events[0].message.value("id").toString(), QStringLiteral("first"));
        for (int i = 0; i < 5; ++i) {
            // Event 0 is "first", so message i stands at i + 1.
            QCOMPARE(events[i + 1].message.value("id").toString(), QString::number(i));
        }
    }

    // A push or answer received while a login lived and still queued when it
    // ended (the handler before it was slow) reaches no observer; connection
    // states, and messages received while no login lived, still do.
    void messagesOfAnEndedLoginAreDropped() {
        BusJournal journal;
        RecordingObserver a(QStringLiteral("A"), journal);
        HeldFirst held(a);
        CLoginEpoch::begin();
        m_bus->notifyMessages({jsonOf(R"({"action":"request","type":"t","id":"first"})")});
        QVERIFY(held.waitEntered());
        // Pushed while the worker is held, so the request is surely pending before the answer to
        // it is looked at.
        m_queue->pushText(L"{\"id\":\"q1\",\"type\":\"login\",\"action\":\"request\"}");
        m_bus->notifyMessages({jsonOf(R"({"action":"request","type":"t","id":"push"})"),
                               jsonOf(R"({"action":"response","type":"login","id":"q1"})")});
        m_bus->notify(QJsonObject(), BNK_CONNECTION_LOST);
        // Ending the login while the worker is still held is the point of the test: "push" and the
        // answer were queued during this login but come up for delivery after it.
        CLoginEpoch::end();
        m_bus->notifyMessages({jsonOf(R"({"action":"request","type":"t","id":"between"})")});
        // A second login begins before the release. Messages of the first one must stay dropped
        // even though a login is alive again when their turn comes.
        CLoginEpoch::begin();
        m_bus->notifyMessages({jsonOf(kSentinel)});
        held.release();
        QVERIFY(journal.waitFor(isSentinel));
        // Leaves no login alive for the tests that follow.
        CLoginEpoch::end();
        QStringList seen;
        for (const BusEvent& event : journal.events()) {
            seen << (event.call == QLatin1String("state") ? QStringLiteral("state")
                                                           : event.message.value("id").toString());
        }
        // "first" is in the list because its handler was already running when the login ended.
        // "push" and "q1" are missing, and the rest keep their order.
        QCOMPARE(seen, QStringList({"first", "state", "between", "s"}));
        // The dropped answer's request is no longer pending.
        QVERIFY(m_queue->findPending(L"q1").isEmpty());
    }

    // With no observer registered, only the bus itself can remove the request, so removal does not
    // depend on a handler.
    void answerRemovesItsRequestWithoutObservers() {
        m_queue->pushText(L"{\"id\":\"q1\",\"type\":\"a\"}");
        m_queue->pushText(L"{\"id\":\"q1\",\"type\":\"b\"}");
        m_bus->notify(jsonOf(R"({"action":"response","id":"q1","code":"0000"})"), BNK_MESSAGE);
        // Only the first of two requests with the same id goes.
        QTRY_COMPARE_WITH_TIMEOUT(m_queue->findPending(L"q1").value("type").toString(),
                                  QStringLiteral("b"), 30000);
    }

    void aRemovedObserverReceivesNothing() {
        BusJournal journal;
        RecordingObserver a(QStringLiteral("A"), journal);
        auto b = std::make_unique<RecordingObserver>(QStringLiteral("B"), journal);
        // Destroying the observer is all it takes to unregister it.
        b.reset();
        m_bus->notify(QJsonObject(), BNK_CONNECTED);
        m_bus->notify(jsonOf(kSentinel), BNK_MESSAGE);
        // Two events suffice to expose a leftover B: it would be called for the connected state
        // right after A and so be the second event.
        QVERIFY(journal.waitForCount(2));
        for (const BusEvent& e : journal.events()) {
            QCOMPARE(e.observer, QStringLiteral("A"));
        }
    }

private:
    // Created in initTestCase() and kept for the whole run, so work still queued in one test could
    // otherwise reach the next.
    std::unique_ptr<CBusinessObserverManager> m_bus;
    std::unique_ptr<CMessageQueue> m_queue;
};

QTEST_GUILESS_MAIN(TestBusinessBus)
#include "tst_businessbus.moc"
