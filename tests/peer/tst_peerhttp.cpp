// The test server's file service: registration, resumable multipart upload,
// ranged download, thumbnails, head images and removal, over real HTTP.

#include "PeerServer.h"

#include <httplib.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>
#include <QTest>

namespace {

constexpr int kWaitMs = 30000;

QJsonObject json(const httplib::Result& res) {
    return res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object()
               : QJsonObject();
}

QJsonObject data(const QJsonObject& answer) {
    return answer.value(QStringLiteral("data")).toObject();
}

QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// A picture that does not compress, so its PNG is large enough to be cut.
QByteArray noisyPng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, random.generate());
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const char kBoundary[] = "----qiro-peer-test-boundary";

QByteArray textPart(const QByteArray& name, const QByteArray& value) {
    return QByteArray("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
           "\"\r\n\r\n" + value + "\r\n";
}

}  // namespace

class TestPeerHttp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void uploadResumesAfterBrokenConnection();
    void uploadResumesAfterScriptedCut();
    void registrationRecognisesKnownFile();
    void rangedDownload_data();
    void rangedDownload();
    void downloadBreaksAfterScriptedBytes();
    void refusals_data();
    void refusals();
    void thumbnailAndHead();
    void removeFile();

private:
    std::string query(const QString& path, const QList<QPair<QString, QString>>& items) const;
    QString registerUpload(const QByteArray& content, const QString& fileName);
    httplib::Result postData(const QString& id, qint64 start, const QByteArray& bytes);
    qint64 progressOf(const QString& id, const QByteArray& content);

    CPeerServer m_peer;
    QString m_ticket;
};

void TestPeerHttp::initTestCase() {
    QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
    m_ticket = m_peer.issueTicket(QStringLiteral("u1001"));
}

void TestPeerHttp::cleanup() {
    m_peer.clearScript();
}

std::string TestPeerHttp::query(const QString& path,
                                const QList<QPair<QString, QString>>& items) const {
    QString q = QLatin1Char('/') + path + QStringLiteral("?ticket=") + m_ticket +
                QStringLiteral("&mac=test-mac");
    for (const auto& item : items) {
        q += QLatin1Char('&') + item.first + QLatin1Char('=') +
             QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    return q.toStdString();
}

QString TestPeerHttp::registerUpload(const QByteArray& content, const QString& fileName) {
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    const QJsonObject answer = json(http.Get(
        query(QStringLiteral("base/upload/add.do"), {{"md5", md5Hex(content)},
                                                     {"length", QString::number(content.size())},
                                                     {"fileName", fileName},
                                                     {"fileType", QFileInfo(fileName).suffix()},
                                                     {"type", "offline"},
                                                     {"targetId", "u1002"}})));
    if (answer.value(QStringLiteral("code")).toString() != QLatin1String("0000")) {
        return QString();
    }
    return data(answer).value(QStringLiteral("id")).toString();
}

httplib::Result TestPeerHttp::postData(const QString& id, qint64 start, const QByteArray& bytes) {
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    // The parts in the order the client sends them.
    const httplib::MultipartFormDataItems items{
        {"id", id.toStdString(), "", ""},
        {"mac", "test-mac", "", ""},
        {"start", std::to_string(start), "", ""},
        {"ticket", m_ticket.toStdString(), "", ""},
        {"stream", bytes.toStdString(), "upload.png", "application/octet-stream"},
    };
    return http.Post("/base/upload/breakpoint.do", items);
}

qint64 TestPeerHttp::progressOf(const QString& id, const QByteArray& content) {
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    const QJsonObject answer = json(http.Get(
        query(QStringLiteral("base/upload/status.do"), {{"id", id}, {"md5", md5Hex(content)}})));
    if (answer.value(QStringLiteral("code")).toString() != QLatin1String("0000")) {
        return -1;
    }
    return qint64(data(answer).value(QStringLiteral("progress")).toDouble());
}

void TestPeerHttp::uploadResumesAfterBrokenConnection() {
    const QByteArray content = noisyPng(160, 120);
    QVERIFY(content.size() > 50000);
    const QString id = registerUpload(content, QStringLiteral("测试 图片.png"));
    QVERIFY(!id.isEmpty());
    QCOMPARE(progressOf(id, content), qint64(0));

    // A client that sends the head of the body and then goes away.
    const QByteArray head = textPart("id", id.toUtf8()) + textPart("mac", "test-mac") +
                            textPart("start", "0") + textPart("ticket", m_ticket.toUtf8()) + "--" +
                            kBoundary +
                            "\r\nContent-Disposition: form-data; name=\"stream\"; "
                            "filename=\"upload.png\"\r\nContent-Type: "
                            "application/octet-stream\r\n\r\n";
    const QByteArray tail = QByteArray("\r\n--") + kBoundary + "--\r\n";
    const int sent = 40000;
    const int mark = m_peer.receivedCount();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_peer.httpPort());
    QVERIFY(socket.waitForConnected(kWaitMs));
    socket.write(
        "POST /base/upload/breakpoint.do HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: multipart/form-data; boundary=" +
        QByteArray(kBoundary) + "\r\nContent-Length: " +
        QByteArray::number(head.size() + content.size() + tail.size()) + "\r\n\r\n");
    socket.write(head + content.left(sent));
    while (socket.bytesToWrite() > 0) {
        QVERIFY(socket.waitForBytesWritten(kWaitMs));
    }
    socket.disconnectFromHost();
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState ||
            socket.waitForDisconnected(kWaitMs));
    CPeerLine line;
    QVERIFY(
        m_peer.waitForRequest(QStringLiteral("base/upload/breakpoint.do"), kWaitMs, &line, mark));
    QCOMPARE(line.answerCode, QStringLiteral("0001"));

    // What arrived is held, and the upload goes on from there.
    const qint64 held = progressOf(id, content);
    QVERIFY2(held > 0 && held <= sent, qPrintable(QString::number(held)));
    QCOMPARE(m_peer.heldBytes(id), held);
    const auto res = postData(id, held, content.mid(int(held)));
    const QJsonObject answer = json(res);
    QCOMPARE(answer.value(QStringLiteral("code")).toString(), QStringLiteral("0000"));
    QCOMPARE(data(answer).value(QStringLiteral("width")).toInt(), 160);
    QCOMPARE(data(answer).value(QStringLiteral("height")).toInt(), 120);

    QFile stored(m_peer.filePath(id));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), content);
    QCOMPARE(progressOf(id, content), qint64(content.size()));
}

void TestPeerHttp::uploadResumesAfterScriptedCut() {
    QByteArray content(5000, '\0');
    for (int i = 0; i < content.size(); ++i) {
        content[i] = char(i * 7 + 3);
    }
    const QString id = registerUpload(content, QStringLiteral("data.bin"));
    QVERIFY(!id.isEmpty());
    m_peer.cutNextUpload(1000);
    const int mark = m_peer.receivedCount();
    postData(id, 0, content);  // answered with a failure, or cut off: either way held is 1000
    QVERIFY(
        m_peer.waitForRequest(QStringLiteral("base/upload/breakpoint.do"), kWaitMs, nullptr, mark));
    QCOMPARE(progressOf(id, content), qint64(1000));

    // A start beyond what is held cannot be resumed; the held part stays.
    QCOMPARE(json(postData(id, 3000, content.mid(3000))).value("code").toString(),
             QStringLiteral("0001"));
    QCOMPARE(progressOf(id, content), qint64(1000));

    QCOMPARE(json(postData(id, 1000, content.mid(1000))).value("code").toString(),
             QStringLiteral("0000"));
    QFile stored(m_peer.filePath(id));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), content);
}

void TestPeerHttp::registrationRecognisesKnownFile() {
    const QByteArray content = noisyPng(40, 30);
    const QString id = registerUpload(content, QStringLiteral("a.png"));
    QCOMPARE(json(postData(id, 0, content)).value("code").toString(), QStringLiteral("0000"));

    const int mark = m_peer.receivedCount();
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    const QJsonObject again = json(http.Get(
        query(QStringLiteral("base/upload/add.do"), {{"md5", md5Hex(content)},
                                                     {"length", QString::number(content.size())},
                                                     {"fileName", "同一张 图.png"},
                                                     {"fileType", "png"},
                                                     {"type", "offline"},
                                                     {"targetId", "g-desktop"}})));
    QCOMPARE(again.value(QStringLiteral("code")).toString(), QStringLiteral("0000"));
    QVERIFY(data(again).value(QStringLiteral("exists")).toBool());
    QCOMPARE(data(again).value(QStringLiteral("id")).toString(), id);
    QCOMPARE(data(again).value(QStringLiteral("width")).toInt(), 40);
    QCOMPARE(data(again).value(QStringLiteral("height")).toInt(), 30);
    // The percent-encoded name arrives decoded.
    CPeerLine line;
    QVERIFY(m_peer.waitForRequest(QStringLiteral("base/upload/add.do"), kWaitMs, &line, mark));
    QCOMPARE(line.message.value(QStringLiteral("fileName")).toString(),
             QStringLiteral("同一张 图.png"));

    // The same digest with another length is another file; an unknown id holds nothing.
    const QJsonObject other = json(http.Get(query(QStringLiteral("base/upload/add.do"),
                                                  {{"md5", md5Hex(content)},
                                                   {"length", QString::number(content.size() + 1)},
                                                   {"fileName", "a.png"},
                                                   {"fileType", "png"},
                                                   {"type", "offline"},
                                                   {"targetId", "u1002"}})));
    QCOMPARE(other.value(QStringLiteral("code")).toString(), QStringLiteral("0000"));
    QVERIFY(!data(other).value(QStringLiteral("exists")).toBool());
    QVERIFY(data(other).value(QStringLiteral("id")).toString() != id);
    QCOMPARE(progressOf(QStringLiteral("no-such-id"), content), qint64(0));
}

void TestPeerHttp::rangedDownload_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::newRow("whole file") << QString() << 200 << 0 << 5000;
    QTest::newRow("resume from 1000") << "bytes=1000-" << 206 << 1000 << 4000;
    QTest::newRow("first 100") << "bytes=0-99" << 206 << 0 << 100;
    QTest::newRow("last byte") << "bytes=4999-" << 206 << 4999 << 1;
    QTest::newRow("beyond the end") << "bytes=5000-" << 416 << 0 << 0;
}

void TestPeerHttp::rangedDownload() {
    QFETCH(QString, range);
    QFETCH(int, status);
    QFETCH(int, from);
    QFETCH(int, length);
    QByteArray content(5000, '\0');
    for (int i = 0; i < content.size(); ++i) {
        content[i] = char(i % 251);
    }
    const QString id = m_peer.addFile(content, QStringLiteral("r.bin"));
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    httplib::Headers headers;
    if (!range.isEmpty()) {
        headers.emplace("Range", range.toStdString());
    }
    const auto res = http.Get(query(QStringLiteral("base/download.do"), {{"id", id}}), headers);
    QVERIFY(res);
    QCOMPARE(res->status, status);
    if (status == 416) {
        QCOMPARE(QString::fromStdString(res->get_header_value("Content-Range")),
                 QStringLiteral("bytes */5000"));
        return;
    }
    QCOMPARE(QByteArray::fromStdString(res->body), content.mid(from, length));
    if (status == 206) {
        QCOMPARE(QString::fromStdString(res->get_header_value("Content-Range")),
                 QStringLiteral("bytes %1-%2/5000").arg(from).arg(from + length - 1));
    }
}

void TestPeerHttp::downloadBreaksAfterScriptedBytes() {
    const QByteArray content(10000, 'x');
    const QString id = m_peer.addFile(content, QStringLiteral("cut.bin"));
    m_peer.cutNextDownload(3000);
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    QByteArray got;
    const auto res = http.Get(query(QStringLiteral("base/download.do"), {{"id", id}}),
                              [&got](const char* bytes, size_t size) {
                                  got.append(bytes, int(size));
                                  return true;
                              });
    QVERIFY(!res);
    QCOMPARE(got.size(), 3000);
    // Only the next download is cut.
    const auto whole = http.Get(query(QStringLiteral("base/download.do"), {{"id", id}}));
    QVERIFY(whole);
    QCOMPARE(int(whole->body.size()), content.size());
}

void TestPeerHttp::refusals_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("download without ticket") << "/base/download.do?id=x" << 403 << QString();
    QTest::newRow("download of unknown id") << "download:unknown" << 404 << QString();
    QTest::newRow("head of an unknown user") << "head:u9999" << 404 << QString();
    QTest::newRow("status without ticket") << "/base/upload/status.do?id=x&md5=y" << 200 << "0001";
    QTest::newRow("registration without length") << "add:" << 200 << "0001";
    QTest::newRow("unknown path") << "/base/nothing.do" << 404 << QString();
}

void TestPeerHttp::refusals() {
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, code);
    std::string path = target.toStdString();
    if (target == QLatin1String("download:unknown")) {
        path = query(QStringLiteral("base/download.do"), {{"id", "unknown"}});
    } else if (target.startsWith(QLatin1String("head:"))) {
        path = query(QStringLiteral("base/head.do"), {{"userId", target.mid(5)}, {"s", "0"}});
    } else if (target == QLatin1String("add:")) {
        path = query(QStringLiteral("base/upload/add.do"), {{"md5", "A"}, {"fileName", "a"}});
    }
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    const auto res = http.Get(path);
    QVERIFY(res);
    QCOMPARE(res->status, status);
    if (!code.isEmpty()) {
        QCOMPARE(json(res).value(QStringLiteral("code")).toString(), code);
    }
}

void TestPeerHttp::thumbnailAndHead() {
    const QByteArray picture = noisyPng(600, 300);
    const QString id = m_peer.addFile(picture, QStringLiteral("big.png"));
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    const auto thumb =
        http.Get(query(QStringLiteral("base/download.do"), {{"id", id}, {"s", "1"}}));
    QVERIFY(thumb);
    QCOMPARE(thumb->status, 200);
    const QImage small = QImage::fromData(QByteArray::fromStdString(thumb->body));
    QCOMPARE(small.size(), QSize(256, 128));
    const auto full = http.Get(query(QStringLiteral("base/download.do"), {{"id", id}, {"s", "0"}}));
    QVERIFY(full);
    QCOMPARE(QByteArray::fromStdString(full->body), picture);

    const auto head =
        http.Get(query(QStringLiteral("base/head.do"), {{"userId", "u1001"}, {"s", "0"}}));
    QVERIFY(head);
    QCOMPARE(head->status, 200);
    QCOMPARE(QImage::fromData(QByteArray::fromStdString(head->body)).size(), QSize(96, 96));
}

void TestPeerHttp::removeFile() {
    const QString id = m_peer.addFile(QByteArray("bye"), QStringLiteral("bye.txt"));
    httplib::Client http("127.0.0.1", m_peer.httpPort());
    QCOMPARE(json(http.Get(query(QStringLiteral("base/remove.do"), {{"id", id}})))
                 .value("code")
                 .toString(),
             QStringLiteral("0000"));
    const auto gone = http.Get(query(QStringLiteral("base/download.do"), {{"id", id}}));
    QVERIFY(gone);
    QCOMPARE(gone->status, 404);
    const QJsonObject again = json(http.Get(query(QStringLiteral("base/remove.do"), {{"id", id}})));
    QCOMPARE(again.value("code").toString(), QStringLiteral("0001"));
    QCOMPARE(again.value("msg").toString(), QStringLiteral("文件不存在"));
}

QTEST_MAIN(TestPeerHttp)
#include "tst_peerhttp.moc"
