// The group module's receiving side against the test server: the saved-group
// list with its hash gate and order, "queryGroup" refusals and partial
// updates, created, changed and set groups, membership answers, answers whose
// request is gone, and the group pushes.
#include <QTest>

#include "GroupTables.h"
#include "Orvel/business/BusGroup.h"
#include "Orvel/data/Group.h"
#include "Orvel/data/Session.h"
#include "SocialTestSupport.h"

namespace {

// Builds a group with known hashes, which other tests depend on: membership expects "gm", "gh" and
// "gmm" in the repeated query, and queryUpdatesByPart decides by them what counts as changed. The
// count matches the one member. "fixed" marks a group of the saved list, the kind a new list
// replaces.
CGroup makeGroup(const QString& id, const QString& name, bool fixed = false) {
    CGroup group;
    group.id = toUnicode(id);
    group.name = toUnicode(name);
    group.fixed = fixed;
    group.md5 = L"gm";
    group.headMd5 = L"gh";
    group.memberMd5 = L"gmm";
    CGroupMember member;
    member.id = L"u1001";
    member.name = L"张伟";
    group.members.push_back(member);
    group.count = 1;
    return group;
}

// The conversation has the same id as its group, which is how the tests look up one from the
// other, and "belong" marks it as a group conversation.
CSession groupConversation(const QString& id, const QString& name) {
    CSession session;
    session.id = toUnicode(id);
    session.name = toUnicode(name);
    session.belong = ConversationGroup;
    return session;
}

// Left unsorted on purpose of the checks: the callers compare the order of the saved groups as
// well as their ids.
QStringList ids(const std::vector<CGroup>& groups) {
    QStringList out;
    for (const CGroup& group : groups) {
        out << toQString(group.id);
    }
    return out;
}

}  // namespace

// Checks how answers and pushes of the group module change three places: the stored groups, the
// conversations and the posted events. One fixture serves the whole class and QTest runs the slots
// in the order declared. savedGroupsFromTheServer has to stay first, since it reads what the login
// stored and savedGroupsScripted then replaces it. The later tests use group ids of their own to
// stay independent.
class TestGroupAnswers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The start has to complete first: the module pointer comes from the registry, and the
        // first test expects the saved groups to have been fetched by then.
        QVERIFY(m_fx.start());
        m_groups = m_fx.registry->busGroup();
        QVERIFY(m_groups);
    }
    void cleanupTestCase() { m_fx.stop(); }
    // Runs after each test and each data row, so scripted answers end there. Groups and
    // conversations that a test stored remain, which is why rows using the same group save it
    // again.
    void cleanup() { m_fx.peer.clearScript(); }

    // The server's list after login: stored in order with sort 0, 1, ...; the
    // hash kept in the user's settings; asked again with it, nothing changes.
    void savedGroupsFromTheServer() {
        // No list request is made before this read; the hash and groups examined here must already
        // be in place from the fixture's start.
        const QString md5 = toQString(m_fx.data->config.userConfig.values().groupsMd5);
        QVERIFY(!md5.isEmpty());
        const QJsonObject list = m_fx.peer.data()->groupList(SocialFixture::kDemoUser);
        QCOMPARE(md5, list.value("md5").toString());
        std::vector<CGroup> stored;
        m_fx.data->groupTables.getGroups(stored, false, 100);
        QStringList expected;
        for (const QJsonValue& g : list.value("list").toArray()) {
            expected << g.toObject().value("groupId").toString();
        }
        // Keeps the comparisons below from passing on two empty lists.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(ids(stored), expected);
        // The position in the server's list becomes the sort value, which is what lets the stored
        // groups be read back in the server's order.
        for (int i = 0; i < int(stored.size()); ++i) {
            QCOMPARE(stored[i].sort, i);
        }

        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->requestGroupList(toUnicode(md5)); }, "listGroup");
        QCOMPARE(m_fx.ui->trail(from), QStringList());
    }

    // Scripted lists: the request's hash gates; a new hash replaces every
    // saved group, keeps other groups, and a group listed twice is listed
    // once, at its first place.
    void savedGroupsScripted() {
        // Two groups that a new list must treat differently: "g-old" is fixed and has to go,
        // "g-chat" is not fixed and has to survive.
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-old", "旧群", true), 0));
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-chat", "临时群", false), 9999));
        // "g-b" is listed twice with different names, and the last entry has no id. The first
        // shows how a repeated group is merged, the second that an entry without id is not stored
        // under an empty one.
        const QJsonArray list{
            QJsonObject{{"groupId", "g-b"}, {"name", "乙"}, {"md5", "1"}, {"fixed", true}},
            QJsonObject{{"groupId", "g-a"}, {"name", "甲"}, {"md5", "2"}, {"fixed", true}},
            QJsonObject{{"groupId", "g-b"}, {"name", "乙二"}, {"md5", "3"}, {"fixed", true}},
            QJsonObject{{"name", "没有编号"}, {"md5", "4"}}};

        m_fx.script("listGroup", "0000", QJsonObject{{"md5", "held"}, {"list", list}});
        // The answer's hash equals the one asked with, so the list is ignored. The stored hash is
        // still the one from the login, which shows that the comparison uses the request's hash
        // and not the settings.
        std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->requestGroupList(L"held"); }, "listGroup");
        QCOMPARE(m_fx.ui->trail(from), QStringList());
        QVERIFY(m_fx.data->groupTables.getGroup(L"g-old", *std::make_unique<CGroup>()));

        m_fx.script("listGroup", "0000", QJsonObject{{"md5", "new"}, {"list", list}});
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->requestGroupList(L"held"); }, "listGroup");
        const std::vector<SocialEvent> events = m_fx.ui->since(from);
        QCOMPARE(int(events.size()), 1);
        QCOMPARE(events[0].type, int(NT_GROUP_LIST));
        // The event and the store order the groups differently. The event keeps first places, so
        // "g-b" leads. In the store "g-b" is saved at 0, "g-a" at 1 and "g-b" again at 2, so "g-a"
        // comes first when read by sort. The second save also leaves the later name.
        QCOMPARE(events[0].listIds(), (QStringList{"g-b", "g-a"}));
        QCOMPARE(toQString(m_fx.data->config.userConfig.values().groupsMd5), QStringLiteral("new"));
        std::vector<CGroup> stored;
        m_fx.data->groupTables.getGroups(stored, false, 100);
        QCOMPARE(ids(stored), (QStringList{"g-a", "g-b"}));  // by sort: g-b's last save was 2
        QCOMPARE(toQString(stored[1].name), QStringLiteral("乙二"));
        QVERIFY(m_fx.data->groupTables.getGroup(L"g-chat", *std::make_unique<CGroup>()));
        QVERIFY(!m_fx.data->groupTables.getGroup(L"", *std::make_unique<CGroup>()));

        // A new hash with an empty list: no saved group is left.
        m_fx.script("listGroup", "0000", QJsonObject{{"md5", "empty"}, {"list", QJsonArray()}});
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->requestGroupList(L"new"); }, "listGroup");
        // An emptied list is still announced, with no ids behind the colon, so that a view can
        // clear itself; a failed request, further down, posts nothing.
        QCOMPARE(m_fx.ui->trail(from), QStringList{"5/2:"});
        // Emptied before each new read, so that groups from the read before cannot be taken for
        // stored ones.
        stored.clear();
        m_fx.data->groupTables.getGroups(stored, false, 100);
        QCOMPARE(ids(stored), QStringList{});
        QCOMPARE(toQString(m_fx.data->config.userConfig.values().groupsMd5),
                 QStringLiteral("empty"));

        // A failure keeps everything.
        m_fx.script("listGroup", "0001", QJsonValue(), "失败");
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->requestGroupList(L"empty"); }, "listGroup");
        QCOMPARE(m_fx.ui->trail(from), QStringList());
        QCOMPARE(toQString(m_fx.data->config.userConfig.values().groupsMd5),
                 QStringLiteral("empty"));

        // A write failing half way keeps the earlier list and its hash (so the
        // list is fetched again), and nothing is announced.
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-kept", "留下的群", true), 0));
        // A SQLite trigger refuses the insert of "g-bad" alone. This makes a write fail in the
        // middle of storing the list, which no server answer could bring about by itself.
        QVERIFY(m_fx.data->store.exec(
            L"create trigger refuseBad before insert on Groups when new.id='g-bad' "
            L"begin select raise(abort, 'refused'); end"));
        // The order matters: "g-first" is accepted before "g-bad" fails, so there is a finished
        // write that has to be undone.
        const QJsonArray half{
            QJsonObject{{"groupId", "g-first"}, {"name", "一"}, {"md5", "5"}, {"fixed", true}},
            QJsonObject{{"groupId", "g-bad"}, {"name", "坏"}, {"md5", "6"}, {"fixed", true}}};
        m_fx.script("listGroup", "0000", QJsonObject{{"md5", "half"}, {"list", half}});
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->requestGroupList(L"empty"); }, "listGroup");
        // Dropped before the checks, because a failed QCOMPARE leaves the function at once and the
        // trigger would then stay in the shared store.
        QVERIFY(m_fx.data->store.exec(L"drop trigger refuseBad"));
        QCOMPARE(m_fx.ui->trail(from), QStringList());
        QCOMPARE(toQString(m_fx.data->config.userConfig.values().groupsMd5),
                 QStringLiteral("empty"));
        stored.clear();
        m_fx.data->groupTables.getGroups(stored, false, 100);
        // Finding "g-kept" alone proves both halves: the old list was not lost and "g-first" was
        // taken back.
        QCOMPARE(ids(stored), QStringList{"g-kept"});
    }

    // A group that is no longer the user's: with quitRemind 17, 9, 18; without
    // only 9; the group stays stored. Other failures do nothing.
    void queryRefusals_data() {
        // An empty trail also tells queryRefusals that the conversation has to stay, so a new row
        // needs a trail that fits both checks. Event 17 carries a title behind the colon, 9 and 18
        // the group's id.
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("quitRemind");
        QTest::addColumn<QStringList>("trail");
        QTest::newRow("0401 with remind")
            << "0401" << true << QStringList{"17/2:查询群聊", "9/2:g-gone", "18/2:g-gone"};
        QTest::newRow("0402 with remind")
            << "0402" << true << QStringList{"17/2:查询群聊", "9/2:g-gone", "18/2:g-gone"};
        QTest::newRow("0401 silent") << "0401" << false << QStringList{"9/2:g-gone"};
        QTest::newRow("other code") << "0001" << true << QStringList{};
    }
    void queryRefusals() {
        QFETCH(QString, code);
        QFETCH(bool, quitRemind);
        QFETCH(QStringList, trail);
        // Group and conversation are put back for each row, since a refusal in the row before may
        // have removed the conversation.
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-gone", "走了的群"), 5));
        m_fx.data->sessions.addToTop(groupConversation("g-gone", "走了的群"));
        m_fx.script("queryGroup", code, QJsonValue(), "您已不在该群");
        const std::size_t from = m_fx.mark();
        // The three hashes are left empty; the last argument is the quitRemind flag whose effect
        // the rows compare.
        m_fx.roundTrip([&] { m_groups->queryGroup(L"g-gone", L"", L"", L"", quitRemind); },
                       "queryGroup");
        QCOMPARE(m_fx.ui->trail(from), trail);
        // With a reminder the first event is 17, and the server's own words travel in its text2.
        // The silent row has no such event to look at.
        if (quitRemind && !trail.isEmpty()) {
            QCOMPARE(m_fx.ui->since(from).at(0).text2, QStringLiteral("您已不在该群"));
        }
        QVERIFY(m_fx.data->groupTables.getGroup(L"g-gone", *std::make_unique<CGroup>()));
        CSession session;
        // The group row stays in every case, but the conversation goes with both refusal codes,
        // reminder or not. getCopy may therefore succeed just for "other code", the row with the
        // empty trail.
        QCOMPARE(m_fx.data->sessions.getCopy(L"g-gone", session), trail.isEmpty());
    }

    // The server itself refuses a group the user is not in.
    void serverRefusesForeignGroup() {
        // No script is set, so the refusal is the test server's own. Unlike in queryRefusals no
        // conversation was added for this group, and the trail has no event 9 between 17 and 18.
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->queryGroup(L"g-unknown", L"", L"", L"", true); },
                       "queryGroup");
        QCOMPARE(m_fx.ui->trail(from), (QStringList{"17/2:查询群聊", "18/2:g-unknown"}));
    }

    // Each part is taken only when its hash changed; events 6 and 8, the
    // conversation refreshed from the group.
    void queryUpdatesByPart_data() {
        // The stored group always starts with hash "gm", member hash "gmm", name "旧名" and one
        // member, so each answer's hashes are to be read against these.
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("members");
        // "gm2" differs from "gm", so the new name is taken. The member hash is still "gmm", so
        // the two members sent are ignored and the one stored stays.
        QTest::newRow("member hash unchanged, members sent")
            << QJsonObject{{"groupId", "g-q"},
                           {"md5", "gm2"},
                           {"name", "新名"},
                           {"memberMd5", "gmm"},
                           {"members",
                            QJsonArray{QJsonObject{{"userId", "a"}}, QJsonObject{{"userId", "b"}}}}}
            << "新名" << 1;
        // The reverse case: "gm" is unchanged, so the name sent is ignored, while "gmm2" is new
        // and comes without members, which empties the list to 0. The answer has no "groupId"
        // either; the update still reaches "g-q", the group that was asked for.
        QTest::newRow("member hash changed, no members")
            << QJsonObject{{"md5", "gm"}, {"name", "不取"}, {"memberMd5", "gmm2"}} << "旧名" << 0;
        QTest::newRow("everything new")
            << QJsonObject{{"md5", "x"},
                           {"name", "全新"},
                           {"memberMd5", "y"},
                           {"members",
                            QJsonArray{QJsonObject{{"userId", "a"}}, QJsonObject{{"userId", "b"}}}}}
            << "全新" << 2;
    }
    void queryUpdatesByPart() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, name);
        QFETCH(int, members);
        // Saving again resets name, hashes and members that the row before may have changed. Sort
        // 7 is not part of any answer and has to survive the update.
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-q", "旧名"), 7));
        // Removed and added anew, so the conversation starts with the old name. Both happen before
        // the mark, which keeps them out of the compared trail.
        m_fx.data->sessions.remove(L"g-q");
        m_fx.data->sessions.addToTop(groupConversation("g-q", "旧名"));
        m_fx.script("queryGroup", "0000", answer);
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->refreshGroup(L"g-q"); }, "queryGroup");
        QCOMPARE(m_fx.ui->trail(from), (QStringList{"6/2:g-q", "8/2:g-q"}));
        CGroup stored;
        QVERIFY(m_fx.data->groupTables.getGroup(L"g-q", stored));
        QCOMPARE(toQString(stored.name), name);
        QCOMPARE(int(stored.members.size()), members);
        QCOMPARE(stored.sort, 7);
        CSession session;
        // The conversation holds its own copy of the name, so it has to follow the stored one:
        // changed when the name was taken, still "旧名" when it was not.
        QVERIFY(m_fx.data->sessions.getCopy(L"g-q", session));
        QCOMPARE(toQString(session.name), name);
    }

    // Created groups are stored with sort 9999; a failure shows 14/0 and 17.
    void create_data() {
        // Success needs more than code "0000": without data, or with data lacking a "groupId", the
        // answer is treated like a refusal and gives the same two events.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QStringList>("trail");
        QTest::newRow("created") << "0000"
                                 << QJsonValue(QJsonObject{
                                        {"groupId", "g-new"}, {"name", "新群"}, {"md5", "m"}})
                                 << QStringList{"14/2:g-new"};
        QTest::newRow("refused") << "0012" << QJsonValue() << QStringList{"14/0:", "17/2:创建群聊"};
        QTest::newRow("no data") << "0000" << QJsonValue() << QStringList{"14/0:", "17/2:创建群聊"};
        QTest::newRow("no group id") << "0000" << QJsonValue(QJsonObject{{"name", "无号"}})
                                     << QStringList{"14/0:", "17/2:创建群聊"};
    }
    void create() {
        QFETCH(QString, code);
        QFETCH(QJsonValue, answer);
        QFETCH(QStringList, trail);
        // The same text is scripted for every row, including those with "0000", where the client
        // itself finds the answer unusable.
        m_fx.script("createGroup", code, answer, "不能建群");
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->createGroup(L"新群", {L"u1002"}); }, "createGroup");
        QCOMPARE(m_fx.ui->trail(from), trail);
        // One event means success, two mean failure. In the failed rows the two texts are compared
        // with each other and not with a fixed one, so the check holds whatever the source of the
        // text; it asks that 14 and 17 give the same reason.
        if (trail.size() == 1) {
            CGroup stored;
            QVERIFY(m_fx.data->groupTables.getGroup(L"g-new", stored));
            QCOMPARE(stored.sort, 9999);
        } else {
            QCOMPARE(m_fx.ui->since(from).at(0).text2, m_fx.ui->since(from).at(1).text2);
        }
    }

    // The server's own creation gives a group that can be queried.
    void createOnTheServer() {
        // Two users are invited and three members are expected, because the creator belongs to the
        // group too.
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip(
            [&] {
                m_groups->createGroup(L"服务器的群", {L"u1002", L"u1003"});
            },
            "createGroup");
        const std::vector<SocialEvent> events = m_fx.ui->since(from);
        QCOMPARE(int(events.size()), 1);
        QCOMPARE(events[0].status, int(NS_SUCCESS));
        // The pointer leads into a record held by events, so that vector has to live until the
        // last use of group below.
        const auto* group = events[0].as<CGroup>();
        QVERIFY(group);
        QCOMPARE(int(group->members.size()), 3);
        m_fx.roundTrip([&] { m_groups->refreshGroup(group->id); }, "queryGroup");
        // The mark was not renewed, so the trail begins with the creation and just its last entry
        // is looked at. It is 6, not the 8 that closes the trail in queryUpdatesByPart, where a
        // conversation had been set up.
        QCOMPARE(m_fx.ui->trail(from).last(), QStringLiteral("6/2:%1").arg(toQString(group->id)));
    }

    // "modGroup" and "setGroup" store what was sent; only the code counts.
    void changeAndSettings() {
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-c", "改前"), 3));
        m_fx.data->sessions.remove(L"g-c");
        m_fx.data->sessions.addToTop(groupConversation("g-c", "改前"));
        // The answer has no data, so the new name and introduction found below can come just from
        // the request that was kept until its answer arrived.
        m_fx.script("modGroup", "0000", QJsonValue());
        std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->modifyGroup(L"g-c", L"改后", L"新介绍"); }, "modGroup");
        QCOMPARE(m_fx.ui->trail(from), (QStringList{"8/2:g-c", "15/2:g-c", "6/2:g-c"}));
        CGroup stored;
        QVERIFY(m_fx.data->groupTables.getGroup(L"g-c", stored));
        QCOMPARE(toQString(stored.name), QStringLiteral("改后"));
        QCOMPARE(toQString(stored.intro), QStringLiteral("新介绍"));
        // A change of name must not move the group: the sort given when it was saved has to
        // remain.
        QCOMPARE(stored.sort, 3);
        CSession session;
        QVERIFY(m_fx.data->sessions.getCopy(L"g-c", session));
        QCOMPARE(toQString(session.name), QStringLiteral("改后"));

        from = m_fx.mark();
        // Of the four settings the only false one is the disturb flag, as the checks below show: 0
        // there, true for fixed, top and showName. Mixing up two arguments would therefore go
        // unnoticed unless disturb is one of them.
        m_fx.roundTrip([&] { m_groups->setGroup(L"g-c", true, false, true, true); }, "setGroup");
        QCOMPARE(m_fx.ui->trail(from), (QStringList{"8/2:g-c", "16/2:g-c"}));
        QVERIFY(m_fx.data->groupTables.getGroup(L"g-c", stored));
        QVERIFY(stored.fixed);
        QCOMPARE(stored.disturb, 0);
        QVERIFY(stored.top);
        // Not a column of the table: the cached copy and the event carry it.
        QVERIFY(m_fx.ui->since(from).back().as<CGroup>()->showName);
        // top and disturb are held by the conversation as well as by the group, so both copies
        // have to change; this is what event 8 stands beside 16 for.
        QVERIFY(m_fx.data->sessions.getCopy(L"g-c", session));
        QVERIFY(session.top);
        QVERIFY(!session.disturb);

        // The refused call sends the opposite of every setting stored before. If it were saved in
        // spite of the refusal, "fixed" would read false in the last check. Event 8 is missing
        // too, as the conversation is untouched.
        m_fx.script("setGroup", "0012", QJsonValue(), "不是群主");
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->setGroup(L"g-c", false, true, false, false); }, "setGroup");
        QCOMPARE(m_fx.ui->trail(from), QStringList{"16/0:g-c"});
        QCOMPARE(m_fx.ui->since(from).at(0).text2, QStringLiteral("不是群主"));
        QVERIFY(m_fx.data->groupTables.getGroup(L"g-c", stored));
        QVERIFY(stored.fixed);
    }

    // A change of a group not stored saves nothing and queries the group.
    void changeOfAGroupNotStored() {
        // Taken before the change, since the query that follows it may be sent before roundTrip
        // returns.
        const int sentFrom = m_fx.peer.receivedCount();
        // Code "0001" makes the query that follows end without events, as queryRefusals shows, so
        // the trail holds the answer to the change alone.
        m_fx.script("queryGroup", "0001", QJsonValue());
        const std::size_t from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->modifyGroup(L"g-absent", L"名", L"介绍"); }, "modGroup");
        // The change itself succeeded on the server, so 15 reports success although there is no
        // local group to update; 6 and 8 do not appear.
        QCOMPARE(m_fx.ui->trail(from), QStringList{"15/2:g-absent"});
        QVERIFY(!m_fx.data->groupTables.getGroup(L"g-absent", *std::make_unique<CGroup>()));
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.sentSince("queryGroup", sentFrom).size(), 1, 30000);
        // With nothing stored there are no hashes to send, so the server is asked for every part.
        // quitRemind is true here, while the query after a membership change sends false.
        QCOMPARE(m_fx.sentSince("queryGroup", sentFrom).at(0).message.value("data").toObject(),
                 (QJsonObject{{"groupId", "g-absent"},
                              {"md5", ""},
                              {"headMd5", ""},
                              {"memberMd5", ""},
                              {"quitRemind", true}}));
    }

    // Membership answers: removing ones drop the conversation and the group;
    // the others re-query the group with its stored hashes.
    void membership() {
        // The steps build on one another: "g-m" is queried again after a member was added,
        // survives a removal that fails, and is then removed for good.
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-m", "成员群"), 4));
        m_fx.data->sessions.addToTop(groupConversation("g-m", "成员群"));
        int sentFrom = m_fx.peer.receivedCount();
        std::size_t from = m_fx.mark();
        m_fx.script("queryGroup", "0001", QJsonValue());
        m_fx.roundTrip([&] { m_groups->addMembers(L"g-m", {L"u1009"}); }, "addGroupMember");
        QCOMPARE(m_fx.ui->trail(from), QStringList{"22/2:g-m"});
        // The event carries the stored group, not just its id; the name given when it was saved
        // proves where the record comes from.
        QVERIFY(m_fx.ui->since(from).at(0).as<CGroup>());
        QCOMPARE(toQString(m_fx.ui->since(from).at(0).as<CGroup>()->name),
                 QStringLiteral("成员群"));
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.sentSince("queryGroup", sentFrom).size(), 1, 30000);
        // The hashes are those of makeGroup. Sending them lets the server leave out unchanged
        // parts, which is the gate that queryUpdatesByPart checks from the other side.
        QCOMPARE(m_fx.sentSince("queryGroup", sentFrom).at(0).message.value("data").toObject(),
                 (QJsonObject{{"groupId", "g-m"},
                              {"md5", "gm"},
                              {"headMd5", "gh"},
                              {"memberMd5", "gmm"},
                              {"quitRemind", false}}));

        // "0000" without "data" is a failure for these.
        m_fx.script("removeGroup", "0000", QJsonValue());
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->removeGroup(L"g-m"); }, "removeGroup");
        // The group has to outlive this failure, since the next step removes it again and expects
        // success.
        QCOMPARE(m_fx.ui->trail(from), QStringList{"18/0:g-m"});
        QCOMPARE(m_fx.ui->since(from).at(0).text2, QStringLiteral("服务器返回数据为空！"));

        // Without the script the test server answers the removal itself, and this time with data.
        m_fx.peer.clearScript();
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->removeGroup(L"g-m"); }, "removeGroup");
        // The conversation goes first (9), then the removal is reported (18).
        QCOMPARE(m_fx.ui->trail(from), (QStringList{"9/2:g-m", "18/2:g-m"}));
        const auto* record = m_fx.ui->since(from).at(1).as<CGroup>();
        QVERIFY(record);
        // By now the group is deleted, so the event's record is an empty one. The id is found just
        // in the event's text, and code that needs it must not read it from the record.
        QVERIFY(record->id.empty());
        QVERIFY(!m_fx.data->groupTables.getGroup(L"g-m", *std::make_unique<CGroup>()));

        // No conversation is added for "g-m2", so leaving it gives 19 without the 9 seen above.
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-m2", "再来"), 4));
        from = m_fx.mark();
        m_fx.roundTrip([&] { m_groups->quitGroup(L"g-m2"); }, "quitGroup");
        QCOMPARE(m_fx.ui->trail(from), QStringList{"19/2:g-m2"});
        QVERIFY(!m_fx.data->groupTables.getGroup(L"g-m2", *std::make_unique<CGroup>()));
    }

    // Answers whose request is gone are dropped: nothing stored, nothing
    // sent, nothing shown.
    void answersWithoutRequest() {
        // A stored group gives the late answers something they could damage; it must still be
        // there at the end, and no group with an empty id may have appeared.
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-late", "迟到"), 4));
        const int sentFrom = m_fx.peer.receivedCount();
        const std::size_t from = m_fx.mark();
        // Covers the answers that normally rely on their request for the group's id. They carry a
        // name but no id, so handling one without its request could store or remove the wrong
        // group.
        for (const char* action :
             {"modGroup", "setGroup", "removeGroup", "quitGroup", "addGroupMember", "queryGroup"}) {
            m_fx.lateAnswer(QLatin1String(action), "0000", QJsonObject{{"name", "x"}});
        }
        // With its request this code would post events and drop the conversation, as in
        // queryRefusals; without it there is no group to apply it to.
        m_fx.lateAnswer("queryGroup", "0401", QJsonValue());
        QCOMPARE(m_fx.ui->trail(from), QStringList());
        QVERIFY(m_fx.data->groupTables.getGroup(L"g-late", *std::make_unique<CGroup>()));
        QVERIFY(!m_fx.data->groupTables.getGroup(L"", *std::make_unique<CGroup>()));
        // Nothing went out meanwhile: a request made now is the first one.
        m_fx.roundTrip([&] { m_groups->requestGroupList(L"x"); }, "listGroup");
        // Counted after a full round trip, so a query sent earlier would have reached the server
        // by now. "queryGroup" is the request that a handled change would have caused.
        QCOMPARE(m_fx.sentSince("queryGroup", sentFrom).size(), 0);
    }

    // Pushes: changes re-query the group; removal deletes it (the
    // conversation stays) and posts 18 or 19; without "data" nothing happens
    // but 18/19 with an empty id.
    void pushes() {
        QVERIFY(m_fx.data->saveGroup(makeGroup("g-p", "推送群"), 4));
        m_fx.data->sessions.addToTop(groupConversation("g-p", "推送群"));
        // The queries caused by the pushes are answered with a failure, so they change nothing and
        // add no events; the empty trail below depends on this.
        m_fx.script("queryGroup", "0001", QJsonValue());
        int sentFrom = m_fx.peer.receivedCount();
        std::size_t from = m_fx.mark();
        // Five kinds of change, each expected to cause one query of its own even though they
        // concern the same group.
        for (const char* action : {"modGroup", "addGroupMember", "removeGroupMember",
                                   "addGroupAdmin", "removeGroupAdmin"}) {
            m_fx.push(QLatin1String(action), QJsonObject{{"groupId", "g-p"}});
        }
        // Neither of these two may ask for anything: the first has no data, and a pushed
        // "createGroup" is ignored even with an id. The exact count of 5 below would show a sixth
        // query.
        m_fx.push("modGroup", QJsonValue());
        m_fx.push("createGroup", QJsonObject{{"groupId", "g-p"}});
        QTRY_COMPARE_WITH_TIMEOUT(m_fx.sentSince("queryGroup", sentFrom).size(), 5, 30000);
        QCOMPARE(m_fx.ui->trail(from), QStringList());

        m_fx.push("removeGroup", QJsonObject{{"groupId", "g-p"}});
        m_fx.push("quitGroup", QJsonValue());
        // The removal by push gives 18 alone. The answer to the user's own removal in membership
        // also posts 9, because there the conversation is dropped as well.
        QCOMPARE(m_fx.ui->trail(from), (QStringList{"18/2:g-p", "19/2:"}));
        QVERIFY(!m_fx.data->groupTables.getGroup(L"g-p", *std::make_unique<CGroup>()));
        CSession session;
        // The conversation outlives its group here, so code that opens it must cope with a group
        // that is no longer stored.
        QVERIFY(m_fx.data->sessions.getCopy(L"g-p", session));
        // Counted once more at the end, so a query caused by the removal or by the empty
        // "quitGroup" push would be noticed.
        QCOMPARE(m_fx.sentSince("queryGroup", sentFrom).size(), 5);
    }

private:
    SocialFixture m_fx;
    // Borrowed from the registry in initTestCase and not deleted here; valid while the fixture
    // runs.
    CBusGroup* m_groups = nullptr;
};

// The moc output included below belongs to the class defined in this .cpp and has to come after
// it.
QTEST_MAIN(TestGroupAnswers)
#include "tst_groupanswers.moc"
