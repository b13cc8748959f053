// The module registry: command names and codes, dispatch (letter case,
// unknown names, missing and mistyped fields), the "login" command's saved
// account, and the order in which the owned objects see the business bus.
#include <QTest>

#include <QDir>
#include <QFile>
#include <memory>

#include "ClosedPort.h"
#include "core/LinkTestSupport.h"
#include "Orvel/business/BusLogin.h"
#include "Orvel/business/BusServerConfig.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/business/LoginGuard.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/MessageTimeOut.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/data/store/DbUpgrade.h"

namespace {

// Turns the list into a type that Qt Test can compare and print when a check fails.
QStringList texts(const std::vector<UnicodeString>& list) {
    QStringList out;
    for (const UnicodeString& text : list) {
        out << toQString(text);
    }
    return out;
}

// Writes the saved accounts as one line in their stored order, each as name/password/auto. An
// account alice with password pw1 and automatic login reads "alice/pw1/1"; without a kept password
// it reads "alice//0".
QString accounts(CGlobalConfig& config) {
    QStringList out;
    for (const CSavedAccount& account : config.accounts()) {
        out << QStringLiteral("%1/%2/%3")
                   .arg(toQString(account.name), toQString(account.password))
                   .arg(account.autoLogin ? 1 : 0);
    }
    return out.join(QLatin1Char(','));
}

}  // namespace

// All tests run against one registry that is built once, in the order the slots are declared. init
// and cleanup reset the saved accounts and wait for login workers, but requests sent by earlier
// tests may stay in the time-out table.
class TestBusinessManager : public QObject {
    Q_OBJECT

private slots:
    // The order matters: the environment first, then the port, then the bus and the queue, and the
    // registry last, because its modules work with all of these.
    void initTestCase() {
        // The login guard's key and lock files go to the temporary folder:
        // keep this run's inside its own test root.
        const QByteArray testRoot = qgetenv("QIRO_TEST_ROOT");
        if (!testRoot.isEmpty()) {
            // The folder has to exist before TMPDIR names it, since setting the variable creates
            // nothing.
            QDir().mkpath(QString::fromLocal8Bit(testRoot + "/tmp"));
            qputenv("TMPDIR", testRoot + "/tmp");
        }
        // The "login" commands below start real login attempts: they must fail
        // the same way whatever runs on the built-in entry address.
        QVERIFY(m_closedPort.port() > 0);
        m_bus = std::make_unique<CBusinessObserverManager>();
        m_queue = std::make_unique<CMessageQueue>();
        m_config = std::make_unique<CConfigService>();
        // Set before the registry is built, so no login attempt can start with another address.
        m_config->globalConfig.setServer(L"127.0.0.1", m_closedPort.port());
        // The registry gets a plain pointer. The configuration stays owned here and has to outlive
        // it.
        m_manager = std::make_unique<CBusinessManager>(m_config.get());
    }
    void cleanupTestCase() {
        // The registry goes first, while the configuration, queue and bus it works with still
        // exist.
        m_manager.reset();
        QVERIFY(CBusinessManager::instance() == nullptr);
        // The time-out table belongs to the registry, so its global pointer has to be cleared
        // along with the registry's own.
        QVERIFY(CMessageTimeOut::instance() == nullptr);
        m_config.reset();
        m_queue.reset();
        m_bus.reset();
    }
    // Qt Test calls this before each data row too, so every row starts with an empty account list.
    void init() { m_config->globalConfig.clearAccounts(); }
    // A login attempt of one test must not run into the next.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(m_manager->busLogin()->runningThreads(), 0, 30000); }

    // The position in the list is the command code, from 0 for "login" to 23 for "delFile". Moving
    // a name here changes the code that is expected for it.
    void commandTable_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        const char* names[] = {"login",
                               "logout",
                               "subscribeState",
                               "cancelSubscribe",
                               "createGroup",
                               "modifyGroup",
                               "setGroup",
                               "delGroup",
                               "quitGroup",
                               "addGroupMember",
                               "removeGroupMember",
                               "addGroupAdmin",
                               "delGroupAdmin",
                               "searchGroupMember",
                               "addFriend",
                               "acceptFriend",
                               "getPartners",
                               "getPartnerUsers",
                               "searchUser",
                               "setUser",
                               "getGroupFiles",
                               "setQuickReply",
                               "delFriend",
                               "delFile"};
        // The bound has to equal the number of names above. The name also serves as the row's tag.
        for (int code = 0; code < 24; ++code) {
            QTest::newRow(names[code]) << code << QString::fromLatin1(names[code]);
        }
    }
    void commandTable() {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(toQString(commandName(code)), name);
        // A new command holds nothing but its type; the caller adds the other fields.
        QCOMPARE(makeCommand(code), (QJsonObject{{QStringLiteral("type"), name}}));
        // The way back from name to code must work for the spelling in the table and for all
        // capitals and all small letters.
        QCOMPARE(commandCode(toUnicode(name)), code);
        QCOMPARE(commandCode(toUnicode(name.toUpper())), code);
        QCOMPARE(commandCode(toUnicode(name.toLower())), code);
    }

    void noCommand_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown") << "sendMessage";
        // The name is not trimmed, so one trailing space makes it unknown.
        QTest::newRow("with a space") << "login ";
        // The command for this is called "delFriend". Action names and command names are separate
        // tables.
        QTest::newRow("action name, not a command") << "removeFriend";
    }
    void noCommand() {
        QFETCH(QString, name);
        QCOMPARE(commandCode(toUnicode(name)), int(IC_UNKNOWN));
    }

    void codesOutsideTheTable() {
        // 24 is the first code after the last valid one, 23, and -1 is the first below the range.
        for (int code : {24, 25, -1, 1000}) {
            QCOMPARE(toQString(commandName(code)), QString());
            // {"type": ""} is no command: dispatching it does nothing.
            const QJsonObject command = makeCommand(code);
            // The field is present with an empty text; it is not left out.
            QCOMPARE(command, (QJsonObject{{QStringLiteral("type"), QString()}}));
            QVERIFY(m_manager->dispatchCommand(command));
        }
    }

    // The result says nothing about whether a command was known or complete: unknown names,
    // missing fields and fields of the wrong type all return true.
    void dispatchAlwaysReturnsTrue_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("no type") << R"({"name":"a"})";
        QTest::newRow("type not a text") << R"({"type":1})";
        QTest::newRow("empty type") << R"({"type":""})";
        QTest::newRow("unknown type") << R"({"type":"nothing"})";
        QTest::newRow("no fields at all") << R"({"type":"createGroup"})";
        // Each field has the wrong type: a number for a text, a text for a flag and a text for a
        // list. The readers tested in fieldReaders turn these into empty text, false and an empty
        // list.
        QTest::newRow("mistyped fields")
            << R"({"type":"setGroup","id":7,"fixed":"true","users":"u1"})";
        QTest::newRow("logout in capitals") << R"({"type":"LOGOUT"})";
    }
    void dispatchAlwaysReturnsTrue() {
        QFETCH(QString, command);
        QVERIFY(m_manager->dispatchCommand(parseJsonObject(command)));
    }

    // This also runs "login" and "logout" without a name. The account that such a login saves is
    // cleared by init before the next test.
    void everyCommandWithoutFields() {
        for (int code = 0; code < 24; ++code) {
            QVERIFY(m_manager->dispatchCommand(makeCommand(code)));
        }
    }

    // A field that is missing or has the wrong type gives the reader's default: empty text, false
    // or no users. Nothing is converted, so 12 does not become "12" and "true" does not become
    // true.
    void fieldReaders_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");  // "id"
        QTest::addColumn<bool>("flag");     // "top"
        QTest::addColumn<QStringList>("users");
        QTest::newRow("all present") << R"({"id":"g1","top":true,"users":["u1","u2"]})"
                                     << "g1" << true << QStringList{"u1", "u2"};
        QTest::newRow("all missing") << "{}"
                                     << "" << false << QStringList{};
        QTest::newRow("flag false") << R"({"top":false})"
                                    << "" << false << QStringList{};
        QTest::newRow("flag as text") << R"({"top":"true"})"
                                      << "" << false << QStringList{};
        QTest::newRow("flag as number") << R"({"top":1})"
                                        << "" << false << QStringList{};
        QTest::newRow("text as number") << R"({"id":12})"
                                        << "" << false << QStringList{};
        QTest::newRow("text as null") << R"({"id":null})"
                                      << "" << false << QStringList{};
        QTest::newRow("users as text") << R"({"users":"u1,u2"})"
                                       << "" << false << QStringList{};
        // Entries that are not texts keep their place as empty texts. Five entries go in and five
        // come out, so positions still line up with the command.
        QTest::newRow("users of other types") << R"({"users":["u1",2,null,"u3",""]})"
                                              << "" << false << QStringList{"u1", "", "", "u3", ""};
        QTest::newRow("users keep their order and repeats")
            << R"({"users":["b","a","b"]})"
            << "" << false << QStringList{"b", "a", "b"};
    }
    void fieldReaders() {
        QFETCH(QString, command);
        const QJsonObject json = parseJsonObject(command);
        // The text and flag readers are told which field to read; the users reader looks at
        // "users" by itself.
        QTEST(toQString(CBusinessManager::commandText(json, "id")), "text");
        QTEST(CBusinessManager::commandFlag(json, "top"), "flag");
        QTEST(texts(CBusinessManager::commandUsers(json)), "users");
    }

    // The list is not cleared first: "x" stays at the front and the new users follow in their
    // order.
    void usersFromJsonAppends() {
        std::vector<UnicodeString> list{L"x"};
        CBusinessManager::usersFromJson(
            jsonOf(R"({"a":["u1","u2"]})").value(QStringLiteral("a")).toArray(), list);
        QCOMPARE(texts(list), (QStringList{"x", "u1", "u2"}));
    }

    // Every bar separates two phrases, so n bars give n + 1 phrases and empty ones are kept.
    // "a||b" has two bars and gives "a", "" and "b".
    void quickReplyPhrases_data() {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QStringList>("phrases");
        // No bar means one phrase, even if that phrase is empty; the result is never an empty
        // list.
        QTest::newRow("empty text is one empty phrase") << "" << QStringList{""};
        QTest::newRow("two") << QString::fromUtf8("好的|稍等") << QStringList{"好的", "稍等"};
        QTest::newRow("two bars in a row") << "a||b" << QStringList{"a", "", "b"};
        QTest::newRow("trailing bar") << "a|" << QStringList{"a", ""};
        QTest::newRow("only a bar") << "|" << QStringList{"", ""};
        QTest::newRow("other separators stay") << "a,b;c" << QStringList{"a,b;c"};
    }
    void quickReplyPhrases() {
        QFETCH(QString, values);
        QTEST(texts(CBusinessManager::splitPhrases(toUnicode(values))), "phrases");
    }

    void loginSavesTheAccount_data() {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("saved");  // name/password/auto, newest first
        // The account is remembered without automatic login, but its password is dropped.
        QTest::newRow("without auto: no password kept")
            << QStringList{R"({"type":"login","name":"alice","password":"pw1"})"} << "alice//0";
        QTest::newRow("auto keeps the password")
            << QStringList{R"({"type":"login","name":"alice","password":"pw1","auto":true})"}
            << "alice/pw1/1";
        // Only the JSON value true switches automatic login on. The text "true" counts as off, so
        // the password is not kept either.
        QTest::newRow("auto not a flag")
            << QStringList{R"({"type":"login","name":"alice","password":"pw1","auto":"true"})"}
            << "alice//0";
        // After two logins the list is bob, alice. The third moves alice to the front with the new
        // password and flag, and no second alice appears.
        QTest::newRow("same name twice: one account, at the front")
            << QStringList{R"({"type":"login","name":"alice","password":"a"})",
                           R"({"type":"login","name":"bob","password":"b"})",
                           R"({"type":"LOGIN","name":"alice","password":"a2","auto":true})"}
            << "alice/a2/1,bob//0";
        // The command name ignores case but the account name does not, so "Alice" and "alice" are
        // two entries.
        QTest::newRow("names differ in case: two accounts")
            << QStringList{R"({"type":"login","name":"Alice","password":"a"})",
                           R"({"type":"Login","name":"alice","password":"a"})"}
            << "alice//0,Alice//0";
        // A login without fields still saves an account, one whose name is empty.
        QTest::newRow("missing fields") << QStringList{R"({"type":"login"})"} << "//0";
    }
    void loginSavesTheAccount() {
        QFETCH(QStringList, commands);
        for (const QString& command : commands) {
            QVERIFY(m_manager->dispatchCommand(parseJsonObject(command)));
        }
        // Checked without waiting for the login attempt: the account is saved by the time the
        // dispatch returns, whatever becomes of the attempt.
        QTEST(accounts(m_config->globalConfig), "saved");

        // Written at once to the global config.txt.
        CGlobalConfig reread;
        // The key is set before loading, because rows such as "alice/pw1/1" expect the password to
        // come back from the file in readable form.
        reread.setPasswordKey(CGlobalConfig::builtInPasswordKey());
        // A second object reads the same file, so the check covers what was written and not what
        // the first one holds in memory.
        reread.load(m_config->globalConfig.filePath());
        QTEST(accounts(reread), "saved");
    }

    // The account moves to the front also when the login is refused because
    // another client on this machine is logged in with it.
    void refusedLoginStillSavesTheAccount() {
        CLoginGuard otherClient;
        // An empty text means that the account is free. Name, host and port have to be those the
        // login command will use, or the two would not collide.
        QCOMPARE(toQString(otherClient.check(L"alice", m_config->globalConfig.host(),
                                             m_config->globalConfig.port())),
                 QString());
        QVERIFY(otherClient.markLoggedIn());

        m_manager->dispatchCommand(
            jsonOf(R"({"type":"login","name":"alice","password":"a","auto":true})"));
        // Each attempt has to be over before the next command, so that a count of 0 after the last
        // one can only mean that it started no worker.
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->busLogin()->runningThreads(), 0, 30000);
        m_manager->dispatchCommand(jsonOf(R"({"type":"login","name":"bob","password":"b"})"));
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->busLogin()->runningThreads(), 0, 30000);
        m_manager->dispatchCommand(
            jsonOf(R"({"type":"login","name":"alice","password":"a2","auto":true})"));
        // Refused before any worker starts.
        QCOMPARE(m_manager->busLogin()->runningThreads(), 0);
        // The list goes from "alice/a/1" to "bob//0,alice/a/1" and ends as below: the refused
        // login has updated the password and moved the account.
        QCOMPARE(accounts(m_config->globalConfig), QStringLiteral("alice/a2/1,bob//0"));
        // Gives the account up again, so later logins as alice are not refused.
        QVERIFY(otherClient.markLoggedOut());
    }

    // The name is matched without regard to case: "LOGOUT" logs out, which
    // forgets the remembered password of the last account that logged in.
    void logoutInCapitals() {
        m_manager->dispatchCommand(
            jsonOf(R"({"type":"login","name":"carol","password":"c","auto":true})"));
        QCOMPARE(accounts(m_config->globalConfig), QStringLiteral("carol/c/1"));
        m_manager->dispatchCommand(jsonOf(R"({"type":"LOGOUT"})"));
        // Compared at once, without the polling used elsewhere: when the logout command returns,
        // the attempt started by the login above must already be over.
        QCOMPARE(m_manager->busLogin()->runningThreads(), 0);
        // The account stays in the list. Its password is gone and automatic login is switched off,
        // so "carol/c/1" becomes "carol//0".
        QCOMPARE(accounts(m_config->globalConfig), QStringLiteral("carol//0"));
    }

    void ownedObjects() {
        QCOMPARE(CBusinessManager::instance(), m_manager.get());
        QCOMPARE(m_manager->config(), m_config.get());
        QVERIFY(m_manager->messageTimeOut() != nullptr);
        // The table reached through the registry and the global one must be the same object, since
        // code may use either way to it.
        QCOMPARE(m_manager->messageTimeOut(), CMessageTimeOut::instance());
        QVERIFY(m_manager->dbUpgrade() != nullptr);
        QVERIFY(m_manager->busServerConfig() != nullptr);
        QVERIFY(m_manager->busUser() != nullptr);
        QVERIFY(m_manager->busFriend() != nullptr);
        QVERIFY(m_manager->busGroup() != nullptr);
        QVERIFY(m_manager->busState() != nullptr);
    }

    // The time-out table sees an answer first and drops its entry; the
    // client-configuration module has applied it before an observer that
    // registered after the registry sees it.
    void deliveryOrder() {
        BusJournal journal;
        RecordingObserver later(QStringLiteral("later"), journal);
        // -1 is no possible count, so it would show that the handler never ran.
        int entriesSeen = -1;
        QString md5Seen;
        // Takes its readings during delivery, which is the only moment that shows what the earlier
        // observers have already done. Reading the values after the delivery would prove nothing
        // about the order.
        later.inHandler = [&](const QJsonObject&) {
            entriesSeen = m_manager->messageTimeOut()->entryCount();
            CClientConfigData layout;
            m_config->clientConfig.copyTo(layout);
            md5Seen = toQString(layout.md5);
        };

        // Requests of the commands run above may still wait for their answers.
        const int waiting = m_manager->messageTimeOut()->entryCount();
        QJsonObject request = CBusinessBase::makeRequest(AT_clientConfig, AK_REQUEST);
        request.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("md5"), QString()}});
        // Added to the table directly and not pushed to the send queue, so this test alone decides
        // when the answer comes.
        m_manager->messageTimeOut()->add(request);
        QCOMPARE(m_manager->messageTimeOut()->entryCount(), waiting + 1);

        QJsonObject answer = jsonOf(R"({"type":"clientConfig","action":"response","code":"0000",)"
                                    R"("data":{"md5":"order-md5","list":[]}})");
        // The answer carries the id of the request, which ties it to the entry just added.
        answer.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
        m_bus->notify(answer, BNK_MESSAGE);
        // The handler fills the two locals during delivery, so they may be read only after this
        // wait has succeeded.
        QVERIFY(journal.waitForCount(1));
        QCOMPARE(entriesSeen, waiting);
        QCOMPARE(md5Seen, QStringLiteral("order-md5"));

        // Undoes what the answer applied, so that "order-md5" does not outlast this test in memory
        // or in the file.
        m_config->resetClientConfig();
        QFile::remove(toQString(m_config->paths.clientConfigFile));
        m_config->resetClientConfig();
    }

private:
    // Members are destroyed in reverse order, so the port object outlives everything that may try
    // to connect to it. The pointers below follow the order in which they are created, for the
    // same reason.
    ClosedPort m_closedPort;
    std::unique_ptr<CBusinessObserverManager> m_bus;
    std::unique_ptr<CMessageQueue> m_queue;
    std::unique_ptr<CConfigService> m_config;
    std::unique_ptr<CBusinessManager> m_manager;
};

QTEST_GUILESS_MAIN(TestBusinessManager)
#include "tst_businessmanager.moc"
