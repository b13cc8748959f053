// The organisation module against the test server: the after-login requests
// (one per company, levels and the reload hash, top departments stored
// first), and how a "listUser" answer is judged and stored (hash equal to the
// request's, an empty or missing "children", "sn" as a number, a refused
// answer), plus the "modDepartment" push that is dropped.
#include <QTest>

#include <memory>

#include "LoginTestSupport.h"
#include "Orvel/business/BusLogin.h"
#include "Orvel/business/BusStructure.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/data/Entrance.h"
#include "Orvel/data/store/SqlQuery.h"
#include "Orvel/data/store/SqlStatement.h"
#include "Orvel/data/store/SqlStore.h"

namespace {

const QString kUserId = QStringLiteral("u1001");
const QString kDepartment = QStringLiteral("t-dept");

CEntrance company(const QString& id, const QString& name) {
    CEntrance entrance;
    entrance.id = toUnicode(id);
    entrance.name = toUnicode(name);
    return entrance;
}

// A stored column of one Departments row; an invalid value when there is none.
QVariant departmentColumn(const QString& id, const char* column) {
    // Every column is selected because the caller names the one it wants only when the value is
    // read.
    CSqlStatement statement(L"select * from Departments where id=:id");
    CSqlStore::bindText(statement, L"id", toUnicode(id));
    CSqlQuery query;
    CSqlStore store;
    // A failed statement and a missing row both give an invalid QVariant, which reads as 0 through
    // toInt() and as an empty string through toString(). A check for a nonzero sort therefore also
    // proves that the row exists.
    if (!store.exec(statement, &query) || !query.next()) {
        return QVariant();
    }
    return query.value(column);
}

// Ids of the stored rows under a department: child departments, then user links.
QStringList levelOf(const QString& id) {
    // The "d:" and "u:" prefixes let one list show both kinds of row. Departments come in id
    // order, but links come by their stored sort, so a level answered as u1003 then u1001 must
    // read back in that order. A statement that fails adds nothing, which looks the same as an
    // empty level.
    QStringList out;
    CSqlStore store;
    {
        CSqlStatement statement(L"select id from Departments where parentId=:id order by id");
        CSqlStore::bindText(statement, L"id", toUnicode(id));
        CSqlQuery query;
        if (store.exec(statement, &query)) {
            while (query.next()) {
                out << QStringLiteral("d:") + toQString(query.text("id"));
            }
        }
    }
    CSqlStatement statement(
        L"select userId from DepartmentUser where departmentId=:id order by sort");
    CSqlStore::bindText(statement, L"id", toUnicode(id));
    CSqlQuery query;
    if (store.exec(statement, &query)) {
        while (query.next()) {
            out << QStringLiteral("u:") + toQString(query.text("userId"));
        }
    }
    return out;
}

// The "department" flag is what tells the two kinds of child apart: answerHandling counts
// departments by it and takes the remaining children as users.
QJsonObject childDepartment(const QString& id) {
    return QJsonObject{{"department", true},      {"departmentId", id}, {"name", "子部门"},
                       {"parentId", kDepartment}, {"corpId", "qm"},     {"sn", "1"}};
}

QJsonObject childUser(const QString& id, const QString& name) {
    return QJsonObject{{"department", false}, {"userId", id}, {"name", name}};
}

}  // namespace

// Holds the business dispatcher inside a message of its own while it lives,
// so that answers arriving meanwhile are applied only afterwards.
class HeldDispatcher {
public:
    // The hold is armed before the message is posted, since the message has to find it in place.
    // The constructor cannot fail a test itself, so it keeps the result of the wait and the test
    // checks holding() before relying on it.
    explicit HeldDispatcher(BusProbe& probe) : m_probe(probe) {
        m_probe.holdNext();
        CBusinessObserverManager::instance()->notify(
            QJsonObject{{"action", "request"}, {"id", "held"}, {"type", "held"}}, BNK_MESSAGE);
        m_holding = m_probe.waitHolding();
    }
    // Releasing in the destructor also covers a QVERIFY or QCOMPARE that returns early from the
    // test, so a failed check does not leave the dispatcher held for the cases after it.
    ~HeldDispatcher() { m_probe.release(); }
    bool holding() const { return m_holding; }

private:
    // Kept by reference, so the probe has to outlive this object.
    BusProbe& m_probe;
    bool m_holding = false;
};

class TestStructure : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_registry = initCoreForTests(m_peer);
        QVERIFY(m_registry);
        m_structure = m_registry->busStructure();
        QVERIFY(m_structure);
        m_data = CDataManager::instance();
        // The probe and the event log are created before the login command goes out, so that the
        // events the login causes are recorded for the waits below.
        m_probe = std::make_unique<BusProbe>();
        m_ui = std::make_unique<UiEventLog>();

        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS), 30000);
        // The after-login level of the company has been stored.
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui->ofType(NT_ORGANIZATION_LOADED).empty(), 30000);
    }

    void cleanupTestCase() {
        m_registry->dispatchCommand(makeCommand(IC_logout));
        m_probe.reset();
        m_ui.reset();
    }

    // Runs after each data row, so a handler scripted by answerHandling does not go on answering
    // the requests of later cases.
    void cleanup() { m_peer.clearScript(); }

    // One request per company, in order, the first with level 1; the top
    // departments are replaced (and stored in that order) before they go out.
    void requestsOnePerCompany_data() {
        QTest::addColumn<QStringList>("companies");
        QTest::newRow("three companies") << QStringList{"qm", "c-two", "c-three"};
        QTest::newRow("one company") << QStringList{"qm"};
        QTest::newRow("no company") << QStringList{};
    }
    void requestsOnePerCompany() {
        QFETCH(QStringList, companies);
        std::vector<CEntrance> list;
        for (const QString& id : companies) {
            list.push_back(company(id, QStringLiteral("公司 ") + id));
        }
        // The login has already made the client ask for a level, so only lines received from this
        // count onwards belong to the request under test.
        const int from = m_peer.receivedCount();
        {
            // The answers wait behind a held message until the roots have
            // been read back; the first company's level would overwrite its row.
            HeldDispatcher held(*m_probe);
            QVERIFY(held.holding());
            m_structure->requestOrganisation(list);

            CDepartment roots;
            // The empty id stands for the parent of the top departments, so the children read here
            // are the roots, in stored order.
            m_data->getDepartment(UnicodeString(), roots);
            QStringList stored;
            for (const CDepartment& root : roots.children) {
                stored << toQString(root.id);
            }
            QCOMPARE(stored, companies);
            for (int i = 0; i < companies.size(); ++i) {
                // The sort is the company's place in the list counted from 1: qm gets 1, c-two 2
                // and c-three 3.
                QCOMPARE(departmentColumn(companies[i], "sort").toInt(), i + 1);
                QCOMPARE(departmentColumn(companies[i], "parentId").toString(), QString());
            }
        }

        if (companies.isEmpty()) {
            // With no companies there is nothing to wait for, so the case passes only if no
            // listUser request turns up within 1500 ms. The checks below would otherwise call
            // last() on an empty list.
            QVERIFY(!m_peer.waitForRequest(QStringLiteral("listUser"), 1500, nullptr, from));
            return;
        }
        // Waits for the count first, because the requests arrive one by one and the loop below
        // indexes sent by company.
        QTRY_COMPARE_WITH_TIMEOUT(socketLines(m_peer, QStringLiteral("listUser"), from).size(),
                                  companies.size(), 30000);
        const QList<CPeerLine> sent = socketLines(m_peer, QStringLiteral("listUser"), from);
        QStringList ids;
        for (int i = 0; i < companies.size(); ++i) {
            // Each company is asked for as its own root department, so corpId and departmentId are
            // the same. Only the first asks for level 1, the others for 0, while the hash is the
            // same fixed text for all of them.
            QCOMPARE(sent[i].message.value("data").toObject(),
                     (QJsonObject{{"md5", "_0101010101_buffer_md5"},
                                  {"corpId", companies[i]},
                                  {"departmentId", companies[i]},
                                  {"level", i == 0 ? 1 : 0}}));
            ids << sent[i].id;
        }
        // A set drops duplicates, so equal sizes mean that no two requests share an id.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        // Companies the server does not know are refused: nothing else stored.
        QVERIFY(m_probe->waitForId(ids.last()));
        QCOMPARE(departmentColumn(QStringLiteral("c-two"), "md5").toString(), QString());
    }

    // A scripted answer to one department's request, and what it leaves.
    void answerHandling_data() {
        QTest::addColumn<QString>("asked");       // the hash the request carries
        QTest::addColumn<QJsonObject>("answer");  // the whole answer envelope, less its id
        QTest::addColumn<bool>("posted");         // event 3 follows
        QTest::addColumn<QString>("md5");         // the department's stored hash afterwards
        QTest::addColumn<QStringList>("level");   // its stored children and links afterwards
        QTest::addColumn<int>("sort");            // its stored sort afterwards

        // What seedDepartment leaves. A row that expects this level together with sort 3 and hash
        // "m-held" says that the answer changed nothing in the store.
        const QStringList seeded{"d:t-child", "u:u1002"};
        const QJsonObject header{{"departmentId", kDepartment},
                                 {"name", "测试部门"},
                                 {"parentId", "qm"},
                                 {"corpId", "qm"},
                                 {"userCount", 2},
                                 {"sn", "7"}};
        auto answer = [&](const QJsonObject& data) {
            return QJsonObject{{"type", "listUser"},
                               {"action", "response"},
                               {"code", "0000"},
                               {"msg", ""},
                               {"data", data}};
        };
        // One department and two users, none of them in the seeded level, so a merge with the old
        // rows would show as extra entries. The users are listed against their id order to show
        // that the answer's order is kept.
        QJsonObject full = header;
        full.insert("md5", "m-new");
        full.insert("children", QJsonArray{childDepartment("t-other"), childUser("u1003", "张薇"),
                                           childUser("u1001", "张伟")});
        QTest::newRow("new level replaces the old")
            << "m-held" << answer(full) << true << "m-new"
            << QStringList{"d:t-other", "u:u1003", "u:u1001"} << 7;

        // Differs from the row above only in its hash. The answer still carries "sn" 7 and three
        // children, so the sort of 3 and the seeded level afterwards show that the whole answer
        // was skipped, not just its children.
        QJsonObject same = full;
        same.insert("md5", "m-held");
        QTest::newRow("hash equal to the request's")
            << "m-held" << answer(same) << false << "m-held" << seeded << 3;

        // An empty array is a level with nothing in it: the seeded child and link go, and the
        // department's own row takes the new hash and sort.
        QJsonObject empty = header;
        empty.insert("md5", "m-empty");
        empty.insert("children", QJsonArray());
        QTest::newRow("empty children")
            << "m-held" << answer(empty) << true << "m-empty" << QStringList{} << 7;

        // Without the "children" key the department's own row is still updated, to "m-row" and 7,
        // but the stored level below it stays.
        QJsonObject rowOnly = header;
        rowOnly.insert("md5", "m-row");
        QTest::newRow("no children")
            << "m-held" << answer(rowOnly) << true << "m-row" << seeded << 7;

        // Built from the empty-children answer, hence the hash "m-empty" and the empty level. Only
        // a textual "sn" is taken as the sort: "7" gives 7, while the number 5 gives 0.
        QJsonObject numberSn = empty;
        numberSn.insert("sn", 5);
        QTest::newRow("sn as a number")
            << "m-held" << answer(numberSn) << true << "m-empty" << QStringList{} << 0;

        QTest::newRow("refused answer") << "m-held"
                                        << QJsonObject{{"type", "listUser"},
                                                       {"action", "response"},
                                                       {"code", "0001"},
                                                       {"msg", "部门不存在"}}
                                        << false << "m-held" << seeded << 3;

        QTest::newRow("answer without data")
            << "m-held"
            << QJsonObject{{"type", "listUser"}, {"action", "response"}, {"code", "0000"}} << false
            << "m-held" << seeded << 3;
    }
    void answerHandling() {
        QFETCH(QString, asked);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, posted);
        QFETCH(QString, md5);
        QFETCH(QStringList, level);
        QFETCH(int, sort);

        // The seeded hash is the one the request will carry, as when a client asks again for a
        // level it already holds.
        seedDepartment(asked);
        // The handler keeps its own copy of the scripted answer and adds the id of the request at
        // hand, since the id is known only once the request arrives and is what ties the answer to
        // it.
        m_peer.setHandler(QStringLiteral("listUser"),
                          [answer](const QJsonObject& request, const QString&) {
                              QJsonObject reply = answer;
                              reply.insert("id", request.value("id"));
                              return reply;
                          });
        // Both positions are taken before the request, so that events and lines left by the login
        // or an earlier row are not counted.
        const std::size_t firstEvent = m_ui->events.size();
        const int from = m_peer.receivedCount();
        m_structure->requestDepartment(L"qm", toUnicode(kDepartment), 1, toUnicode(asked));
        CPeerLine sent;
        QVERIFY(m_peer.waitForRequest(QStringLiteral("listUser"), 5000, &sent, from));
        QCOMPARE(
            sent.message.value("data").toObject(),
            (QJsonObject{
                {"md5", asked}, {"corpId", "qm"}, {"departmentId", kDepartment}, {"level", 1}}));
        // The answer must have passed the business side before the interface events are dispatched
        // here. Checking earlier could miss an event still to come, and the rows that expect none
        // would pass too soon.
        QVERIFY(m_probe->waitForId(sent.id));
        CUIObserverManager::instance()->dispatch();

        const std::vector<SeenUiEvent> events = m_ui->ofType(NT_ORGANIZATION_LOADED, firstEvent);
        QCOMPARE(events.size(), std::size_t(posted ? 1 : 0));
        if (posted) {
            QCOMPARE(events[0].status, int(NS_SUCCESS));
            QCOMPARE(events[0].text1, kDepartment);
            QCOMPARE(events[0].text2, QString());
            QCOMPARE(events[0].recordId, kDepartment);
            // The expected counts come from the answer, not from the store. The full answer gives
            // 1 department and 2 users; the one without "children" gives 0 and 0, although the
            // seeded child and link are still stored.
            const QJsonArray children = answer.value("data").toObject().value("children").toArray();
            int departments = 0;
            for (const QJsonValue& child : children) {
                departments += child.toObject().value("department").toBool() ? 1 : 0;
            }
            QCOMPARE(events[0].childCount, departments);
            QCOMPARE(events[0].userCount, int(children.size()) - departments);
        }
        QCOMPARE(departmentColumn(kDepartment, "md5").toString(), md5);
        QCOMPARE(departmentColumn(kDepartment, "sort").toInt(), sort);
        QCOMPARE(levelOf(kDepartment), level);
    }

    // An answer whose request is no longer pending (its time-out answer has
    // been handled) counts as answering an empty hash: applied unless its own
    // "md5" is empty.
    void answerWithoutPendingRequest_data() {
        QTest::addColumn<QString>("answered");
        QTest::addColumn<bool>("applied");
        QTest::newRow("with a hash") << "m-late" << true;
        QTest::newRow("empty hash") << "" << false;
    }
    void answerWithoutPendingRequest() {
        QFETCH(QString, answered);
        QFETCH(bool, applied);
        seedDepartment(QStringLiteral("m-held"));
        QJsonObject data{{"departmentId", kDepartment},
                         {"name", "测试部门"},
                         {"parentId", "qm"},
                         {"corpId", "qm"},
                         {"sn", "7"},
                         {"md5", answered},
                         {"children", QJsonArray()}};
        // A fresh id that no request was sent with, so the answer finds nothing pending to compare
        // its hash with.
        const QString id = toQString(CBusinessBase::newRequestId());
        const QJsonObject answer{{"type", "listUser"},
                                 {"action", "response"},
                                 {"id", id},
                                 {"code", "0000"},
                                 {"data", data}};
        const std::size_t firstEvent = m_ui->events.size();
        // The answer is put straight on the bus without passing through the test server, which
        // leaves its id and content entirely to the test.
        CBusinessObserverManager::instance()->notify(answer, BNK_MESSAGE);
        QVERIFY(m_probe->waitForId(id));
        CUIObserverManager::instance()->dispatch();

        QCOMPARE(m_ui->ofType(NT_ORGANIZATION_LOADED, firstEvent).size(),
                 std::size_t(applied ? 1 : 0));
        QCOMPARE(departmentColumn(kDepartment, "md5").toString(),
                 applied ? answered : QStringLiteral("m-held"));
        // The answer's "children" is an empty array, so applying it clears the seeded level, and
        // dropping it leaves both rows.
        QCOMPARE(levelOf(kDepartment),
                 applied ? QStringList{} : (QStringList{"d:t-child", "u:u1002"}));
    }

    // A changed department pushed by the server is dropped: nothing stored,
    // nothing shown.
    void modDepartmentPushIsDropped() {
        seedDepartment(QStringLiteral("m-held"));
        const std::size_t firstEvent = m_ui->events.size();
        int reached = 0;
        const QString id = m_peer.pushTo(
            kUserId, QStringLiteral("modDepartment"),
            QJsonObject{{"departmentId", kDepartment}, {"name", "改名"}, {"md5", "m-push"}},
            &reached);
        // Shows that the push reached one connection, so the unchanged rows below are the client's
        // doing and not the result of a push that went nowhere.
        QCOMPARE(reached, 1);
        QVERIFY(m_probe->waitForId(id));
        CUIObserverManager::instance()->dispatch();
        QVERIFY(m_ui->ofType(NT_ORGANIZATION_LOADED, firstEvent).empty());
        QCOMPARE(departmentColumn(kDepartment, "md5").toString(), QStringLiteral("m-held"));
        QCOMPARE(departmentColumn(kDepartment, "name").toString(), QStringLiteral("测试部门"));
    }

private:
    // The department's level as stored before each case: one child
    // department, one user, the hash md5 and sort 3.
    void seedDepartment(const QString& md5) {
        // Writing the whole level replaces whatever the previous case left, such as t-other or an
        // emptied level, so cases do not depend on their order. The sort of 3 differs from the 7
        // and 0 that applied answers give, which makes an untouched row recognisable.
        CDepartment seed;
        seed.id = toUnicode(kDepartment);
        seed.name = L"测试部门";
        seed.parentId = L"qm";
        seed.corpId = L"qm";
        seed.md5 = toUnicode(md5);
        seed.sort = 3;
        CDepartment child;
        child.id = L"t-child";
        child.name = L"子部门";
        child.parentId = seed.id;
        child.corpId = L"qm";
        seed.children.push_back(child);
        CUser user;
        user.id = L"u1002";
        user.name = L"李娜";
        seed.users.push_back(user);
        QVERIFY(m_data->replaceDepartmentLevel(seed));
        QCOMPARE(levelOf(kDepartment), (QStringList{"d:t-child", "u:u1002"}));
    }

    // Declared first and so destroyed last: the server is still there while the other members go.
    CPeerServer m_peer;
    CBusinessManager* m_registry = nullptr;
    CBusStructure* m_structure = nullptr;
    CDataManager* m_data = nullptr;
    std::unique_ptr<BusProbe> m_probe;
    std::unique_ptr<UiEventLog> m_ui;
};

QTEST_MAIN(TestStructure)
#include "tst_structure.moc"
