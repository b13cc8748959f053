// The server list: the plain "listServer" request to the entry address and the
// pick of the least loaded message and resource servers, against a small
// HTTP server on 127.0.0.1.
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>

#include <httplib.h>

#include <mutex>
#include <thread>

#include "Orvel/core/ServerList.h"
#include "PeerServer.h"
#include "Orvel/core/Utility.h"

namespace {

// Answers "base/ask.do" with a scripted body and keeps what it was asked.
class ListServer {
public:
    // The handler is registered and the port bound before the listening thread starts, so a test
    // can call port() as soon as the constructor returns and send its request at once.
    ListServer() {
        m_server.Get("/base/ask.do",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         // The handler runs on a thread of the HTTP server while the test thread
                         // sets the body and reads what was kept, so both sides take the lock.
                         std::lock_guard<std::mutex> lock(m_mutex);
                         // The parameter is kept decoded and the target as it came on the wire.
                         // requestFormat() needs both: one to check the JSON, the other to check
                         // its percent-encoding.
                         m_param = request.get_param_value("param");
                         m_target = request.target;
                         m_path = request.path;
                         response.set_content(m_body, "application/json");
                     });
        // Binding to any port lets the system choose a free one, so test runs side by side do not
        // collide on a fixed number.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~ListServer() {
        // The order matters: listen_after_bind() returns once the server is stopped, so a join
        // before the stop would wait for ever.
        m_server.stop();
        m_thread.join();
    }

    int port() const { return m_port; }
    // Takes effect from the next request on, and has to be called before the fetch it is meant
    // for; until then the body is empty.
    void setBody(const QByteArray& body) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_body = body.toStdString();
    }
    // Returns a copy made under the lock, of the latest request alone: each new request overwrites
    // the one before.
    QByteArray param() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QByteArray::fromStdString(m_param);
    }
    QByteArray target() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QByteArray::fromStdString(m_target);
    }
    QByteArray path() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QByteArray::fromStdString(m_path);
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Guards the four strings below. The port needs no lock, as it is written before the thread
    // exists and just read afterwards. Mutable, so that the const getters can lock it.
    mutable std::mutex m_mutex;
    std::string m_body;
    std::string m_param;
    std::string m_target;
    std::string m_path;
};

// Text that does not parse gives an empty array rather than an error, so a typing mistake in a
// row's JSON looks the same as the "empty array" row.
QJsonArray arrayOf(const QByteArray& json) {
    return QJsonDocument::fromJson(json).array();
}

}  // namespace

// The slots go from the inside out: picking and parsing are tested on JSON alone, fetch() and
// requestFormat() over a real connection to ListServer, and againstTestServer() with CPeerServer
// in its place. A slot ending in _data fills the table for the slot of the same name, which then
// runs once for each row.
class TestServerList : public QObject {
    Q_OBJECT

private slots:
    void pickLeastLoaded_data();
    void pickLeastLoaded();
    void parseServer_data();
    void parseServer();
    void fetch_data();
    void fetch();
    void requestFormat();
    void unreachableEntry();
    void againstTestServer();
};

void TestServerList::pickLeastLoaded_data() {
    QTest::addColumn<QByteArray>("servers");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("chosen");

    // Counts 5, 3, 3: b beats a, and c with an equal count does not displace b. A comparison by
    // "less or equal" would give c and fail here.
    QTest::newRow("least count, first of equals")
        << QByteArray(R"([{"serverId":"a","ip":"10.0.0.1","count":5},)"
                      R"({"serverId":"b","ip":"10.0.0.2","count":3},)"
                      R"({"serverId":"c","ip":"10.0.0.3","count":3}])")
        << true << "b";
    QTest::newRow("only server without ip")
        << QByteArray(R"([{"serverId":"a","ip":"","count":1}])") << false << "";
    // The server without an address has the least count, so it is the pick and the whole choice
    // fails; there is no falling back to a, though a has an address.
    QTest::newRow("empty ip last with smaller count")
        << QByteArray(R"([{"serverId":"a","ip":"10.0.0.1","count":5},)"
                      R"({"serverId":"b","ip":"","count":1}])")
        << false << "";
    // The reverse order of the row above: a pick without an address gives way to the next server
    // whatever the counts, here 9 against 1.
    QTest::newRow("empty ip first is replaced")
        << QByteArray(R"([{"serverId":"a","ip":"","count":1},)"
                      R"({"serverId":"b","ip":"10.0.0.2","count":9}])")
        << true << "b";
    QTest::newRow("missing count counts 0")
        << QByteArray(R"([{"serverId":"a","ip":"10.0.0.1","count":2},)"
                      R"({"serverId":"b","ip":"10.0.0.2"}])")
        << true << "b";
    // The text "7" is not converted. Read as 7 it would lose to a's 2, so choosing b proves that
    // it counted as 0.
    QTest::newRow("count as text counts 0")
        << QByteArray(R"([{"serverId":"a","ip":"10.0.0.1","count":2},)"
                      R"({"serverId":"b","ip":"10.0.0.2","count":"7"}])")
        << true << "b";
    QTest::newRow("element not an object")
        << QByteArray(R"([1,{"serverId":"b","ip":"10.0.0.2","count":3}])") << true << "b";
    // A fresh CServerInfo carries the count 9000000, as fetch() checks below. A single server with
    // a higher count must still be chosen, so that value must not act as an upper limit.
    QTest::newRow("only one, loaded beyond the start value")
        << QByteArray(R"([{"serverId":"a","ip":"10.0.0.1","count":9500000}])") << true << "a";
    QTest::newRow("empty array") << QByteArray("[]") << false << "";
}

void TestServerList::pickLeastLoaded() {
    QFETCH(QByteArray, servers);
    QFETCH(bool, found);
    QFETCH(QString, chosen);
    CServerInfo server;
    // A marker to show that a failed pick leaves the caller's server id alone; the "chosen" column
    // is not looked at in that case.
    server.serverId = L"untouched";
    QCOMPARE(CServerList::pickLeastLoaded(arrayOf(servers), server), found);
    QCOMPARE(toQString(server.serverId), found ? chosen : QStringLiteral("untouched"));
}

void TestServerList::parseServer_data() {
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QList<int>>("ports");  // socket, websocket, http, https, file, stream
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("resource");

    QTest::newRow("every member")
        << QByteArray(R"({"serverId":"s1","ip":"127.0.0.1","version":"1.2","socketPort":9000,)"
                      R"("websocketPort":9001,"httpPort":9002,"httpsPort":9003,"filePort":9004,)"
                      R"("streamPort":9005,"count":12,"resource":true})")
        << "s1"
        << "127.0.0.1"
        << "1.2" << QList<int>{9000, 9001, 9002, 9003, 9004, 9005} << 12 << true;
    // Each member has a type other than the expected one, and none is converted: "9000" does not
    // become 9000, 90.5 is not rounded to a port, and the text "true" is not true.
    QTest::newRow("other JSON types")
        << QByteArray(R"({"serverId":5,"ip":["x"],"version":1,"socketPort":"9000",)"
                      R"("websocketPort":true,"httpPort":90.5,"httpsPort":null,"filePort":{},)"
                      R"("streamPort":"1","count":"3","resource":"true"})")
        << ""
        << ""
        << "" << QList<int>{0, 0, 0, 0, 0, 0} << 0 << false;
    QTest::newRow("nothing") << QByteArray("{}") << ""
                             << ""
                             << "" << QList<int>{0, 0, 0, 0, 0, 0} << 0 << false;
}

void TestServerList::parseServer() {
    QFETCH(QByteArray, object);
    QFETCH(QList<int>, ports);
    CServerInfo server;
    CServerList::parseServer(QJsonDocument::fromJson(object).object(), server);
    // QTEST fetches the expected value from the named column itself, which is why these columns
    // have no QFETCH above.
    QTEST(toQString(server.serverId), "serverId");
    QTEST(toQString(server.ip), "ip");
    QTEST(toQString(server.version), "version");
    // The order here must match the order of the "ports" column; the rows use a different number
    // for each port, so two members swapped in the parser show up.
    const QList<int> read{server.socketPort, server.websocketPort, server.httpPort,
                          server.httpsPort,  server.filePort,      server.streamPort};
    QCOMPARE(read, ports);
    QTEST(server.count, "count");
    QTEST(server.resource, "resource");
}

void TestServerList::fetch_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("messageServer");  // "" : left as it was
    QTest::addColumn<QString>("resourceServer");

    const QByteArray three = R"([{"serverId":"m1","ip":"127.0.0.1","socketPort":7001,"count":5},)"
                             R"({"serverId":"m2","ip":"127.0.0.1","socketPort":7002,"count":3},)"
                             R"({"serverId":"m3","ip":"127.0.0.1","socketPort":7003,"count":3}])";
    // Has no count on purpose: fetch() expects it to arrive as 0 and not as the default of a fresh
    // CServerInfo.
    const QByteArray oneResource = R"([{"serverId":"r1","ip":"127.0.0.1","httpPort":7100}])";

    QTest::newRow("least loaded of each")
        << QByteArray(R"({"code":"0000","data":{"message":)" + three + R"(,"resource":)" +
                      oneResource + "}}")
        << true << "m2"
        << "r1";
    // The escape \x01 ends before the "g", which is no hex digit, so a control byte and then text
    // follow the complete JSON. The answer must still be read.
    QTest::newRow("trailing bytes after the answer")
        << QByteArray(R"({"data":{"message":)" + three + R"(,"resource":)" + oneResource +
                      "}}\r\n\x01garbage")
        << true << "m2"
        << "r1";
    // The result is false, yet the message server has been filled in: a caller cannot take false
    // to mean that both servers are unchanged.
    QTest::newRow("no resource array, message written")
        << QByteArray(R"({"data":{"message":)" + three + "}}") << false << "m2"
        << "";
    QTest::newRow("resource without usable server")
        << QByteArray(R"({"data":{"message":)" + three + R"(,"resource":[{"ip":""}]}})") << false
        << "m2"
        << "";
    // The resource server r1 is usable but stays unwritten, because the failure of the message
    // list ends the work before the resource list is taken up.
    QTest::newRow("message without ip")
        << QByteArray(R"({"data":{"message":[{"serverId":"m1","ip":""}],"resource":)" +
                      oneResource + "}}")
        << false << ""
        << "";
    QTest::newRow("message not an array")
        << QByteArray(R"({"data":{"message":{"ip":"1.2.3.4"},"resource":)" + oneResource + "}}")
        << false << ""
        << "";
    QTest::newRow("data not an object") << QByteArray(R"({"data":"x"})") << false << ""
                                        << "";
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << ""
                              << "";
    QTest::newRow("empty answer") << QByteArray() << false << ""
                                  << "";
}

void TestServerList::fetch() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, result);
    QFETCH(QString, messageServer);
    QFETCH(QString, resourceServer);
    ListServer server;
    server.setBody(answer);

    CServerInfo message;
    CServerInfo resource;
    CServerList list;
    QCOMPARE(list.fetch(L"127.0.0.1", server.port(), message, resource), result);
    QCOMPARE(toQString(message.serverId), messageServer);
    QCOMPARE(toQString(resource.serverId), resourceServer);
    // m2 occurs just in rows built from "three", so its port and count can be fixed here: 7002 and
    // 3 show that the whole entry was copied, not the id alone.
    if (messageServer == QLatin1String("m2")) {
        QCOMPARE(toQString(message.ip), QStringLiteral("127.0.0.1"));
        QCOMPARE(message.socketPort, 7002);
        QCOMPARE(message.count, 3);
    }
    if (resourceServer == QLatin1String("r1")) {
        QCOMPARE(resource.httpPort, 7100);
        QCOMPARE(resource.count, 0);
    }
    // 9000000 is the count a CServerInfo starts with; finding it still there shows that nothing of
    // a rejected entry was written.
    if (messageServer.isEmpty())
        QCOMPARE(message.count, 9000000);
}

void TestServerList::requestFormat() {
    ListServer server;
    // An answer without data makes the fetch fail, which is fine here: the request has been
    // recorded by then, and it alone is under test.
    server.setBody("{}");
    CServerInfo message;
    CServerInfo resource;
    QVERIFY(!CServerList().fetch(L"127.0.0.1", server.port(), message, resource));

    QCOMPARE(server.path(), QByteArray("/base/ask.do"));
    // Plain JSON, keys in order, "v" the text "1", a lower-case UUID as id.
    const QRegularExpression form(
        "^\\{\"action\":\"request\",\"data\":\\{\"v\":\"1\"\\},"
        "\"id\":\"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\","
        "\"type\":\"listServer\"\\}$");
    QVERIFY2(form.match(QString::fromUtf8(server.param())).hasMatch(), server.param().constData());
    // Percent-encoded on the wire: braces and quotes as %XX, nothing else added.
    QVERIFY2(server.target().startsWith("/base/ask.do?param=%7B%22action%22%3A%22request%22"),
             server.target().constData());
    QVERIFY(!server.target().contains('{'));

    // Every request carries a new id.
    const QByteArray first = server.param();
    // The server keeps the latest request alone, so the first one had to be copied before this
    // call replaces it.
    QVERIFY(!CServerList().fetch(L"127.0.0.1", server.port(), message, resource));
    QVERIFY(server.param() != first);
}

void TestServerList::unreachableEntry() {
    // A port that was free a moment ago: the connection is refused at once.
    QTcpServer probe;
    // Without a port argument the system picks a free one, which is read before the probe is
    // closed.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    CServerInfo message;
    CServerInfo resource;
    QVERIFY(!CServerList().fetch(L"127.0.0.1", port, message, resource));
    QVERIFY(message.ip.empty());
    QVERIFY(resource.ip.empty());
}

void TestServerList::againstTestServer() {
    CPeerServer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    // Its own list: both servers are the test server itself.
    CServerInfo message;
    CServerInfo resource;
    QVERIFY(CServerList().fetch(L"127.0.0.1", peer.httpPort(), message, resource));
    QVERIFY(peer.waitForRequest("listServer", 5000));
    QCOMPARE(toQString(message.ip), QStringLiteral("127.0.0.1"));
    QCOMPARE(message.socketPort, int(peer.linkPort()));
    QCOMPARE(message.httpPort, int(peer.httpPort()));
    QVERIFY(!message.resource);
    QCOMPARE(resource.httpPort, int(peer.httpPort()));
    QVERIFY(resource.resource);

    // A scripted list: the least count wins, the first of equal counts.
    auto server = [](const QString& id, const QString& ip, int count) {
        return QJsonObject{{"serverId", id}, {"ip", ip}, {"socketPort", 7000}, {"count", count}};
    };
    // Same counts as in the pick test, 5, 3, 3, so m2 is expected; among the resource servers r2
    // with 0 beats r1 with 9.
    QJsonArray messages{server("m1", "127.0.0.1", 5), server("m2", "127.0.0.1", 3),
                        server("m3", "127.0.0.1", 3)};
    QJsonArray resources{server("r1", "127.0.0.1", 9), server("r2", "127.0.0.1", 0)};
    // Repeats the type and id of the request, so that the answer belongs to the request that was
    // sent.
    auto answer = [](const QJsonObject& request, const QJsonArray& m, const QJsonArray& r) {
        return QJsonObject{{"type", request.value("type")},
                           {"action", "response"},
                           {"id", request.value("id")},
                           {"code", "0000"},
                           {"msg", ""},
                           {"data", QJsonObject{{"message", m}, {"resource", r}}}};
    };
    // Captures by value, so the handler keeps its own copies of the lambda and the arrays.
    peer.setHandler("listServer", [=](const QJsonObject& request, const QString&) {
        return answer(request, messages, resources);
    });
    QVERIFY(CServerList().fetch(L"127.0.0.1", peer.httpPort(), message, resource));
    QCOMPARE(toQString(message.serverId), QStringLiteral("m2"));
    QCOMPARE(toQString(resource.serverId), QStringLiteral("r2"));

    // A message server without an address: no server is chosen.
    const QJsonArray noAddress{server("m9", "", 1)};
    peer.setHandler("listServer", [=](const QJsonObject& request, const QString&) {
        return answer(request, noAddress, resources);
    });
    // Fresh objects are needed: the earlier ones still hold the address of m2, and the check for
    // an empty one would fail.
    CServerInfo message2;
    CServerInfo resource2;
    QVERIFY(!CServerList().fetch(L"127.0.0.1", peer.httpPort(), message2, resource2));
    QVERIFY(message2.ip.empty());
}

QTEST_GUILESS_MAIN(TestServerList)
#include "tst_serverlist.moc"
