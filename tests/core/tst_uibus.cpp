// The UI bus: posting from any thread, delivery in posting order in the GUI
// thread, deep copies of records, and observers that come and go during a
// delivery.
#include <QTest>
#include <QThread>

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>

#include "Orvel/core/UIObservable.h"
#include "Orvel/core/UIObserverManager.h"
#include "RecordsForTests.h"

namespace {

// Checks how the bus carries notifications from a post to the observers' update calls. Recorders
// write each call into a vector shared by the test, so the order of its entries shows both the
// posting order and the order of the observers. A test delivers either by calling dispatch()
// itself or by running the event loop in QTRY_ until the bus's timer does it. One bus serves the
// whole run, so the init and cleanup slots empty its queue around each test and compare the number
// of living records.
struct Seen {
    QString observer;
    int type = -1;
    int status = -1;
    UnicodeString text1;
    UnicodeString text2;
    bool hasData = false;
    // Kept for comparing addresses and for use inside onUpdate; the bus frees the record after
    // delivery, so it must not be dereferenced later.
    const CDataBase* data = nullptr;
    int age = -1;  // of a CTestPerson record
    QThread* thread = nullptr;
};

// Appends to a vector it does not own, so that vector must outlive the recorder; the tests declare
// it first for that reason. The vector has no lock, which works because delivery and checks both
// happen in the main thread.
class Recorder : public CUIObservable {
public:
    // With registerNow false the recorder hears nothing until the test calls registerObserver().
    Recorder(const QString& name, std::vector<Seen>& seen, bool registerNow = true)
        : CUIObservable(registerNow), m_name(name), m_seen(seen) {}

    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase* data) override {
        Seen s;
        s.observer = m_name;
        s.type = type;
        s.status = status;
        s.text1 = text1;
        s.text2 = text2;
        s.hasData = data != nullptr;
        s.data = data;
        // The cast gives null for a missing record and for other record types such as a list, and
        // age then stays -1.
        if (auto* person = dynamic_cast<CTestPerson*>(data)) {
            s.age = person->age;
        }
        s.thread = QThread::currentThread();
        m_seen.push_back(s);
        // The entry is stored before the hook runs, so a hook can read it as seen.back(). The call
        // must stay last: a hook may delete this recorder, after which no member may be touched.
        if (onUpdate) {
            onUpdate(type);
        }
    }
    // Noted as an entry of type -1 when asked for.
    void deliveryFinished() override {
        if (noteFinished) {
            Seen s;
            s.observer = m_name;
            m_seen.push_back(s);
        }
        // Runs after the entry is noted, so what the hook posts shows up behind this recorder's
        // own end-of-round entry.
        if (onFinished) {
            onFinished();
        }
    }
    std::function<void(int type)> onUpdate;
    std::function<void()> onFinished;
    bool noteFinished = false;

private:
    QString m_name;
    std::vector<Seen>& m_seen;
};

}  // namespace

// The observers are locals of the tests and leave the bus when they are destroyed, so none of them
// carries over into the next test on the shared bus.
class TestUIBus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        registerTestRecords();
        m_bus = std::make_unique<CUIObserverManager>();
        QCOMPARE(CUIObserverManager::instance(), m_bus.get());
    }
    // Destroying the manager must also clear the pointer that instance() returns.
    void cleanupTestCase() {
        m_bus.reset();
        QVERIFY(CUIObserverManager::instance() == nullptr);
    }
    void init() {
        // Anything left in the queue is freed before the count is taken. Otherwise its records
        // would be part of the baseline and vanish later, and cleanup() would see too few.
        m_bus->dispatch();
        m_alive = CTestPerson::alive();
    }
    void cleanup() {
        // Runs after the test's locals are gone. Whatever a failed test left undelivered is freed
        // first, so a difference in the count means a record leaked or was freed once too often.
        m_bus->dispatch();
        QCOMPARE(CTestPerson::alive().load(), m_alive);
    }

    void postsFromAnotherThreadArriveInOrderInTheGuiThread() {
        std::vector<Seen> seen;
        Recorder a(QStringLiteral("A"), seen), b(QStringLiteral("B"), seen);
        std::thread poster([this]() {
            m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, L"1", L"");
            m_bus->post(NT_SESSION_TO_TOP, NS_STARTED, L"2", L"open");
            m_bus->post(NT_SHOW_MESSAGE, NS_FAILURE, L"标题", L"内容");
        });
        // Nothing is delivered while the main thread waits here, so a post that waited for its
        // delivery would hang the test.
        poster.join();
        // The timer delivers within a tick or two.
        QTRY_COMPARE_WITH_TIMEOUT(int(seen.size()), 6, 30000);
        const int types[] = {NT_NEW_MESSAGE, NT_SESSION_TO_TOP, NT_SHOW_MESSAGE};
        const int statuses[] = {NS_SUCCESS, NS_STARTED, NS_FAILURE};
        // Three notifications for two observers make six entries: i / 2 picks the notification and
        // i % 2 the observer. Entry 5, for example, is the third notification as seen by B.
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(seen[i].observer, i % 2 ? QStringLiteral("B") : QStringLiteral("A"));
            QCOMPARE(seen[i].type, types[i / 2]);
            QCOMPARE(seen[i].status, statuses[i / 2]);
            QCOMPARE(seen[i].thread, QThread::currentThread());
            QVERIFY(!seen[i].hasData);
        }
        QVERIFY(seen[2].text1 == L"2" && seen[2].text2 == L"open");
        QVERIFY(seen[4].text1 == L"标题" && seen[4].text2 == L"内容");
    }

    void thePosterMayDeleteItsRecordAtOnce() {
        std::vector<Seen> seen;
        Recorder a(QStringLiteral("A"), seen), b(QStringLiteral("B"), seen);
        int aliveDuringDelivery = -1;
        // Counted in B, which registered last and is therefore the last to see the record.
        b.onUpdate = [&](int) { aliveDuringDelivery = CTestPerson::alive() - m_alive; };
        CTestPerson* record = makePerson(L"u1", 42, L"李四");
        m_bus->post(NT_USER_CHANGED, NS_SUCCESS, L"u1", L"", record);
        delete record;
        QTRY_COMPARE_WITH_TIMEOUT(int(seen.size()), 2, 30000);
        QVERIFY(seen[0].hasData);
        QCOMPARE(seen[0].age, 42);
        // Both observers get the same record; it is alive until the last has seen it.
        QCOMPARE(seen[0].data, seen[1].data);
        // The poster's record was deleted before delivery, so the one still alive is the bus's
        // copy, and it is shared by both observers rather than copied for each.
        QCOMPARE(aliveDuringDelivery, 1);
        QCOMPARE(CTestPerson::alive().load(), m_alive);
    }

    void recordsThatCannotBeClonedArriveAsNone_data() {
        QTest::addColumn<bool>("cleared");
        QTest::newRow("cleared record") << true;
        QTest::newRow("bare record") << false;
    }
    // A record that cannot be copied does not stop the notification: the observer is still called,
    // with a null record. The test keeps ownership of its record throughout, since post() only
    // gets a plain pointer.
    void recordsThatCannotBeClonedArriveAsNone() {
        QFETCH(bool, cleared);
        std::vector<Seen> seen;
        Recorder a(QStringLiteral("A"), seen);
        std::unique_ptr<CDataBase> record(cleared ? static_cast<CDataBase*>(makePerson(L"u", 1))
                                                  : new CDataBase());
        record->clear();
        m_bus->post(NT_USER_CHANGED, NS_SUCCESS, L"", L"", record.get());
        m_bus->dispatch();
        QCOMPARE(int(seen.size()), 1);
        QVERIFY(!seen[0].hasData);
    }

    void aListIsDeepCopied() {
        std::vector<Seen> seen;
        Recorder a(QStringLiteral("A"), seen);
        int elements = -1;
        // The list has to be examined here, during delivery; once dispatch() returns, the bus has
        // freed its copy.
        a.onUpdate = [&](int) {
            auto* list = dynamic_cast<const CDataList*>(seen.back().data);
            elements = list ? int(list->elements.size()) : -1;
        };
        {
            // The list goes out of scope before dispatch(), so the two elements counted later can
            // only come from the bus's own copy.
            CDataList list;
            list.elements.push_back(makePerson(L"a", 1));
            list.elements.push_back(makePerson(L"b", 2));
            m_bus->post(NT_FRIEND_LIST, NS_SUCCESS, L"", L"", &list);
        }
        m_bus->dispatch();
        QCOMPARE(elements, 2);
    }

    // A record handed over is delivered itself, not a copy, in posting order
    // with copied ones, and freed once every observer has seen it.
    void aRecordHandedOverIsDeliveredWithoutACopy() {
        std::vector<Seen> seen;
        Recorder a(QStringLiteral("A"), seen), b(QStringLiteral("B"), seen);
        auto list = std::make_unique<CDataList>();
        list->elements.push_back(makePerson(L"a", 1));
        list->elements.push_back(makePerson(L"b", 2));
        // The address is noted before the move, which leaves the unique_ptr empty.
        const CDataBase* handedOver = list.get();
        CTestPerson* copied = makePerson(L"c", 3);
        m_bus->post(NT_USER_CHANGED, NS_SUCCESS, L"first", L"", copied);
        delete copied;
        m_bus->postOwned(NT_STATES_LOADED, NS_SUCCESS, L"second", L"", std::move(list));
        m_bus->postOwned(NT_STATE_CHANGED, NS_SUCCESS, L"third", L"", nullptr);
        // One copied person plus the two in the list handed over. The count alone would not reveal
        // a list that was copied and then freed, so the addresses are compared as well.
        QCOMPARE(CTestPerson::alive() - m_alive, 3);
        m_bus->dispatch();
        QCOMPARE(int(seen.size()), 6);
        QVERIFY(seen[0].text1 == L"first" && seen[0].age == 3);
        QVERIFY(seen[2].text1 == L"second" && seen[4].text1 == L"third");
        QCOMPARE(seen[2].data, handedOver);
        QCOMPARE(seen[3].data, handedOver);
        QVERIFY(!seen[4].hasData);
        QCOMPARE(CTestPerson::alive().load(), m_alive);
    }

    // The new notification goes to the end of the queue instead of being delivered from within
    // post(): B still gets NT_GROUP_CREATED before A sees NT_GROUP_LIST. A single dispatch()
    // delivers both.
    void aNotificationPostedDuringDeliveryFollowsInTheSameRound() {
        std::vector<Seen> seen;
        Recorder a(QStringLiteral("A"), seen), b(QStringLiteral("B"), seen);
        a.onUpdate = [this](int type) {
            if (type == NT_GROUP_CREATED) {
                m_bus->post(NT_GROUP_LIST, NS_SUCCESS, L"", L"");
            }
        };
        m_bus->post(NT_GROUP_CREATED, NS_SUCCESS, L"", L"");
        m_bus->dispatch();
        QCOMPARE(int(seen.size()), 4);
        QCOMPARE(seen[0].type, int(NT_GROUP_CREATED));
        QCOMPARE(seen[1].type, int(NT_GROUP_CREATED));
        QCOMPARE(seen[2].type, int(NT_GROUP_LIST));
        QCOMPARE(seen[3].type, int(NT_GROUP_LIST));
    }

    // Every observer hears once that a round is over, after the round's last
    // notification; what it posts then is delivered in a round of its own.
    void eachRoundEndsWithDeliveryFinished() {
        std::vector<Seen> seen;
        Recorder a(QStringLiteral("A"), seen), b(QStringLiteral("B"), seen);
        a.noteFinished = b.noteFinished = true;
        bool postedOnce = false;
        a.onFinished = [&] {
            // Without this guard the end of each round would post again and start another round,
            // and dispatch() would not come to an end.
            if (!postedOnce) {
                postedOnce = true;
                m_bus->post(NT_GROUP_LIST, NS_SUCCESS, L"", L"");
            }
        };
        m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, L"1", L"");
        m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, L"2", L"");
        m_bus->dispatch();
        QStringList order;
        for (const Seen& s : seen) {
            order << s.observer + QString::number(s.type);
        }
        const QString message = QString::number(NT_NEW_MESSAGE);
        const QString list = QString::number(NT_GROUP_LIST);
        // One dispatch() runs both rounds. Two messages go to A and B, then "A-1" and "B-1" close
        // the first round; the list posted from A's hook follows, and a second pair closes its
        // round.
        QCOMPARE(order, (QStringList{"A" + message, "B" + message, "A" + message, "B" + message,
                                     "A-1", "B-1", "A" + list, "B" + list, "A-1", "B-1"}));
        // A round with nothing to deliver tells nobody.
        seen.clear();
        m_bus->dispatch();
        QVERIFY(seen.empty());
    }

    void withoutObserversTheQueueIsFreedAtTheNextTick() {
        CTestPerson record;
        m_bus->post(NT_USER_CHANGED, NS_SUCCESS, L"", L"", &record);
        // The test's own record and the bus's copy. With no observer registered the copy still has
        // to go, which leaves 1.
        QCOMPARE(CTestPerson::alive() - m_alive, 2);
        QTRY_COMPARE_WITH_TIMEOUT(CTestPerson::alive() - m_alive, 1, 30000);
    }

    // A modal dialog inside update() runs a nested event loop: the timer
    // keeps firing there, but nothing else is delivered until it returns.
    void aNestedEventLoopInsideUpdateHoldsTheRestBack() {
        std::vector<Seen> seen;
        Recorder a(QStringLiteral("A"), seen);
        bool inModal = false;
        bool deliveredDuringModal = false;
        int ticksDuringModal = 0;
        a.onUpdate = [&](int type) {
            // The flag is set only while the nested loop runs, so any update arriving then is
            // caught here.
            if (inModal) {
                deliveredDuringModal = true;
            }
            if (type == NT_SHOW_MESSAGE) {
                inModal = true;
                QEventLoop modal;
                // Runs until several delivery ticks have come and gone.
                QTimer ticker;
                // Four ticks of 100 ms keep the nested loop open for about 400 ms. The ticker ends
                // with the block, so the count stays at 4 afterwards.
                QObject::connect(&ticker, &QTimer::timeout, [&]() {
                    if (++ticksDuringModal == 4) {
                        modal.quit();
                    }
                });
                ticker.start(100);
                modal.exec();
                inModal = false;
            }
        };
        m_bus->post(NT_SHOW_MESSAGE, NS_FAILURE, L"t", L"x");
        m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, L"1", L"");
        m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, L"2", L"");
        // The first entry is written before the modal loop opens; the other two can follow only
        // once it has closed and update() has returned.
        QTRY_COMPARE_WITH_TIMEOUT(int(seen.size()), 3, 30000);
        QVERIFY(!deliveredDuringModal);
        QCOMPARE(ticksDuringModal, 4);
        QVERIFY(seen[1].text1 == L"1");
        QVERIFY(seen[2].text1 == L"2");
    }

    void observersComingAndGoingDuringDelivery() {
        std::vector<Seen> seen;
        auto* self = new Recorder(QStringLiteral("self"), seen);
        Recorder a(QStringLiteral("A"), seen);
        auto* later = new Recorder(QStringLiteral("later"), seen);
        std::unique_ptr<Recorder> created;
        // "self" deletes itself, "A" deletes "later" (not yet reached) and
        // opens a new window, which still gets this notification.
        self->onUpdate = [&](int) { delete self; };
        a.onUpdate = [&](int) {
            // The second notification reaches A as well; without this check it would delete
            // "later" a second time.
            if (!created) {
                delete later;
                created = std::make_unique<Recorder>(QStringLiteral("new"), seen);
            }
        };
        m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, L"", L"");
        m_bus->post(NT_NEW_MESSAGE, NS_SUCCESS, L"", L"");
        m_bus->dispatch();
        QStringList order;
        for (const Seen& s : seen) {
            order << s.observer;
        }
        // The first notification goes to "self", "A" and "new", the second to "A" and "new".
        // "later" never appears, because it was deleted before its turn.
        QCOMPARE(order, QStringList({"self", "A", "new", "A", "new"}));
    }

    void registrationOnRequestAndAfterDestruction() {
        std::vector<Seen> seen;
        Recorder quiet(QStringLiteral("quiet"), seen, false);
        auto gone = std::make_unique<Recorder>(QStringLiteral("gone"), seen);
        m_bus->post(NT_LOGIN, NS_STARTED, L"", L"");
        m_bus->dispatch();
        QCOMPARE(int(seen.size()), 1);
        QCOMPARE(seen[0].observer, QStringLiteral("gone"));

        gone.reset();
        quiet.registerObserver();
        m_bus->post(NT_LOGIN, NS_SUCCESS, L"", L"");
        m_bus->dispatch();
        // Two entries in all: "quiet" gets only what is posted after it registered, not the
        // earlier login, and "gone" gets nothing more.
        QCOMPARE(int(seen.size()), 2);
        QCOMPARE(seen[1].observer, QStringLiteral("quiet"));
    }

private:
    std::unique_ptr<CUIObserverManager> m_bus;
    // Living CTestPerson records at the start of the current test; the tests count relative to it.
    int m_alive = 0;
};

// A QCoreApplication is enough here: it provides the event loop that the bus's timer needs, and
// the main thread takes the part of the GUI thread.
QTEST_GUILESS_MAIN(TestUIBus)
#include "tst_uibus.moc"
