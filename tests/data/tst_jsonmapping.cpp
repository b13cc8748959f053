// Server records read from JSON, and conversation-list entries built from
// messages, users and groups. Each case is a file under
// tests/data/json/mapping/ holding the input, the record's state before
// (when it matters) and the expected record (see RecordDump.h).
#include <QTest>

#include <QTemporaryDir>

#include "ClientConfig.h"
#include "DataManager.h"
#include "JsonMapper.h"
#include "RecordDump.h"
#include "Utility.h"

namespace {

// QIRO_SOURCE_DIR is joined to the path at compile time, so the cases are read from the source
// tree and the working directory does not matter.
QString caseFolder() {
    return QStringLiteral(QIRO_SOURCE_DIR "/tests/data/json/mapping");
}

QJsonObject entranceDump(const CEntrance& entrance) {
    return QJsonObject{{"id", RecordDump::text(entrance.id)},
                       {"name", RecordDump::text(entrance.name)}};
}

// A position is dumped through a user that holds only it: the user's dump writes the positions as
// an array, and its first element is the one wanted.
QJsonObject positionDump(const CPosition& position) {
    CUser holder;
    holder.positions.push_back(position);
    return RecordDump::user(holder).value("positions").toArray().at(0).toObject();
}

// The items come out in the list's own order, so an expected array has to name them in that order
// too.
QJsonArray clientItems(const CClientConfigList& list) {
    QJsonArray items;
    for (const CClientConfigItem& item : list) {
        items.append(QJsonObject{{"id", RecordDump::text(item.id)},
                                 {"name", RecordDump::text(item.name)},
                                 {"enabled", item.enabled}});
    }
    return items;
}

}  // namespace

// One manager serves the whole run. Each case gets its own database file on it, then one mapping
// function is called by name and its result compared as JSON.
class TestJsonMapping : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cases_data();
    void cases();
    void mapperObjectForwards();

private:
    // A new database and an empty group cache, with the case's stored groups.
    void prepareStore(const QJsonObject& test);
    QJsonValue run(const QJsonObject& test);

    // Declared before the manager, so it is destroyed after it: the folder with the databases
    // outlives the object that opened them.
    QTemporaryDir m_dir;
    std::unique_ptr<CDataManager> m_manager;
    // Numbers the database files. It is raised before use, so the first case opens Qiro1.db and
    // the second Qiro2.db, and no case finds rows of another.
    int m_databases = 0;
};

void TestJsonMapping::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(CSqlStore::setup());
    m_manager = std::make_unique<CDataManager>();
    // The mapping functions are given only their input and the record to fill, so the manager is
    // made reachable as the global instance before any case runs.
    CDataManager::setInstance(m_manager.get());
}

void TestJsonMapping::cleanupTestCase() {
    m_manager->store.close();
    // The instance is cleared before the manager is destroyed, so the global pointer never refers
    // to a dead object.
    CDataManager::setInstance(nullptr);
    m_manager.reset();
}

void TestJsonMapping::prepareStore(const QJsonObject& test) {
    const QString file = m_dir.filePath(QStringLiteral("Qiro%1.db").arg(++m_databases));
    QVERIFY(m_manager->store.open(toUnicode(file)));
    m_manager->resetForLogout();
    // A case that leaves out currentUser or currentUserName runs with empty strings for them, not
    // with the values of the case before.
    CUser user;
    user.id = toUnicode(test.value("currentUser").toString());
    user.name = toUnicode(test.value("currentUserName").toString());
    m_manager->setCurrentUser(user);
    for (const QJsonValue& value : test.value("stored").toArray()) {
        CGroup group;
        RecordDump::loadGroup(value.toObject(), group);
        QVERIFY(m_manager->saveGroup(group, group.sort));
    }
    // Stored groups are read from the database, not from the cache the save
    // filled.
    m_manager->resetForLogout();
}

// Picks the function by the name in the case and returns the filled record's dump. Where a branch
// loads "before", the record has that state first, so fields the input leaves out can be checked
// as well.
QJsonValue TestJsonMapping::run(const QJsonObject& test) {
    const QString function = test.value("function").toString();
    const QJsonObject input = test.value("input").toObject();
    const QJsonObject before = test.value("before").toObject();
    // A missing "times" reads as 0 and becomes 1; a 3 stays 3. Only parseUserJson is repeated.
    const int times = qMax(1, test.value("times").toInt());

    if (function == "parseUserJson") {
        CUser user;
        RecordDump::loadUser(before, user);
        // The same input goes into the same record each time, so a list that grew with every parse
        // would show in the dump.
        for (int i = 0; i < times; ++i) {
            parseUserJson(input, user);
        }
        return RecordDump::user(user);
    }
    if (function == "parseEntranceJson") {
        CEntrance entrance;
        parseEntranceJson(input, entrance);
        return entranceDump(entrance);
    }
    if (function == "parsePositionJson") {
        CPosition position;
        parsePositionJson(input, position);
        return positionDump(position);
    }
    if (function == "parseDepartmentJson") {
        CDepartment department;
        parseDepartmentJson(input, department);
        return RecordDump::department(department);
    }
    if (function == "parseGroupMemberJson") {
        CGroupMember member;
        parseGroupMemberJson(input, member);
        return RecordDump::members({member}).at(0);
    }
    if (function == "parseGroupJson") {
        CGroup group;
        RecordDump::loadGroup(before, group);
        parseGroupJson(input, group);
        return RecordDump::group(group);
    }
    if (function == "parseHelloJson") {
        CHello hello;
        // The record's own default is passed as the fallback, so a key missing from "before"
        // leaves that field as CHello sets it.
        hello.fromType = before.value("fromType").toInt(hello.fromType);
        hello.sourceType = before.value("sourceType").toInt(hello.sourceType);
        hello.des = before.value("des").toBool(hello.des);
        parseHelloJson(input, hello);
        return RecordDump::hello(hello);
    }
    if (function == "parseStateJson") {
        CState state;
        RecordDump::loadState(before, state);
        parseStateJson(input, state);
        return RecordDump::state(state);
    }
    if (function == "parseCloudFileJson") {
        CCloudFile file;
        parseCloudFileJson(input, file);
        return RecordDump::cloudFile(file);
    }
    if (function == "parseAppJson") {
        CApp app;
        parseAppJson(input, app);
        return RecordDump::app(app);
    }
    if (function == "parseSessionJson") {
        CSession session;
        RecordDump::loadSession(before, session);
        parseSessionJson(input, session);
        return RecordDump::session(session);
    }
    if (function == "sessionFromMessage") {
        CMessage message;
        // Here the input describes a local message record, not server JSON, so it is loaded with
        // the test's own reader before the entry is built from it.
        RecordDump::loadMessage(input, message);
        CSession session;
        RecordDump::loadSession(before, session);
        sessionFromMessage(message, session);
        return RecordDump::session(session);
    }
    if (function == "sessionFromUser") {
        CUser user;
        RecordDump::loadUser(input, user);
        CSession session;
        RecordDump::loadSession(before, session);
        sessionFromUser(user, session);
        return RecordDump::session(session);
    }
    if (function == "sessionFromGroup") {
        CGroup group;
        RecordDump::loadGroup(input, group);
        CSession session;
        RecordDump::loadSession(before, session);
        sessionFromGroup(group, session);
        return RecordDump::session(session);
    }
    // Both functions change a list in place, so they share its setup from "before". An item
    // without "enabled" starts enabled.
    if (function == "setItemsFlag" || function == "setItemTitle") {
        CClientConfigList list;
        for (const QJsonValue& value : before.value("items").toArray()) {
            CClientConfigItem item;
            item.id = toUnicode(value.toObject().value("id").toString());
            item.name = toUnicode(value.toObject().value("name").toString());
            item.enabled = value.toObject().value("enabled").toBool(true);
            list.set(item);
        }
        if (function == "setItemsFlag") {
            list.setItemsFlag(toUnicode(input.value("ids").toString()),
                              input.value("flag").toBool());
        } else {
            list.setItemTitle(toUnicode(input.value("id").toString()),
                              toUnicode(input.value("title").toString()));
        }
        return clientItems(list);
    }
    // A misspelt function name gives a string in place of a record, so the comparison shows the
    // name.
    return QJsonValue(QStringLiteral("unknown function ") + function);
}

void TestJsonMapping::cases_data() {
    RecordDump::addCaseRows(caseFolder());
}

void TestJsonMapping::cases() {
    QFETCH(QString, path);
    const QJsonObject test = RecordDump::readCase(path);
    // An empty case stops here with its path in the message; otherwise it would go on with every
    // field at its default.
    QVERIFY2(!test.isEmpty(), qPrintable(path));
    prepareStore(test);
    RecordDump::checkCase(path, test, "expected", run(test));
}

void TestJsonMapping::mapperObjectForwards() {
    // The facade's mapping object gives what the functions give.
    const CJsonMapper mapper;
    CUser user;
    user.id = L"u1";
    user.name = L"一";
    user.isTop = true;
    CSession fromUser;
    mapper.sessionFromUser(user, fromUser);
    QCOMPARE(toQString(fromUser.id), QStringLiteral("u1"));
    QCOMPARE(fromUser.belong, int(ConversationUser));
    QVERIFY(fromUser.top);

    CState state;
    mapper.parseStateJson(
        parseJsonObject(UnicodeString(LR"({"userId":"u2","path":["d"],"status":"Online"})")),
        state);
    // The input has the status as the text "Online", and the record holds it as the number 0.
    QCOMPARE(state.status, 0);
    QCOMPARE(int(state.paths.size()), 1);
}

QTEST_GUILESS_MAIN(TestJsonMapping)
#include "tst_jsonmapping.moc"
