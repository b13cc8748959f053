// The presence module against the test server: the subscription request, the
// "listOnline" answer, "status" pushes and unsubscribing.
#include <QTest>

#include "Orvel/business/BusState.h"
#include "Orvel/data/State.h"
#include "PeerSocial.h"
#include "SocialTestSupport.h"

namespace {

// Builds one user's state object. `paths` defaults to an array holding one string, "qm,qm-rd";
// passing a null QJsonValue leaves the "path" key out altogether.
QJsonObject stateJson(const QString& userId, const QString& status, double time,
                      const QJsonValue& paths = QJsonArray{"qm,qm-rd"}) {
    QJsonObject state{{"userId", userId}, {"status", status}, {"time", time}};
    if (!paths.isNull()) {
        state.insert("path", paths);
    }
    return state;
}

}  // namespace

// The slots share one fixture and one login, and Qt Test runs them in declaration order, so
// whatever cleanup() doesn't reset carries over into later slots.
class TestPresence : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_fx.start());
        m_state = m_fx.registry->busState();
        QVERIFY(m_state);
    }
    void cleanupTestCase() { m_fx.stop(); }
    // Runs after every slot and every data row, so neither a scripted answer nor a stored state
    // reaches the next one. The current user is not reset here.
    void cleanup() {
        m_fx.peer.clearScript();
        m_fx.data->clearStates();
    }

    // "corpId" holds the user's companies joined by ",".
    void subscribeShape_data() {
        QTest::addColumn<QStringList>("companies");
        QTest::addColumn<QString>("corpId");
        QTest::newRow("two companies") << QStringList{"A", "B"} << "A,B";
        QTest::newRow("none") << QStringList{} << "";
        // Nothing restores the user after these rows, so this last one leaves "qm" as the company
        // for the slots that follow.
        QTest::newRow("the login's") << QStringList{"qm"} << "qm";
    }
    void subscribeShape() {
        QFETCH(QStringList, companies);
        QFETCH(QString, corpId);
        CUser me;
        m_fx.data->getCurrentUser(me);
        me.entrances.clear();
        for (const QString& id : companies) {
            CEntrance company;
            company.id = toUnicode(id);
            me.entrances.push_back(company);
        }
        QVERIFY(m_fx.data->setCurrentUser(me));
        m_fx.script("listOnline", "0001", QJsonValue());
        const CPeerLine sent = m_fx.roundTrip(
            [&] { m_fx.registry->dispatchCommand(makeCommand(IC_subscribeState)); }, "listOnline");
        // The whole object is compared: an extra key fails, and "corpId" must be present even in
        // the row without companies.
        QCOMPARE(sent.message.value("data").toObject(), (QJsonObject{{"corpId", corpId}}));
    }

    // The server lists the company's users; the online ones are stored.
    void answerFromTheServer() {
        setPeerOnline(m_fx.peer.data(), {"u1002", "u1003"});
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_state->subscribe(); }, "listOnline");
        const std::vector<SocialEvent> events = m_fx.ui->since(from);
        QCOMPARE(int(events.size()), 1);
        QCOMPARE(events[0].type, int(NT_STATES_LOADED));
        // The event names every user of the server, offline ones included, while the store below
        // holds just the online ones.
        QCOMPARE(events[0].listIds().size(), m_fx.peer.data()->userIds().size());
        CState state;
        for (const wchar_t* id : {L"u1001", L"u1002", L"u1003"}) {
            QVERIFY(m_fx.data->getState(id, state));
            // Status 0 is online; an offline state reads as 1. u1001 is expected online although
            // the call above doesn't name it.
            QCOMPARE(state.status, 0);
        }
        // getState returns false when no state is held, which is how an offline user shows in the
        // store.
        QVERIFY(!m_fx.data->getState(L"u1004", state));
        QCOMPARE(m_fx.data->countOnlineInDepartment(L"qm"), 3);
    }

    void answers_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QJsonValue>("list");
        QTest::addColumn<QStringList>("eventIds");  // "-" for no event
        QTest::addColumn<QStringList>("stored");
        // An empty array still posts an event, with no ids, and leaves "s-held" alone: an answer
        // is merged into the store and doesn't replace it.
        QTest::newRow("empty list")
            << "0000" << QJsonValue(QJsonArray()) << QStringList{} << QStringList{"s-held"};
        // An offline entry removes the held state, yet the event still names the user.
        QTest::newRow("offline user")
            << "0000" << QJsonValue(QJsonArray{stateJson("s-held", "offline", 9)})
            << QStringList{"s-held"} << QStringList{};
        // s-two comes online at 5, then offline at 6. The event names it once, at its first
        // position but with its last state, and the store ends without it.
        QTest::newRow("a user twice")
            << "0000"
            << QJsonValue(QJsonArray{stateJson("s-two", "online", 5),
                                     stateJson("s-one", "online", 5),
                                     stateJson("s-two", "offline", 6)})
            << QStringList{"s-two", "s-one"} << QStringList{"s-held", "s-one"};
        // Code "0000" is not enough: a "list" of the wrong type posts no event, unlike the empty
        // array.
        QTest::newRow("list no array")
            << "0000" << QJsonValue(QJsonObject()) << QStringList{"-"} << QStringList{"s-held"};
        QTest::newRow("failure") << "0001"
                                 << QJsonValue(QJsonArray{stateJson("s-one", "online", 5)})
                                 << QStringList{"-"} << QStringList{"s-held"};
    }
    void answers() {
        QFETCH(QString, code);
        QFETCH(QJsonValue, list);
        QFETCH(QStringList, eventIds);
        QFETCH(QStringList, stored);
        CState held;
        held.id = L"s-held";
        // Online at time 1, older than every state in the rows.
        held.status = 0;
        held.time = 1;
        m_fx.data->saveState(held);
        m_fx.script("listOnline", code, QJsonObject{{"list", list}});
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_state->subscribe(); }, "listOnline");
        const std::vector<SocialEvent> events = m_fx.ui->since(from);
        if (eventIds == QStringList{"-"}) {
            QCOMPARE(int(events.size()), 0);
        } else {
            QCOMPARE(int(events.size()), 1);
            QCOMPARE(events[0].listIds(), eventIds);
            // Just the "a user twice" row expects two ids; its first element is s-two, which must
            // carry the later entry's values.
            if (eventIds.size() == 2) {
                const auto* first =
                    static_cast<const CState*>(events[0].as<CDataList>()->elements.front());
                QCOMPARE(first->status, 1);
                QCOMPARE(first->time, 6LL);
            }
        }
        QStringList found;
        // Ids are probed in this fixed order, so the "stored" column has to list them in the same
        // order.
        for (const QString id : {"s-held", "s-one", "s-two"}) {
            CState state;
            if (m_fx.data->getState(toUnicode(id), state)) {
                found << id;
            }
        }
        QCOMPARE(found, stored);
    }

    // Pushes: stored by the state rule and posted whatever the store did.
    void pushes() {
        std::size_t from = m_fx.mark();
        m_fx.push("status", stateJson("p1", "online", 100));
        // Same user and time as the push before, but another path, which shows whether the store
        // or the event took it.
        m_fx.push("status", stateJson("p1", "online", 100, QJsonArray{"qm,qm-gm"}));
        CState state;
        QVERIFY(m_fx.data->getState(L"p1", state));
        QCOMPARE(toQString(state.paths.at(0)), QStringLiteral("qm,qm-rd"));  // equal time: kept
        QCOMPARE(m_fx.ui->trail(from), (QStringList{"31/2:p1", "31/2:p1"}));
        // The second event carries the pushed state itself, "qm,qm-gm", even though the store kept
        // "qm,qm-rd".
        QCOMPARE(toQString(m_fx.ui->since(from).at(1).as<CState>()->paths.at(0)),
                 QStringLiteral("qm,qm-gm"));

        // Upper-case "ONLINE" counts as online too.
        m_fx.push("status", stateJson("p2", "ONLINE", 1));
        QVERIFY(m_fx.data->getState(L"p2", state));
        // Without a path array a state reads as offline, whatever it says.
        m_fx.push("status", stateJson("p2", "online", 2, QJsonValue()));
        QVERIFY(!m_fx.data->getState(L"p2", state));
        // Time 1 is older than the stored 100, yet the state goes: the time check doesn't hold
        // back an offline push.
        m_fx.push("status", stateJson("p1", "offline", 1));
        QVERIFY(!m_fx.data->getState(L"p1", state));

        from = m_fx.mark();
        // A push without data posts no event.
        m_fx.push("status", QJsonValue());
        QCOMPARE(m_fx.ui->trail(from), QStringList());
    }

    // Unsubscribing empties the states before the server answers; the
    // answer changes nothing.
    void unsubscribe() {
        m_fx.push("status", stateJson("u1", "online", 1));
        // The 200 ms leave room for the u2 push below to arrive ahead of the answer.
        m_fx.peer.delay("unsubscribe", 200);
        const std::size_t from = m_fx.mark();
        // Counted before the command, so the wait below can't miss the request or match an earlier
        // one.
        const int sentFrom = m_fx.peer.receivedCount();
        m_fx.registry->dispatchCommand(makeCommand(IC_cancelSubscribe));
        CState state;
        // Checked without any waiting: the states are emptied within dispatchCommand itself.
        QVERIFY(!m_fx.data->getState(L"u1", state));
        CPeerLine sent;
        QVERIFY(m_fx.peer.waitForRequest("unsubscribe", 5000, &sent, sentFrom));
        QCOMPARE(sent.message.value("data").toObject(), QJsonObject());
        m_fx.push("status", stateJson("u2", "online", 1));
        QVERIFY(m_fx.probe->waitForId(sent.id));
        // u2 was stored after the emptying; if the answer emptied the states again, it would be
        // gone here.
        QVERIFY(m_fx.data->getState(L"u2", state));
        // u2's push is the sole event, so neither the emptying nor the answer posts one.
        QCOMPARE(m_fx.ui->trail(from), QStringList{"31/2:u2"});
    }

private:
    SocialFixture m_fx;
    // Obtained from the fixture's registry in initTestCase and never deleted here.
    CBusState* m_state = nullptr;
};

QTEST_MAIN(TestPresence)
#include "tst_presence.moc"
