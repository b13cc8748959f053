// Partner companies and the group-member search against the test server:
// the requests with the own company ids, the answers' lists (empty, repeated
// ids, elements that are no objects, no list, refused), the partner users
// saved; the local member search (posted before it returns, 50 at most, case
// and pinyin), the server search of system groups and stale answers dropped.
#include <QTest>

#include <memory>

#include "ModuleTestSupport.h"
#include "Orvel/business/BusPartner.h"
#include "Orvel/business/BusSearchGroupMember.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/GroupMember.h"

// Logs in once against a scripted peer and runs its slots, in declaration order, on that one
// session. The store, the current user and the event log therefore carry over from test to test.
// Tests note the log sizes before they act and look only at what came later, and a test that
// changes the current user puts it back.
class TestPartnerSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Fills m_ui and m_probe as well, so no test may touch them before this has succeeded.
        m_registry = startLoggedIn(m_peer, m_ui, m_probe);
        QVERIFY2(m_registry, qPrintable(m_peer.errorString()));
        // Later tests call through both pointers without a check. QtTest runs no test function
        // once initTestCase has failed.
        QVERIFY(m_registry->busPartner() && m_registry->busSearchGroupMember());
        m_data = CDataManager::instance();
    }

    void cleanupTestCase() { m_registry->dispatchCommand(makeCommand(IC_logout)); }

    // QtTest calls this after each data row too, so a handler set for one row does not answer in
    // the next.
    void cleanup() { m_peer.clearScript(); }

    // ---- Partner companies ----

    void partnersThroughCommands() {
        // Both marks are taken before the command. Counting from them leaves out what login or
        // earlier tests have sent and posted.
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->dispatchCommand(makeCommand(IC_getPartners));
        // The answer comes over the socket, so the check is repeated while the event loop runs,
        // for up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_PARTNER_COMPANIES, firstEvent).size(),
                                  std::size_t(1), 30000);
        const SeenUiEvent companies = m_ui->ofType(NT_PARTNER_COMPANIES, firstEvent)[0];
        QCOMPARE(companies.status, int(NS_SUCCESS));
        // listIds gives the ids in list order, and with true the names, so the two comparisons
        // also fix which name belongs to which id.
        QCOMPARE(listIds(companies), (QStringList{"p-hx", "p-ty"}));
        QCOMPARE(listIds(companies, true), (QStringList{"华信物流有限公司", "天域设计工作室"}));
        const QList<CPeerLine> sent = socketLines(m_peer, QStringLiteral("socialCorp"), from);
        QCOMPARE(sent.size(), 1);
        // The whole object is compared, so an additional field in the request would fail here as
        // well.
        QCOMPARE(sent[0].message.value("data").toObject(), (QJsonObject{{"corpId", "qm"}}));

        QJsonObject users = makeCommand(IC_getPartnerUsers);
        users.insert("id", "p-hx");
        m_registry->dispatchCommand(users);
        // The mark from before the first command still serves: the events are picked by type, and
        // no partner users were asked for until now.
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_PARTNER_USERS, firstEvent).size(), std::size_t(1),
                                  30000);
        const SeenUiEvent people = m_ui->ofType(NT_PARTNER_USERS, firstEvent)[0];
        // 苏青 (p4001) works for both partner companies.
        QCOMPARE(listIds(people), (QStringList{"p2001", "p2002", "p4001"}));
        // A null QString equals an empty one, so this holds for either.
        QCOMPARE(people.text1, QString());
        QCOMPARE(socketLines(m_peer, QStringLiteral("socialUser"), from)[0]
                     .message.value("data")
                     .toObject(),
                 (QJsonObject{{"corpId", "qm"}, {"id", "p-hx"}}));
        // Read back from the store and not from the event: the answer has to be saved as well as
        // shown.
        CUser saved;
        QVERIFY(m_data->getUser(L"p2002", saved));
        QCOMPARE(toQString(saved.name), QStringLiteral("吴静"));
    }

    // The own company ids, joined with ","; none gives an empty text, and the
    // request still goes out.
    void ownCompanyIds_data() {
        QTest::addColumn<QStringList>("companies");
        QTest::addColumn<QString>("corpId");
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("two") << QStringList{"qm", "c2"} << "qm,c2";
    }
    // Replaces the current user by a copy with other companies, sends the request and compares the
    // ids that went out. The ids are taken from the user's entrances, so an entrance with nothing
    // but an id is enough.
    void ownCompanyIds() {
        QFETCH(QStringList, companies);
        QFETCH(QString, corpId);
        CUser own;
        m_data->getCurrentUser(own);
        CUser changed;
        changed.copyFrom(own);
        // Without this the user's real companies would stay in front of those of the row, and
        // "none" could not be tested.
        changed.entrances.clear();
        for (const QString& id : companies) {
            CEntrance company;
            company.id = toUnicode(id);
            changed.entrances.push_back(company);
        }
        QVERIFY(m_data->setCurrentUser(changed));
        const int from = m_peer.receivedCount();
        m_registry->busPartner()->requestPartners();
        // Put back before the answer is awaited, so a failure further down cannot leave the
        // changed user to later tests. It also means the request must have read its ids before
        // requestPartners returned; reading them later would send those of the real user.
        QVERIFY(m_data->setCurrentUser(own));
        // Its answer is out of the way of the next tests.
        QVERIFY(settleRequest(m_peer, *m_probe, *m_ui, QStringLiteral("socialCorp"), from));
        QCOMPARE(socketLines(m_peer, QStringLiteral("socialCorp"), from)[0]
                     .message.value("data")
                     .toObject()
                     .value("corpId")
                     .toString(),
                 corpId);
    }

    // Scripted "socialCorp" answers: which companies are posted, if any.
    void partnerAnswers_data() {
        QTest::addColumn<QJsonObject>("data");  // "data" of the answer; {"refused": true} for 0401
        QTest::addColumn<bool>("posted");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("names");

        // An empty list is still an answer and is posted, unlike a missing or null list below.
        QTest::newRow("empty list")
            << QJsonObject{{"list", QJsonArray{}}} << true << QStringList{} << QStringList{};
        // The third element finds "a" already listed: it changes the name from 甲 to 甲二 but adds no
        // entry, so the order stays a, b.
        QTest::newRow("repeated id: later fields, first place")
            << QJsonObject{{"list", QJsonArray{QJsonObject{{"corpId", "a"}, {"name", "甲"}},
                                               QJsonObject{{"corpId", "b"}, {"name", "乙"}},
                                               QJsonObject{{"corpId", "a"}, {"name", "甲二"}}}}}
            << true << QStringList{"a", "b"} << QStringList{"甲二", "乙"};
        // The number, the text and the object whose corpId is a number all read as an empty id and
        // name. Sharing the id "", the three become one entry.
        QTest::newRow("elements that are no objects collapse into one")
            << QJsonObject{{"list", QJsonArray{1, "x", QJsonObject{{"corpId", 5}}}}} << true
            << QStringList{""} << QStringList{""};
        // Null is not an array, so it counts as no list and nothing is posted.
        QTest::newRow("list null")
            << QJsonObject{{"list", QJsonValue::Null}} << false << QStringList{} << QStringList{};
        QTest::newRow("no list") << QJsonObject{} << false << QStringList{} << QStringList{};
        QTest::newRow("refused") << QJsonObject{{"refused", true}} << false << QStringList{}
                                 << QStringList{};
    }
    // Scripts one answer per row and checks both the number of events and their content.
    void partnerAnswers() {
        QFETCH(QJsonObject, data);
        QFETCH(bool, posted);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, names);
        m_peer.setHandler(QStringLiteral("socialCorp"),
                          [data](const QJsonObject& request, const QString&) {
                              return answerOrRefusal(request, data);
                          });
        const std::size_t firstEvent = m_ui->events.size();
        const int from = m_peer.receivedCount();
        m_registry->busPartner()->requestPartners();
        // Waits for the request itself and not for an event, since half of the rows expect none.
        // Only after the answer has been dealt with does a count of 0 mean anything.
        QVERIFY(settleRequest(m_peer, *m_probe, *m_ui, QStringLiteral("socialCorp"), from));
        const auto events = m_ui->ofType(NT_PARTNER_COMPANIES, firstEvent);
        QCOMPARE(events.size(), std::size_t(posted ? 1 : 0));
        if (posted) {
            QCOMPARE(listIds(events[0]), ids);
            QCOMPARE(listIds(events[0], true), names);
        }
    }

    // A partner-user answer that holds the logged-in user refreshes it too.
    void partnerUsersHoldingTheUser() {
        // Answers with the logged-in user u1001 under a new name, and with p9 twice, so one answer
        // covers both the refresh and the merging of repeated ids.
        m_peer.setHandler(QStringLiteral("socialUser"), [](const QJsonObject& request,
                                                           const QString&) {
            return answerTo(
                request,
                QJsonObject{
                    {"list", QJsonArray{QJsonObject{{"userId", "u1001"}, {"name", "张伟（合作）"}},
                                        QJsonObject{{"userId", "p9"}, {"name", "甲"}},
                                        QJsonObject{{"userId", "p9"}, {"name", "乙"}}}}});
        });
        // Kept for the end of the test, as the answer is going to rename the current user.
        CUser before;
        m_data->getCurrentUser(before);
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->busPartner()->requestPartnerUsers(L"p-x");
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_PARTNER_USERS, firstEvent).size(), std::size_t(1),
                                  30000);
        const SeenUiEvent event = m_ui->ofType(NT_PARTNER_USERS, firstEvent)[0];
        // Three elements give two entries; p9 keeps its place and takes the later name 乙.
        QCOMPARE(listIds(event), (QStringList{"u1001", "p9"}));
        QCOMPARE(listIds(event, true), (QStringList{"张伟（合作）", "乙"}));
        CUser now;
        // Nothing here has set the current user since the request, so the new name can only come
        // from the answer.
        m_data->getCurrentUser(now);
        QCOMPARE(toQString(now.name), QStringLiteral("张伟（合作）"));
        QVERIFY(m_data->setCurrentUser(before));
    }

    // ---- Group member search ----

    // An ordinary group is searched in the store and posted before the call
    // returns; no request goes out.
    void localSearch_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        // The group has 80 members, m0 to m79. An empty text matches them all and the limit cuts
        // the list after m49.
        QTest::newRow("empty text: the first 50 in stored order") << "" << 50 << "m0";
        // 张伟 reads zhangwei; the key must be matched without regard to case.
        QTest::newRow("upper case finds the pinyin") << "ZHANGWEI" << 1 << "m1";
        // The first letters of li and hua, the syllables of 李华.
        QTest::newRow("initials") << "lh" << 1 << "m2";
        QTest::newRow("lower case finds an upper-case name") << "tom" << 1 << "m3";
        QTest::newRow("nothing matches") << "不存在" << 0 << "";
    }
    void localSearch() {
        QFETCH(QString, key);
        QFETCH(int, count);
        QFETCH(QString, first);
        CGroup group;
        group.id = L"g-local";
        group.name = L"本地群";
        const QStringList names{"成员", "张伟", "李华", "TOM"};
        // Enough members to pass the limit of 50. The first four have names to search for; the
        // others are called 成员4 to 成员79, so that each search row finds just one.
        for (int i = 0; i < 80; ++i) {
            CGroupMember member;
            member.id = toUnicode(QStringLiteral("m%1").arg(i));
            member.name = toUnicode(i < names.size() ? names[i] : QStringLiteral("成员%1").arg(i));
            group.members.push_back(member);
        }
        // Saved again for each row under the same id, without the system flag that would send the
        // search to the server.
        QVERIFY(m_data->saveGroup(group, -1));
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        QJsonObject command = makeCommand(IC_searchGroupMember);
        command.insert("id", "g-local");
        command.insert("key", key);
        m_registry->dispatchCommand(command);
        // Queued before the command returned: delivering now finds it.
        CUIObserverManager::instance()->dispatch();
        const auto events = m_ui->ofType(NT_GROUP_MEMBER_SEARCH, firstEvent);
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(events[0].status, int(NS_SUCCESS));
        QCOMPARE(events[0].text1, QStringLiteral("g-local"));
        // The event carries the group id and the searched text, which tells a receiver what the
        // list belongs to.
        QCOMPARE(events[0].text2, key);
        const QStringList ids = listIds(events[0]);
        QCOMPARE(ids.size(), count);
        // first() must not be called on an empty list, which is what the row without a match
        // gives.
        if (count > 0) {
            QCOMPARE(ids.first(), first);
        }
        // Only the row that reaches the limit has a known last member: 50 entries from m0 on end
        // with m49.
        if (count == 50) {
            QCOMPARE(ids.last(), QStringLiteral("m49"));
        }
        // The peer would have logged a searchGroupUser request had the group been searched on the
        // server.
        QVERIFY(socketLines(m_peer, QStringLiteral("searchGroupUser"), from).isEmpty());
    }

    // A group that is not in the store is no reason to stay silent: one event comes, with the id
    // asked for and an empty list, again before the call returns.
    void unknownGroupGivesEmptyList() {
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->busSearchGroupMember()->searchMember(L"g-unknown", L"张");
        CUIObserverManager::instance()->dispatch();
        const auto events = m_ui->ofType(NT_GROUP_MEMBER_SEARCH, firstEvent);
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(events[0].text1, QStringLiteral("g-unknown"));
        QVERIFY(listIds(events[0]).isEmpty());
    }

    // A system group is searched on the server: the first 50 whatever the text.
    void serverSearch() {
        // The group is stored without members, so the names checked below can only come from the
        // server.
        storeSystemGroup();
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->busSearchGroupMember()->searchMember(L"g-all", L"张");
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_GROUP_MEMBER_SEARCH, firstEvent).size(),
                                  std::size_t(1), 30000);
        const QList<CPeerLine> sent = socketLines(m_peer, QStringLiteral("searchGroupUser"), from);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject(),
                 (QJsonObject{{"groupId", "g-all"}, {"key", "张"}, {"start", 0}, {"limit", 50}}));
        const SeenUiEvent event = m_ui->ofType(NT_GROUP_MEMBER_SEARCH, firstEvent)[0];
        QCOMPARE(event.text1, QStringLiteral("g-all"));
        QCOMPARE(event.text2, QStringLiteral("张"));
        const QStringList names = listIds(event, true);
        // Also makes sure the list is not empty, as the loop below would pass without checking
        // anything.
        QVERIFY(names.contains(QStringLiteral("张伟")));
        for (const QString& name : names) {
            QVERIFY(name.contains(QStringLiteral("张")));
        }
    }

    // The server finds a system group's members as the store finds those of an
    // ordinary group: by name, initials and full pinyin, in either case. A
    // character outside GB2312's first level gives no initial there.
    void serverMatchesLikeTheStore_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("names");
        // The order counts: the names are compared as a list, in the order in which the server
        // holds its members.
        QTest::newRow("name") << "张" << QStringList{"张伟", "张薇", "张雯", "张强"};
        // li and qiang give lq.
        QTest::newRow("initials") << "lq" << QStringList{"李强"};
        QTest::newRow("initials in upper case") << "LQ" << QStringList{"李强"};
        QTest::newRow("three initials") << "oym" << QStringList{"欧阳明"};
        QTest::newRow("full pinyin") << "liqiang" << QStringList{"李强"};
        // Found inside the syllables, not only at their start: zhangwei and wangwei both contain
        // wei.
        QTest::newRow("part of the full pinyin")
            << "wei" << QStringList{"张伟", "张薇", "王伟", "李伟", "陈伟"};
        // 李娜 gives l and n. 李楠 would too, but 楠 has no initial here, so it is not in the list.
        QTest::newRow("less common character: no initial") << "ln" << QStringList{"李娜"};
        // The full pinyin does know 楠, so linan finds 李楠. 李娜 reads lina, which does not contain
        // linan.
        QTest::newRow("less common character: its syllable") << "linan" << QStringList{"李楠"};
        QTest::newRow("nothing") << "qqq" << QStringList{};
    }
    // Fetches the server's members with an empty text, stores them as an ordinary group and runs
    // the same key through both searches. Both must give the row's names in the same order.
    void serverMatchesLikeTheStore() {
        QFETCH(QString, key);
        QFETCH(QStringList, names);
        storeSystemGroup();
        // An ordinary group with the same members in the server's order.
        const SeenUiEvent everyone = serverSearch(QString());
        const QStringList ids = listIds(everyone);
        const QStringList allNames = listIds(everyone, true);
        // A search that timed out returns a blank event; this stops the test before it compares
        // against an empty copy.
        QVERIFY(allNames.size() > 40);
        CGroup copy;
        // The system flag is not set on the copy, which is what makes searchMember look in the
        // store.
        copy.id = L"g-all-copy";
        copy.name = L"全员群副本";
        for (int i = 0; i < ids.size(); ++i) {
            CGroupMember member;
            member.id = toUnicode(ids[i]);
            member.name = toUnicode(allNames[i]);
            copy.members.push_back(member);
        }
        QVERIFY(m_data->saveGroup(copy, -1));

        QCOMPARE(listIds(serverSearch(key), true), names);
        // Taken after the server search, whose event has the same type and would otherwise be
        // counted.
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->busSearchGroupMember()->searchMember(L"g-all-copy", toUnicode(key));
        CUIObserverManager::instance()->dispatch();
        const auto local = m_ui->ofType(NT_GROUP_MEMBER_SEARCH, firstEvent);
        QCOMPARE(local.size(), std::size_t(1));
        QCOMPARE(listIds(local[0], true), names);
    }

    // Only the answer to the latest search is posted; equal searches both are.
    void staleAnswersDropped_data() {
        QTest::addColumn<QString>("firstKey");
        QTest::addColumn<QString>("secondKey");
        QTest::addColumn<QStringList>("postedKeys");
        // The 张 answer arrives when 李 is already the current search and is dropped.
        QTest::newRow("a newer search drops the earlier answer") << "张"
                                                                 << "李" << QStringList{"李"};
        // The first answer still fits the current search, so it is posted too. A check that
        // accepted only the newest request would fail this row.
        QTest::newRow("two equal searches both post") << "王"
                                                      << "王" << QStringList{"王", "王"};
    }
    void staleAnswersDropped() {
        QFETCH(QString, firstKey);
        QFETCH(QString, secondKey);
        QFETCH(QStringList, postedKeys);
        // Both searches must go to the server, as a local one is posted before a second can
        // replace it.
        storeSystemGroup();
        // Both answers come after both searches.
        m_peer.delay(QStringLiteral("searchGroupUser"), 300);
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->busSearchGroupMember()->searchMember(L"g-all", toUnicode(firstKey));
        m_registry->busSearchGroupMember()->searchMember(L"g-all", toUnicode(secondKey));
        QTRY_COMPARE_WITH_TIMEOUT(socketLines(m_peer, "searchGroupUser", from).size(), 2, 30000);
        // Waits for the answer to the second request. Flushing the UI afterwards brings any event
        // still queued into the log, so a stale one wrongly posted would be seen.
        QVERIFY(m_probe->waitForId(socketLines(m_peer, "searchGroupUser", from)[1].id));
        QVERIFY(flushUi(*m_ui));
        QCOMPARE(eventTexts(*m_ui, NT_GROUP_MEMBER_SEARCH, firstEvent, true), postedKeys);
    }

    // A member named twice in the answer is listed once, at its first place,
    // with its last name; a refused answer posts nothing.
    void serverAnswers_data() {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("posted");
        QTest::addColumn<QStringList>("names");
        const QJsonArray twice{QJsonObject{{"userId", "a"}, {"name", "甲"}},
                               QJsonObject{{"userId", "b"}, {"name", "乙"}},
                               QJsonObject{{"userId", "a"}, {"name", "甲二"}}};
        QTest::newRow("member twice") << QJsonValue(QJsonObject{{"list", twice}}) << "0000" << true
                                      << QStringList{"甲二", "乙"};
        // Differs from the partner companies: an answer without a list posts an empty result here,
        // and nothing there.
        QTest::newRow("no list") << QJsonValue(QJsonObject{}) << "0000" << true << QStringList{};
        QTest::newRow("refused") << QJsonValue(QJsonObject{}) << "0401" << false << QStringList{};
        // Undefined stands for a value that is not there at all. Even with the code of the
        // accepted answers, nothing is posted then, while an empty object is.
        QTest::newRow("no data") << QJsonValue(QJsonValue::Undefined) << "0000" << false
                                 << QStringList{};
    }
    // The handler answers whatever the text is, so the key "x" plays no part in the result.
    void serverAnswers() {
        QFETCH(QJsonValue, data);
        QFETCH(QString, code);
        QFETCH(bool, posted);
        QFETCH(QStringList, names);
        storeSystemGroup();
        m_peer.setHandler(QStringLiteral("searchGroupUser"),
                          [data, code](const QJsonObject& request, const QString&) {
                              return answerTo(request, data, code);
                          });
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->busSearchGroupMember()->searchMember(L"g-all", L"x");
        QVERIFY(settleRequest(m_peer, *m_probe, *m_ui, QStringLiteral("searchGroupUser"), from));
        const auto events = m_ui->ofType(NT_GROUP_MEMBER_SEARCH, firstEvent);
        QCOMPARE(events.size(), std::size_t(posted ? 1 : 0));
        if (posted) {
            QCOMPARE(listIds(events[0], true), names);
        }
    }

private:
    // The event of a search of the system group g-all, which the server answers.
    SeenUiEvent serverSearch(const QString& key) {
        // Being no slot, this overload is not run as a test, unlike the serverSearch without
        // arguments.
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->busSearchGroupMember()->searchMember(L"g-all", toUnicode(key));
        const auto arrived = [&] {
            return !m_ui->ofType(NT_GROUP_MEMBER_SEARCH, firstEvent).empty();
        };
        // QVERIFY returns without a value and cannot be used in a function that returns one. A
        // timeout therefore gives a blank event, and the caller's checks have to notice it.
        if (!QTest::qWaitFor(arrived, 10000)) {
            return SeenUiEvent();
        }
        return m_ui->ofType(NT_GROUP_MEMBER_SEARCH, firstEvent)[0];
    }

    // Saves g-all with the system flag, which sends its searches to the server. Saving it again
    // before each test that needs it keeps those tests independent of one another.
    void storeSystemGroup() {
        CGroup group;
        group.id = L"g-all";
        group.name = L"启明星全员群";
        group.system = true;
        QVERIFY(m_data->saveGroup(group, -1));
    }

    // Members are destroyed in reverse order, so the peer outlives the probe and the event log.
    CPeerServer m_peer;
    // Not deleted here, and neither is m_data; both are set in initTestCase and used until the
    // logout.
    CBusinessManager* m_registry = nullptr;
    CDataManager* m_data = nullptr;
    std::unique_ptr<UiEventLog> m_ui;
    std::unique_ptr<BusProbe> m_probe;
};

// Supplies main(), with the application object that the event loop waits need. The moc include
// after it is required because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestPartnerSearch)
#include "tst_partnersearch.moc"
