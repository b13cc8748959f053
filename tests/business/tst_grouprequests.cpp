// The group module's requests as the test server receives them: every
// action with its "data" exactly (user ids joined, "fixed" always false on
// creation, "disturb" as a number, hashes of the stored group on a refresh),
// both from the module's operations and from the internal commands.
#include <QTest>

#include <functional>
#include <memory>

#include "LoginTestSupport.h"
#include "Orvel/business/BusGroup.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/data/Group.h"

namespace {

using GroupCall = std::function<void(CBusGroup&)>;
using CommandCall = std::function<QJsonObject()>;

// The iterator range makes a UnicodeString from each wide literal; a braced list of literals could
// not be returned as that vector directly.
std::vector<UnicodeString> ids(std::initializer_list<const wchar_t*> list) {
    return std::vector<UnicodeString>(list.begin(), list.end());
}

// Starts from what makeCommand gives for the code and lays the fields on top. insert replaces a
// key that is already there, so a field named like one of makeCommand's own would overwrite it.
QJsonObject command(int code, const QJsonObject& fields) {
    QJsonObject out = makeCommand(code);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        out.insert(it.key(), it.value());
    }
    return out;
}

}  // namespace

// The test tables hold callables in QVariant, which needs these declarations at global scope and
// before the first addColumn or QFETCH that names the types.
Q_DECLARE_METATYPE(GroupCall)
Q_DECLARE_METATYPE(CommandCall)

class TestGroupRequests : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, and a failed check here keeps them from running. The server has
    // to listen before the core is set up against it, and the module pointer comes from the
    // registry that this returns.
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_registry = initCoreForTests(m_peer);
        QVERIFY(m_registry);
        m_groups = m_registry->busGroup();
        QVERIFY(m_groups);
        // Created before the login is dispatched, so that the success event waited for below finds
        // its recorder in place.
        m_ui = std::make_unique<UiEventLog>();
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS), 30000);

        // A stored group with its three hashes, for the refresh.
        CGroup stored;
        // The refresh row asks for this id. The three hashes differ from each other, so one sent
        // under another's key would show up in the comparison.
        stored.id = L"g-stored";
        stored.name = L"已存的群";
        stored.md5 = L"gm";
        stored.headMd5 = L"gh";
        stored.memberMd5 = L"gmm";
        QVERIFY(CDataManager::instance()->saveGroup(stored, -1));

        // This suite checks what goes out. Answers to group requests make the
        // module query groups again on its own, and such a late query would be
        // caught in place of the next row's request: the server stays silent.
        for (const char* action : {"createGroup", "modGroup", "setGroup", "queryGroup", "removeGroup",
                                   "quitGroup", "addGroupMember", "removeGroupMember", "addGroupAdmin",
                                   "removeGroupAdmin"}) {
            // Done after the login, so that exchange still gets its answers. listGroup is the one
            // action in the tables that is not silenced; a row with a new action whose answer
            // triggers further queries needs an entry here.
            m_peer.silence(QString::fromLatin1(action));
        }
    }

    void cleanupTestCase() {
        m_registry->dispatchCommand(makeCommand(IC_logout));
        m_ui.reset();
    }

    // Each row streams its values in column order with exactly the column's type, hence the
    // explicit GroupCall around the lambdas; a plain literal is stored as QString. The lambdas
    // capture nothing and are handed the module only when the row runs.
    void requestData_data() {
        QTest::addColumn<GroupCall>("call");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("data");

        // With no users the key is still sent, as an empty string; leaving it out would fail the
        // comparison.
        QTest::newRow("create without users")
            << GroupCall([](CBusGroup& g) { g.createGroup(L"新群", {}); }) << "createGroup"
            << QJsonObject{{"name", "新群"}, {"fixed", false}, {"userIds", ""}};
        QTest::newRow("create with one user")
            << GroupCall([](CBusGroup& g) { g.createGroup(L"新群", ids({L"u1002"})); })
            << "createGroup"
            << QJsonObject{{"name", "新群"}, {"fixed", false}, {"userIds", "u1002"}};
        // An empty name is passed on as it is, and three ids become "u1,u2,u3", with commas and no
        // spaces.
        QTest::newRow("create with three users") << GroupCall([](CBusGroup& g) {
            g.createGroup(L"", ids({L"u1", L"u2", L"u3"}));
        }) << "createGroup" << QJsonObject{{"name", ""}, {"fixed", false}, {"userIds", "u1,u2,u3"}};
        QTest::newRow("modify")
            << GroupCall([](CBusGroup& g) { g.modifyGroup(L"g1", L"名字", L"介绍\n第二行"); })
            << "modGroup"
            << QJsonObject{{"groupId", "g1"}, {"name", "名字"}, {"intro", "介绍\n第二行"}};
        // The third flag is the odd one out and arrives as "top". "disturb" must be the number 1:
        // a JSON true does not compare equal to it.
        QTest::newRow("settings, no-disturb on")
            << GroupCall([](CBusGroup& g) { g.setGroup(L"g1", true, true, false, true); })
            << "setGroup"
            << QJsonObject{{"groupId", "g1"},
                           {"fixed", true},
                           {"disturb", 1},
                           {"top", false},
                           {"showName", true}};
        // Every flag is the inverse of the row above, so a value that was sent as a constant would
        // fail one of the two rows.
        QTest::newRow("settings, no-disturb off")
            << GroupCall([](CBusGroup& g) { g.setGroup(L"g1", false, false, true, false); })
            << "setGroup"
            << QJsonObject{{"groupId", "g1"},
                           {"fixed", false},
                           {"disturb", 0},
                           {"top", true},
                           {"showName", false}};
        QTest::newRow("saved groups, no hash held")
            << GroupCall([](CBusGroup& g) { g.requestGroupList(L""); }) << "listGroup"
            << QJsonObject{{"md5", ""}};
        QTest::newRow("saved groups with the hash held")
            << GroupCall([](CBusGroup& g) { g.requestGroupList(L"abc"); }) << "listGroup"
            << QJsonObject{{"md5", "abc"}};
        // Distinct letters for the three hashes show that each argument reaches its own key.
        QTest::newRow("query") << GroupCall([](CBusGroup& g) {
            g.queryGroup(L"g1", L"a", L"b", L"c", true);
        }) << "queryGroup"
                               << QJsonObject{{"groupId", "g1"},
                                              {"md5", "a"},
                                              {"headMd5", "b"},
                                              {"memberMd5", "c"},
                                              {"quitRemind", true}};
        // A group that is not in the store is still queried, with all three hashes empty. A
        // refresh sends "quitRemind" as false.
        QTest::newRow("refresh of a group not stored")
            << GroupCall([](CBusGroup& g) { g.refreshGroup(L"g-unknown"); }) << "queryGroup"
            << QJsonObject{{"groupId", "g-unknown"},
                           {"md5", ""},
                           {"headMd5", ""},
                           {"memberMd5", ""},
                           {"quitRemind", false}};
        // The caller gives only the id; "gm", "gh" and "gmm" are read from the group saved in
        // initTestCase. That group must keep these values until this row runs.
        QTest::newRow("refresh of a stored group")
            << GroupCall([](CBusGroup& g) { g.refreshGroup(L"g-stored"); }) << "queryGroup"
            << QJsonObject{{"groupId", "g-stored"},
                           {"md5", "gm"},
                           {"headMd5", "gh"},
                           {"memberMd5", "gmm"},
                           {"quitRemind", false}};
        QTest::newRow("dissolve") << GroupCall([](CBusGroup& g) { g.removeGroup(L"g1"); })
                                  << "removeGroup" << QJsonObject{{"groupId", "g1"}};
        QTest::newRow("leave") << GroupCall([](CBusGroup& g) { g.quitGroup(L"g1"); }) << "quitGroup"
                               << QJsonObject{{"groupId", "g1"}};
        QTest::newRow("add members") << GroupCall([](CBusGroup& g) {
            g.addMembers(L"g1", ids({L"u1", L"u2"}));
        }) << "addGroupMember" << QJsonObject{{"groupId", "g1"}, {"userIds", "u1,u2"}};
        // An empty id is dropped together with its separator: "" and "u2" give "u2", not ",u2".
        QTest::newRow("remove members, empty first id") << GroupCall([](CBusGroup& g) {
            g.removeMembers(L"g1", ids({L"", L"u2"}));
        }) << "removeGroupMember" << QJsonObject{{"groupId", "g1"}, {"userIds", "u2"}};
        QTest::newRow("add administrators")
            << GroupCall([](CBusGroup& g) { g.addAdmins(L"g1", ids({L"u1"})); }) << "addGroupAdmin"
            << QJsonObject{{"groupId", "g1"}, {"userIds", "u1"}};
        // An empty list does not suppress the request; it goes out with empty "userIds".
        QTest::newRow("remove administrators, no ids")
            << GroupCall([](CBusGroup& g) { g.removeAdmins(L"g1", {}); }) << "removeGroupAdmin"
            << QJsonObject{{"groupId", "g1"}, {"userIds", ""}};
    }
    void requestData() {
        QFETCH(GroupCall, call);
        QFETCH(QString, type);
        QFETCH(QJsonObject, data);
        // If nothing was caught, the returned line is empty and the comparisons below fail the
        // row.
        const CPeerLine sent = sendAndCatch([&] { call(*m_groups); }, type);
        QCOMPARE(sent.message.value("action").toString(), QStringLiteral("request"));
        // Compares the whole object, so an additional key fails as much as a missing or changed
        // one; the order of keys does not matter.
        QCOMPARE(sent.message.value("data").toObject(), data);
    }

    // The internal commands reach the same requests with their fields.
    void commands_data() {
        // The column holds a function, so the command is built when the row runs and not while the
        // table is filled.
        QTest::addColumn<CommandCall>("make");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("data");
        // The command's "users" array takes the same path to a joined string: ["u1", "u2"] becomes
        // "u1,u2".
        QTest::newRow("createGroup") << CommandCall([] {
            return command(IC_createGroup, {{"name", "群"}, {"users", QJsonArray{"u1", "u2"}}});
        }) << "createGroup" << QJsonObject{{"name", "群"}, {"fixed", false}, {"userIds", "u1,u2"}};
        // A missing "users" field counts as an empty list.
        QTest::newRow("createGroup without users") << CommandCall([] {
            return command(IC_createGroup, {{"name", "群"}});
        }) << "createGroup" << QJsonObject{{"name", "群"}, {"fixed", false}, {"userIds", ""}};
        // Command and request differ in their names: modifyGroup goes out as modGroup, and the
        // command's "id" becomes "groupId".
        QTest::newRow("modifyGroup") << CommandCall([] {
            return command(IC_modifyGroup, {{"id", "g1"}, {"name", "n"}, {"intro", "i"}});
        }) << "modGroup" << QJsonObject{{"groupId", "g1"}, {"name", "n"}, {"intro", "i"}};
        // Flags missing from the command are sent as false, and "disturb" as 0, so the request
        // always carries the full set.
        QTest::newRow("setGroup without flags") << CommandCall([] {
            return command(IC_setGroup, {{"id", "g1"}});
        }) << "setGroup"
                                                << QJsonObject{{"groupId", "g1"},
                                                               {"fixed", false},
                                                               {"disturb", 0},
                                                               {"top", false},
                                                               {"showName", false}};
        QTest::newRow("delGroup") << CommandCall([] {
            return command(IC_delGroup, {{"id", "g1"}});
        }) << "removeGroup" << QJsonObject{{"groupId", "g1"}};
        QTest::newRow("quitGroup") << CommandCall([] {
            return command(IC_quitGroup, {{"id", "g1"}});
        }) << "quitGroup" << QJsonObject{{"groupId", "g1"}};
        QTest::newRow("addGroupMember") << CommandCall([] {
            return command(IC_addGroupMember, {{"id", "g1"}, {"users", QJsonArray{"u1"}}});
        }) << "addGroupMember" << QJsonObject{{"groupId", "g1"}, {"userIds", "u1"}};
        QTest::newRow("removeGroupMember") << CommandCall([] {
            return command(IC_removeGroupMember, {{"id", "g1"}, {"users", QJsonArray{"u1", "u2"}}});
        }) << "removeGroupMember" << QJsonObject{{"groupId", "g1"}, {"userIds", "u1,u2"}};
        QTest::newRow("addGroupAdmin") << CommandCall([] {
            return command(IC_addGroupAdmin, {{"id", "g1"}, {"users", QJsonArray{"u3"}}});
        }) << "addGroupAdmin" << QJsonObject{{"groupId", "g1"}, {"userIds", "u3"}};
        // Another pair of differing names: delGroupAdmin goes out as removeGroupAdmin, just as
        // delGroup does as removeGroup.
        QTest::newRow("delGroupAdmin") << CommandCall([] {
            return command(IC_delGroupAdmin, {{"id", "g1"}, {"users", QJsonArray{"u3"}}});
        }) << "removeGroupAdmin" << QJsonObject{{"groupId", "g1"}, {"userIds", "u3"}};
    }
    void commands() {
        QFETCH(CommandCall, make);
        QFETCH(QString, type);
        QFETCH(QJsonObject, data);
        const CPeerLine sent = sendAndCatch([&] { m_registry->dispatchCommand(make()); }, type);
        QCOMPARE(sent.message.value("data").toObject(), data);
    }

    // Two requests for one group are two envelopes with their own ids.
    void sameGroupTwiceGivesTwoRequests() {
        // A group of its own: answers to the requests above query "g1" again.
        const int from = m_peer.receivedCount();
        // Both calls have identical arguments, so merging them into one request would leave the
        // count below at 1.
        m_groups->queryGroup(L"g-twice", L"", L"", L"", true);
        m_groups->queryGroup(L"g-twice", L"", L"", L"", true);
        // Collects afresh on every call, since the wait below evaluates it repeatedly; the group
        // id filters out queries for other groups.
        const auto sentForGroup = [&] {
            QList<CPeerLine> out;
            for (const CPeerLine& line : socketLines(m_peer, QStringLiteral("queryGroup"), from)) {
                if (line.message.value("data").toObject().value("groupId") == "g-twice") {
                    out << line;
                }
            }
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(sentForGroup().size(), 2, 30000);
        // Indexing is in range here because a failed wait has already left the function.
        const QList<CPeerLine> sent = sentForGroup();
        QVERIFY(sent[0].id != sent[1].id);
        for (const CPeerLine& line : sent) {
            // An id is the letter "q" followed by 32 more characters, 33 in all.
            QCOMPARE(line.id.size(), 33);
            QVERIFY(line.id.startsWith(QLatin1Char('q')));
        }
    }

private:
    // Runs the call and returns the one request of that type the server got.
    CPeerLine sendAndCatch(const std::function<void()>& call, const QString& type) {
        // Taken before the call, so that a request of the same type from an earlier row is not
        // mistaken for this one.
        const int from = m_peer.receivedCount();
        call();
        CPeerLine sent;
        // Waits up to five seconds. A timeout only warns, because the QtTest check macros return
        // without a value and cannot be used in a function that returns one; the caller's
        // comparison reports the failure.
        if (!m_peer.waitForRequest(type, 5000, &sent, from)) {
            qWarning("no %s request", qPrintable(type));
        }
        return sent;
    }

    CPeerServer m_peer;
    // Both pointers are borrowed: they are set in initTestCase and not deleted here.
    CBusinessManager* m_registry = nullptr;
    CBusGroup* m_groups = nullptr;
    std::unique_ptr<UiEventLog> m_ui;
};

// Supplies main with the application object. The moc include after it is needed because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestGroupRequests)
#include "tst_grouprequests.moc"
