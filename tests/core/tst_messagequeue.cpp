// The request queue and the time-out table: push order, the pending copy
// during the answer's delivery, the local time-out answer (a real 20 s wait,
// and one for the time-outs of an ended login), the requests of an ended
// login on the send path, the scanner's life, and pushes from handlers while
// answers flow.
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "LinkTestSupport.h"
#include "Orvel/core/Communication.h"
#include "Orvel/core/LoginEpoch.h"
#include "Orvel/core/MessageTimeOut.h"
#include "Orvel/core/Protocol.h"
#include "fixtures/ThreadGate.h"

namespace {

QJsonObject request(const QString& id, const QString& type = QStringLiteral("listUser")) {
    QJsonObject r;
    r.insert(QStringLiteral("type"), type);
    r.insert(QStringLiteral("action"), QStringLiteral("request"));
    r.insert(QStringLiteral("id"), id);
    r.insert(QStringLiteral("data"), QJsonObject());
    return r;
}

QJsonObject answerTo(const QJsonObject& request, const QString& code = QStringLiteral("0000")) {
    QJsonObject a;
    a.insert(QStringLiteral("type"), request.value(QStringLiteral("type")));
    a.insert(QStringLiteral("action"), QStringLiteral("response"));
    a.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
    a.insert(QStringLiteral("code"), code);
    return a;
}

// Holds the queue's worker once, right after it has taken the next request
// from the outgoing list, until the test lets it go. One at a time: the hook
// is a plain function.
class HeldAfterTake {
public:
    HeldAfterTake() {
        gate().arm();
        CMessageQueue::setAfterTakeHookForTests([] { gate().pass(); });
    }
    ~HeldAfterTake() {
        release();
        CMessageQueue::setAfterTakeHookForTests(nullptr);
    }
    HeldAfterTake(const HeldAfterTake&) = delete;
    HeldAfterTake& operator=(const HeldAfterTake&) = delete;

    bool waitTaken() { return gate().waitHeld(); }
    void release() { gate().release(); }

private:
    static ThreadGate& gate() {
        static ThreadGate held;
        return held;
    }
};
}  // namespace

class TestMessageQueue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_bus = std::make_unique<CBusinessObserverManager>(); }
    void cleanupTestCase() { m_bus.reset(); }
    void init() {
        // The table is the first observer, as the module registry makes it.
        m_timeOuts = std::make_unique<CMessageTimeOut>();
        m_queue = std::make_unique<CMessageQueue>();
        m_journal = std::make_unique<BusJournal>();
        m_observer = std::make_unique<RecordingObserver>(QStringLiteral("module"), *m_journal);
        QCOMPARE(CMessageTimeOut::instance(), m_timeOuts.get());
        QCOMPARE(CMessageQueue::instance(), m_queue.get());
    }
    void cleanup() {
        // A test that failed half-way leaves no login live for the next.
        CLoginEpoch::end();
        m_link.reset();
        // Everything queued on the bus so far reaches this test's observer
        // before it goes.
        QVERIFY(deliverPending(*m_bus, *m_journal));
        m_observer.reset();
        m_queue.reset();
        m_peer.reset();
        m_journal.reset();
        m_timeOuts.reset();
    }

    void requestsAreWrittenInPushOrderEachAfterItsTimeOut() {
        QVERIFY(connectLink());
        for (int i = 0; i < 3; ++i) {
            m_queue->push(request(QString("q%1").arg(i)));
        }
        for (int i = 0; i < 3; ++i) {
            const std::string line = m_peer->readLine();
            QCOMPARE(parseJsonObject(line), request(QString("q%1").arg(i)));
            QVERIFY(m_timeOuts->entryCount() >= i + 1);
        }
        QCOMPARE(m_timeOuts->entryCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_queue->findPending(toUnicode(QString("q%1").arg(i))),
                     request(QString("q%1").arg(i)));
        }
    }

    void anAnswerPassesTheTableThenTheModulesThenLeavesPending() {
        QVERIFY(connectLink());
        std::atomic<int> entriesSeenByModule{-1};
        m_observer->inHandler = [&](const QJsonObject& m) {
            if (m.value("action").toString() == QLatin1String("response")) {
                entriesSeenByModule = m_timeOuts->entryCount();
            }
        };
        const QJsonObject asked = request(QStringLiteral("q1"), QStringLiteral("queryGroup"));
        m_queue->push(asked);
        QVERIFY(!m_peer->readLine().empty());
        QCOMPARE(m_timeOuts->entryCount(), 1);
        QVERIFY(m_peer->send(jsonToUtf8(answerTo(asked)) + "\r\n"));
        QVERIFY(m_journal->waitFor([](const BusEvent& e) { return e.call == "response"; }));
        const BusEvent event = m_journal->events().back();
        QCOMPARE(entriesSeenByModule.load(), 0);
        QCOMPARE(event.pending, asked);
        QCOMPARE(event.message.value("code").toString(), QStringLiteral("0000"));
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->findPending(L"q1").isEmpty(), 30000);
    }

    // The one real wait for the 20 s limit.
    void anUnansweredRequestTimesOutAfterTwentySeconds() {
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        // No link: the write fails, the request still waits for its answer.
        const QJsonObject asked = request(QStringLiteral("q9"), QStringLiteral("login"));
        m_queue->push(asked);
        QVERIFY(m_journal->waitFor([](const BusEvent& e) { return e.call == "response"; }, 25000));
        const qint64 elapsed = clock.elapsed();
        // The scanner looks once a second; a busy machine may be later still.
        QVERIFY2(elapsed > 20000 && elapsed <= 25000, qPrintable(QString::number(elapsed)));
        const BusEvent event = m_journal->events().back();
        QCOMPARE(
            event.message,
            jsonOf(
                R"({"id":"q9","type":"login","action":"response","code":"7788","msg":"请求超时"})"));
        QCOMPARE(event.pending, asked);
        QCOMPARE(log.withTitle(QStringLiteral("超时")), QStringList{toQString(jsonToText(asked))});
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->findPending(L"q9").isEmpty(), 30000);
        QCOMPARE(m_timeOuts->entryCount(), 0);
        // Delivered once: the scanner has let go of it.
        m_bus->notify(jsonOf(kSentinel), BNK_MESSAGE);
        QVERIFY(m_journal->waitFor(isSentinel));
        QCOMPARE(m_journal->size(), 2);
    }

    // A request of a login that has ended (logout, forced offline) gets no
    // time-out answer once the next login has begun.
    void aTimeOutOfAnEndedLoginIsDropped() {
        CLoginEpoch::begin();
        m_queue->push(request(QStringLiteral("ended-login")));
        QTRY_COMPARE_WITH_TIMEOUT(m_timeOuts->entryCount(), 1, 30000);
        CLoginEpoch::end();
        CLoginEpoch::begin();
        m_queue->push(request(QStringLiteral("live-login")));
        QVERIFY(m_journal->waitFor([](const BusEvent& e) { return e.call == "response"; }, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(m_timeOuts->entryCount(), 0, 30000);
        CLoginEpoch::end();
        m_bus->notify(jsonOf(kSentinel), BNK_MESSAGE);
        QVERIFY(m_journal->waitFor(isSentinel));
        QStringList answered;
        for (const BusEvent& event : m_journal->events()) {
            if (event.call == "response") {
                answered << event.message.value("id").toString();
            }
        }
        QCOMPARE(answered.join(","), QStringLiteral("live-login"));
        // Its request is no longer pending either.
        QVERIFY(m_queue->findPending(L"ended-login").isEmpty());
    }

    // A request the worker took while its login lived, still unwritten when
    // that login ended and the next began, goes out on no link: the next
    // login's link would carry it as that login's.
    void aRequestOfAnEndedLoginGoesOnNoLink() {
        QVERIFY(connectLink());
        HeldAfterTake held;
        CLoginEpoch::begin();
        m_queue->push(request(QStringLiteral("ended-login")));
        QVERIFY(held.waitTaken());
        CLoginEpoch::end();
        CLoginEpoch::begin();
        m_queue->push(request(QStringLiteral("live-login")));
        held.release();
        // The worker sends in push order: the first line tells.
        const QJsonObject written = parseJsonObject(m_peer->readLine());
        QCOMPARE(written.value("id").toString(), QStringLiteral("live-login"));
        QCOMPARE(written, request(QStringLiteral("live-login")));
        CLoginEpoch::end();
        QTRY_VERIFY_WITH_TIMEOUT(m_queue->findPending(L"ended-login").isEmpty(), 30000);
        QCOMPARE(m_timeOuts->entryCount(), 1);
    }

    // The worker's drop of an ended login's request may come after its
    // pending copy has gone (its answer, dropped on the bus, took it), and so
    // may the bus's drop of its time-out: neither takes the next login's
    // request that has the same id.
    void aLateDropLeavesTheNextLoginsTwinPending() {
        HeldAfterTake held;
        const quint64 ended = CLoginEpoch::begin();
        const QJsonObject old = request(QStringLiteral("twin"), QStringLiteral("first"));
        m_queue->push(old);
        QVERIFY(held.waitTaken());
        CLoginEpoch::end();
        m_bus->notify(answerTo(old), BNK_MESSAGE, ended);
        m_bus->notify(jsonOf(kSentinel), BNK_MESSAGE);
        QVERIFY(m_journal->waitFor(isSentinel));
        QVERIFY(m_queue->findPending(L"twin").isEmpty());
        CLoginEpoch::begin();
        m_queue->push(request(QStringLiteral("twin"), QStringLiteral("second")));
        held.release();
        QTRY_COMPARE_WITH_TIMEOUT(m_queue->runningThreads(), 0, 30000);
        QCOMPARE(m_queue->findPending(L"twin").value("type").toString(), QStringLiteral("second"));
        m_journal->clear();
        m_bus->notify(old, BNK_TIMEOUT, ended);
        m_bus->notify(jsonOf(kSentinel), BNK_MESSAGE);
        QVERIFY(m_journal->waitFor(isSentinel));
        QCOMPARE(m_journal->size(), 1);
        QCOMPARE(m_queue->findPending(L"twin").value("type").toString(), QStringLiteral("second"));
        CLoginEpoch::end();
    }

    void aTimeOutOfAnAnsweredRequestIsDropped() {
        const QJsonObject answered = request(QStringLiteral("q5"));
        const QJsonObject waiting = request(QStringLiteral("q6"));
        m_queue->push(answered);
        m_queue->push(waiting);
        // The real answer is ahead of its time-out on the bus.
        m_bus->notify(answerTo(answered), BNK_MESSAGE);
        m_bus->notify(answered, BNK_TIMEOUT);
        m_bus->notify(waiting, BNK_TIMEOUT);
        m_bus->notify(jsonOf(kSentinel), BNK_MESSAGE);
        QVERIFY(m_journal->waitFor(isSentinel));
        const std::vector<BusEvent> events = m_journal->events();
        QCOMPARE(int(events.size()), 3);
        QCOMPARE(events[0].message.value("id").toString(), QStringLiteral("q5"));
        QCOMPARE(events[0].message.value("code").toString(), QStringLiteral("0000"));
        QCOMPARE(events[1].message.value("id").toString(), QStringLiteral("q6"));
        QCOMPARE(events[1].message.value("code").toString(), QStringLiteral("7788"));
    }

    void twinIdsFindAndRemoveTheFirst() {
        m_queue->push(request(QStringLiteral("dup"), QStringLiteral("first")));
        m_queue->push(request(QStringLiteral("dup"), QStringLiteral("second")));
        QCOMPARE(m_queue->findPending(L"dup").value("type").toString(), QStringLiteral("first"));
        m_queue->removePending(L"dup");
        QCOMPARE(m_queue->findPending(L"dup").value("type").toString(), QStringLiteral("second"));
        m_queue->removePending(L"dup");
        QVERIFY(m_queue->findPending(L"dup").isEmpty());
        m_queue->removePending(L"dup");
        QVERIFY(m_queue->findPending(L"none").isEmpty());
    }

    void aTextThatIsNotJsonIsSentUnchanged() {
        QVERIFY(connectLink());
        m_queue->pushText(L"not json");
        QCOMPARE(m_peer->readLine(), std::string("not json\r\n"));
        QCOMPARE(m_timeOuts->entryCount(), 1);
        m_timeOuts->remove(L"");
        QCOMPARE(m_timeOuts->entryCount(), 0);
    }

    void theScannerLivesOnlyWhileTheTableHoldsEntries() {
        QCOMPARE(m_timeOuts->runningThreads(), 0);
        m_timeOuts->add(request(QStringLiteral("x1")));
        QCOMPARE(m_timeOuts->runningThreads(), 1);
        m_timeOuts->remove(L"x1");
        QTRY_COMPARE_WITH_TIMEOUT(m_timeOuts->runningThreads(), 0, 30000);
        m_timeOuts->add(request(QStringLiteral("x2")));
        QCOMPARE(m_timeOuts->runningThreads(), 1);
        m_timeOuts->onResponse(answerTo(request(QStringLiteral("x2"))));
        QCOMPARE(m_timeOuts->entryCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_timeOuts->runningThreads(), 0, 30000);
    }

    // Handlers push follow-up requests while the peer answers everything and
    // the test thread pushes and reports stray time-outs: every lock path
    // runs at once and nothing stalls.
    void pushesFromHandlersWhileAnswersFlow() {
        QVERIFY(connectLink());
        const int chain = 150;
        const int direct = 150;
        std::atomic<bool> serving{true};
        std::future<void> server = std::async(std::launch::async, [&]() {
            while (serving) {
                const std::string line = m_peer->readLine(200);
                if (line.empty()) {
                    continue;
                }
                const QJsonObject asked = parseJsonObject(line);
                m_peer->send(jsonToUtf8(answerTo(asked)) + "\r\n");
            }
        });
        m_observer->inHandler = [&](const QJsonObject& m) {
            const QString id = m.value("id").toString();
            if (m.value("action").toString() == QLatin1String("response") &&
                id.startsWith(QLatin1String("chain-"))) {
                const int next = id.mid(6).toInt() + 1;
                if (next < chain) {
                    m_queue->push(request(QString("chain-%1").arg(next)));
                }
            }
        };
        m_queue->push(request(QStringLiteral("chain-0")));
        for (int i = 0; i < direct; ++i) {
            m_queue->push(request(QString("main-%1").arg(i)));
            m_bus->notify(request(QString("stray-%1").arg(i)), BNK_TIMEOUT);
        }
        const bool done = m_journal->waitFor(
            [&](const BusEvent& e) {
                return e.message.value("id").toString() == QString("chain-%1").arg(chain - 1);
            },
            30000);
        QVERIFY(m_journal->waitFor(
            [&](const BusEvent& e) {
                return e.message.value("id").toString() == QString("main-%1").arg(direct - 1);
            },
            30000));
        serving = false;
        server.wait();
        QVERIFY(done);
        int answers = 0;
        for (const BusEvent& e : m_journal->events()) {
            if (e.call == QLatin1String("response")) {
                QCOMPARE(e.message.value("code").toString(), QStringLiteral("0000"));
                ++answers;
            }
        }
        QCOMPARE(answers, chain + direct);
        QTRY_COMPARE_WITH_TIMEOUT(m_timeOuts->entryCount(), 0, 30000);
    }

private:
    bool connectLink() {
        m_link = std::make_unique<CCommunication>();
        m_peer = std::make_unique<LoopbackPeer>();
        m_link->connectServer(L"127.0.0.1", m_peer->port());
        if (!m_peer->accept()) {
            return false;
        }
        return m_journal->waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTED); });
    }

    std::unique_ptr<CBusinessObserverManager> m_bus;
    std::unique_ptr<CMessageTimeOut> m_timeOuts;
    std::unique_ptr<CMessageQueue> m_queue;
    std::unique_ptr<BusJournal> m_journal;
    std::unique_ptr<RecordingObserver> m_observer;
    std::unique_ptr<CCommunication> m_link;
    std::unique_ptr<LoopbackPeer> m_peer;
};

QTEST_GUILESS_MAIN(TestMessageQueue)
#include "tst_messagequeue.moc"
