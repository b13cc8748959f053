// The user module against the test server: the requests it sends, the
// hash-gated profile fetch, the search with its local conversations and fixed
// groups and its background saving, the own profile edit, pinning, and the
// "setUser" and "modUser" pushes.
#include <QTest>

#include "Orvel/business/BusUser.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/store/SqlConnection.h"
#include "Orvel/data/Session.h"
#include "PeerSocial.h"
#include "SocialTestSupport.h"

namespace {

using UserCall = std::function<void(CBusUser&)>;

CSession conversation(const wchar_t* id, const wchar_t* name, int belong) {
    CSession session;
    session.id = id;
    session.name = name;
    session.belong = belong;
    return session;
}

CUser storedUser(CDataManager* data, const QString& id) {
    CUser user;
    data->getUser(toUnicode(id), user);
    return user;
}

}  // namespace

Q_DECLARE_METATYPE(UserCall)

class TestUsers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_fx.start());
        m_users = m_fx.registry->busUser();
        QVERIFY(m_users);
    }
    void cleanupTestCase() { m_fx.stop(); }
    void cleanup() { m_fx.peer.clearScript(); }

    void requestData_data() {
        QTest::addColumn<UserCall>("call");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("data");
        QTest::newRow("getUser") << UserCall([](CBusUser& u) { u.requestUser(L"u1003", L"m"); })
                                 << "getUser" << QJsonObject{{"userId", "u1003"}, {"md5", "m"}};
        QTest::newRow("searchUser")
            << UserCall([](CBusUser& u) { u.searchUser(L"李"); }) << "searchUser"
            << QJsonObject{{"key", "李"}, {"all", false}, {"limit", 50}};
        QTest::newRow("modUser") << UserCall([](CBusUser& u) {
            CUser user;
            user.name = L"名";
            user.mobile = L"1";
            user.email = L"e";
            user.telephone = L"t";
            user.signature = L"s";
            user.sex = 2;
            user.qq = L"q";
            user.weiXin = L"w";
            user.room = L"not sent";
            u.modifyUser(user);
        }) << "modUser" << QJsonObject{{"name", "名"},     {"mobile", "1"},    {"email", "e"},
                                       {"telephone", "t"}, {"signature", "s"}, {"sex", 2},
                                       {"qq", "q"},        {"weiXin", "w"}};
        QTest::newRow("setUser") << UserCall([](CBusUser& u) { u.setUserTop(L"u1003", true); })
                                 << "setUser" << QJsonObject{{"userId", "u1003"}, {"top", true}};
    }
    void requestData() {
        QFETCH(UserCall, call);
        QFETCH(QString, type);
        QFETCH(QJsonObject, data);
        const CPeerLine sent = m_fx.roundTrip([&] { call(*m_users); }, type);
        QCOMPARE(sent.message.value("data").toObject(), data);
    }

    // The commands "searchUser" and "setUser" reach the module.
    void commands() {
        QJsonObject search = makeCommand(IC_searchUser);
        search.insert("key", "王");
        CPeerLine sent =
            m_fx.roundTrip([&] { m_fx.registry->dispatchCommand(search); }, "searchUser");
        QCOMPARE(sent.message.value("data").toObject().value("key").toString(),
                 QStringLiteral("王"));
        QCOMPARE(toQString(m_users->currentSearchKey()), QStringLiteral("王"));
        QJsonObject pin = makeCommand(IC_setUser);
        pin.insert("id", "u1005");
        sent = m_fx.roundTrip([&] { m_fx.registry->dispatchCommand(pin); }, "setUser");
        QCOMPARE(sent.message.value("data").toObject(),
                 (QJsonObject{{"userId", "u1005"}, {"top", false}}));
    }

    // The server's own answers: a user not stored is asked for with an empty
    // hash and stored; asked again with the stored hash, nothing changes.
    void fetchWithTheServersHashGate() {
        QVERIFY(!m_fx.data->getUser(L"u1037", *std::make_unique<CUser>()));
        std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_users->requestUser(L"u1037", L""); }, "getUser");
        const CUser stored = storedUser(m_fx.data, "u1037");
        QVERIFY(!stored.md5.empty());
        QVERIFY(!stored.entrances.empty());
        QCOMPARE(m_fx.ui->trail(from), QStringList{"2/2:u1037"});
        // The stored profile asks for the user's head, which follows.
        QTRY_VERIFY_WITH_TIMEOUT(m_fx.ui->headReady(from, QStringLiteral("u1037")), 30000);

        from = m_fx.mark();
        m_fx.roundTrip([&] { m_users->requestUser(L"u1037", stored.md5); }, "getUser");
        QCOMPARE(m_fx.ui->trail(from), QStringList());
    }

    // Scripted answers: the hash decides; a changed profile renames and
    // re-pins the user's conversation.
    void fetchAnswers_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<bool>("withConversation");
        QTest::addColumn<QStringList>("trail");
        QTest::newRow("same hash") << "m1"
                                   << "m1" << true << QStringList{};
        QTest::newRow("not stored, no hash either") << ""
                                                    << "" << true << QStringList{};
        QTest::newRow("changed, with conversation")
            << "m1"
            << "m2" << true << QStringList{"2/2:u1009", "8/2:u1009"};
        QTest::newRow("changed, no conversation") << "m1"
                                                  << "m2" << false << QStringList{"2/2:u1009"};
    }
    void fetchAnswers() {
        QFETCH(QString, asked);
        QFETCH(QString, answered);
        QFETCH(bool, withConversation);
        QFETCH(QStringList, trail);
        // Users found by the searches above are saved in the background; the
        // saver must be done, or it may write this user back under its server
        // name after the old profile below is stored.
        QTRY_VERIFY_WITH_TIMEOUT(m_users->waitingUsers() == 0 && m_users->runningThreads() == 0,
                                 30000);
        CUser old;
        old.id = L"u1009";
        old.name = L"旧名";
        old.md5 = L"m1";
        QVERIFY(m_fx.data->saveUser(old));
        m_fx.data->sessions.remove(L"u1009");
        if (withConversation) {
            m_fx.data->sessions.addToTop(conversation(L"u1009", L"旧名", ConversationUser));
        }
        m_fx.script(
            "getUser", "0000",
            QJsonObject{{"userId", "u1009"}, {"name", "新名"}, {"md5", answered}, {"isTop", true}});
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_users->requestUser(L"u1009", toUnicode(asked)); }, "getUser");
        QCOMPARE(m_fx.ui->trail(from), trail);
        const bool changed = !trail.isEmpty();
        QCOMPARE(toQString(storedUser(m_fx.data, "u1009").name),
                 changed ? QStringLiteral("新名") : QStringLiteral("旧名"));
        CSession session;
        if (m_fx.data->sessions.getCopy(L"u1009", session)) {
            QCOMPARE(toQString(session.name),
                     changed ? QStringLiteral("新名") : QStringLiteral("旧名"));
            QCOMPARE(session.top, changed);
        }
    }

    // A failed fetch changes nothing and tells nobody.
    void failedFetchIsSilent() {
        m_fx.script("getUser", "0001", QJsonValue(), "用户不存在");
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_users->requestUser(L"u1010", L""); }, "getUser");
        QCOMPARE(m_fx.ui->trail(from), QStringList());
        QVERIFY(!m_fx.data->getUser(L"u1010", *std::make_unique<CUser>()));
    }

    // The result: the server's users, then matching group conversations, up
    // to 10 fixed groups not listed yet, then matching notice conversations.
    // One-to-one and system conversations never enter it.
    void searchMergesLocalConversations() {
        m_fx.data->sessions.addToTop(conversation(L"c-user", L"星辰 私聊", ConversationUser));
        m_fx.data->sessions.addToTop(conversation(L"c-sys", L"星辰 系统", ConversationSystem));
        m_fx.data->sessions.addToTop(conversation(L"c-note", L"星辰 通知", ConversationAppRemind));
        m_fx.data->sessions.addToTop(conversation(L"fg-03", L"星辰 群会话", ConversationGroup));
        for (int i = 1; i <= 12; ++i) {
            CGroup group;
            group.id = toUnicode(QStringLiteral("fg-%1").arg(i, 2, 10, QLatin1Char('0')));
            group.name = toUnicode(QStringLiteral("星辰 固定群 %1").arg(i));
            group.fixed = true;
            QVERIFY(m_fx.data->saveGroup(group, i));
        }
        m_fx.script(
            "searchUser", "0000",
            QJsonObject{{"list", QJsonArray{QJsonObject{{"userId", "s1"}, {"name", "星辰甲"}},
                                            QJsonObject{{"userId", "s2"}, {"name", "星辰乙"}},
                                            QJsonObject{{"userId", "s1"}, {"name", "星辰丙"}}}}});
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_users->searchUser(L"星辰"); }, "searchUser");
        const std::vector<SocialEvent> events = m_fx.ui->since(from);
        QCOMPARE(int(events.size()), 1);
        QCOMPARE(events[0].type, int(NT_USER_SEARCH));
        QCOMPARE(events[0].status, int(NS_SUCCESS));
        QCOMPARE(events[0].text1, QStringLiteral("星辰"));
        QStringList expected{"s1", "s2", "fg-03"};
        for (int i = 1; i <= 10; ++i) {
            if (i != 3) {
                expected << QStringLiteral("fg-%1").arg(i, 2, 10, QLatin1Char('0'));
            }
        }
        expected << "c-note";
        QCOMPARE(events[0].listIds(), expected);
        const auto* list = events[0].as<CDataList>();
        const auto* first = static_cast<const CSession*>(list->elements.front());
        QCOMPARE(toQString(first->name), QStringLiteral("星辰丙"));  // the later copy of s1
        QCOMPARE(first->belong, int(ConversationUser));

        // The users are saved in the background, the later copy of s1 once.
        QTRY_COMPARE_WITH_TIMEOUT(toQString(storedUser(m_fx.data, "s1").name),
                                  QStringLiteral("星辰丙"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(toQString(storedUser(m_fx.data, "s2").name),
                                  QStringLiteral("星辰乙"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_users->waitingUsers(), 0, 30000);
    }

    // The server's own search; a saved result replaces the stored profile.
    void searchOnTheServerSavesItsUsers() {
        CUser old;
        old.id = L"u1002";
        old.name = L"旧的李娜";
        QVERIFY(m_fx.data->saveUser(old));
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_users->searchUser(L"李娜"); }, "searchUser");
        const std::vector<SocialEvent> events = m_fx.ui->since(from);
        QCOMPARE(int(events.size()), 1);
        QVERIFY(events[0].listIds().contains("u1002"));
        QTRY_COMPARE_WITH_TIMEOUT(toQString(storedUser(m_fx.data, "u1002").name),
                                  QStringLiteral("李娜"), 30000);
        QVERIFY(!storedUser(m_fx.data, "u1002").md5.empty());
    }

    // Only the latest search is shown; an empty key is never shown; a failed
    // search shows its error.
    void onlyTheCurrentSearchIsShown() {
        m_fx.peer.delay("searchUser", 300);
        const int sentFrom = m_fx.peer.receivedCount();
        const std::size_t from = m_fx.mark();
        m_users->searchUser(L"张");
        m_users->searchUser(L"张伟");
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.sentSince("searchUser", sentFrom).size(), 2, 30000);
        QVERIFY(m_fx.probe->waitForId(m_fx.sentSince("searchUser", sentFrom).at(1).id));
        QVERIFY(m_fx.probe->waitForId(m_fx.sentSince("searchUser", sentFrom).at(0).id));
        QCOMPARE(m_fx.ui->trail(from), QStringList{"34/2:张伟"});

        m_fx.peer.clearScript();
        const std::size_t emptyFrom = m_fx.mark();
        const CPeerLine sent = m_fx.roundTrip([&] { m_users->searchUser(L""); }, "searchUser");
        QCOMPARE(sent.message.value("data").toObject().value("key").toString(), QString());
        QCOMPARE(m_fx.ui->trail(emptyFrom), QStringList());

        m_fx.script("searchUser", "0111", QJsonValue(), "搜索太频繁");
        const std::size_t failFrom = m_fx.mark();
        m_fx.roundTrip([&] { m_users->searchUser(L"李"); }, "searchUser");
        const std::vector<SocialEvent> events = m_fx.ui->since(failFrom);
        QCOMPARE(int(events.size()), 1);
        QCOMPARE(events[0].status, int(NS_FAILURE));
        QCOMPARE(events[0].text1, QStringLiteral("李"));
        QCOMPARE(events[0].text2, QStringLiteral("搜索太频繁"));
        QVERIFY(!events[0].record);
    }

    // The edit is copied back into the logged-in user (not qq and weiXin);
    // a refused edit stores nothing.
    void ownProfileEdit() {
        CUser me;
        m_fx.data->getCurrentUser(me);
        const UnicodeString qqBefore = me.qq;
        const QString nameBefore = toQString(me.name);
        CUser edited;
        edited.copyFrom(me);
        edited.name = L"张伟二";
        edited.mobile = L"139";
        edited.telephone = L"010";
        edited.email = L"new@example";
        edited.signature = L"新签名";
        edited.sex = 2;
        edited.qq = L"12345";
        edited.weiXin = L"wx";

        m_fx.script("modUser", "0012", QJsonValue(), "没有权限");
        std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_users->modifyUser(edited); }, "modUser");
        QCOMPARE(m_fx.ui->trail(from), QStringList{"35/0:"});
        QCOMPARE(m_fx.ui->since(from).at(0).text2, QStringLiteral("没有权限"));
        m_fx.data->getCurrentUser(me);
        QCOMPARE(toQString(me.name), nameBefore);

        // Success needs no "data".
        m_fx.script("modUser", "0000", QJsonValue());
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_users->modifyUser(edited); }, "modUser");
        QCOMPARE(m_fx.ui->trail(from), QStringList{"35/2:"});
        m_fx.data->getCurrentUser(me);
        QCOMPARE(toQString(me.name), QStringLiteral("张伟二"));
        QCOMPARE(toQString(me.mobile), QStringLiteral("139"));
        QCOMPARE(toQString(me.telephone), QStringLiteral("010"));
        QCOMPARE(toQString(me.email), QStringLiteral("new@example"));
        QCOMPARE(toQString(me.signature), QStringLiteral("新签名"));
        QCOMPARE(me.sex, 2);
        QCOMPARE(me.qq, qqBefore);
        QCOMPARE(toQString(storedUser(m_fx.data, "u1001").name), QStringLiteral("张伟二"));

        // The server's own handling keeps the change for the next fetch.
        m_fx.peer.clearScript();
        m_fx.roundTrip([&] { m_users->modifyUser(edited); }, "modUser");
        m_fx.roundTrip([&] { m_users->requestUser(L"u1001", L""); }, "getUser");
        QCOMPARE(toQString(storedUser(m_fx.data, "u1001").qq), QStringLiteral("12345"));
    }

    // Pinning: with a conversation events 8 then 36 and the conversation
    // pinned with alerts on; without one only 36; a refusal only 36/0.
    void pinning_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("withConversation");
        QTest::addColumn<QStringList>("trail");
        QTest::newRow("with conversation")
            << "0000" << true << QStringList{"8/2:u1011", "36/2:u1011"};
        QTest::newRow("no conversation") << "0000" << false << QStringList{"36/2:u1011"};
        QTest::newRow("refused") << "0001" << true << QStringList{"36/0:u1011"};
    }
    void pinning() {
        QFETCH(QString, code);
        QFETCH(bool, withConversation);
        QFETCH(QStringList, trail);
        CUser user;
        user.id = L"u1011";
        user.name = L"置顶者";
        QVERIFY(m_fx.data->saveUser(user));
        m_fx.data->sessions.remove(L"u1011");
        if (withConversation) {
            CSession session = conversation(L"u1011", L"置顶者", ConversationUser);
            session.disturb = false;
            m_fx.data->sessions.addToTop(session);
        }
        m_fx.script("setUser", code, QJsonObject());
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_users->setUserTop(L"u1011", true); }, "setUser");
        QCOMPARE(m_fx.ui->trail(from), trail);
        const bool done = code == "0000";
        QCOMPARE(storedUser(m_fx.data, "u1011").isTop, done);
        CSession session;
        if (m_fx.data->sessions.getCopy(L"u1011", session)) {
            QCOMPARE(session.top, done);
            QCOMPARE(session.disturb, done);
        }
    }

    // "setUser" push: only the stored pinned flag; "modUser" push: the
    // stored user mapped over, companies and posts replaced, event 2; a user
    // not stored, or a push without "data", changes nothing.
    void pushes() {
        CUser user;
        user.id = L"u1012";
        user.name = L"推送前";
        user.signature = L"旧签名";
        CEntrance company;
        company.id = L"old-corp";
        user.entrances.push_back(company);
        QVERIFY(m_fx.data->saveUser(user));
        m_fx.data->sessions.remove(L"u1012");
        m_fx.data->sessions.addToTop(conversation(L"u1012", L"推送前", ConversationUser));

        std::size_t from = m_fx.mark();
        m_fx.push("setUser", QJsonObject{{"userId", "u1012"}, {"top", true}});
        m_fx.push("setUser", QJsonObject{{"userId", "nobody"}, {"top", true}});
        m_fx.push("setUser", QJsonValue());
        QCOMPARE(m_fx.ui->trail(from), QStringList());
        QVERIFY(storedUser(m_fx.data, "u1012").isTop);
        QCOMPARE(toQString(storedUser(m_fx.data, "u1012").name), QStringLiteral("推送前"));
        CSession session;
        QVERIFY(m_fx.data->sessions.getCopy(L"u1012", session));
        QVERIFY(!session.top);

        from = m_fx.mark();
        m_fx.push(
            "modUser",
            QJsonObject{
                {"userId", "u1012"},
                {"name", "推送后"},
                {"entrance", QJsonArray{QJsonObject{{"corpId", "new-corp"}, {"name", "新公司"}}}}});
        m_fx.push("modUser", QJsonObject{{"userId", "nobody"}, {"name", "x"}});
        m_fx.push("modUser", QJsonValue());
        QCOMPARE(m_fx.ui->trail(from), QStringList{"2/2:u1012"});
        const CUser after = storedUser(m_fx.data, "u1012");
        QCOMPARE(toQString(after.name), QStringLiteral("推送后"));
        QCOMPARE(toQString(after.signature), QString());  // absent: emptied
        QVERIFY(!after.isTop);                            // absent: false
        QCOMPARE(int(after.entrances.size()), 1);
        QCOMPARE(toQString(after.entrances.front().id), QStringLiteral("new-corp"));
        QVERIFY(!m_fx.data->getUser(L"nobody", *std::make_unique<CUser>()));
    }

    // A module destroyed while its saver still has users waiting stops the
    // saver and waits for it before its queue goes.
    void saverStopsWithItsModule() {
        auto extra = std::make_unique<CBusUser>();
        // Holding the store keeps the answer's handler (it looks for fixed
        // groups) after it has queued the users and before the saver starts.
        std::unique_lock<std::recursive_timed_mutex> store(CSqlConnection::lock());
        const CPeerLine sent = m_fx.roundTrip([&] { extra->searchUser(L"u10"); }, "searchUser");
        QCOMPARE(sent.message.value("data").toObject().value("key").toString(),
                 QStringLiteral("u10"));
        QTRY_VERIFY_WITH_TIMEOUT(extra->waitingUsers() > 10, 30000);
        store.unlock();
        // The saver now saves one user a millisecond or more; the module goes
        // at once and takes its saver with it.
        extra.reset();
        QVERIFY(m_fx.data->getUser(L"u1001", *std::make_unique<CUser>()));
    }

private:
    SocialFixture m_fx;
    CBusUser* m_users = nullptr;
};

QTEST_MAIN(TestUsers)
#include "tst_users.moc"
