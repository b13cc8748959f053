// The friend module against the test server: its requests, the hash-gated
// friend list, received, accepted and refused requests, removals (answers and
// pushes) and the conversation list's last-sync-time rule.
#include <QTest>

#include "Orvel/business/BusFriend.h"
#include "Orvel/data/records/Hello.h"
#include "PeerSocial.h"
#include "SocialTestSupport.h"

namespace {

using FriendCall = std::function<void(CBusinessManager&)>;

// The ids come back sorted, so a comparison does not depend on the order in which the store
// returns friends. A test that compares against the server's order has to sort its own list first,
// as listFromTheServer does. Duplicates are kept, so a friend stored twice fails the comparison.
QStringList friendIds(CDataManager* data) {
    std::vector<CUser> friends;
    data->getFriends(friends);
    QStringList out;
    for (const CUser& user : friends) {
        out << toQString(user.id);
    }
    out.sort();
    return out;
}

// Returns the first stored request of that user. With no match the caller gets a default record,
// not a failure, so a missing request shows up just as unexpected field values; hellosOf is the
// check for presence.
CHello helloOf(CDataManager* data, const QString& userId) {
    std::vector<CHello> hellos;
    data->getHellos(hellos);
    for (const CHello& hello : hellos) {
        if (toQString(hello.id) == userId) {
            return hello;
        }
    }
    return CHello();
}

// Counts instead of stopping at the first match, because helloOf could not tell one stored request
// from two by the same user.
int hellosOf(CDataManager* data, const QString& userId) {
    std::vector<CHello> hellos;
    data->getHellos(hellos);
    int count = 0;
    for (const CHello& hello : hellos) {
        count += toQString(hello.id) == userId ? 1 : 0;
    }
    return count;
}

// Builds the "data" of an "addFriend" push. "userId" is the person asking and "id" names the
// request itself, so one user can send several. The time is a JSON double, but 1700000000123 is
// far below 2^53 and so is held exactly, which lets receivedRequests compare it as an integer.
QJsonObject friendRequest(const QString& userId, const QString& messageId) {
    return QJsonObject{{"userId", userId},
                       {"name", "请求者"},
                       {"id", messageId},
                       {"time", 1700000000123.0},
                       {"message", "加个好友"}};
}

}  // namespace

// Lets QTest carry the std::function in a data column. The macro specialises a Qt template and so
// has to stand at global scope, after the unnamed namespace is closed; the alias is still visible
// here.
Q_DECLARE_METATYPE(FriendCall)

class TestFriends : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. The fixture has to be started before the registry is asked for
    // the module. If a QVERIFY fails here, QTest skips the test functions, so they can use
    // m_friends without checking it. Store and server are then shared by the tests, which is why
    // they seed their friends or use user ids of their own.
    void initTestCase() {
        QVERIFY(m_fx.start());
        m_friends = m_fx.registry->busFriend();
        QVERIFY(m_friends);
    }
    void cleanupTestCase() { m_fx.stop(); }
    // QTest calls this after each test function and after each data row, so a scripted answer
    // cannot leak into the next one. It resets the scripts alone; rows written to the store stay.
    void cleanup() { m_fx.peer.clearScript(); }

    // The commands reach the module with their fields.
    void requests_data() {
        // Each row holds a call, the request type it should produce and the exact "data" expected
        // on the wire. Command names and request types are not always the same: delFriend goes out
        // as "removeFriend".
        QTest::addColumn<FriendCall>("call");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("data");
        // "userName" is set in the command but missing from the expected data, so the row fails if
        // the name is sent. The text arrives in the command as "msg" and leaves as "message".
        QTest::newRow("addFriend") << FriendCall([](CBusinessManager& r) {
            QJsonObject c = makeCommand(IC_addFriend);
            c.insert("userId", "u1020");
            c.insert("userName", "不发送");
            c.insert("msg", "你好");
            r.dispatchCommand(c);
        }) << "addFriend" << QJsonObject{{"userId", "u1020"}, {"message", "你好"}};
        // The command's "msgId" has to become plain "id" in the request.
        QTest::newRow("acceptFriend") << FriendCall([](CBusinessManager& r) {
            QJsonObject c = makeCommand(IC_acceptFriend);
            c.insert("msgId", "m-1");
            r.dispatchCommand(c);
        }) << "acceptFriend" << QJsonObject{{"id", "m-1"}};
        QTest::newRow("delFriend") << FriendCall([](CBusinessManager& r) {
            QJsonObject c = makeCommand(IC_delFriend);
            c.insert("userId", "u1017");
            r.dispatchCommand(c);
        }) << "removeFriend" << QJsonObject{{"userId", "u1017"}};
        // Refusing and listing are called on the module directly, not through dispatchCommand, so
        // these two rows cover the request and not the command decoding.
        QTest::newRow("refuseFriend") << FriendCall([](CBusinessManager& r) {
            r.busFriend()->refuseFriend(L"m-2", L"不认识");
        }) << "refuseFriend" << QJsonObject{{"id", "m-2"}, {"reason", "不认识"}};
        QTest::newRow("listFriend")
            << FriendCall([](CBusinessManager& r) { r.busFriend()->requestFriendList(L"held"); })
            << "listFriend" << QJsonObject{{"md5", "held"}};
    }
    // roundTrip makes the call and hands back the line the server received for that type. The
    // whole "data" object is compared, so a surplus field fails as surely as a missing one.
    void requests() {
        QFETCH(FriendCall, call);
        QFETCH(QString, type);
        QFETCH(QJsonObject, data);
        // Scripted, so the answers leave the store alone.
        m_fx.script(type, "0001", QJsonValue(), "脚本");
        const CPeerLine sent = m_fx.roundTrip([&] { call(*m_fx.registry); }, type);
        QCOMPARE(sent.message.value("data").toObject(), data);
    }

    // The server's list is stored with its hash; asked with it, nothing.
    void listFromTheServer() {
        // The mark is taken before the request, so since() and trail() report just what this step
        // posted. An empty hash matches no held list and brings the full one.
        std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_friends->requestFriendList(L""); }, "listFriend");
        const QJsonObject list = m_fx.peer.data()->friendList(SocialFixture::kDemoUser);
        QStringList expected;
        for (const QJsonValue& u : list.value("list").toArray()) {
            expected << u.toObject().value("userId").toString();
        }
        // With an empty server list the comparisons below would pass without proving anything.
        QVERIFY(!expected.isEmpty());
        const std::vector<SocialEvent> events = m_fx.ui->since(from);
        QCOMPARE(int(events.size()), 1);
        // The event has to keep the server's order, so it is compared before expected is sorted;
        // the store is compared through friendIds and needs the sorted form.
        QCOMPARE(events[0].listIds(), expected);
        expected.sort();
        QCOMPARE(friendIds(m_fx.data), expected);
        const QString md5 = toQString(m_fx.data->config.userConfig.values().friendsMd5);
        QCOMPARE(md5, list.value("md5").toString());

        from = m_fx.mark();
        // The hash now read from the settings goes back to the server. Since it is the current
        // one, the answer must post no event at all, not even one with an unchanged list.
        m_fx.roundTrip([&] { m_friends->requestFriendList(toUnicode(md5)); }, "listFriend");
        QCOMPARE(m_fx.ui->trail(from), QStringList());
    }

    // The "-" marker separates "no event" from "an event with an empty list". The last row needs
    // the second meaning, so an empty list could not stand for both.
    void listScripted_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QStringList>("eventIds");  // "-" for no event
        QTest::addColumn<QStringList>("friends");
        QTest::addColumn<QString>("md5");
        // u1004 comes first and last under different names. The expected ids u1004, u1005 show
        // that the first position is kept, and the name check in listScripted shows that the last
        // entry's name wins.
        const QJsonArray twice{QJsonObject{{"userId", "u1004"}, {"name", "先"}},
                               QJsonObject{{"userId", "u1005"}, {"name", "五"}},
                               QJsonObject{{"userId", "u1004"}, {"name", "后"}}};
        // The answer does carry a list, yet its hash equals the one asked with, so the list has to
        // be ignored and the seeded friends stay.
        QTest::newRow("same hash with a list")
            << "f-held"
            << "0000" << QJsonObject{{"md5", "f-held"}, {"list", twice}} << QStringList{"-"}
            << QStringList{"u1002", "u1003"} << "f-held";
        QTest::newRow("failure") << "f-held"
                                 << "0001" << QJsonObject() << QStringList{"-"}
                                 << QStringList{"u1002", "u1003"} << "f-held";
        QTest::newRow("a user twice")
            << "f-held"
            << "0000" << QJsonObject{{"md5", "f-new"}, {"list", twice}}
            << QStringList{"u1004", "u1005"} << QStringList{"u1004", "u1005"} << "f-new";
        // A new hash without "list" counts as an empty list: the friends are cleared, the new hash
        // is stored and an event without ids is posted.
        QTest::newRow("new hash, no list") << "f-held"
                                           << "0000" << QJsonObject{{"md5", "f-none"}}
                                           << QStringList{} << QStringList{} << "f-none";
    }
    void listScripted() {
        QFETCH(QString, asked);
        QFETCH(QString, code);
        QFETCH(QJsonObject, answer);
        QFETCH(QStringList, eventIds);
        QFETCH(QStringList, friends);
        QFETCH(QString, md5);
        // Seeding again for every row gives the same start, u1002 and u1003 under "f-held". The
        // rows that change nothing expect exactly this state back, whatever the row before them
        // stored.
        seedFriends();
        // An empty object in the row stands for an answer without data, so it is turned into a
        // null value here.
        m_fx.script("listFriend", code, answer.isEmpty() ? QJsonValue() : QJsonValue(answer));
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_friends->requestFriendList(toUnicode(asked)); }, "listFriend");
        const std::vector<SocialEvent> events = m_fx.ui->since(from);
        if (eventIds == QStringList{"-"}) {
            QCOMPARE(int(events.size()), 0);
        } else {
            QCOMPARE(int(events.size()), 1);
            QCOMPARE(events[0].type, int(NT_FRIEND_LIST));
            QCOMPARE(events[0].listIds(), eventIds);
            // front() on an empty list is undefined, so the row without ids skips the name check.
            // The cast to CUser is reached only after the event type was compared, as a failed
            // QCOMPARE leaves the function.
            if (!eventIds.isEmpty()) {
                const auto* first =
                    static_cast<const CUser*>(events[0].as<CDataList>()->elements.front());
                QCOMPARE(toQString(first->name), QStringLiteral("后"));
            }
        }
        QCOMPARE(friendIds(m_fx.data), friends);
        QCOMPARE(toQString(m_fx.data->config.userConfig.values().friendsMd5), md5);
        // Users' rows stay when their friendship goes.
        QVERIFY(m_fx.data->getUser(L"u1002", *std::make_unique<CUser>()));
    }

    // A received request is stored (one per user), "existNewFriend" set,
    // event 27 each time; without "data" nothing happens.
    void receivedRequests() {
        // Cleared first, so that finding the flag set at the end proves the pushes set it.
        m_fx.data->config.userConfig.update([](CUserSettings& s) { s.existNewFriend = false; });
        std::size_t from = m_fx.mark();
        // Two requests by one user that differ just in their id: both are announced, but the store
        // ends with one row holding "m-second". The third push has no data and must add nothing to
        // the trail.
        m_fx.push("addFriend", friendRequest("u1030", "m-first"));
        m_fx.push("addFriend", friendRequest("u1030", "m-second"));
        m_fx.push("addFriend", QJsonValue());
        QCOMPARE(m_fx.ui->trail(from), (QStringList{"27/2:u1030", "27/2:u1030"}));
        const auto* hello = m_fx.ui->since(from).at(1).as<CHello>();
        QVERIFY(hello);
        QCOMPARE(toQString(hello->mesSvrId), QStringLiteral("m-second"));
        QCOMPARE(hello->time, 1700000000123LL);
        QCOMPARE(hellosOf(m_fx.data, "u1030"), 1);
        QCOMPARE(toQString(helloOf(m_fx.data, "u1030").mesSvrId), QStringLiteral("m-second"));
        QVERIFY(m_fx.data->config.userConfig.values().existNewFriend);
    }

    // Accepting: the stored request becomes accepted, event 29 shows it as
    // it was, and the friend list is asked for again in full.
    void accept_data() {
        // "trail" gives the event, its status and the user id; "status" is what the stored request
        // of u1031 must hold afterwards. The "unknown request" row still reports success, but with
        // no user id, leaves u1031's request at 0 and asks for the list all the same.
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("trail");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("listAsked");
        QTest::newRow("accepted") << "m-acc"
                                  << "0000"
                                  << "29/2:u1031" << 1 << true;
        QTest::newRow("unknown request") << "m-none"
                                         << "0000"
                                         << "29/2:" << 0 << true;
        QTest::newRow("refused by the server") << "m-acc"
                                               << "0012"
                                               << "29/0:u1031" << 0 << false;
    }
    void accept() {
        QFETCH(QString, messageId);
        QFETCH(QString, code);
        QFETCH(QString, trail);
        QFETCH(int, status);
        QFETCH(bool, listAsked);
        // This also undoes the row before: "accepted" leaves u1031's request at status 1, and
        // pushing it again replaces it with a fresh one at 0, the value the other two rows expect.
        m_fx.push("addFriend", friendRequest("u1031", "m-acc"));
        m_fx.script("acceptFriend", code, QJsonValue(), "对方已取消");
        // The list request that follows an acceptance is made to fail, so its answer neither
        // changes the stored friends nor adds an event to the trail.
        m_fx.script("listFriend", "0001", QJsonValue());
        // Counted before the call, because the list request may already have gone out by the time
        // roundTrip returns.
        const int sentFrom = m_fx.peer.receivedCount();
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_friends->acceptFriend(toUnicode(messageId)); }, "acceptFriend");
        QCOMPARE(m_fx.ui->trail(from), QStringList{trail});
        const SocialEvent event = m_fx.ui->since(from).at(0);
        QVERIFY(event.as<CHello>());
        // The event's record keeps status 0 even in the "accepted" row, while the stored request
        // has moved to 1. Code handling event 29 cannot read the new state from this record.
        QCOMPARE(event.as<CHello>()->status, 0);
        if (code != "0000") {
            QCOMPARE(event.text2, QStringLiteral("对方已取消"));
        }
        QCOMPARE(helloOf(m_fx.data, "u1031").status, status);
        if (listAsked) {
            CPeerLine list;
            // The list request follows the acceptance on its own, so the test waits up to five
            // seconds for it. The empty "md5" asks for the full list, whatever hash is held.
            QVERIFY(m_fx.peer.waitForRequest("listFriend", 5000, &list, sentFrom));
            QCOMPARE(list.message.value("data").toObject(), (QJsonObject{{"md5", ""}}));
        } else {
            QVERIFY(m_fx.sentSince("listFriend", sentFrom).isEmpty());
        }
    }

    // Refusing marks the request refused at once, whatever the answer; the
    // "refuseFriend" push marks that user's request refused without event.
    void refuse() {
        m_fx.push("addFriend", friendRequest("u1032", "m-ref"));
        // With the server silent no answer can arrive, so status 2 in the next check can come just
        // from the call itself. That is also why the call is not wrapped in roundTrip.
        m_fx.peer.silence("refuseFriend");
        m_friends->refuseFriend(L"m-ref", L"不认识");
        QCOMPARE(helloOf(m_fx.data, "u1032").status, 2);

        m_fx.push("addFriend", friendRequest("u1033", "m-pushed"));
        const std::size_t from = m_fx.mark();
        m_fx.push("refuseFriend", QJsonObject{{"userId", "u1033"}, {"id", "m-pushed"}});
        QCOMPARE(m_fx.ui->trail(from), QStringList());
        QCOMPARE(helloOf(m_fx.data, "u1033").status, 2);
    }

    // A whole request on the server: sent, then accepted there by a script
    // of the other side's answer.
    void addFriendOnTheServer() {
        // Nothing is scripted here, so the test server handles the request itself and keeps it.
        // Exactly one held request is expected, so an earlier test must not leave another one
        // there.
        m_fx.roundTrip([&] { m_friends->addFriend(L"u1020", L"名字", L"我是张伟"); }, "addFriend");
        const QList<QJsonObject> held = peerFriendRequests(m_fx.peer.data());
        QCOMPARE(held.size(), 1);
        QCOMPARE(held[0].value("from").toString(), QStringLiteral("u1001"));
        QCOMPARE(held[0].value("message").toString(), QStringLiteral("我是张伟"));
    }

    // Removal: answer and push drop the relation, post 28 and ask for the list.
    void removal() {
        // Runs three steps on one seeded list: a refused removal of u1002, a successful one, then
        // the removal of u1003 by push. Each step starts from what the one before left, so their
        // order matters.
        seedFriends();
        m_fx.script("listFriend", "0001", QJsonValue());
        int sentFrom = m_fx.peer.receivedCount();
        std::size_t from = m_fx.mark();
        m_fx.script("removeFriend", "0001", QJsonValue(), "删除失败");
        m_fx.roundTrip([&] { m_friends->removeFriend(L"u1002"); }, "removeFriend");
        QCOMPARE(m_fx.ui->trail(from), QStringList{"28/0:u1002"});
        QCOMPARE(friendIds(m_fx.data), (QStringList{"u1002", "u1003"}));
        QVERIFY(m_fx.sentSince("listFriend", sentFrom).isEmpty());

        // The event mark is renewed but sentFrom is not, so the single list request expected below
        // is counted from before the refused attempt as well.
        m_fx.script("removeFriend", "0000", QJsonValue());
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_friends->removeFriend(L"u1002"); }, "removeFriend");
        QCOMPARE(m_fx.ui->trail(from), QStringList{"28/2:u1002"});
        QCOMPARE(friendIds(m_fx.data), QStringList{"u1003"});
        // Retried until it holds, because the list request leaves after the answer was handled and
        // may reach the server later than roundTrip returns.
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.sentSince("listFriend", sentFrom).size(), 1, 30000);

        sentFrom = m_fx.peer.receivedCount();
        from = m_fx.mark();
        // Of these three pushes just the first carries data. The other two must neither post an
        // event nor ask for the list, so one event and one list request are expected in total.
        m_fx.push("removeFriend", QJsonObject{{"userId", "u1003"}});
        m_fx.push("removeFriend", QJsonValue());
        m_fx.push("acceptFriend", QJsonValue());
        QCOMPARE(m_fx.ui->trail(from), QStringList{"28/2:u1003"});
        QCOMPARE(friendIds(m_fx.data), QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.sentSince("listFriend", sentFrom).size(), 1, 30000);
        // An "acceptFriend" push with data asks for the list but posts nothing. The count of 2
        // includes the request caused by the removal push, as sentFrom was not renewed.
        m_fx.push("acceptFriend", QJsonObject{{"userId", "u1003"}});
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.sentSince("listFriend", sentFrom).size(), 2, 30000);
        QCOMPARE(m_fx.ui->trail(from), QStringList{"28/2:u1003"});
    }

    // The last sync time follows the "time" of group and friend answers and
    // pushes (any letter case, failed answers too), cut to whole
    // milliseconds, and only forward.
    void lastSyncTime_data() {
        // Each row starts from a last time of 1000. An empty code marks a push, for which no
        // "code" field is sent.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("time");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("group answer") << "queryGroup"
                                      << "response"
                                      << "0001" << 2000.0 << 2000LL;
        QTest::newRow("friend push, capitals") << "ADDFRIEND"
                                               << "request"
                                               << "" << 3000.0 << 3000LL;
        // The fraction is dropped, not rounded: 2500.9 has to give 2500, where rounding would give
        // 2501.
        QTest::newRow("fraction cut") << "listFriend"
                                      << "response"
                                      << "0000" << 2500.9 << 2500LL;
        QTest::newRow("equal") << "listGroup"
                               << "response"
                               << "0000" << 1000.0 << 1000LL;
        QTest::newRow("earlier") << "listGroup"
                                 << "response"
                                 << "0000" << 999.0 << 1000LL;
        // "friendly" is no request of the module, but it contains "friend", and that is enough to
        // move the time to 4000. The next row's "suggestion" contains neither word, so its 5000 is
        // ignored and 1000 stays.
        QTest::newRow("not an action, has the word") << "friendly"
                                                     << "request"
                                                     << "" << 4000.0 << 4000LL;
        QTest::newRow("push of another module") << "suggestion"
                                                << "request"
                                                << "" << 5000.0 << 1000LL;
        // The message module sets it to every pushed message's time.
        QTest::newRow("message push") << "message"
                                      << "request"
                                      << "" << 5000.0 << 5000LL;
    }
    void lastSyncTime() {
        QFETCH(QString, type);
        QFETCH(QString, action);
        QFETCH(QString, code);
        QFETCH(double, time);
        QFETCH(qint64, expected);
        // The forward-only rule belongs to the message handling, not to this setter, which has to
        // be able to go back: "fraction cut" expects 2500 after the row before it left 3000.
        m_fx.data->sessions.setLastTime(1000);
        // A push gets a fresh id too, since the probe below finds the message by it.
        QJsonObject message{{"type", type},
                            {"action", action},
                            {"id", toQString(CBusinessBase::newRequestId())},
                            {"data", QJsonObject{{"time", time}}}};
        if (!code.isEmpty()) {
            message.insert("code", code);
        }
        // The message goes straight to the observers, without the server. Waiting for the probe to
        // see its id comes before reading the time, which would otherwise be read too early.
        CBusinessObserverManager::instance()->notify(message, BNK_MESSAGE);
        QVERIFY(m_fx.probe->waitForId(message.value("id").toString()));
        QCOMPARE(m_fx.data->sessions.lastTime(), expected);
    }

private:
    // u1002 and u1003 as friends, "friendsMd5" "f-held".
    void seedFriends() {
        // User rows and friendships are kept apart: clearing drops the relations alone, and
        // listScripted relies on u1002's row outliving them. The hash is written last, so that
        // list and hash describe the same state.
        m_fx.data->clearFriends();
        for (const wchar_t* id : {L"u1002", L"u1003"}) {
            CUser user;
            user.id = id;
            user.name = L"好友";
            m_fx.data->saveUser(user);
            m_fx.data->addFriend(id);
        }
        m_fx.data->config.userConfig.update([](CUserSettings& s) { s.friendsMd5 = L"f-held"; });
    }

    SocialFixture m_fx;
    // Set in initTestCase from the registry and not deleted here; usable from the fixture's start
    // until its stop.
    CBusFriend* m_friends = nullptr;
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below,
// after the definition.
QTEST_MAIN(TestFriends)
#include "tst_friends.moc"
