// The login module against the test server: a whole login (server list, the
// plain "clientConfig" and "encryptKey", the encrypted "login", the user's
// folders, settings and database, the first organisation and group loads,
// the UI events), a refused password, the duplicate-login guard, a dropped
// link and its reconnection with the ticket, "kick", logout, and answers or
// time-outs that arrive for an attempt that is over.
#include <QTest>

#include <QFileInfo>
#include <memory>

#include "ClosedPort.h"
#include "fixtures/TestFiles.h"
#include "LoginTestSupport.h"
#include "Orvel/business/BusLogin.h"
#include "Orvel/business/BusStructure.h"
#include "Orvel/core/Communication.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/data/LoginOptions.h"

namespace {

const QString kUserId = QStringLiteral("u1001");

}  // namespace

class TestLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        m_registry = initCoreForTests(m_peer);
        QVERIFY(m_registry);
        m_login = m_registry->busLogin();
        QVERIFY(m_login);
        m_config = orvel()->config();
        m_data = CDataManager::instance();
        QVERIFY(m_data);
        m_probe = std::make_unique<BusProbe>();
        m_ui = std::make_unique<UiEventLog>();
    }

    void cleanupTestCase() {
        logout();
        m_probe.reset();
        m_ui.reset();
    }

    void cleanup() {
        m_peer.clearScript();
        logout();
    }

    // The whole road from the command to event 0/2, and everything the
    // accepted answer leaves behind. The user's store is new: its first
    // start (opening, upgrade, the user's row, the first loads and the
    // offline sync) logs no failed statement.
    void loginFromStartToEnd() {
        const QString logDir = toQString(m_config->paths.logDir);
        const QString sqlError = QStringLiteral("sql错误");
        const int sqlErrors = logLinesWith(logDir, sqlError);
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        QElapsedTimer clock;
        clock.start();
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS, firstEvent), 30000);
        qInfo("login to the test server, start to event 0/2: %lld ms", clock.elapsed());

        // Progress, then success with the user; nothing else on the way.
        const std::vector<SeenUiEvent> progress = m_ui->ofType(NT_LOGIN, firstEvent);
        QCOMPARE(int(progress.size()), 2);
        QCOMPARE(progress[0].status, int(NS_STARTED));
        QCOMPARE(progress[0].text1, QString());
        QCOMPARE(progress[1].status, int(NS_SUCCESS));
        QCOMPARE(progress[1].recordId, kUserId);
        QCOMPARE(m_login->loginState(), int(CBusLogin::LoggedIn));

        // The server list over HTTP, then on the link: "clientConfig" and
        // "encryptKey" as plain JSON, "login" encrypted with the new key.
        QVERIFY(m_peer.waitForRequest(QStringLiteral("listServer"), 1000, nullptr, from));
        const QList<CPeerLine> clientConfig =
            socketLines(m_peer, QStringLiteral("clientConfig"), from);
        const QList<CPeerLine> key = socketLines(m_peer, QStringLiteral("encryptKey"), from);
        const QList<CPeerLine> login = socketLines(m_peer, QStringLiteral("login"), from);
        QCOMPARE(clientConfig.size(), 1);
        QCOMPARE(key.size(), 1);
        QCOMPARE(login.size(), 1);
        QVERIFY(clientConfig[0].index < key[0].index);
        QVERIFY(key[0].index < login[0].index);
        QVERIFY(!clientConfig[0].encrypted);
        QVERIFY(!key[0].encrypted);
        QVERIFY(!key[0].message.contains(QStringLiteral("data")));
        QVERIFY(login[0].encrypted);

        const QJsonObject data = login[0].message.value(QStringLiteral("data")).toObject();
        QCOMPARE(sortedKeys(data), (QStringList{"deviceName", "deviceType", "ip", "loginId", "mac",
                                                "os", "password", "version"}));
        const CDeviceInfo& device = m_config->deviceInfo;
        QCOMPARE(data.value("mac").toString(), toQString(device.mac));
        QCOMPARE(data.value("deviceName").toString(), toQString(device.deviceName));
        QCOMPARE(data.value("deviceType").toString(), QStringLiteral("pc-windows"));
        QCOMPARE(data.value("ip").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(data.value("os").toString(), QStringLiteral("windows"));
        QCOMPARE(data.value("loginId").toString(), QStringLiteral("demo"));
        QCOMPARE(data.value("password").toString(), QStringLiteral("demo123"));
        QCOMPARE(data.value("version").toString(), QStringLiteral("2.0.2.2"));

        // The first loads: the company's top level, then the saved groups.
        QVERIFY(m_peer.waitForRequest(QStringLiteral("listGroup"), 5000, nullptr, from));
        const QList<CPeerLine> listUser = socketLines(m_peer, QStringLiteral("listUser"), from);
        const QList<CPeerLine> listGroup = socketLines(m_peer, QStringLiteral("listGroup"), from);
        QCOMPARE(listUser.size(), 1);
        QCOMPARE(listGroup.size(), 1);
        QVERIFY(listUser[0].index < listGroup[0].index);
        QCOMPARE(listUser[0].message.value("data").toObject(),
                 (QJsonObject{{"md5", "_0101010101_buffer_md5"},
                              {"corpId", "qm"},
                              {"departmentId", "qm"},
                              {"level", 1}}));
        QCOMPARE(listGroup[0].message.value("data").toObject(), (QJsonObject{{"md5", ""}}));

        // What the answer left: ticket, options, the user's folders and
        // settings, the database, the current user, the saved account.
        const QString ticket = toQString(m_data->getTicket());
        QVERIFY(!ticket.isEmpty());
        const CLoginOptions options = m_data->getLoginOptions();
        QCOMPARE(options.friendMode, 1);
        QCOMPARE(options.groupMode, 1);
        QCOMPARE(options.maxLength, 1073741824);
        QCOMPARE(toQString(options.appUrl),
                 QStringLiteral("http://127.0.0.1:%1/").arg(m_peer.httpPort()));
        QCOMPARE(toQString(m_config->paths.userDir),
                 toQString(m_config->paths.usersDir) + kUserId + QLatin1Char('/'));
        for (const UnicodeString& folder : {m_config->paths.userDir, m_config->paths.photoDir,
                                            m_config->paths.imgDir, m_config->paths.imgThumbnailDir,
                                            m_config->paths.filesDir, m_config->paths.updateDir}) {
            QVERIFY2(QFileInfo(toQString(folder)).isDir(), qPrintable(toQString(folder)));
        }
        QVERIFY(QFileInfo(toQString(m_config->paths.dbFile)).isFile());
        QVERIFY(toQString(m_config->paths.dbFile).startsWith(toQString(m_config->paths.userDir)));
        QCOMPARE(toQString(m_config->userConfig.values().DBVersion), QStringLiteral("2.0.2.2"));
        QCOMPARE(toQString(m_config->userConfig.filePath()),
                 toQString(m_config->paths.userDir) + QStringLiteral("config.txt"));
        QCOMPARE(toQString(m_data->currentUserId()), kUserId);
        CUser stored;
        QVERIFY(m_data->getUser(toUnicode(kUserId), stored));
        QCOMPARE(toQString(stored.name), QStringLiteral("张伟"));
        const std::vector<CSavedAccount> accounts = m_config->globalConfig.accounts();
        QVERIFY(!accounts.empty());
        QCOMPARE(toQString(accounts.front().name), QStringLiteral("demo"));
        QCOMPARE(toQString(accounts.front().uid), kUserId);
        const HttpServerRecord record = CCommunication::instance()->serverRecord();
        QCOMPARE(toQString(record.ticket), ticket);
        QCOMPARE(toQString(record.mac), toQString(device.mac));
        QCOMPARE(toQString(record.host), QStringLiteral("127.0.0.1"));
        QCOMPARE(record.httpPort, int(m_peer.httpPort()));

        // The organisation answer is stored: the company's level with its md5.
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui->ofType(NT_ORGANIZATION_LOADED, firstEvent).empty(), 30000);
        const SeenUiEvent loaded = m_ui->ofType(NT_ORGANIZATION_LOADED, firstEvent).front();
        QCOMPARE(loaded.status, int(NS_SUCCESS));
        QCOMPARE(loaded.text1, QStringLiteral("qm"));
        const QJsonObject level = m_peer.data()->departmentLevel(QStringLiteral("qm"));
        CDepartment company;
        QVERIFY(m_data->getDepartment(L"qm", company));
        QCOMPARE(toQString(company.md5), level.value("md5").toString());
        int childDepartments = 0;
        int users = 0;
        for (const QJsonValue& child : level.value("children").toArray()) {
            (child.toObject().value("department").toBool() ? childDepartments : users) += 1;
        }
        QCOMPARE(int(company.children.size()), childDepartments);
        QCOMPARE(int(company.users.size()), users);
        QCOMPARE(loaded.childCount, childDepartments);
        // Once the group list is stored and the offline sync has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui->ofType(NT_GROUP_LIST, firstEvent).empty(), 30000);
        QVERIFY(m_peer.waitForRequest(QStringLiteral("ready"), 10000, nullptr, from));
        QCOMPARE(logLinesWith(logDir, sqlError), sqlErrors);
    }

    // A refused password: the server's text as event 0 result 0 (then the
    // forced-offline event), one attempt only and no monitor.
    void wrongPasswordShowsServerText() {
        QString expected;
        {
            QString userId;
            expected = m_peer.data()->checkAccount(QStringLiteral("demo"), QStringLiteral("wrong"),
                                                   &userId);
        }
        QVERIFY(!expected.isEmpty());
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->dispatchCommand(loginCommand(QStringLiteral("demo"), QStringLiteral("wrong")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_FORCED_OFFLINE, NS_FAILURE, firstEvent), 30000);
        QCOMPARE(m_ui->trail(firstEvent), QStringLiteral("0/1 0/0 1/0"));
        const std::vector<SeenUiEvent> failure = m_ui->ofType(NT_LOGIN, firstEvent);
        QCOMPARE(failure.back().text1, QStringLiteral("登录失败"));
        QCOMPARE(failure.back().text2, expected);
        QCOMPARE(m_ui->ofType(NT_FORCED_OFFLINE, firstEvent).front().text2, expected);
        QCOMPARE(m_login->loginState(), int(CBusLogin::NotConnected));
        QCOMPARE(m_login->runningThreads(), 0);
        QVERIFY(m_data->getTicket().empty());
        // No second try.
        QVERIFY(!m_peer.waitForRequest(QStringLiteral("listServer"), 2500, nullptr,
                                       m_peer.receivedCount()));
        QCOMPARE(socketLines(m_peer, QStringLiteral("login"), from).size(), 1);
    }

    // While logged in, the same account cannot log in again on this machine:
    // the refusal is the only event and nothing reaches the server.
    void guardRefusesSecondLogin() {
        loginAsDemo();
        const std::size_t firstEvent = m_ui->events.size();
        const int from = m_peer.receivedCount();
        m_login->login(L"demo", L"demo123");
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui->ofType(NT_LOGIN, firstEvent).empty(), 30000);
        QCOMPARE(m_ui->trail(firstEvent), QStringLiteral("0/0"));
        const SeenUiEvent refusal = m_ui->ofType(NT_LOGIN, firstEvent).front();
        QCOMPARE(refusal.text1, QStringLiteral("登录失败"));
        QCOMPARE(refusal.text2, QStringLiteral("你已登录demo，不能重复登录！"));
        QVERIFY(!m_peer.waitForRequest(QStringLiteral("listServer"), 1500, nullptr, from));
        QCOMPARE(m_login->loginState(), int(CBusLogin::LoggedIn));
        QCOMPARE(m_ui->trail(firstEvent), QStringLiteral("0/0"));
    }

    // A lost link: failure, a new attempt within about a second, and a login
    // with nothing but the device id and the ticket.
    void droppedLinkReconnectsWithTicket() {
        loginAsDemo();
        const QString ticket = toQString(m_data->getTicket());
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_peer.dropConnection(kUserId) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS, firstEvent), 30000);
        qInfo("link dropped to logged in again: %lld ms", clock.elapsed());
        QCOMPARE(m_ui->trail(firstEvent), QStringLiteral("0/0 0/1 0/2"));
        QCOMPARE(m_ui->ofType(NT_LOGIN, firstEvent).front().text1, QStringLiteral("登录失败"));
        QCOMPARE(m_ui->ofType(NT_LOGIN, firstEvent).front().text2,
                 QStringLiteral("连接服务器失败！"));

        const QList<CPeerLine> login = socketLines(m_peer, QStringLiteral("login"), from);
        QCOMPARE(login.size(), 1);
        const QJsonObject data = login[0].message.value("data").toObject();
        QCOMPARE(sortedKeys(data), (QStringList{"mac", "ticket"}));
        QCOMPARE(data.value("ticket").toString(), ticket);
        QCOMPARE(data.value("mac").toString(), toQString(m_config->deviceInfo.mac));
        // Every connection starts without a key, and the loads run again.
        QVERIFY(!socketLines(m_peer, QStringLiteral("encryptKey"), from).front().encrypted);
        QVERIFY(m_peer.waitForRequest(QStringLiteral("listGroup"), 5000, nullptr, from));
        QCOMPARE(m_login->loginState(), int(CBusLogin::LoggedIn));
    }

    // "kick": events 0 and 1 with the text, no reconnection.
    void kickForcesOffline() {
        loginAsDemo();
        const std::size_t firstEvent = m_ui->events.size();
        QVERIFY(m_peer.kick(kUserId) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_FORCED_OFFLINE, NS_FAILURE, firstEvent), 30000);
        QCOMPARE(m_ui->trail(firstEvent), QStringLiteral("0/0 1/0"));
        std::vector<SeenUiEvent> shown = m_ui->ofType(NT_LOGIN, firstEvent);
        shown.push_back(m_ui->ofType(NT_FORCED_OFFLINE, firstEvent).front());
        for (const SeenUiEvent& event : shown) {
            QCOMPARE(event.text1, QStringLiteral("登录失败"));
            QCOMPARE(event.text2, QStringLiteral("您的帐号在已在其它地方登录被迫下线!"));
        }
        QCOMPARE(m_login->loginState(), int(CBusLogin::NotConnected));
        QCOMPARE(m_login->runningThreads(), 0);
        QVERIFY(m_data->getTicket().empty());
        QVERIFY(!m_peer.waitForRequest(QStringLiteral("listServer"), 2500, nullptr,
                                       m_peer.receivedCount()));
    }

    // Logout: nothing is sent, nothing is shown, no reconnection; the saved
    // password is forgotten and the session data reset.
    void logoutSendsNothingAndStopsReconnecting() {
        loginAsDemo();
        QVERIFY(m_peer.connectionCount() > 0);
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->dispatchCommand(makeCommand(IC_logout));
        QCOMPARE(m_login->runningThreads(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.connectionCount(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_login->loginState(), int(CBusLogin::NotConnected), 30000);
        QVERIFY(!m_peer.waitForRequest(QStringLiteral("listServer"), 2500, nullptr, from));
        CUIObserverManager::instance()->dispatch();
        QCOMPARE(m_ui->trail(firstEvent), QString());
        // The requests that follow a login (lists, messages, users) may still be
        // on their way when the logout runs and reach the server after it; the
        // logout itself adds nothing: every line read after it is of a kind
        // this login had already sent.
        const QList<CPeerLine> lines = m_peer.receivedLines();
        QSet<QString> sentBefore;
        for (const CPeerLine& line : lines) {
            if (line.index < from) {
                sentBefore.insert(line.type);
            }
        }
        for (const CPeerLine& line : lines) {
            if (line.index >= from && !line.keepAlive) {
                QVERIFY2(sentBefore.contains(line.type), qPrintable(line.type));
            }
        }
        QVERIFY(m_data->getTicket().empty());
        const std::vector<CSavedAccount> accounts = m_config->globalConfig.accounts();
        QCOMPARE(toQString(accounts.front().name), QStringLiteral("demo"));
        QVERIFY(accounts.front().password.empty());
        QVERIFY(!accounts.front().autoLogin);
        // The marker is gone: the same account may log in again.
        loginAsDemo();
    }

    // A login right after a logout, while the old link's end has not been
    // handled yet: that report belongs to the old link and must not fail the
    // new attempt. The business dispatcher is held until the new link is up.
    void loginRightAfterLogout() {
        loginAsDemo();
        m_probe->holdNext();
        int reached = 0;
        m_peer.pushTo(kUserId, QStringLiteral("modDepartment"), QJsonObject(), &reached);
        QCOMPARE(reached, 1);
        QVERIFY(m_probe->waitHolding());
        const std::size_t firstEvent = m_ui->events.size();
        const int from = m_peer.receivedCount();
        m_registry->dispatchCommand(makeCommand(IC_logout));
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        const bool asked = m_peer.waitForRequest(QStringLiteral("listServer"), 5000, nullptr, from);
        QTRY_COMPARE_WITH_TIMEOUT(CCommunication::instance()->state(), 0, 30000);
        m_probe->release();
        QVERIFY(asked);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS, firstEvent) ||
                                     m_ui->has(NT_LOGIN, NS_FAILURE, firstEvent),
                                 30000);
        QCOMPARE(m_ui->trail(firstEvent), QStringLiteral("0/1 0/2"));
        QCOMPARE(m_login->loginState(), int(CBusLogin::LoggedIn));
    }

    // An answer or time-out for an attempt that is over changes nothing:
    // after a logout, and for a new session that has logged in since.
    void staleAnswersChangeNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("newSession");
        QTest::newRow("accepted answer after logout") << "accepted" << false;
        QTest::newRow("refused answer after logout") << "refused" << false;
        QTest::newRow("time-out after logout") << "timeout" << false;
        QTest::newRow("key answer after logout") << "key" << false;
        QTest::newRow("time-out in a new session") << "timeout" << true;
        QTest::newRow("refused answer in a new session") << "refused" << true;
    }
    void staleAnswersChangeNothing() {
        QFETCH(QString, kind);
        QFETCH(bool, newSession);

        // An attempt whose "login" (or "encryptKey") is never answered.
        const QString silent =
            kind == QLatin1String("key") ? QStringLiteral("encryptKey") : QStringLiteral("login");
        m_peer.silence(silent);
        const int from = m_peer.receivedCount();
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        CPeerLine asked;
        QVERIFY(m_peer.waitForRequest(silent, 10000, &asked, from));
        logout();
        m_peer.clearScript();
        if (newSession) {
            loginAsDemo();
        }
        const int state = m_login->loginState();
        const QString ticket = toQString(m_data->getTicket());
        const int connections = m_peer.connectionCount();
        const int threads = m_login->runningThreads();
        CUIObserverManager::instance()->dispatch();
        const std::size_t firstEvent = m_ui->events.size();

        QJsonObject late{{"id", asked.id}, {"type", silent}, {"action", "response"}};
        int busKind = BNK_MESSAGE;
        if (kind == QLatin1String("accepted")) {
            QJsonObject data = m_peer.data()->loginData(kUserId);
            data.insert("ticket", "late-ticket");
            late.insert("code", "0000");
            late.insert("data", data);
        } else if (kind == QLatin1String("refused")) {
            late.insert("code", "0001");
            late.insert("msg", "密码错误");
        } else if (kind == QLatin1String("key")) {
            late.insert("code", "0000");
            late.insert("data", QJsonObject{{"key", "abcdefgh"}});
        } else {
            busKind = BNK_TIMEOUT;
        }
        CBusinessObserverManager::instance()->notify(late, busKind);
        QVERIFY(m_probe->waitForId(asked.id));
        CUIObserverManager::instance()->dispatch();

        QCOMPARE(m_ui->trail(firstEvent), QString());
        QCOMPARE(m_login->loginState(), state);
        QCOMPARE(toQString(m_data->getTicket()), ticket);
        QCOMPARE(m_peer.connectionCount(), connections);
        QCOMPARE(m_login->runningThreads(), threads);
        if (!newSession) {
            QVERIFY(CCommunication::instance()->key().empty());
        }
    }

    // An "encryptKey" answer without "data" installs an empty key: "login"
    // then travels as plain JSON, and the login still succeeds.
    void keyAnswerWithoutDataLeavesLinkPlain() {
        m_peer.setHandler(QStringLiteral("encryptKey"),
                          [](const QJsonObject& request, const QString&) {
                              return QJsonObject{{"type", request.value("type")},
                                                 {"action", "response"},
                                                 {"id", request.value("id")},
                                                 {"code", "0000"}};
                          });
        const int from = m_peer.receivedCount();
        loginAsDemo();
        const QList<CPeerLine> login = socketLines(m_peer, QStringLiteral("login"), from);
        QCOMPARE(login.size(), 1);
        QVERIFY(!login[0].encrypted);
        QVERIFY(CCommunication::instance()->key().empty());
    }

    // A logout while the server list is being fetched ends the attempt there:
    // no connection, no event after the first, and the state falls back to 2.
    void logoutDuringServerList() {
        m_peer.delayHttp(QStringLiteral("base/ask.do"), 2000);
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        QTRY_COMPARE_WITH_TIMEOUT(m_login->loginState(), int(CBusLogin::Connecting), 30000);
        m_registry->dispatchCommand(makeCommand(IC_logout));
        QCOMPARE(m_login->runningThreads(), 0);
        QCOMPARE(m_login->loginState(), int(CBusLogin::NotConnected));
        QVERIFY(!m_peer.waitForRequest(QStringLiteral("clientConfig"), 1500, nullptr, from));
        QCOMPARE(m_peer.connectionCount(), 0);
        CUIObserverManager::instance()->dispatch();
        QCOMPARE(m_ui->trail(firstEvent), QStringLiteral("0/1"));
    }

    // The options of an accepted answer: the modes are texts holding decimal
    // numbers (anything else gives 0), the longest file a JSON number.
    void loginOptionsFromAnswer_data() {
        QTest::addColumn<QJsonValue>("mode");  // "friendMode" and "groupMode"; undefined: absent
        QTest::addColumn<QJsonValue>("maxLength");  // undefined: absent
        QTest::addColumn<int>("storedMode");
        QTest::addColumn<int>("storedMaxLength");
        const QJsonValue absent(QJsonValue::Undefined);
        QTest::newRow("mode as a text") << QJsonValue("1") << QJsonValue(2048) << 1 << 2048;
        QTest::newRow("mode as a number") << QJsonValue(1) << QJsonValue(2048) << 0 << 2048;
        QTest::newRow("mode not a number") << QJsonValue("x") << QJsonValue(2048) << 0 << 2048;
        QTest::newRow("both absent") << absent << absent << 0 << 0;
        QTest::newRow("maxLength as a text") << QJsonValue("2") << QJsonValue("2048") << 2 << 0;
    }
    void loginOptionsFromAnswer() {
        QFETCH(QJsonValue, mode);
        QFETCH(QJsonValue, maxLength);
        m_peer.setHandler(QStringLiteral("login"),
                          [this, mode, maxLength](const QJsonObject& request, const QString&) {
                              QJsonObject data = m_peer.data()->loginData(kUserId);
                              for (const char* key : {"friendMode", "groupMode", "maxLength"}) {
                                  data.remove(QLatin1String(key));
                              }
                              if (!mode.isUndefined()) {
                                  data.insert("friendMode", mode);
                                  data.insert("groupMode", mode);
                              }
                              if (!maxLength.isUndefined()) {
                                  data.insert("maxLength", maxLength);
                              }
                              return CPeerActions::success(request, data);
                          });
        const std::size_t firstEvent = m_ui->events.size();
        m_login->login(L"demo", L"demo123");
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS, firstEvent) ||
                                     m_ui->has(NT_LOGIN, NS_FAILURE, firstEvent),
                                 30000);
        QVERIFY2(m_ui->has(NT_LOGIN, NS_SUCCESS, firstEvent), qPrintable(m_ui->trail(firstEvent)));
        const CLoginOptions options = m_data->getLoginOptions();
        QTEST(options.friendMode, "storedMode");
        QTEST(options.groupMode, "storedMode");
        QTEST(options.maxLength, "storedMaxLength");
    }

    // The server list cannot be had: one failure event, no retry.
    void serverListFailure() {
        // A port nobody listens on: the connection is refused at once.
        ClosedPort closedPort;
        QVERIFY(closedPort.port() > 0);
        const std::size_t firstEvent = m_ui->events.size();
        m_config->globalConfig.setServer(L"127.0.0.1", closedPort.port());
        m_login->login(L"demo", L"demo123");
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_FAILURE, firstEvent), 30000);
        m_config->globalConfig.setServer(L"127.0.0.1", m_peer.httpPort());
        QTRY_COMPARE_WITH_TIMEOUT(m_login->runningThreads(), 0, 30000);
        QCOMPARE(m_ui->trail(firstEvent), QStringLiteral("0/1 0/0"));
        QCOMPARE(m_ui->ofType(NT_LOGIN, firstEvent).back().text2,
                 QStringLiteral("登录失败，获取服务器信息错误!"));
        QCOMPARE(m_login->loginState(), int(CBusLogin::NotConnected));
    }

    // A user id that cannot be a folder fails the login with a clear text and
    // creates nothing for it.
    void unusableUserIdFailsLogin() {
        m_peer.setHandler(QStringLiteral("login"),
                          [this](const QJsonObject& request, const QString&) {
                              QJsonObject data = m_peer.data()->loginData(kUserId);
                              data.insert("userId", "../escape");
                              data.insert("ticket", "t-escape");
                              return CPeerActions::success(request, data);
                          });
        const std::size_t firstEvent = m_ui->events.size();
        m_login->login(L"demo", L"demo123");
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_FORCED_OFFLINE, NS_FAILURE, firstEvent), 30000);
        QCOMPARE(m_ui->trail(firstEvent), QStringLiteral("0/1 0/0 1/0"));
        QCOMPARE(m_ui->ofType(NT_LOGIN, firstEvent).back().text2,
                 QString::fromWCharArray(CBusLogin::kUnusableUserId));
        QVERIFY(!QFileInfo::exists(toQString(m_config->paths.usersDir) + "../escape"));
        QVERIFY(m_data->getTicket().empty());
        QCOMPARE(m_login->runningThreads(), 0);
    }

private:
    void loginAsDemo() {
        const std::size_t firstEvent = m_ui->events.size();
        m_registry->dispatchCommand(
            loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(NT_LOGIN, NS_SUCCESS, firstEvent) ||
                                     m_ui->has(NT_LOGIN, NS_FAILURE, firstEvent),
                                 30000);
        QVERIFY2(m_ui->has(NT_LOGIN, NS_SUCCESS, firstEvent), qPrintable(m_ui->trail(firstEvent)));
        QVERIFY(m_peer.waitForLogin(kUserId, 5000));
    }

    // Logs out and waits until the link has closed and its end has been seen.
    void logout() {
        if (!m_registry) {
            return;
        }
        m_registry->dispatchCommand(makeCommand(IC_logout));
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.connectionCount(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_login->loginState(), int(CBusLogin::NotConnected), 30000);
        CUIObserverManager::instance()->dispatch();
    }

    CPeerServer m_peer;
    CBusinessManager* m_registry = nullptr;
    CBusLogin* m_login = nullptr;
    CConfigService* m_config = nullptr;
    CDataManager* m_data = nullptr;
    std::unique_ptr<BusProbe> m_probe;
    std::unique_ptr<UiEventLog> m_ui;
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
