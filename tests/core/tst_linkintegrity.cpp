// What the log and memory may hold of the server's answers: the session key
// masked like the password and ticket, long answers cut in the log, and an
// HTTP answer too large for memory given up with bounded memory.
#include <QTest>

#include <QFile>
#include <future>
#include <memory>

#include "LinkTestSupport.h"
#include "Orvel/core/Communication.h"
#include "Orvel/core/HttpClient.h"

namespace {

// The process's peak resident size in KiB (VmHWM); -1 when unknown.
qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Serves one HTTP answer with a body of the given size on the peer, in
// pieces, until the client stops reading.
std::future<void> serveBody(LoopbackPeer& peer, qint64 size) {
    return std::async(std::launch::async, [&peer, size] {
        if (!peer.accept(10000)) {
            return;
        }
        for (std::string header = peer.readLine(); header != "\r\n" && !header.empty();
             header = peer.readLine()) {
        }
        if (!peer.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(size) + "\r\nConnection: close\r\n\r\n")) {
            return;
        }
        const std::string piece(1024 * 1024, 'a');
        for (qint64 sent = 0; sent < size; sent += qint64(piece.size())) {
            if (!peer.send(piece)) {
                break;
            }
        }
        peer.closeClient();
    });
}

}  // namespace

class TestLinkIntegrity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_bus = std::make_unique<CBusinessObserverManager>(); }

    void sessionKeyIsMasked_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("key answer")
            << R"({"code":"0000","data":{"key":"Se55ionKey"},"type":"encryptKey"})"
            << R"({"code":"0000","data":{"key":"***"},"type":"encryptKey"})";
        QTest::newRow("escaped inside a text")
            << "{\"type\":\"encryptKey\",\"raw\":\"{\\\"key\\\":\\\"Se55ionKey\\\"}\"}"
            << "{\"type\":\"encryptKey\",\"raw\":\"{\\\"key\\\":\\\"***\\\"}\"}";
        QTest::newRow("percent-encoded")
            << "param=%7B%22type%22%3A%22encryptKey%22%2C%22key%22%3A%22Se55ionKey%22%7D"
            << "param=%7B%22type%22%3A%22encryptKey%22%2C%22key%22%3A%22***%22%7D";
        // A search sends its words as "key": they stay readable.
        QTest::newRow("search words") << R"({"data":{"key":"zhang"},"type":"searchUser"})"
                                      << R"({"data":{"key":"zhang"},"type":"searchUser"})";
    }
    void sessionKeyIsMasked() {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(toQString(maskSecrets(toUnicode(text))), masked);
    }

    // The key answer arrives before any key is set and is logged as received.
    void keyAnswerReachesTheLogMasked() {
        CCommunication link;
        LoopbackPeer peer;
        BusJournal journal;
        RecordingObserver observer(QStringLiteral("A"), journal);
        link.connectServer(L"127.0.0.1", peer.port());
        QVERIFY(peer.accept());
        QVERIFY(journal.waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTED); }));
        LogCapture log;
        QVERIFY(peer.send(
            R"({"action":"response","code":"0000","data":{"key":"Se55ionKey-42"},"id":"q2","type":"encryptKey"})"
            "\r\n"));
        QVERIFY(journal.waitFor([](const BusEvent& e) { return e.call == "response"; }));
        const QStringList received = log.withTitle(QStringLiteral("接收"));
        QCOMPARE(received.size(), 1);
        QVERIFY2(received.first().contains(R"("key":"***")"), qPrintable(received.first()));
        for (const QString& line : log.lines()) {
            QVERIFY2(!line.contains("Se55ionKey"), qPrintable(line));
        }
        // The answer itself reaches the modules whole.
        QCOMPARE(journal.events().back().message.value("data").toObject().value("key").toString(),
                 QStringLiteral("Se55ionKey-42"));
    }

    void longTextsAreCutInTheLog() {
        const UnicodeString shortText = L"{\"ticket\":\"t\"}";
        QCOMPARE(toQString(logExcerpt(shortText)), QStringLiteral(R"({"ticket":"***"})"));
        const UnicodeString longText =
            L"{\"password\":\"pw\",\"x\":\"" + UnicodeString(5000, L'x') + L"\"}";
        const QString cut = toQString(logExcerpt(longText));
        QVERIFY(cut.startsWith(R"({"password":"***","x":"xxx)"));
        QVERIFY(cut.size() < kLogExcerptLength + 20);
        QVERIFY2(cut.endsWith(QString::fromUtf8("…(共%1字符)").arg(maskSecrets(longText).size())),
                 qPrintable(cut.right(30)));
    }

    // A 64 MiB answer to a get is given up after the bound, with a log line,
    // without the memory to hold it.
    void anOverlongAnswerFailsWithBoundedMemory() {
        LoopbackPeer peer;
        LogCapture log;
        const qint64 before = peakResidentKiB();
        std::future<void> server = serveBody(peer, qint64(64) * 1024 * 1024);
        CHttpClient client;
        UnicodeString body = L"untouched";
        const int code = client.get(
            toUnicode(QStringLiteral("http://127.0.0.1:%1/big?ticket=tk-Secret").arg(peer.port())),
            body);
        server.wait();
        QCOMPARE(code, 23);  // libcurl's write error
        QCOMPARE(toQString(body), QStringLiteral("untouched"));
        const QStringList lines = log.withTitle(QString::fromUtf8("HTTP应答过大"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("4 MiB") && !lines.first().contains("Secret"),
                 qPrintable(lines.first()));
        const qint64 after = peakResidentKiB();
        if (before > 0 && after > 0) {
            QVERIFY2(after - before < 24 * 1024,
                     qPrintable(QStringLiteral("peak grew by %1 KiB").arg(after - before)));
        }
    }

    // An answer just inside the bound is kept whole.
    void anAnswerWithinTheBoundIsKept() {
        LoopbackPeer peer;
        const qint64 size = qint64(CHttpClient::kMaxBodyBytes) - 1024 * 1024;
        std::future<void> server = serveBody(peer, size);
        CHttpClient client;
        UnicodeString body;
        QCOMPARE(
            client.get(toUnicode(QStringLiteral("http://127.0.0.1:%1/").arg(peer.port())), body),
            0);
        server.wait();
        QCOMPARE(qint64(body.size()), size);
    }

private:
    std::unique_ptr<CBusinessObserverManager> m_bus;
};

QTEST_GUILESS_MAIN(TestLinkIntegrity)
#include "tst_linkintegrity.moc"
