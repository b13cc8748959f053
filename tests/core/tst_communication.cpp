// The encrypted line connection against a loopback peer: key exchange and
// encrypted lines, keep-alive echoes, push acknowledgements, undecryptable
// lines, line splitting, connection states, the receive bound, concurrent
// writers, secrets in the log and the HTTP request channel.
#include <QTest>

#include <future>
#include <memory>
#include <set>

#include "LinkTestSupport.h"
#include "Orvel/core/Communication.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/core/TextCipher.h"

namespace {

// The answer text in keyExchangeThenEncryptedLines carries this same key as a literal, while the
// test hands the constant to setKey, so the two have to be kept equal by hand.
const std::string kKey = "k3y-for-tests";
// On its own this is also the keep-alive. Lines read from the peer still carry it, which is why
// the expected texts below are built with the line end included.
const std::string kEnd = "\r\n";

std::string plainLine(const char* json) {
    return std::string(json) + kEnd;
}
// The line end is added after the encryption and stays plain, so a receiver can find the end of a
// line without the key.
std::string cipherLine(const std::string& json, const std::string& key = kKey) {
    return desEncrypt(json, key) + kEnd;
}
// The JSON text of a line the client wrote, decrypted when a key is given;
// without the line end and the cipher's padding.
std::string textOfLine(const std::string& line, const std::string& key) {
    std::string text = key.empty() ? line : desDecrypt(line, key);
    // The last closing brace is the outermost one, so nested objects stay whole: {"data":{}}
    // followed by CR LF or padding is cut right after its second brace. Text without a brace is
    // handed back unchanged, and a failing comparison then shows what really arrived.
    const std::size_t brace = text.rfind('}');
    return brace == std::string::npos ? text : text.substr(0, brace + 1);
}

// Sent after the input under test. Lines are handled in the order they arrive, so once the
// sentinel shows up, whatever the earlier line was going to cause has been caused; a test can
// prove that nothing happened without sitting out a time limit.
const char* kSentinelPush = R"({"action":"request","id":"s","type":"sentinel"})";
// Compared byte for byte with what the client writes, so the order of the members matters here:
// action, code, id, type.
const char* kSentinelAck = R"({"action":"response","code":"0000","id":"s","type":"sentinel"})";

}  // namespace

// Qt Test calls init() and cleanup() around each test function and each data row. A test therefore
// starts with a new link, without a key and with the default time limits, a new peer and an empty
// journal; the bus alone is shared by the whole run.
class TestCommunication : public QObject {
    Q_OBJECT

private slots:
    // The bus is created once and outlives each link and observer, so events still queued when a
    // test ends would reach the next test's observer if cleanup() did not drain them.
    void initTestCase() { m_bus = std::make_unique<CBusinessObserverManager>(); }
    void cleanupTestCase() { m_bus.reset(); }
    // The journal comes before the observer, which is given a reference to it. Constructing the
    // link is enough to make it the one that instance() returns; the last check holds that rule,
    // and would also notice a link left over from an earlier test.
    void init() {
        m_journal = std::make_unique<BusJournal>();
        m_observer = std::make_unique<RecordingObserver>(QStringLiteral("A"), *m_journal);
        m_link = std::make_unique<CCommunication>();
        m_peer = std::make_unique<LoopbackPeer>();
        QCOMPARE(CCommunication::instance(), m_link.get());
    }
    // The link goes first so that it can report nothing new, then the bus is drained while
    // observer and journal still exist. The observer is released before the journal it writes to.
    void cleanup() {
        m_link.reset();
        m_peer.reset();
        // Let the bus deliver what the link said last before the next test's
        // observer is listening.
        QVERIFY(deliverPending(*m_bus, *m_journal));
        m_observer.reset();
        m_journal.reset();
    }

    // Walks through a login's opening: two plain requests, the answer that brings the key, then
    // encrypted traffic both ways. The calls depend on their order, since setKey decides how the
    // lines after it are written and read.
    void keyExchangeThenEncryptedLines() {
        QVERIFY(connectLink());
        const char* clientConfig =
            R"({"action":"request","data":{},"id":"q1","type":"clientConfig"})";
        const char* encryptKey = R"({"action":"request","data":{},"id":"q2","type":"encryptKey"})";
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_link->send(fromUtf8(clientConfig)));
        // A write never waits for the reader's one-second wait.
        QVERIFY(clock.elapsed() < 500);
        QVERIFY(m_link->send(fromUtf8(encryptKey)));
        // Both requests were sent before setKey, so they are expected as plain text and in the
        // order of the two send calls.
        QCOMPARE(m_peer->readLine(), plainLine(clientConfig));
        QCOMPARE(m_peer->readLine(), plainLine(encryptKey));

        const char* keyAnswer =
            R"({"action":"response","code":"0000","data":{"key":"k3y-for-tests"},"id":"q2","type":"encryptKey"})";
        QVERIFY(m_peer->send(plainLine(keyAnswer)));
        QVERIFY(m_journal->waitFor([](const BusEvent& e) { return e.call == "response"; }));
        QCOMPARE(m_journal->events().back().message, jsonOf(keyAnswer));
        // From here on the link encrypts what it sends and decrypts what it receives. The peer's
        // next line has to be a cipher line as well, or it would be dropped as undecryptable.
        m_link->setKey(fromUtf8(kKey));
        QVERIFY(m_link->serverRecord().key == fromUtf8(kKey));

        const char* login =
            R"({"action":"request","data":{"loginId":"zhang"},"id":"q3","type":"login"})";
        QVERIFY(m_link->send(fromUtf8(login)));
        const std::string line = m_peer->readLine();
        // Checked before the exact comparison so that a login going out in plain text fails here
        // with a clear cause.
        QVERIFY(parseJsonObject(line).isEmpty());
        // An exact comparison works because desEncrypt gives the same result for the same text and
        // key.
        QCOMPARE(line, cipherLine(login));

        const std::string push =
            R"({"action":"request","data":{"txt":"你好"},"id":"m1","type":"message"})";
        // The Chinese text makes the round trip cover multi-byte UTF-8 inside an encrypted line.
        QVERIFY(m_peer->send(cipherLine(push)));
        // The acknowledgement is encrypted like other lines once a key is set. It takes the id and
        // the type from the push and adds the code 0000.
        QCOMPARE(textOfLine(m_peer->readLine(), kKey),
                 std::string(R"({"action":"response","code":"0000","id":"m1","type":"message"})"));
        // The acknowledgement read above says nothing about whether the bus has already delivered
        // the push, so the journal is waited for separately.
        QVERIFY(m_journal->waitFor([](const BusEvent& e) { return e.call == "request"; }));
        QCOMPARE(m_journal->events().back().message, parseJsonObject(push));
    }

    void keepAliveIsEchoedPlainAndGoesNowhere_data() {
        QTest::addColumn<bool>("withKey");
        QTest::newRow("no key") << false;
        QTest::newRow("key set") << true;
    }
    // The keep-alive is a bare line end in both directions, key or no key. The sentinel that
    // follows proves the rest: one journal event and one 接收 log entry in total, both belonging to
    // the sentinel, so the keep-alive was neither passed on nor logged.
    void keepAliveIsEchoedPlainAndGoesNowhere() {
        QFETCH(bool, withKey);
        QVERIFY(connectLink());
        const std::string key = withKey ? kKey : std::string();
        m_link->setKey(fromUtf8(key));
        LogCapture log;
        // connectLink leaves BNK_CONNECTED in the journal. Without this the count of one would
        // already be met and front() would not be the sentinel.
        m_journal->clear();
        QVERIFY(m_peer->send(kEnd));
        QCOMPARE(m_peer->readLine(), kEnd);
        QVERIFY(m_peer->send(withKey ? cipherLine(kSentinelPush) : plainLine(kSentinelPush)));
        QCOMPARE(textOfLine(m_peer->readLine(), key), std::string(kSentinelAck));
        QVERIFY(m_journal->waitForCount(1));
        QVERIFY(isSentinel(m_journal->events().front()));
        QCOMPARE(log.withTitle(QStringLiteral("接收")).size(), 1);
    }

    // A row with an empty ack expects that nothing is written back. An acknowledgement needs the
    // action "request" in lower case together with an id and a type, the id being a text; the call
    // column shows that the bus gets the message even where one of these is lacking.
    void pushAcknowledgement_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("ack");
        QTest::addColumn<QString>("call");
        QTest::newRow("push") << R"({"type":"message","action":"request","id":"m1","data":{}})"
                              << R"({"action":"response","code":"0000","id":"m1","type":"message"})"
                              << "request";
        // The two checks differ on purpose in this row: the bus still files REQUEST under
        // "request", but no acknowledgement is written.
        QTest::newRow("push in capitals") << R"({"type":"message","action":"REQUEST","id":"m1"})"
                                          << ""
                                          << "request";
        QTest::newRow("answer") << R"({"type":"login","action":"response","id":"q1","code":"0000"})"
                                << ""
                                << "response";
        QTest::newRow("no id") << R"({"type":"message","action":"request"})"
                               << ""
                               << "request";
        QTest::newRow("no type") << R"({"action":"request","id":"m1"})"
                                 << ""
                                 << "request";
        // The number 5 is not turned into the text "5"; a push whose id is not a text counts as
        // one that cannot be acknowledged.
        QTest::newRow("id not a text") << R"({"type":"message","action":"request","id":5})"
                                       << ""
                                       << "request";
        // After both levels of escaping the id is a"b\c. The client reads it unescaped and has to
        // escape it again in the acknowledgement; pasted in as it is, the quote would end the text
        // early and the line would not be JSON.
        QTest::newRow("odd id")
            << "{\"type\":\"message\",\"action\":\"request\",\"id\":\"a\\\"b\\\\c\"}"
            << "{\"action\":\"response\",\"code\":\"0000\",\"id\":\"a\\\"b\\\\c\",\"type\":"
               "\"message\"}"
            << "request";
    }
    void pushAcknowledgement() {
        QFETCH(QString, message);
        QFETCH(QString, ack);
        QFETCH(QString, call);
        QVERIFY(connectLink());
        m_journal->clear();
        QVERIFY(m_peer->send(message.toStdString() + kEnd));
        // Follows at once, so for a row without an acknowledgement the first line read back is
        // already the sentinel's. A stray acknowledgement would turn up in its place and fail the
        // comparison.
        QVERIFY(m_peer->send(plainLine(kSentinelPush)));
        if (!ack.isEmpty()) {
            const std::string line = m_peer->readLine();
            QCOMPARE(line, ack.toStdString() + kEnd);
            QVERIFY(!parseJsonObject(line).isEmpty());
        }
        QCOMPARE(m_peer->readLine(), plainLine(kSentinelAck));
        QVERIFY(m_journal->waitForCount(2));
        QCOMPARE(m_journal->events().front().call, call);
    }

    // These lines fail at different stages: the Base64 decoding, the block length, or the text
    // that comes out of the decryption.
    void undecryptableLinesAreDropped_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("plain JSON while a key is set")
            << R"({"type":"message","action":"request","id":"m1"})";
        // 16 characters of Base64 stand for 12 bytes, and DES works on blocks of 8, so the length
        // alone rules the line out.
        QTest::newRow("not a whole number of blocks") << "QUJDREVGR0hJSktM";
        QTest::newRow("no Base64 at all") << "%%%%";
        // Decrypts to bytes that are no UTF-8 JSON text.
        QTest::newRow("another key") << QString::fromStdString(
            desEncrypt(R"({"type":"message","action":"request","id":"m9"})", "not-the-key"));
    }
    // A dropped line causes no answer, no bus event and no 接收 entry, but it does not end the
    // connection: the sentinel sent after it is handled as usual.
    void undecryptableLinesAreDropped() {
        QFETCH(QString, line);
        QVERIFY(connectLink());
        m_link->setKey(fromUtf8(kKey));
        m_journal->clear();
        LogCapture log;
        QVERIFY(m_peer->send(line.toStdString() + kEnd));
        QVERIFY(m_peer->send(cipherLine(kSentinelPush)));
        // The first thing written back is the sentinel's acknowledgement.
        QCOMPARE(textOfLine(m_peer->readLine(), kKey), std::string(kSentinelAck));
        QVERIFY(m_journal->waitForCount(1));
        QVERIFY(isSentinel(m_journal->events().front()));
        // One entry, holding the line as it came in but without its line end, so the log shows
        // what could not be read.
        QCOMPARE(log.withTitle(QStringLiteral("无法解密")), QStringList{line});
        QCOMPARE(log.withTitle(QStringLiteral("接收")).size(), 1);
    }

    // No connection is made, so the journal starts empty and the counts below begin at zero, with
    // no BNK_CONNECTED in front. The types a, b and c have no id and thus ask for no
    // acknowledgement.
    void linesSplitAcrossReads() {
        // Fed straight to the receive path, chunk by chunk, as reads would.
        m_link->onReceive(R"({"type":"a","action":"request"})"
                          "\r");
        // The chunk ended with the CR alone. Half a line end completes nothing, and the buffer has
        // to remember it for the LF that opens the next chunk.
        QCOMPARE(m_journal->size(), 0);
        // One chunk with three jobs: its LF completes a, b is whole, and c is only begun. Two
        // messages are due after it, not three.
        m_link->onReceive(
            "\n"
            R"({"type":"b","action":"request"})"
            "\r\n"
            R"({"type":"c",)");
        // The JSON of c is complete now, but a message counts from its line end, not from its last
        // brace, so the count stays at two.
        m_link->onReceive(R"("action":"request"})");
        QVERIFY(m_journal->waitForCount(2));
        // The same bytes as a keep-alive, but text is waiting in the buffer, so here they end the
        // line of c.
        m_link->onReceive("\r\n");
        QVERIFY(m_journal->waitForCount(3));
        const std::vector<BusEvent> events = m_journal->events();
        QCOMPARE(events[0].message.value("type").toString(), QStringLiteral("a"));
        QCOMPARE(events[1].message.value("type").toString(), QStringLiteral("b"));
        QCOMPARE(events[2].message.value("type").toString(), QStringLiteral("c"));
        // A lone LF ends nothing: the next line is glued to it and the whole
        // does not parse, so it reaches nobody.
        m_link->onReceive(R"({"type":"d","action":"request"})"
                          "\n");
        // The first sentinel is swallowed together with d, and its CR LF ends the broken line. The
        // second starts on an empty buffer and is the one that becomes the fourth event.
        m_link->onReceive(plainLine(kSentinelPush));
        m_link->onReceive(plainLine(kSentinelPush));
        QVERIFY(m_journal->waitForCount(4));
        QVERIFY(isSentinel(m_journal->events()[3]));
        // A marker put on the bus after the lines: as it is the fifth event, neither d nor the
        // first sentinel was delivered in between.
        m_bus->notify(QJsonObject(), BNK_CONNECTED);
        QVERIFY(m_journal->waitForCount(5));
        QVERIFY(isState(m_journal->events()[4], BNK_CONNECTED));
    }

    // Reads need not match lines. Three lines may come in one read and have to be delivered in
    // order, and one line of 300055 bytes has to be put together from many reads.
    void severalLinesInOneReadAndALongLineInPieces() {
        QVERIFY(connectLink());
        m_journal->clear();
        std::string three;
        for (int i = 0; i < 3; ++i) {
            // Answers rather than requests, so the client writes no acknowledgements that the test
            // would have to read.
            three += "{\"action\":\"response\",\"type\":\"t\",\"id\":\"" + std::to_string(i) +
                     "\"}" + kEnd;
        }
        QVERIFY(m_peer->send(three));
        QVERIFY(m_journal->waitForCount(3));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m_journal->events()[i].message.value("id").toString(), QString::number(i));
        }
        const std::string big =
            "{\"action\":\"response\",\"type\":\"t\",\"id\":\"big\",\"data\":\"" +
            std::string(300000, 'x') + "\"}" + kEnd;
        // 300055 bytes in steps of 7001 make 43 sends, the last of 6013 bytes; substr shortens
        // that one by itself.
        for (std::size_t at = 0; at < big.size(); at += 7001) {
            QVERIFY(m_peer->send(big.substr(at, 7001)));
        }
        QVERIFY(m_journal->waitForCount(4));
        QCOMPARE(m_journal->events()[3].message.value("data").toString().size(), 300000);
    }

    // The peer does listen on this port, so what fails is the host: a name is not resolved, not
    // even localhost. The failure is reported once, as the journal size shows.
    void aHostThatIsNotAnIpAddressFails() {
        m_link->connectServer(L"localhost", m_peer->port());
        QVERIFY(
            m_journal->waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); }));
        QCOMPARE(m_link->state(), int(CSocketClient::ConnectFailed));
        QCOMPARE(m_journal->size(), 1);
    }

    void aRefusedConnectionFails() {
        // The port has to be read before the peer goes away. Afterwards m_peer is empty until the
        // next init(), which cleanup() copes with because resetting an empty pointer does nothing.
        const int port = m_peer->port();
        m_peer.reset();  // nothing listens there any more
        m_link->connectServer(L"127.0.0.1", port);
        QVERIFY(
            m_journal->waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); }));
        QCOMPARE(m_link->state(), int(CSocketClient::ConnectFailed));
    }

    void thePeerClosingIsReportedAsLost() {
        QVERIFY(connectLink());
        m_peer->closeClient();
        QVERIFY(
            m_journal->waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); }));
        // A connection that was up ends as Disconnected, while one that never came up ends as
        // ConnectFailed. The bus reports both as BNK_CONNECTION_LOST, so state() is what tells
        // them apart.
        QCOMPARE(m_link->state(), int(CSocketClient::Disconnected));
        QVERIFY(!m_link->send(L"{}"));
    }

    // The key is gone as soon as stop() returns, while the loss is reported through the bus and
    // may come later. The limit of 1500 ms is the reader's one-second wait plus some slack; the
    // wait itself allows 3000 ms so that a late close fails with the measured time.
    void stopClosesWithinASecondAndDropsTheKey() {
        QVERIFY(connectLink());
        m_link->setKey(fromUtf8(kKey));
        QElapsedTimer clock;
        clock.start();
        m_link->stop();
        QVERIFY(m_link->key().empty());
        QVERIFY(m_journal->waitFor(
            [](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); }, 3000));
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_peer->waitForClose());
        QCOMPARE(m_link->state(), int(CSocketClient::Disconnected));
    }

    void aSilentServerIsDroppedAfterTheIdleLimit() {
        SocketTimeLimits limits;
        // Set before connecting, so the short limit is in force from the start of the connection.
        limits.idleMs = 1500;
        m_link->setTimeLimits(limits);
        QVERIFY(connectLink());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_journal->waitFor(
            [](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); }, 6000));
        // The clock starts slightly after the link's own idle time, once connectLink has returned,
        // so a little less than 1500 ms may be measured. The upper bound leaves room for the
        // reader's wait and a busy machine.
        QVERIFY2(clock.elapsed() >= 1400 && clock.elapsed() < 4000,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_peer->waitForClose());
    }

    // Only bytes before a first NUL count as received: they alone restart the
    // idle time.
    void idleTimeRestartsOnlyOnBytesThatCount_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("staysConnected");
        QTest::newRow("keep-alive line") << QByteArray("\r\n") << true;
        // A lone brace completes no line, so this row shows that bytes restart the idle time as
        // they arrive, not when a line is finished.
        QTest::newRow("part of a line") << QByteArray("{") << true;
        // The length is given because QByteArray would otherwise stop at the first NUL and hold
        // nothing.
        QTest::newRow("NUL bytes only") << QByteArray("\0\0", 2) << false;
    }
    void idleTimeRestartsOnlyOnBytesThatCount() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, staysConnected);
        SocketTimeLimits limits;
        limits.idleMs = 1500;
        m_link->setTimeLimits(limits);
        QVERIFY(connectLink());
        QElapsedTimer clock;
        clock.start();
        bool lost = false;
        // Something arrives every 400 ms, for more than twice the idle limit.
        while (!lost && clock.elapsed() < 3500) {
            QVERIFY(m_peer->send(bytes.toStdString()));
            // The wait doubles as the pause between two sends, and ends early when the connection
            // is lost. Up to 3500 ms pass, so with a limit of 1500 ms a link that ignored the
            // bytes would have dropped well before the end.
            lost = m_journal->waitFor(
                [](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); }, 400);
        }
        QCOMPARE(lost, !staysConnected);
        QCOMPARE(m_link->state(),
                 int(staysConnected ? CSocketClient::Connected : CSocketClient::Disconnected));
    }

    // A peer that sends without ever ending a line must not make the buffer grow without bound:
    // past kMaxReceiveBuffer the link gives up the connection.
    void anOverlongLineDropsTheConnection() {
        QVERIFY(connectLink());
        LogCapture log;
        const std::string chunk(1024 * 1024, 'a');
        // Sending runs on its own thread because it can block while the test waits for the loss.
        // If a check fails early, the future's destructor waits for the sender, so chunk, declared
        // before it, outlives its use.
        std::future<bool> sender = std::async(std::launch::async, [this, &chunk]() {
            // The bound is inclusive and one chunk above the limit, so the total is more than
            // kMaxReceiveBuffer whatever its remainder by 1 MiB. A failed send ends the loop
            // early, which is expected once the client has closed.
            for (std::size_t sent = 0; sent <= CCommunication::kMaxReceiveBuffer + chunk.size();
                 sent += chunk.size()) {
                if (!m_peer->send(chunk)) {
                    return false;
                }
            }
            return true;
        });
        QVERIFY(m_journal->waitFor(
            [](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); }, 20000));
        sender.wait();
        QCOMPARE(m_link->state(), int(CSocketClient::Disconnected));
        // No line was ever completed, so none may be logged as received.
        QCOMPARE(log.withTitle(QStringLiteral("接收")).size(), 0);
    }

    // Half a push is left behind when the first connection ends. If it stayed in the buffer, the
    // push of the second connection would be glued to it, would not parse and would reach nobody.
    void theBufferStartsEmptyOnEveryConnection() {
        QVERIFY(connectLink());
        QVERIFY(m_peer->send("{\"type\":\"message\",\"act"));
        m_peer->closeClient();
        QVERIFY(
            m_journal->waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); }));
        // The journal still holds the first connection's BNK_CONNECTED, the very event connectLink
        // waits for, so it has to be emptied before connecting again.
        m_journal->clear();
        QVERIFY(connectLink());
        const char* push = R"({"type":"message","action":"request","id":"m2"})";
        QVERIFY(m_peer->send(plainLine(push)));
        QVERIFY(m_journal->waitFor([](const BusEvent& e) { return e.call == "request"; }));
        QCOMPARE(m_journal->events().back().message, jsonOf(push));
    }

    // Plain numbers, because the rows include values without a named state. The kind -1 stands for
    // no bus event at all.
    void socketStatesBecomeBusKinds_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("kind");
        QTest::newRow("connected") << 0 << int(BNK_CONNECTED);
        QTest::newRow("failed") << 2 << int(BNK_CONNECTION_LOST);
        QTest::newRow("disconnected") << 4 << int(BNK_CONNECTION_LOST);
        QTest::newRow("initial") << 5 << int(BNK_SOCKET_STATE);
        QTest::newRow("1") << 1 << int(BNK_SOCKET_STATE);
        QTest::newRow("3") << 3 << int(BNK_SOCKET_STATE);
        QTest::newRow("unknown") << 7 << -1;
    }
    void socketStatesBecomeBusKinds() {
        QFETCH(int, state);
        QFETCH(int, kind);
        m_link->onSocketState(state);
        // Marks the end of what onSocketState caused: the sentinel alone means the state was
        // ignored, and with one event in front of it the state was passed on once.
        m_bus->notify(jsonOf(kSentinelPush), BNK_MESSAGE);
        QVERIFY(m_journal->waitFor(isSentinel));
        const std::vector<BusEvent> events = m_journal->events();
        if (kind < 0) {
            QCOMPARE(int(events.size()), 1);
        } else {
            QCOMPARE(int(events.size()), 2);
            QVERIFY(isState(events[0], kind));
            QVERIFY(events[0].message.isEmpty());
        }
    }

    // Sending the empty text is how a caller writes a keep-alive. It skips the encryption,
    // matching the plain echo the other side expects.
    void theEmptyTextIsABareLineEndEvenWithAKey() {
        QVERIFY(connectLink());
        m_link->setKey(fromUtf8(kKey));
        QVERIFY(m_link->send(UnicodeString()));
        QCOMPARE(m_peer->readLine(), kEnd);
    }

    // The three secret values share the word Secret, so one search covers password and ticket in
    // both directions. Each captured line must also contain the mask, which shows that the values
    // were replaced and the lines not simply left out.
    void secretsNeverReachTheLog() {
        QVERIFY(connectLink());
        m_link->setKey(fromUtf8(kKey));
        LogCapture log;
        const char* login =
            R"({"action":"request","data":{"loginId":"zhang","password":"pw-Secret-1","ticket":"tk-Secret-2"},"id":"q3","type":"login"})";
        QVERIFY(m_link->send(fromUtf8(login)));
        QVERIFY(!m_peer->readLine().empty());
        const char* answer =
            R"({"action":"response","code":"0000","data":{"ticket":"tk-Secret-3"},"id":"q3","type":"login"})";
        QVERIFY(m_peer->send(cipherLine(answer)));
        QVERIFY(m_journal->waitFor([](const BusEvent& e) { return e.call == "response"; }));
        const QStringList sent = log.withTitle(QStringLiteral("发送"));
        const QStringList received = log.withTitle(QStringLiteral("接收"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(received.size(), 1);
        for (const QString& line : sent + received) {
            QVERIFY2(!line.contains("Secret"), qPrintable(line));
            QVERIFY(line.contains("***"));
        }
        // Masking takes out values, not the line: what is needed to follow a failure, such as the
        // code, stays readable.
        QVERIFY(received.first().contains("\"code\":\"0000\""));
    }

    // The escaped quotes inside the name are the hard part: a step that took the first \" for the
    // end of the value would cut or garble the entry.
    void receivedLinesAreLoggedWhole() {
        QVERIFY(connectLink());
        m_link->setKey(fromUtf8(kKey));
        LogCapture log;
        const char* answer =
            "{\"action\":\"response\",\"code\":\"0000\",\"data\":{\"name\":\"张三 "
            "\\\"引号\\\"\"},\"id\":\"q4\",\"type\":\"getUser\"}";
        QVERIFY(m_peer->send(cipherLine(answer)));
        QVERIFY(m_journal->waitFor([](const BusEvent& e) { return e.call == "response"; }));
        const QStringList received = log.withTitle(QStringLiteral("接收"));
        QCOMPARE(received.size(), 1);
        // The whole text, without the line end or the padding.
        QCOMPARE(received.first(), QString::fromUtf8(answer));
    }

    // Four threads write 150 requests each while the reader thread answers 50 keep-alives, all on
    // one socket. The peer has to find 650 unbroken lines.
    void concurrentWritersNeverInterleave() {
        QVERIFY(connectLink());
        m_link->setKey(fromUtf8(kKey));
        const int writers = 4;
        const int perWriter = 150;
        const int keepAlives = 50;
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([this, w]() {
                for (int i = 0; i < perWriter; ++i) {
                    QJsonObject request = jsonOf(R"({"action":"request","type":"ping"})");
                    request.insert(QStringLiteral("id"), QString("w%1-%2").arg(w).arg(i));
                    // 200 characters of three UTF-8 bytes make each request over 600 bytes long
                    // before encryption, which gives two writes time to overlap if nothing kept
                    // them apart.
                    request.insert(QStringLiteral("data"), QString(200, QChar(u'数')));
                    m_link->send(jsonToText(request));
                }
            });
        }
        // Meanwhile the reader thread answers keep-alives with its own writes.
        for (int i = 0; i < keepAlives; ++i) {
            QVERIFY(m_peer->send(kEnd));
        }
        std::set<QString> ids;
        int echoes = 0;
        // The number of lines is known in advance: 4 * 150 + 50 = 650. A lost line shows as a read
        // that brings nothing.
        for (int n = 0; n < writers * perWriter + keepAlives; ++n) {
            const std::string line = m_peer->readLine();
            QVERIFY(!line.empty());
            if (line == kEnd) {
                ++echoes;
                continue;
            }
            // Two lines mixed up would not decrypt to a JSON object, and the type would then be
            // missing.
            const QJsonObject request = parseJsonObject(desDecrypt(line, kKey));
            QCOMPARE(request.value("type").toString(), QStringLiteral("ping"));
            ids.insert(request.value("id").toString());
        }
        for (auto& t : threads) {
            t.join();
        }
        QCOMPARE(echoes, keepAlives);
        // The set drops repeats. Since 600 lines were requests, 600 different ids mean that each
        // request arrived exactly once.
        QCOMPARE(int(ids.size()), writers * perWriter);
    }

    void httpRequestChannel_data() {
        QTest::addColumn<bool>("withKey");
        QTest::newRow("plain before the key exchange") << false;
        QTest::newRow("encrypted") << true;
    }
    // The loopback peer plays the web server here. httpRequest is static and works from the record
    // it is given, so m_link is not connected and its key has no part in this.
    void httpRequestChannel() {
        QFETCH(bool, withKey);
        HttpServerRecord record;
        record.host = L"127.0.0.1";
        record.httpPort = m_peer->port();
        record.ticket = L"tk-Secret-9";
        record.mac = L"0f1e2d3c-aaaa-bbbb-cccc-000000000001";
        record.key = withKey ? fromUtf8(kKey) : UnicodeString();
        // The line feed checks that the request is brought onto one line, the Chinese text that
        // its UTF-8 bytes survive the query string.
        const std::string request = "{\"type\":\"listMessage\",\n\"data\":{\"n\":\"中文\"}}";
        const std::string answerBody = R"({"code":"0000","data":{"rows":[]}})";
        LogCapture log;

        // httpRequest blocks until it is answered, and this thread has to give the answer, so the
        // call runs on another one. The captured locals stay alive until call.get().
        std::future<std::pair<int, UnicodeString>> call = std::async(std::launch::async, [&]() {
            UnicodeString answer;
            const int code = CCommunication::httpRequest(record, fromUtf8(request), answer);
            return std::make_pair(code, answer);
        });
        QVERIFY(m_peer->accept());
        const std::string requestLine = m_peer->readLine();
        // Skips the headers up to the blank line. An empty result means that nothing more could be
        // read and ends the loop too, so a broken request cannot keep it going.
        for (std::string header = m_peer->readLine(); header != kEnd && !header.empty();
             header = m_peer->readLine()) {
        }
        QVERIFY(m_peer->send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(answerBody.size()) + "\r\nConnection: close\r\n\r\n" + answerBody));
        m_peer->closeClient();
        const auto result = call.get();
        QCOMPARE(result.first, 0);
        QVERIFY(result.second == fromUtf8(answerBody));

        std::string oneLine = request;
        oneLine.erase(std::remove(oneLine.begin(), oneLine.end(), '\n'), oneLine.end());
        // The order matters: line feeds out, then encryption, then percent encoding. The encrypted
        // text is Base64, whose +, / and = would be changed or misread in a query string.
        const std::string param = percentEncode(withKey ? desEncrypt(oneLine, kKey) : oneLine);
        const std::string path =
            "/base/ask.do?ticket=tk-Secret-9&mac=" + toUtf8(record.mac) + "&param=" + param;
        QCOMPARE(requestLine, "GET " + path + " HTTP/1.1\r\n");
        // buildAskUrl takes the parameter as already encoded; encoding it again would turn each %
        // into %25.
        QVERIFY(toUtf8(CCommunication::buildAskUrl(record, fromUtf8(param))) ==
                "http://127.0.0.1:" + std::to_string(m_peer->port()) + path);

        QCOMPARE(log.withTitle(QStringLiteral("请求的参数")).size(), 1);
        QCOMPARE(log.withTitle(QStringLiteral("返回")),
                 QStringList{QString::fromStdString(answerBody)});
        const QStringList url = log.withTitle(QStringLiteral("请求"));
        QCOMPARE(url.size(), 1);
        // The ticket has to be in the request line, as compared above, but must be masked where
        // the address is logged.
        QVERIFY2(!url.first().contains("Secret"), qPrintable(url.first()));
    }

private:
    // connectServer does not wait for the connection, so this thread can go on to accept it. The
    // BNK_CONNECTED it waits for stays in the journal; tests that count events clear the journal
    // afterwards.
    bool connectLink() {
        m_link->connectServer(L"127.0.0.1", m_peer->port());
        if (!m_peer->accept()) {
            return false;
        }
        // The event is awaited first and the state read after it, so the state is not looked at
        // while the connection is still being made.
        return m_journal->waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTED); }) &&
               m_link->state() == CSocketClient::Connected;
    }

    // Declared in the order in which they are needed: if they are still set when the object goes,
    // they are destroyed from the bottom up, peer and link first, and the observer before its
    // journal.
    std::unique_ptr<CBusinessObserverManager> m_bus;
    std::unique_ptr<BusJournal> m_journal;
    std::unique_ptr<RecordingObserver> m_observer;
    std::unique_ptr<CCommunication> m_link;
    std::unique_ptr<LoopbackPeer> m_peer;
};

// Provides a QCoreApplication without any GUI. The moc file is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommunication)
#include "tst_communication.moc"
