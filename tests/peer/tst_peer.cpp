// The test server itself: its cipher against openssl, its demo data, and the
// message link driven by a small scripted client.

#include "PeerCipher.h"
#include "PeerData.h"
#include "PeerLineClient.h"
#include "PeerServer.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QTest>

namespace {

// A limit in milliseconds, not a pause: the QTRY checks go on as soon as their condition holds, so
// a long limit costs time only when a test fails.
constexpr int kWaitMs = 30000;

// An answer without a code gives an empty string, so a comparison with "0000" fails cleanly.
QString code(const QJsonObject& answer) {
    return answer.value(QStringLiteral("code")).toString();
}

QJsonObject data(const QJsonObject& answer) {
    return answer.value(QStringLiteral("data")).toObject();
}

// True only if every character lies in the main block of CJK ideographs. An empty name, or one
// with a Latin letter or a space, is refused.
bool isChinese(const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x4E00 || c.unicode() > 0x9FFF) {
            return false;
        }
    }
    return true;
}

// Escapes Base64 for use in a query, where a bare "+" would be read as a space: "+" becomes "%2B".
// The bytes must be valid UTF-8, since they pass through a QString.
QByteArray percent(const QByteArray& bytes) {
    return QUrl::toPercentEncoding(QString::fromUtf8(bytes));
}

}  // namespace

// Drives one shared server through small clients, one or two per test. Qt Test calls initTestCase
// once, then the tests in the order of declaration with cleanup after each of them, and a slot
// ending in _data supplies the rows for the test of the same name. The tests share the server's
// log and scripted behaviour, so those that check the log first remember receivedCount() and look
// only at what came later.
class TestPeer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void cipherMatchesOpenssl_data();
    void cipherMatchesOpenssl();
    void cipherRejects_data();
    void cipherRejects();

    void demoDataIsComplete();

    void handshakeThenEncryptedLogin();
    void loginRefusals_data();
    void loginRefusals();
    void requestBeforeLoginIsRefused();
    void organisationLevelByLevel();
    void groupsFriendsUsersAndReady();
    void ticketIsAcceptedOnReconnect();
    void pushIsAcknowledged();
    void keepAliveIsSentAndEchoed();
    void plainLineAfterKeyIsDropped();
    void silenceAndDelay();
    void heldHandlingIsOvertaken();
    void kickAndDrop();
    void customHandlerReplacesAnswer();

    void serverListOverHttp();
    void httpRequestChannel_data();
    void httpRequestChannel();

    void restartsOnTheSamePorts();

private:
    // A connected client that has logged in as the demo account.
    bool loginDemo(CPeerLineClient* client, QJsonObject* answer = nullptr);

    CPeerServer m_peer;
};

void TestPeer::initTestCase() {
    // If this fails, Qt Test runs none of the tests, so they can rely on a running server.
    QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
    // Keep-alives only when a test asks for one.
    m_peer.setKeepAliveInterval(0);
    QVERIFY(m_peer.httpPort() != 0);
    QVERIFY(m_peer.linkPort() != 0);
    QVERIFY(m_peer.httpPort() != m_peer.linkPort());
}

void TestPeer::cleanup() {
    // Runs after failed tests too. customHandlerReplacesAnswer leaves its login handler in place
    // and relies on this call, as the tests after it log in normally.
    m_peer.clearScript();
    // loginRefusals expects nobody to be online, so no session may be left over from the test
    // before.
    m_peer.dropConnection();
}

// Connects, fetches the key, then logs in; the order matters because the login has to go out
// encrypted. The answer is handed over even when the login is refused, but stays untouched if the
// connection or the handshake fails.
bool TestPeer::loginDemo(CPeerLineClient* client, QJsonObject* answer) {
    if (!client->connectTo(m_peer.linkPort()) || !client->handshake()) {
        return false;
    }
    const QJsonObject login = client->login(QStringLiteral("demo"), QStringLiteral("demo123"));
    if (answer) {
        *answer = login;
    }
    return code(login) == QLatin1String("0000");
}

// Rows made once with (one command line):
//   printf '%s' TEXT | openssl enc -des-ecb -provider legacy -provider default
//       -K <hex of the first 8 key bytes> -nosalt -base64 -A
void TestPeer::cipherMatchesOpenssl_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("expected");
    // The text is exactly 16 bytes, two full blocks, so a third block of padding is added: 24
    // bytes, or 32 Base64 characters.
    QTest::newRow("16 bytes: a whole block of padding")
        << QByteArray("12345678") << QByteArray(R"({"type":"login"})")
        << QByteArray("F5Wnbc0S2ZsTYk/FiTN6PP65WbfUZC/L");
    // The four Chinese characters take 12 of the 22 bytes in UTF-8, and two bytes of padding fill
    // the third block. Encrypting UTF-16 or the whole key would give another result.
    QTest::newRow("UTF-8 text, 16-byte key uses its first 8")
        << QByteArray("KhT8DU7Taxfx7uxu") << QString(R"({"msg":"登录成功"})").toUtf8()
        << QByteArray("B3gGShYOo9CSF61gw9/2EUNqc2xcO1Ej");
    // Even no text at all gives one block of padding: 8 bytes, or 12 characters.
    QTest::newRow("empty") << QByteArray("abcdefgh") << QByteArray() << QByteArray("JBvJHl5Vs9Y=");
    // One byte of padding is enough here, so the result is still a single block.
    QTest::newRow("7 bytes") << QByteArray("abcdefgh") << QByteArray("1234567")
                             << QByteArray("En6l+EwvM48=");
    // One byte more than the row above and the result doubles to 16 bytes, because a full block
    // always gets a padding block behind it.
    QTest::newRow("8 bytes") << QByteArray("abcdefgh") << QByteArray("12345678")
                             << QByteArray("IcYNpTQki84kG8keXlWz1g==");
    // 71 bytes are padded to 72 and give 96 characters, which must stay on one line because a line
    // break ends a message on the link. The start equals that of the first row: ECB encrypts each
    // block by itself, and both texts begin with the same 8 bytes under the same key.
    QTest::newRow("longer than one Base64 line")
        << QByteArray("12345678")
        << QString(R"({"type":"message","action":"request","id":"m1","data":{"txt":"你好"}})")
               .toUtf8()
        << QByteArray(
               "F5Wnbc0S2ZsTL8LSmjC4wl0XH6GIJdwtunI8GbnaCIO5htcTLH94mLNQ6Uch+bwDHCZzFACdtGnTX+"
               "qFuyO4wotnlhNeH234");
}

void TestPeer::cipherMatchesOpenssl() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, expected);
    // Compared with a fixed result from another program, because a cipher with a mistake in both
    // directions could still undo its own work.
    QCOMPARE(CPeerCipher::encryptLine(plain, key), expected);
    QByteArray back;
    QVERIFY(CPeerCipher::decryptLine(expected, key, &back));
    QCOMPARE(back, plain);
}

void TestPeer::cipherRejects_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("key");
    const QByteArray good("F5Wnbc0S2ZsTYk/FiTN6PP65WbfUZC/L");
    // DES does not report a wrong key; it just yields other bytes. The refusal has to come from
    // what those bytes look like, such as their padding.
    QTest::newRow("another key") << good << QByteArray("87654321");
    // One character of the good line is replaced and the length stays 32, so only a check of the
    // alphabet can notice it.
    QTest::newRow("not Base64") << QByteArray("F5Wnbc0S2Zs!Yk/FiTN6PP65WbfUZC/L")
                                << QByteArray("12345678");
    // Without the line break this is the good line, so a decoder that skips white space would
    // wrongly accept it.
    QTest::newRow("line break inside")
        << QByteArray("F5Wnbc0S2ZsTYk/F\niTN6PP65WbfUZC/L") << QByteArray("12345678");
    // 16 valid Base64 characters decode to 12 bytes, which is not a multiple of the 8-byte block,
    // so only the length check can refuse them.
    QTest::newRow("12 bytes, not whole blocks")
        << QByteArray("AAAAAAAAAAAAAAAA") << QByteArray("12345678");
    QTest::newRow("plain JSON") << QByteArray(R"({"type":"login"})") << QByteArray("12345678");
    // Even empty text encrypts to one block, so an empty line is never the cipher text of
    // anything.
    QTest::newRow("empty") << QByteArray() << QByteArray("12345678");
}

void TestPeer::cipherRejects() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, key);
    // Starts with text in it, so that the last check proves a failed decryption clears the output
    // and does not merely leave it alone.
    QByteArray plain("untouched");
    QVERIFY(!CPeerCipher::decryptLine(line, key, &plain));
    QVERIFY(plain.isEmpty());
}

// Checks the properties of the demo data that other tests and trying the client by hand build on:
// enough people, shared surnames, deep departments, accounts with passwords, and groups.
void TestPeer::demoDataIsComplete() {
    const QJsonObject demo = m_peer.demoData();
    const QJsonArray users = demo.value(QStringLiteral("users")).toArray();
    QVERIFY(users.size() >= 40);
    QHash<QChar, int> surnames;
    for (const QJsonValue& u : users) {
        const QString name = u.toObject().value(QStringLiteral("name")).toString();
        QVERIFY2(isChinese(name), qPrintable(name));
        // A new key starts at 0. The check above has already ruled out an empty name, so at(0)
        // exists.
        surnames[name.at(0)] += 1;
    }
    int shared = 0;
    for (int n : surnames) {
        // Counts surnames borne by more than one person, not the people: three of one surname, two
        // of another and one of a third add up to 2.
        shared += n > 1 ? 1 : 0;
    }
    QVERIFY(shared >= 3);

    // Departments at least three levels below the company.
    CPeerData* d = m_peer.data();
    const QString corp =
        demo.value(QStringLiteral("company")).toObject().value(QStringLiteral("corpId")).toString();
    int depth = 0;
    QStringList level{corp};
    // Walks the tree breadth first, one level per round. The limit of 10 ends the loop even if
    // departments in the data formed a cycle.
    while (!level.isEmpty() && depth < 10) {
        QStringList next;
        for (const QString& id : level) {
            for (const QJsonValue& c :
                 d->departmentLevel(id).value(QStringLiteral("children")).toArray()) {
                if (c.toObject().value(QStringLiteral("department")).toBool()) {
                    next.append(c.toObject().value(QStringLiteral("departmentId")).toString());
                }
            }
        }
        // Only a level that has departments counts. The last round finds none and leaves depth as
        // it is, so company, department, team and subteam give 3.
        if (!next.isEmpty()) {
            ++depth;
        }
        level = next;
    }
    QVERIFY(depth >= 3);

    const QJsonArray accounts = demo.value(QStringLiteral("accounts")).toArray();
    QCOMPARE(accounts.size(), 2);
    for (const QJsonValue& a : accounts) {
        QVERIFY(!a.toObject().value(QStringLiteral("password")).toString().isEmpty());
    }
    const QJsonArray groups = demo.value(QStringLiteral("groups")).toArray();
    QCOMPARE(groups.size(), 3);
    int system = 0;
    for (const QJsonValue& g : groups) {
        system += g.toObject().value(QStringLiteral("system")).toBool() ? 1 : 0;
    }
    // Exactly one of the three groups is a system group; groupsFriendsUsersAndReady expects the
    // same of the server's answer.
    QCOMPARE(system, 1);
    QVERIFY(
        !d->friendList(QStringLiteral("u1001")).value(QStringLiteral("list")).toArray().isEmpty());
    QVERIFY(d->messages().size() >= 3);
}

// Does the handshake by hand, line by line, where other tests call handshake(), to show at which
// line the encryption begins.
void TestPeer::handshakeThenEncryptedLogin() {
    CPeerLineClient client;
    QVERIFY(client.connectTo(m_peer.linkPort()));
    // Taken after connecting and before the first line is sent, so the log from here on holds just
    // this test's lines.
    const int mark = m_peer.receivedCount();

    // Before the key: plain JSON both ways.
    QVERIFY(client.send(
        CPeerLineClient::makeRequest(QStringLiteral("clientConfig"),
                                     QJsonObject{{QStringLiteral("terminal"), QStringLiteral("pc")},
                                                 {QStringLiteral("md5"), QString()}})));
    QByteArray line;
    QVERIFY(client.readLine(&line));
    // Parsed without decrypting: had the server encrypted this answer, the code check below would
    // fail.
    QJsonObject config = QJsonDocument::fromJson(line).object();
    QCOMPARE(code(config), QStringLiteral("0000"));
    QVERIFY(!data(config).value(QStringLiteral("md5")).toString().isEmpty());
    QVERIFY(!data(config).value(QStringLiteral("list")).toArray().isEmpty());

    QVERIFY(client.send(CPeerLineClient::makeRequest(QStringLiteral("encryptKey"), {}, false)));
    QVERIFY(client.readLine(&line));
    const QJsonObject keyAnswer = QJsonDocument::fromJson(line).object();
    QCOMPARE(code(keyAnswer), QStringLiteral("0000"));
    const QByteArray key = data(keyAnswer).value(QStringLiteral("key")).toString().toUtf8();
    // DES takes 8 key bytes; a longer key is allowed, and its first 8 are used.
    QVERIFY(key.size() >= 8);
    // Set only after the answer with the key has been read, because that answer still travels in
    // plain.
    client.setKey(key);

    // From here on every line is Base64 of DES: the login goes out encrypted and
    // its answer comes back encrypted.
    QVERIFY(client.send(CPeerLineClient::makeRequest(
        QStringLiteral("login"),
        QJsonObject{{QStringLiteral("mac"), QStringLiteral("m")},
                    {QStringLiteral("loginId"), QStringLiteral("demo")},
                    {QStringLiteral("password"), QStringLiteral("demo123")}})));
    QVERIFY(client.readLine(&line));
    // Base64 text is not a JSON document, so a failed parse shows that the line is not plain. The
    // decryption below then shows that it was made with the session key.
    QVERIFY(QJsonDocument::fromJson(line).isNull());
    QByteArray plain;
    QVERIFY(CPeerCipher::decryptLine(line, key, &plain));
    const QJsonObject login = QJsonDocument::fromJson(plain).object();
    QCOMPARE(code(login), QStringLiteral("0000"));
    QCOMPARE(login.value(QStringLiteral("action")).toString(), QStringLiteral("response"));
    const QJsonObject user = data(login);
    QCOMPARE(user.value(QStringLiteral("userId")).toString(), QStringLiteral("u1001"));
    QCOMPARE(user.value(QStringLiteral("name")).toString(), QStringLiteral("张伟"));
    QVERIFY(!user.value(QStringLiteral("ticket")).toString().isEmpty());
    QCOMPARE(user.value(QStringLiteral("friendMode")).toString(), QStringLiteral("1"));
    QVERIFY(user.value(QStringLiteral("maxLength")).isDouble());
    // If "entrance" were missing or empty, at(0) and the calls after it would yield an empty
    // string, so the comparison fails without a crash.
    QCOMPARE(user.value(QStringLiteral("entrance"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("corpId"))
                 .toString(),
             QStringLiteral("qm"));

    QVERIFY(m_peer.waitForLogin(QStringLiteral("u1001"), kWaitMs));
    QVERIFY(m_peer.onlineUsers().contains(QStringLiteral("u1001")));
    const QList<CPeerLine> lines = m_peer.receivedLines().mid(mark);
    // The three lines are clientConfig, encryptKey and login. The request for the key is itself
    // still plain, and the login is the first encrypted one.
    QCOMPARE(lines.size(), 3);
    QVERIFY(!lines.at(0).encrypted);
    QVERIFY(!lines.at(1).encrypted);
    QVERIFY(lines.at(2).encrypted);
    QCOMPARE(lines.at(2).type, QStringLiteral("login"));
}

void TestPeer::loginRefusals_data() {
    QTest::addColumn<QString>("loginId");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("ticket");
    QTest::addColumn<QString>("msg");
    // The password differs from the right one in its last digit only.
    QTest::newRow("wrong password") << "demo"
                                    << "demo124" << QString() << "用户名或密码错误";
    // The same text as for a wrong password, so the answer does not tell whether the account
    // exists.
    QTest::newRow("unknown account") << "nobody"
                                     << "x" << QString() << "用户名或密码错误";
    // With login id and password empty, the ticket is all there is to judge, and the message
    // differs from that for a wrong password.
    QTest::newRow("ticket never issued") << QString() << QString() << "forged"
                                         << "登录已失效，请重新登录";
}

void TestPeer::loginRefusals() {
    QFETCH(QString, loginId);
    QFETCH(QString, password);
    QFETCH(QString, ticket);
    QFETCH(QString, msg);
    CPeerLineClient client;
    QVERIFY(client.connectTo(m_peer.linkPort()));
    QVERIFY(client.handshake());
    const QJsonObject answer = client.login(loginId, password, ticket);
    QCOMPARE(code(answer), QStringLiteral("0001"));
    QCOMPARE(answer.value(QStringLiteral("msg")).toString(), msg);
    // A refusal carries no "data" at all, so neither a ticket nor a profile gets out with it.
    QVERIFY(!answer.contains(QStringLiteral("data")));
    QVERIFY(m_peer.onlineUsers().isEmpty());
}

// There is no handshake here either, so the request goes out in plain and is refused for the
// missing login, not for its encryption.
void TestPeer::requestBeforeLoginIsRefused() {
    CPeerLineClient client;
    QVERIFY(client.connectTo(m_peer.linkPort()));
    const QJsonObject answer =
        client.request(QStringLiteral("listGroup"), QJsonObject{{QStringLiteral("md5"), ""}});
    QCOMPARE(code(answer), QStringLiteral("0001"));
    QCOMPARE(answer.value(QStringLiteral("msg")).toString(), QStringLiteral("未登录"));
}

void TestPeer::organisationLevelByLevel() {
    CPeerLineClient client;
    QVERIFY(loginDemo(&client));
    // Down the tree one level at a time, the way the client opens departments.
    const QStringList path{QStringLiteral("qm"), QStringLiteral("qm-rd"),
                           QStringLiteral("qm-rd-client"), QStringLiteral("qm-rd-client-desktop")};
    // The first round opens the company itself and sends level 1; the three departments below it
    // are asked for with level 0.
    for (int i = 0; i < path.size(); ++i) {
        const QJsonObject answer = client.request(
            QStringLiteral("listUser"),
            QJsonObject{{QStringLiteral("md5"), QStringLiteral("_0101010101_buffer_md5")},
                        {QStringLiteral("corpId"), QStringLiteral("qm")},
                        {QStringLiteral("departmentId"), path.at(i)},
                        {QStringLiteral("level"), i == 0 ? 1 : 0}});
        QCOMPARE(code(answer), QStringLiteral("0000"));
        const QJsonObject level = data(answer);
        QCOMPARE(level.value(QStringLiteral("departmentId")).toString(), path.at(i));
        QCOMPARE(level.value(QStringLiteral("corpId")).toString(), QStringLiteral("qm"));
        QVERIFY(level.value(QStringLiteral("sn")).isString());
        QVERIFY(level.value(QStringLiteral("userCount")).toInt() > 0);
        QVERIFY(!level.value(QStringLiteral("md5")).toString().isEmpty());
        QStringList childDepartments;
        QStringList users;
        for (const QJsonValue& c : level.value(QStringLiteral("children")).toArray()) {
            const QJsonObject child = c.toObject();
            if (child.value(QStringLiteral("department")).toBool()) {
                // A child department is listed without its own children, which is why each level
                // needs a request of its own.
                QVERIFY(!child.contains(QStringLiteral("children")));
                QCOMPARE(child.value(QStringLiteral("parentId")).toString(), path.at(i));
                childDepartments.append(child.value(QStringLiteral("departmentId")).toString());
            } else {
                QVERIFY(!child.value(QStringLiteral("name")).toString().isEmpty());
                users.append(child.value(QStringLiteral("userId")).toString());
            }
        }
        // Each level must offer the department that the next round opens: round 0 must list
        // "qm-rd". The last round has nothing left to open and must list the demo user instead.
        if (i + 1 < path.size()) {
            QVERIFY2(childDepartments.contains(path.at(i + 1)), qPrintable(path.at(i + 1)));
        } else {
            QVERIFY(users.contains(QStringLiteral("u1001")));
        }
    }
    // An unknown department is an error, so a client can tell it from an empty one.
    const QJsonObject unknown =
        client.request(QStringLiteral("listUser"),
                       QJsonObject{{QStringLiteral("departmentId"), QStringLiteral("nowhere")}});
    QCOMPARE(code(unknown), QStringLiteral("0001"));
}

void TestPeer::groupsFriendsUsersAndReady() {
    CPeerLineClient client;
    QVERIFY(loginDemo(&client));

    const QJsonObject groups =
        client.request(QStringLiteral("listGroup"), QJsonObject{{QStringLiteral("md5"), ""}});
    QCOMPARE(code(groups), QStringLiteral("0000"));
    const QJsonArray list = data(groups).value(QStringLiteral("list")).toArray();
    QCOMPARE(list.size(), 3);
    QVERIFY(!data(groups).value(QStringLiteral("md5")).toString().isEmpty());
    int system = 0;
    for (const QJsonValue& g : list) {
        const QJsonObject group = g.toObject();
        system += group.value(QStringLiteral("system")).toBool() ? 1 : 0;
        // The count is sent beside the member list, so the two could drift apart if one were
        // changed without the other.
        QCOMPARE(group.value(QStringLiteral("count")).toInt(),
                 group.value(QStringLiteral("members")).toArray().size());
        QVERIFY(group.value(QStringLiteral("heads")).toArray().size() <= 4);
        // Also fails for a group without members, since at(0) of an empty array has no "role".
        QVERIFY(group.value(QStringLiteral("members"))
                    .toArray()
                    .at(0)
                    .toObject()
                    .value(QStringLiteral("role"))
                    .isString());
        for (const char* hash : {"md5", "headMd5", "memberMd5"}) {
            QVERIFY(!group.value(QLatin1String(hash)).toString().isEmpty());
        }
    }
    QCOMPARE(system, 1);

    const QJsonObject friends =
        client.request(QStringLiteral("listFriend"), QJsonObject{{QStringLiteral("md5"), ""}});
    QCOMPARE(code(friends), QStringLiteral("0000"));
    QStringList friendIds;
    for (const QJsonValue& f : data(friends).value(QStringLiteral("list")).toArray()) {
        friendIds.append(f.toObject().value(QStringLiteral("userId")).toString());
    }
    // u1002 must be among the friends; others may be there too, so the demo data can grow without
    // breaking this test.
    QVERIFY(friendIds.contains(QStringLiteral("u1002")));

    // The empty hash asks for the whole profile. With the current hash the server would send only
    // the hash back, and the name check would fail.
    const QJsonObject user = client.request(
        QStringLiteral("getUser"), QJsonObject{{QStringLiteral("userId"), QStringLiteral("u1037")},
                                               {QStringLiteral("md5"), QString()}});
    QCOMPARE(code(user), QStringLiteral("0000"));
    QCOMPARE(data(user).value(QStringLiteral("name")).toString(), QStringLiteral("单雪梅"));
    QVERIFY(!data(user).value(QStringLiteral("md5")).toString().isEmpty());
    // An unknown user gets an error and not an empty profile.
    const QJsonObject missing = client.request(
        QStringLiteral("getUser"), QJsonObject{{QStringLiteral("userId"), QStringLiteral("x")}});
    QCOMPARE(code(missing), QStringLiteral("0001"));

    const QJsonObject ready = client.request(QStringLiteral("ready"), QJsonObject(), false);
    QCOMPARE(code(ready), QStringLiteral("0000"));
    // Action names are matched without regard to case, as on the client.
    QCOMPARE(code(client.request(QStringLiteral("READY"), QJsonObject(), false)),
             QStringLiteral("0000"));
}

void TestPeer::ticketIsAcceptedOnReconnect() {
    CPeerLineClient client;
    QJsonObject first;
    QVERIFY(loginDemo(&client, &first));
    const QString ticket = data(first).value(QStringLiteral("ticket")).toString();
    // The return value is the number of connections closed, so 1 shows that the demo user had
    // exactly one.
    QCOMPARE(m_peer.dropConnection(QStringLiteral("u1001")), 1);
    QVERIFY(client.waitForDisconnected(kWaitMs));

    CPeerLineClient again;
    QVERIFY(again.connectTo(m_peer.linkPort()));
    QVERIFY(again.handshake());
    // A new connection has a new key.
    QVERIFY(again.key() != client.key());
    // Login id and password are empty, so only the ticket can be what lets the client in.
    const QJsonObject answer = again.login(QString(), QString(), ticket);
    QCOMPARE(code(answer), QStringLiteral("0000"));
    QCOMPARE(data(answer).value(QStringLiteral("userId")).toString(), QStringLiteral("u1001"));
    // The same ticket comes back and not a new one, so the one a client has stored stays good
    // after each reconnect.
    QCOMPARE(data(answer).value(QStringLiteral("ticket")).toString(), ticket);
}

void TestPeer::pushIsAcknowledged() {
    CPeerLineClient client;
    QVERIFY(loginDemo(&client));
    int reached = 0;
    const QString pushId = m_peer.pushTo(
        QStringLiteral("u1001"), QStringLiteral("message"),
        QJsonObject{{QStringLiteral("id"), QStringLiteral("m900")},
                    {QStringLiteral("msgType"), 2},
                    {QStringLiteral("message"), QJsonObject{{QStringLiteral("txt"), "你好"}}}},
        &reached);
    // One session of the user is online, so the push reaches one.
    QCOMPARE(reached, 1);
    QJsonObject push;
    QVERIFY(client.readMessage(&push));
    QCOMPARE(push.value(QStringLiteral("type")).toString(), QStringLiteral("message"));
    QCOMPARE(push.value(QStringLiteral("action")).toString(), QStringLiteral("request"));
    // The acknowledgement below repeats this id, and it is how the server matches it to the push.
    QCOMPARE(push.value(QStringLiteral("id")).toString(), pushId);
    QCOMPARE(data(push).value(QStringLiteral("message")).toObject().value("txt").toString(),
             QStringLiteral("你好"));
    // The client's acknowledgement, exactly as it writes it.
    QVERIFY(client.sendRaw(CPeerCipher::encryptLine(
        QStringLiteral(R"({"action":"response","code":"0000","id":"%1","type":"message"})")
            .arg(pushId)
            .toUtf8(),
        client.key())));
    QVERIFY(m_peer.waitForAck(pushId, kWaitMs));
    // A push to a user who is not online reaches nobody.
    m_peer.pushTo(QStringLiteral("u1044"), QStringLiteral("message"), QJsonObject(), &reached);
    QCOMPARE(reached, 0);
}

void TestPeer::keepAliveIsSentAndEchoed() {
    CPeerLineClient client;
    QVERIFY(loginDemo(&client));
    const int mark = m_peer.receivedCount();
    QCOMPARE(m_peer.sendKeepAlive(QStringLiteral("u1001")), 1);
    // Filled beforehand, so that an empty line afterwards proves that one was really read.
    QByteArray line("x");
    QVERIFY(client.readLine(&line));
    QVERIFY(line.isEmpty());
    // The echo is a bare CR LF, never encrypted.
    QVERIFY(client.sendRaw(QByteArray()));
    CPeerLine echo;
    // Searches from mark on, so an echo logged by an earlier test cannot satisfy the wait.
    QVERIFY(m_peer.waitFor([](const CPeerLine& l) { return l.keepAlive; }, kWaitMs, &echo, mark));
    // The line has no content, so the user can only come from the session it arrived on.
    QCOMPARE(echo.userId, QStringLiteral("u1001"));

    // The timer sends them by itself.
    m_peer.setKeepAliveInterval(50);
    QVERIFY(client.readLine(&line));
    QVERIFY(line.isEmpty());
    // Switched off again, as initTestCase had it, because the later tests share this server.
    m_peer.setKeepAliveInterval(0);
}

void TestPeer::plainLineAfterKeyIsDropped() {
    CPeerLineClient client;
    QVERIFY(loginDemo(&client));
    const int mark = m_peer.receivedCount();
    // Sent raw, so the client's key is not applied although the session already has one.
    QVERIFY(client.sendRaw(
        QJsonDocument(CPeerLineClient::makeRequest(QStringLiteral("ready"), QJsonObject(), false))
            .toJson(QJsonDocument::Compact)));
    // The line after it is answered, the plain one was not.
    const QJsonObject answer =
        client.request(QStringLiteral("getUser"),
                       QJsonObject{{QStringLiteral("userId"), QStringLiteral("u1002")}});
    QCOMPARE(answer.value(QStringLiteral("type")).toString(), QStringLiteral("getUser"));
    const QList<CPeerLine> lines = m_peer.receivedLines().mid(mark);
    // The dropped line is logged as well, marked as not readable, so a test can see that it
    // arrived and was refused.
    QCOMPARE(lines.size(), 2);
    QVERIFY(!lines.at(0).readable);
    QVERIFY(lines.at(1).readable);
}

void TestPeer::silenceAndDelay() {
    CPeerLineClient client;
    QVERIFY(loginDemo(&client));
    const int mark = m_peer.receivedCount();
    m_peer.silence(QStringLiteral("getUser"));
    // The delay must not hold up the connection: the "ready" sent after this request has to be
    // answered before it.
    m_peer.delay(QStringLiteral("listFriend"), 200);
    QVERIFY(client.send(CPeerLineClient::makeRequest(
        QStringLiteral("getUser"),
        QJsonObject{{QStringLiteral("userId"), QStringLiteral("u1002")}})));
    QVERIFY(client.send(CPeerLineClient::makeRequest(QStringLiteral("listFriend"),
                                                     QJsonObject{{QStringLiteral("md5"), ""}})));
    QVERIFY(client.send(CPeerLineClient::makeRequest(QStringLiteral("ready"), {}, false)));
    // Silenced: never answered. Delayed: answered after the requests behind it.
    QJsonObject first;
    QJsonObject second;
    // Sent were getUser, listFriend and ready; what arrives is ready first and listFriend second,
    // with nothing for getUser.
    QVERIFY(client.readMessage(&first));
    QVERIFY(client.readMessage(&second));
    QCOMPARE(first.value(QStringLiteral("type")).toString(), QStringLiteral("ready"));
    QCOMPARE(second.value(QStringLiteral("type")).toString(), QStringLiteral("listFriend"));
    CPeerLine silenced;
    // A silenced request is still logged, so the test can tell "received but not answered" from
    // "never arrived".
    QVERIFY(m_peer.waitForRequest(QStringLiteral("getUser"), kWaitMs, &silenced, mark));
    QVERIFY(silenced.silenced);
    // No answer code is recorded, because no answer was given.
    QVERIFY(silenced.answerCode.isEmpty());
}

void TestPeer::heldHandlingIsOvertaken() {
    CPeerLineClient client;
    QVERIFY(loginDemo(&client));
    const int mark = m_peer.receivedCount();
    // Sends without waiting for the answer; while handling is held there is none to wait for.
    const auto getUser = [&client] {
        return client.send(CPeerLineClient::makeRequest(
            QStringLiteral("getUser"),
            QJsonObject{{QStringLiteral("userId"), QStringLiteral("u1002")}}));
    };
    m_peer.holdHandling(QStringLiteral("getUser"));
    QVERIFY(getUser());
    QVERIFY(client.send(CPeerLineClient::makeRequest(QStringLiteral("listFriend"),
                                                     QJsonObject{{QStringLiteral("md5"), ""}})));
    // Taken, not handled: the request behind it is answered and logged first.
    QJsonObject first;
    QVERIFY(client.readMessage(&first));
    QCOMPARE(first.value(QStringLiteral("type")).toString(), QStringLiteral("listFriend"));
    // Polled, because nothing tells the client when the server has taken the request and put it on
    // hold.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.heldRequests(QStringLiteral("getUser")), 1, kWaitMs);
    // A wait of 0 looks at the log just once. A held request is not in it yet, which sets holding
    // apart from silencing.
    QVERIFY(!m_peer.waitForRequest(QStringLiteral("getUser"), 0, nullptr, mark));
    // Releases the waiting request, whose answer is the next message the client reads.
    m_peer.holdHandling(QStringLiteral("getUser"), false);
    QJsonObject second;
    QVERIFY(client.readMessage(&second));
    QCOMPARE(second.value(QStringLiteral("type")).toString(), QStringLiteral("getUser"));
    CPeerLine handled;
    QVERIFY(m_peer.waitForRequest(QStringLiteral("getUser"), kWaitMs, &handled, mark));
    CPeerLine listed;
    QVERIFY(m_peer.waitForRequest(QStringLiteral("listFriend"), kWaitMs, &listed, mark));
    // The index gives the place in the log. getUser was sent first but handled last, so it has the
    // higher one.
    QVERIFY(listed.index < handled.index);
    QCOMPARE(m_peer.heldRequests(QStringLiteral("getUser")), 0);

    // One whose connection closed while it waited is handled at the release.
    const int again = m_peer.receivedCount();
    // Held a second time, now to close the connection while the request is waiting.
    m_peer.holdHandling(QStringLiteral("getUser"));
    QVERIFY(getUser());
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.heldRequests(QStringLiteral("getUser")), 1, kWaitMs);
    QCOMPARE(m_peer.dropConnection(), 1);
    // The server must have noticed the closed connection before the release; otherwise the request
    // might be handled while the session is still there, and the case would not be tested.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.connectionCount(), 0, kWaitMs);
    m_peer.holdHandling(QStringLiteral("getUser"), false);
    QVERIFY(m_peer.waitForRequest(QStringLiteral("getUser"), kWaitMs, &handled, again));
    // The request is handled as usual and its code recorded, though nobody is left to read the
    // answer.
    QCOMPARE(handled.answerCode, QStringLiteral("0000"));
    // The user is still known after the connection has gone.
    QCOMPARE(handled.userId, QStringLiteral("u1001"));
    QCOMPARE(m_peer.heldRequests(QStringLiteral("getUser")), 0);
}

void TestPeer::kickAndDrop() {
    CPeerLineClient client;
    QVERIFY(loginDemo(&client));
    QCOMPARE(m_peer.kick(QStringLiteral("u1001")), 1);
    QJsonObject kick;
    QVERIFY(client.readMessage(&kick));
    QCOMPARE(kick.value(QStringLiteral("type")).toString(), QStringLiteral("kick"));
    QCOMPARE(kick.value(QStringLiteral("action")).toString(), QStringLiteral("request"));
    // Returns 1, so the kick only sent a message and left the connection open; closing it is a
    // step of its own.
    QCOMPARE(m_peer.dropConnection(), 1);
    QVERIFY(client.waitForDisconnected(kWaitMs));
    // Polled, since the client can see the close before the server has taken the connection off
    // its count.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.connectionCount(), 0, kWaitMs);
}

void TestPeer::customHandlerReplacesAnswer() {
    // Replaces the built-in login, so even the right password of the demo account is refused with
    // the handler's own code and text.
    m_peer.setHandler(QStringLiteral("login"), [](const QJsonObject& request, const QString&) {
        return CPeerActions::failure(request, QStringLiteral("0111"), QStringLiteral("账号已停用"));
    });
    CPeerLineClient client;
    QJsonObject answer;
    // loginDemo returns false for any code but "0000" and still fills answer, which the checks
    // below read.
    QVERIFY(!loginDemo(&client, &answer));
    QCOMPARE(code(answer), QStringLiteral("0111"));
    QCOMPARE(answer.value(QStringLiteral("msg")).toString(), QStringLiteral("账号已停用"));
}

// The server list is what a client asks for before it has a link, so the request has no ticket and
// its parameter is plain JSON.
void TestPeer::serverListOverHttp() {
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    const QByteArray request =
        R"({"action":"request","data":{"v":"1"},"id":"0b6d7c1e-3f1a-4a7e-9d55-1f2e3d4c5b6a","type":"listServer"})";
    const auto res = http.Get(("/base/ask.do?param=" + percent(request)).toStdString());
    // The result is empty if no answer came, and it must not be dereferenced then; the check ends
    // the test first.
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    const QJsonObject answer =
        QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    QCOMPARE(code(answer), QStringLiteral("0000"));
    const QJsonObject message =
        data(answer).value(QStringLiteral("message")).toArray().at(0).toObject();
    QCOMPARE(message.value(QStringLiteral("ip")).toString(), QStringLiteral("127.0.0.1"));
    // The list must name the port really in use, since the client connects to whatever is given
    // here.
    QCOMPARE(message.value(QStringLiteral("socketPort")).toInt(), int(m_peer.linkPort()));
    QCOMPARE(message.value(QStringLiteral("httpPort")).toInt(), int(m_peer.httpPort()));
    QVERIFY(message.value(QStringLiteral("count")).isDouble());
    const QJsonObject resource =
        data(answer).value(QStringLiteral("resource")).toArray().at(0).toObject();
    QCOMPARE(resource.value(QStringLiteral("ip")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(resource.value(QStringLiteral("httpPort")).toInt(), int(m_peer.httpPort()));
    QVERIFY(resource.value(QStringLiteral("resource")).toBool());
}

void TestPeer::httpRequestChannel_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("msg");
    QTest::newRow("encrypted with the session key") << "key"
                                                    << "0000"
                                                    << "";
    QTest::newRow("encrypted with another key") << "other"
                                                << "0001"
                                                << "无法解密";
    // Plain JSON is refused with the same message as a wrong key.
    QTest::newRow("plain while the link has a key") << "plain"
                                                    << "0001"
                                                    << "无法解密";
    // The parameter is encrypted correctly in this row. That the answer speaks of the login and
    // not of decryption shows that the ticket is judged first.
    QTest::newRow("unknown ticket") << "ticket"
                                    << "0001"
                                    << "登录已失效，请重新登录";
}

void TestPeer::httpRequestChannel() {
    QFETCH(QString, how);
    // Hides the helper function of the same name, which is why the answer's code is read with
    // value() below.
    QFETCH(QString, code);
    QFETCH(QString, msg);
    CPeerLineClient client;
    QJsonObject login;
    QVERIFY(loginDemo(&client, &login));
    QString ticket = data(login).value(QStringLiteral("ticket")).toString();
    const QByteArray json =
        QJsonDocument(CPeerLineClient::makeRequest(
                          QStringLiteral("getUser"),
                          QJsonObject{{QStringLiteral("userId"), QStringLiteral("u1003")}}))
            .toJson(QJsonDocument::Compact);
    // The good case, used as it is by the row "key". Each other row changes one thing, so a
    // refusal can only come from that.
    QByteArray param = CPeerCipher::encryptLine(json, client.key());
    if (how == QLatin1String("other")) {
        param = CPeerCipher::encryptLine(json, "zzzzzzzz");
    } else if (how == QLatin1String("plain")) {
        param = json;
    } else if (how == QLatin1String("ticket")) {
        ticket = QStringLiteral("forged");
    }
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    // The ticket leads the server to the session key for the parameter, which has to be
    // percent-encoded because Base64 may contain "+", "/" and "=".
    const auto res = http.Get(("/base/ask.do?ticket=" + ticket.toStdString() +
                               "&mac=test-mac&param=" + percent(param).toStdString()));
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    // The answer is plain JSON, whatever the request was.
    const QJsonObject answer =
        QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    QCOMPARE(answer.value(QStringLiteral("code")).toString(), code);
    QCOMPARE(answer.value(QStringLiteral("msg")).toString(), msg);
    if (code == QLatin1String("0000")) {
        QCOMPARE(data(answer).value(QStringLiteral("name")).toString(), QStringLiteral("张薇"));
        CPeerLine line;
        // Starts at the newest line of the log, so a getUser from an earlier test is not taken for
        // this one.
        QVERIFY(m_peer.waitForRequest(QStringLiteral("getUser"), kWaitMs, &line,
                                      m_peer.receivedCount() - 1));
        QCOMPARE(line.channel, QStringLiteral("http"));
        // The request names u1003 as the user to look up; u1001 is the asking user, whom the
        // server finds through the ticket.
        QCOMPARE(line.userId, QStringLiteral("u1001"));
    }
}

// Stops and starts the server that all tests share, so it has to leave it running for whatever
// follows.
void TestPeer::restartsOnTheSamePorts() {
    CPeerLineClient client;
    QJsonObject login;
    QVERIFY(loginDemo(&client, &login));
    const QString ticket = data(login).value(QStringLiteral("ticket")).toString();
    // Remembered before stop(), so that the same ports can be asked for again.
    const quint16 http = m_peer.httpPort();
    const quint16 link = m_peer.linkPort();
    m_peer.stop();
    QVERIFY(!m_peer.isRunning());
    QVERIFY(client.waitForDisconnected(kWaitMs));
    // Naming the ports makes this fail if stop() had left either of them in use.
    QVERIFY2(m_peer.start(CPeerServer::defaultDataPath(), http, link),
             qPrintable(m_peer.errorString()));
    QCOMPARE(m_peer.httpPort(), http);
    QCOMPARE(m_peer.linkPort(), link);
    // Set again after the start, as initTestCase does, so that no keep-alive comes between the
    // lines read below.
    m_peer.setKeepAliveInterval(0);
    // Tickets outlive a restart, as a client reconnecting with one expects.
    CPeerLineClient again;
    QVERIFY(again.connectTo(link));
    QVERIFY(again.handshake());
    QCOMPARE(code(again.login(QString(), QString(), ticket)), QStringLiteral("0000"));
}

// Supplies main() with an application object, which the polling checks need to process events. The
// include below it is required because a class with Q_OBJECT is defined in a .cpp and its
// generated code has to be compiled along with it.
QTEST_MAIN(TestPeer)
#include "tst_peer.moc"
