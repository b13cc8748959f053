// The test server between accounts: what one session does reaches the other
// accounts' sessions as the server's pushes, and the server's data answers the
// new state. Each test gets a fresh server with the demo data and drives it
// with scripted sessions of "demo" (u1001) and "test" (u1002).

#include "PeerData.h"
#include "PeerHttp.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "PeerServer.h"
#include "PeerServices.h"
#include "UI/pinyin/MemberPinyin.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QUrl>
#include <QJsonDocument>
#include <QTest>

#include <memory>

namespace {

// Upper bound of 30 seconds, given to each session's line client and to the QTRY waits on the
// server's session list. A QTRY wait ends as soon as its condition holds, so a large value costs
// time there only when the awaited change does not come.
constexpr int kWaitMs = 30000;
// These are the user ids that requests, pushes and the server's data carry. The names an account
// logs in with are different strings and stay inside loginDemo() and loginTest().
const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");

// Result code at the top level of an answer. A missing or non-string value reads as an empty
// string, so an empty object, such as httpJson() gives when no response came, fails a comparison
// with "0000" like any refusal.
QString code(const QJsonObject& answer) {
    return answer.value(QStringLiteral("code")).toString();
}

// A missing "data" becomes an empty object, so nested reads such as text(data(x), "id") run
// through to an empty string and the failure shows at the comparison. Two missing values would
// compare equal, so comparing two received fields means something only once one of them is known
// to be filled.
QJsonObject data(const QJsonObject& message) {
    return message.value(QStringLiteral("data")).toObject();
}

// Reads string values only: a JSON number comes back as an empty string, which is why "unread",
// "disturb", "msgType" and "count" are read with toInt() where they are checked. The key is taken
// as Latin-1, so it has to be plain ASCII.
QString text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

// One logged-in session of an account.
struct Session {
    // The session owns its client, which is destroyed when the Session leaves its scope. The
    // unique_ptr also makes a Session impossible to copy, so the helpers and lambdas take it by
    // pointer or reference.
    std::unique_ptr<CPeerLineClient> client{new CPeerLineClient(kWaitMs)};
    // Filled by TestPeerRelay::login(). HTTP requests do not go over the line connection, so they
    // carry this ticket to say which login they belong to.
    QString ticket;

    QJsonObject request(const QString& type, const QJsonObject& payload = QJsonObject()) {
        return client->request(type, payload);
    }
    // The result of readPush() is not passed on. The object starts empty, so a caller notices a
    // push that did not come by the fields it compares afterwards.
    QJsonObject push(const QString& type) {
        QJsonObject found;
        client->readPush(type, &found);
        return found;
    }
};

// Returns the first match, or an empty object when there is none, so isEmpty() is the test for
// "not found" and text() on the result gives an empty string. An empty id would match the first
// element that lacks the key, so callers should pass a filled one.
QJsonObject findIn(const QJsonArray& list, const char* key, const QString& id) {
    for (const QJsonValue& v : list) {
        if (text(v.toObject(), key) == id) {
            return v.toObject();
        }
    }
    return QJsonObject();
}

// Keeps the order of the list and adds one entry per element, an empty string where the key is
// missing. Callers can therefore compare the result with an ordered list of expected ids.
QStringList idsIn(const QJsonArray& list, const char* key) {
    QStringList ids;
    for (const QJsonValue& v : list) {
        ids << text(v.toObject(), key);
    }
    return ids;
}

// For a user who is not in the group the result is empty and its role reads as "", which differs
// from the "0" of an ordinary member.
QJsonObject groupMember(const QJsonObject& group, const QString& userId) {
    return findIn(group.value(QStringLiteral("members")).toArray(), "userId", userId);
}

// A single opaque colour in a lossless format, so a pixel read back after upload and download can
// be compared exactly. The 40 x 40 size differs from the 96 x 96 pictures of the demo users, so
// the size alone tells an uploaded picture from a drawn one.
QByteArray pngOf(const QColor& colour) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    return pngBytes(image);
}

}  // namespace

// Qt Test calls init() and cleanup() around every test function, and around every row where a
// function has a matching _data slot, so no test can build on what another one changed. Actions go
// in through a Session or over HTTP. Their effect is checked in up to three places: the answer,
// the pushes that other sessions read, and the server's own objects reached through m_peer.
class TestPeerRelay : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oneToOneMessageReachesBothSidesSessions();
    void offlineRecipientSyncsWithUnreadCount();
    void readAndWithdrawalReachTheOtherSessions();
    void groupMessageNamesTheGroupAndAlerts();
    void presenceOfLoginDropAndKick();
    void unsubscribedSessionHearsNoStatus();
    void friendRequestSurvivesLogout_data();
    void friendRequestSurvivesLogout();
    void removedFriendIsToldAndLists();
    void groupActionsByRole_data();
    void groupActionsByRole();
    void groupChangesAreApplied();
    void createdGroupReachesItsMembers();
    void profileChangeIsPushed();
    void headUploadReplacesThePicture();
    void groupFilesAndTheirRemoval_data();
    void groupFilesAndTheirRemoval();
    void searchAnswersHeldBackPerKey();
    void partnersShareOnePerson();

private:
    bool login(Session* session, const QString& loginId, const QString& password);
    bool loginDemo(Session* session) {
        return login(session, QStringLiteral("demo"), QStringLiteral("demo123"));
    }
    bool loginTest(Session* session) {
        return login(session, QStringLiteral("test"), QStringLiteral("test123"));
    }
    QJsonObject sendText(Session* from, const QString& type, const QString& targetId,
                         const QString& text);
    QString upload(const QString& ticket, const QByteArray& content, const QString& fileName,
                   const QString& type, const QString& targetId);
    QJsonObject httpJson(const QString& path, const QString& ticket,
                         const QList<QPair<QString, QString>>& items);

    // Created by init() and destroyed by cleanup(), so it is null outside a test. The helpers take
    // the ports from it and need a started server.
    std::unique_ptr<CPeerServer> m_peer;
};

void TestPeerRelay::init() {
    m_peer.reset(new CPeerServer);
    // As the program does: demo has 徐婷's request waiting.
    m_peer->holdDataFriendRequests(true);
    // A check that fails in init() keeps Qt Test from running the test function, so the tests can
    // rely on a started server and valid ports. The server's error text goes into the report.
    QVERIFY2(m_peer->start(), qPrintable(m_peer->errorString()));
    // Some tests take the very next line with readMessage(), whatever its type. They depend on no
    // timed line arriving between the ones they expect.
    m_peer->setKeepAliveInterval(0);
}

void TestPeerRelay::cleanup() {
    // By now the test function has returned, also when a failed check left it early, so its local
    // sessions are already destroyed. The clients thus go before the server they were connected
    // to.
    m_peer.reset();
}

// Connects, shakes hands and logs in, in that order, and stops at the first step that fails. The
// result is false both for a link that could not be set up and for a refused login, so callers
// wrap it in QVERIFY.
bool TestPeerRelay::login(Session* session, const QString& loginId, const QString& password) {
    if (!session->client->connectTo(m_peer->linkPort()) || !session->client->handshake()) {
        return false;
    }
    const QJsonObject answer = session->client->login(loginId, password);
    // Stored before the code is looked at: after a refused login the ticket is whatever the
    // answer's data held, or empty. It is meant for use only when login() returned true.
    session->ticket = text(data(answer), "ticket");
    return code(answer) == QLatin1String("0000");
}

// The type, "user" or "group", says which kind of id targetId is. The answer is handed back
// unchecked because some tests expect a refusal, such as "0401" for a group the sender is not in.
// The msgType 2 and the "txt" field are what the receiving side is compared with.
QJsonObject TestPeerRelay::sendText(Session* from, const QString& type, const QString& targetId,
                                    const QString& body) {
    return from->request(
        QStringLiteral("message"),
        QJsonObject{{QStringLiteral("targetId"), targetId},
                    {QStringLiteral("msgType"), 2},
                    {QStringLiteral("type"), type},
                    {QStringLiteral("message"), QJsonObject{{QStringLiteral("txt"), body}}}});
}

// Values are percent-encoded as UTF-8, so a name such as 纪要.txt travels as %E7%BA%AA%E8%A6%81.txt,
// and an & or = inside a value cannot split the query. Keys and the ticket are appended as they
// are, so they must need no encoding.
QJsonObject TestPeerRelay::httpJson(const QString& path, const QString& ticket,
                                    const QList<QPair<QString, QString>>& items) {
    QString target = QLatin1Char('/') + path + QStringLiteral("?ticket=") + ticket +
                     QStringLiteral("&mac=test-mac");
    for (const auto& item : items) {
        target += QLatin1Char('&') + item.first + QLatin1Char('=') +
                  QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    httplib::Client http("127.0.0.1", m_peer->httpPort());
    // The result converts to false when no response arrived at all. The HTTP status is not looked
    // at: a body that is not a JSON object also gives an empty object, and code() then returns an
    // empty string.
    const auto res = http.Get(target.toStdString());
    return res ? QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object()
               : QJsonObject();
}

// The client's two steps: registration, then the bytes in one multipart request.
QString TestPeerRelay::upload(const QString& ticket, const QByteArray& content,
                              const QString& fileName, const QString& type,
                              const QString& targetId) {
    // The hash covers the whole content and is sent as 32 upper-case hex digits.
    const QString md5 = QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper());
    // The items are strings, so the length goes as decimal text. The file type is the part after
    // the last dot: "head.png" gives "png" and "纪要.txt" gives "txt". The type and targetId name
    // what the upload is for, such as "group" with a group id or "head" with a user id.
    const QJsonObject added = httpJson(QStringLiteral("base/upload/add.do"), ticket,
                                       {{"md5", md5},
                                        {"length", QString::number(content.size())},
                                        {"fileName", fileName},
                                        {"fileType", QFileInfo(fileName).suffix()},
                                        {"type", type},
                                        {"targetId", targetId}});
    const QString id = text(data(added), "id");
    // Two different endings share this return. An empty id means the registration failed and is
    // passed on as the failure sign. When "exists" is true the id is already usable and no bytes
    // need to be sent.
    if (id.isEmpty() || data(added).value(QStringLiteral("exists")).toBool()) {
        return id;
    }
    httplib::Client http("127.0.0.1", m_peer->httpPort());
    // The fields of each entry are name, content, file name and content type; only the stream
    // entry fills the last two. The start is 0 because the whole content goes in this one request.
    // QByteArray::toStdString() keeps zero bytes, which a PNG contains.
    const httplib::MultipartFormDataItems items{
        {"id", id.toStdString(), "", ""},
        {"mac", "test-mac", "", ""},
        {"start", "0", "", ""},
        {"ticket", ticket.toStdString(), "", ""},
        {"stream", content.toStdString(), fileName.toStdString(), "application/octet-stream"},
    };
    const auto res = http.Post("/base/upload/breakpoint.do", items);
    if (!res) {
        return QString();
    }
    // The id is returned only when the byte transfer was accepted as well. An empty string
    // therefore stands for a failure in either step, and callers need just one isEmpty() check.
    return code(QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object()) ==
                   QLatin1String("0000")
               ? id
               : QString();
}

// A text from demo: pushed to both sessions of test and to demo's other
// session, never back to the session that sent it; the answer names the id
// the pushes carry.
void TestPeerRelay::oneToOneMessageReachesBothSidesSessions() {
    // All four log in before the text is sent, because the pushes checked below are meant for
    // sessions that are online at that moment.
    Session demo, demoPhone, test, testPhone;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginDemo(&demoPhone));
    QVERIFY(loginTest(&test));
    QVERIFY(loginTest(&testPhone));

    const QJsonObject answer =
        sendText(&demo, QStringLiteral("user"), kTest, QStringLiteral("你好"));
    QCOMPARE(code(answer), QStringLiteral("0000"));
    const QString id = text(data(answer), "id");
    QVERIFY(!id.isEmpty());

    // The same fields are expected at all three. The sender's second session also sees demo as the
    // source and test as the target, so the push is not turned round to the receiver's point of
    // view.
    for (Session* receiver : {&test, &testPhone, &demoPhone}) {
        const QJsonObject push = receiver->push(QStringLiteral("message"));
        QCOMPARE(text(push, "action"), QStringLiteral("request"));
        const QJsonObject message = data(push);
        QCOMPARE(text(message, "id"), id);
        QCOMPARE(text(message, "sourceId"), kDemo);
        QCOMPARE(text(message, "sourceName"), QStringLiteral("张伟"));
        QCOMPARE(text(message, "targetId"), kTest);
        QCOMPARE(text(message, "targetName"), QStringLiteral("李娜"));
        QCOMPARE(text(message, "type"), QStringLiteral("user"));
        QCOMPARE(message.value(QStringLiteral("msgType")).toInt(), 2);
        QCOMPARE(text(message.value(QStringLiteral("message")).toObject(), "txt"),
                 QStringLiteral("你好"));
    }
    // The sending session gets its answer only: its next line is the next answer.
    QCOMPARE(text(demo.request(QStringLiteral("ready")), "type"), QStringLiteral("ready"));
    // The first argument is the reader, the second the other side of the conversation. The count
    // belongs to the account: test has two sessions that received the text, yet it counts once,
    // and the sender's own text does not count for the sender.
    QCOMPARE(m_peer->messages()->unreadOf(kTest, kDemo), 1);
    QCOMPARE(m_peer->messages()->unreadOf(kDemo, kTest), 0);
}

// Test is offline: the messages wait in the history; at its login the recent
// list has the conversation with the count, and the page holds them.
void TestPeerRelay::offlineRecipientSyncsWithUnreadCount() {
    Session demo;
    QVERIFY(loginDemo(&demo));
    // One millisecond early, so that a text stamped within this same millisecond still lies after
    // fromTime, whether the comparison includes equal times or not.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() - 1;
    for (const QString& body : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
        QCOMPARE(code(sendText(&demo, QStringLiteral("user"), kTest, body)),
                 QStringLiteral("0000"));
    }

    Session test;
    QVERIFY(loginTest(&test));
    // Milliseconds since 1970 are far below 2^53, so the double holds the time exactly.
    const QJsonObject recent =
        test.request(QStringLiteral("listLastContact"),
                     QJsonObject{{QStringLiteral("fromTime"), double(before)}});
    QCOMPARE(code(recent), QStringLiteral("0000"));
    const QJsonArray list = data(recent).value(QStringLiteral("list")).toArray();
    // Three texts from one sender form one conversation, so the list has one entry with a count of
    // 3, not three entries.
    QCOMPARE(list.size(), 1);
    const QJsonObject entry = list.at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("unread")).toInt(), 3);
    // The value runs against its key: 1 is a conversation that alerts, and 0 is a muted one, as
    // groupChangesAreApplied() sets it.
    QCOMPARE(entry.value(QStringLiteral("disturb")).toInt(), 1);
    QCOMPARE(text(entry.value(QStringLiteral("lastMessage")).toObject(), "sourceId"), kDemo);

    // The limit equals the number of texts just sent, so older messages of this conversation
    // cannot enter the page. With the order "desc" the newest comes first, and the texts sent as
    // 一, 二, 三 are expected back as 三, 二, 一.
    const QJsonObject page =
        test.request(QStringLiteral("listMessage"),
                     QJsonObject{{QStringLiteral("id"), kDemo},
                                 {QStringLiteral("type"), QStringLiteral("user")},
                                 {QStringLiteral("fromId"), QString()},
                                 {QStringLiteral("toId"), QString()},
                                 {QStringLiteral("order"), QStringLiteral("desc")},
                                 {QStringLiteral("both"), true},
                                 {QStringLiteral("limit"), QStringLiteral("3")}});
    QStringList texts;
    for (const QJsonValue& m : data(page).value(QStringLiteral("list")).toArray()) {
        texts << text(m.toObject().value(QStringLiteral("message")).toObject(), "txt");
    }
    QCOMPARE(texts, (QStringList{"三", "二", "一"}));

    // Read on one device: the count is gone for the next login.
    QCOMPARE(code(test.request(QStringLiteral("read"),
                               QJsonObject{{QStringLiteral("id"), kDemo},
                                           {QStringLiteral("type"), QStringLiteral("user")}})),
             QStringLiteral("0000"));
    // Asks with the same fromTime as before, so the "read" in between is the only thing that can
    // make the two lists differ.
    const QJsonObject again =
        test.request(QStringLiteral("listLastContact"),
                     QJsonObject{{QStringLiteral("fromTime"), double(before)}});
    QCOMPARE(data(again)
                 .value(QStringLiteral("list"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("unread"))
                 .toInt(),
             0);
}

// "read" goes to the reader's other session; a withdrawal reaches the other
// side as the marker message, and nobody withdraws another's message.
void TestPeerRelay::readAndWithdrawalReachTheOtherSessions() {
    Session demo, test, testPhone;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginTest(&test));
    QVERIFY(loginTest(&testPhone));
    const QString id =
        text(data(sendText(&demo, QStringLiteral("user"), kTest, QStringLiteral("错发"))), "id");

    // A conversation is named by its other side, so test reads "u1001". The push to its second
    // session carries the same id, which tells that device which count to clear.
    QCOMPARE(code(test.request(QStringLiteral("read"),
                               QJsonObject{{QStringLiteral("id"), kDemo},
                                           {QStringLiteral("type"), QStringLiteral("user")}})),
             QStringLiteral("0000"));
    const QJsonObject read = testPhone.push(QStringLiteral("read"));
    QCOMPARE(text(data(read), "id"), kDemo);

    // The refusal is tried first, while the text still exists: after the withdrawal the id is gone
    // and a refusal would no longer show who may withdraw. The chatId is again the other side as
    // seen by the asker, so test names demo here and demo names test below, for the same
    // conversation.
    const QJsonObject refused =
        test.request(QStringLiteral("removeMessage"),
                     QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("withdraw"), true},
                                 {QStringLiteral("chatId"), kDemo},
                                 {QStringLiteral("belong"), QStringLiteral("user")}});
    QCOMPARE(code(refused), QStringLiteral("0001"));
    QCOMPARE(text(refused, "msg"), QStringLiteral("只能撤回自己发送的消息"));

    const QJsonObject withdrawn =
        demo.request(QStringLiteral("removeMessage"),
                     QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("withdraw"), true},
                                 {QStringLiteral("chatId"), kTest},
                                 {QStringLiteral("belong"), QStringLiteral("user")}});
    QCOMPARE(code(withdrawn), QStringLiteral("0000"));
    for (Session* receiver : {&test, &testPhone}) {
        QJsonObject marker = receiver->push(QStringLiteral("message"));
        // The first "message" push is the text itself.
        if (text(data(marker), "id") == id) {
            marker = receiver->push(QStringLiteral("message"));
        }
        // The marker is a message with an id of its own, the one the answer to the withdrawal
        // names. The text it replaces is named by the "id" inside its "message" body, so a
        // receiver needs both to find and replace the right entry.
        QCOMPARE(text(data(marker), "id"), text(data(withdrawn), "id"));
        QCOMPARE(data(marker).value(QStringLiteral("msgType")).toInt(), 10);
        QCOMPARE(text(data(marker).value(QStringLiteral("message")).toObject(), "id"), id);
        QCOMPARE(text(data(marker), "sourceId"), kDemo);
    }
    // The history holds the marker instead of the text.
    const QJsonArray history = m_peer->messages()->history(kTest, kDemo);
    QVERIFY(findIn(history, "id", id).isEmpty());
    QVERIFY(!findIn(history, "id", text(data(withdrawn), "id")).isEmpty());
}

// A group text reaches every member but the sender, named by the group's
// name; the recent list of a member does not mark the group as no-disturb.
void TestPeerRelay::groupMessageNamesTheGroupAndAlerts() {
    Session demo, test;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginTest(&test));
    const qint64 before = QDateTime::currentMSecsSinceEpoch() - 1;
    const QJsonObject answer = sendText(&test, QStringLiteral("group"), QStringLiteral("g-desktop"),
                                        QStringLiteral("开会"));
    QCOMPARE(code(answer), QStringLiteral("0000"));
    const QJsonObject message = data(demo.push(QStringLiteral("message")));
    QCOMPARE(text(message, "groupId"), QStringLiteral("g-desktop"));
    QCOMPARE(text(message, "groupName"), QStringLiteral("桌面客户端讨论组"));
    QCOMPARE(text(message, "targetName"), QStringLiteral("桌面客户端讨论组"));
    QCOMPARE(text(message, "sourceId"), kTest);
    // For a group the second argument is the group's id. u1008 has no session in this test, and
    // its count still grows, so the count does not depend on a push being delivered. The sender
    // stays at 0.
    QCOMPARE(m_peer->messages()->unreadOf(kDemo, QStringLiteral("g-desktop")), 1);
    QCOMPARE(m_peer->messages()->unreadOf(QStringLiteral("u1008"), QStringLiteral("g-desktop")), 1);
    QCOMPARE(m_peer->messages()->unreadOf(kTest, QStringLiteral("g-desktop")), 0);

    const QJsonObject recent =
        demo.request(QStringLiteral("listLastContact"),
                     QJsonObject{{QStringLiteral("fromTime"), double(before)}});
    const QJsonObject entry = data(recent).value(QStringLiteral("list")).toArray().at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("disturb")).toInt(), 1);
    QCOMPARE(entry.value(QStringLiteral("unread")).toInt(), 1);

    // Every demo group is sent as alerting.
    const QJsonArray groups = data(demo.request(QStringLiteral("listGroup"),
                                                QJsonObject{{QStringLiteral("md5"), QString()}}))
                                  .value(QStringLiteral("list"))
                                  .toArray();
    // The comparison includes the order. The list also shows that demo is in g-lunch, the group
    // test tries to write to at the end and is refused.
    QCOMPARE(idsIn(groups, "groupId"), (QStringList{"g-all", "g-desktop", "g-lunch"}));
    for (const QJsonValue& g : groups) {
        QCOMPARE(g.toObject().value(QStringLiteral("disturb")).toInt(), 1);
    }

    // Not a member: refused.
    QCOMPARE(code(sendText(&test, QStringLiteral("group"), QStringLiteral("g-lunch"),
                           QStringLiteral("蹭饭"))),
             QStringLiteral("0401"));
}

// A subscribed session hears of a login, a logout (the client closes its
// link), a link the server drops and a kick.
void TestPeerRelay::presenceOfLoginDropAndKick() {
    Session test;
    QVERIFY(loginTest(&test));
    // Besides giving the list, "listOnline" is what subscribes the session; the "status" pushes
    // awaited below depend on it.
    const QJsonObject listed =
        test.request(QStringLiteral("listOnline"),
                     QJsonObject{{QStringLiteral("corpId"), QStringLiteral("qm")}});
    // Offline users are listed too, so presence is read from the "status" field and not from
    // whether a user appears.
    const QJsonArray list = data(listed).value(QStringLiteral("list")).toArray();
    QCOMPARE(text(findIn(list, "userId", kDemo), "status"), QStringLiteral("offline"));
    QCOMPARE(text(findIn(list, "userId", kTest), "status"), QStringLiteral("online"));

    // Each call takes one "status" push from test's link and compares it, so the calls have to
    // follow the events one for one. An extra push is not skipped: it would be read by the next
    // call and fail there. The path is an array whose first element joins the department ids from
    // the company downwards with commas.
    const auto status = [&](const QString& expected) {
        const QJsonObject push = data(test.push(QStringLiteral("status")));
        return text(push, "userId") == kDemo && text(push, "status") == expected &&
               push.value(QStringLiteral("path")).toArray().first().toString() ==
                   QStringLiteral("qm,qm-rd,qm-rd-client,qm-rd-client-desktop");
    };
    Session demo;
    QVERIFY(loginDemo(&demo));
    QVERIFY(status(QStringLiteral("online")));
    QVERIFY(m_peer->relay()->isOnline(kDemo));
    // A second session of an online account changes nothing; its drop neither.
    Session demoPhone;
    QVERIFY(loginDemo(&demoPhone));
    demoPhone.client->close();
    // The server notices a closed link in its own time. Waiting until one session is left makes
    // sure that the close of demo below ends the account's last session, which is the event the
    // next "offline" stands for.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->relay()->sessionsOf(kDemo).size(), 1, kWaitMs);
    demo.client->close();
    QVERIFY(status(QStringLiteral("offline")));

    // The server drops the link.
    Session dropped;
    QVERIFY(loginDemo(&dropped));
    QVERIFY(status(QStringLiteral("online")));
    // The earlier "offline" has shown that the former sessions are gone, so exactly one link is
    // left to drop.
    QCOMPARE(m_peer->dropConnection(kDemo), 1);
    QVERIFY(status(QStringLiteral("offline")));

    Session again;
    QVERIFY(loginDemo(&again));
    QVERIFY(status(QStringLiteral("online")));
    QVERIFY(m_peer->kick(kDemo) > 0);
    QVERIFY(status(QStringLiteral("offline")));
    // No wait is needed here: the "offline" push read just before shows that the server has
    // already handled the end of the session.
    QVERIFY(!m_peer->relay()->isOnline(kDemo));
    const QJsonArray after = data(test.request(QStringLiteral("listOnline"), QJsonObject()))
                                 .value(QStringLiteral("list"))
                                 .toArray();
    QCOMPARE(text(findIn(after, "userId", kDemo), "status"), QStringLiteral("offline"));
}

// After "unsubscribe" the next push the session gets is not a "status".
void TestPeerRelay::unsubscribedSessionHearsNoStatus() {
    Session test;
    QVERIFY(loginTest(&test));
    // Subscribes first, so that the "unsubscribe" has something to undo; otherwise the test would
    // pass for a session that had never listened.
    QCOMPARE(code(test.request(QStringLiteral("listOnline"), QJsonObject())),
             QStringLiteral("0000"));
    QCOMPARE(code(test.request(QStringLiteral("unsubscribe"), QJsonObject())),
             QStringLiteral("0000"));
    Session demo;
    QVERIFY(loginDemo(&demo));
    QCOMPARE(code(sendText(&demo, QStringLiteral("user"), kTest, QStringLiteral("在吗"))),
             QStringLiteral("0000"));
    QJsonObject next;
    // readMessage() takes the next line of any type, where push() asks for one type and would hide
    // a stray "status". Demo logged in before it sent the text, so a status push would arrive
    // ahead of the message.
    QVERIFY(test.client->readMessage(&next));
    QCOMPARE(text(next, "type"), QStringLiteral("message"));
}

// Both rows take the same steps. The flag picks the answering action and is also the expected
// result of looking for demo in test's friend list.
void TestPeerRelay::friendRequestSurvivesLogout_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("refused") << false;
}

// Test asks demo while demo is offline; demo gets the request at each login
// until it answers; the answer reaches test and decides both friend lists.
void TestPeerRelay::friendRequestSurvivesLogout() {
    QFETCH(bool, accept);
    Session demo, test;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginTest(&test));
    // The demo data has the two as friends, and asking an existing friend is refused, so the
    // friendship has to end before the request can be made.
    QCOMPARE(code(demo.request(QStringLiteral("removeFriend"),
                               QJsonObject{{QStringLiteral("userId"), kTest}})),
             QStringLiteral("0000"));
    QCOMPARE(text(data(test.push(QStringLiteral("removeFriend"))), "userId"), kDemo);
    demo.client->close();
    // The request must be made while the server already counts demo as offline. Without the wait
    // it could still go to the session that is just closing, and the test would no longer cover a
    // request that waits.
    QTRY_VERIFY_WITH_TIMEOUT(!m_peer->relay()->isOnline(kDemo), kWaitMs);

    const QJsonObject asked =
        test.request(QStringLiteral("addFriend"),
                     QJsonObject{{QStringLiteral("userId"), kDemo},
                                 {QStringLiteral("message"), QStringLiteral("加个好友")}});
    QCOMPARE(code(asked), QStringLiteral("0000"));
    const QString requestId = text(data(asked), "id");

    // Two logins, the request both times (beside the demo data's own from 徐婷).
    QJsonObject hello;
    // The session lives inside the loop body, so each pass ends with its link closed and the
    // request left unanswered. That is why the second login has to bring it again.
    for (int login = 0; login < 2; ++login) {
        Session later;
        QVERIFY(loginDemo(&later));
        QStringList from;
        // The order of the two waiting requests is not fixed here. Both are collected first and
        // then looked up by sender, and the one from test is kept for the field checks after the
        // loop.
        for (int i = 0; i < 2; ++i) {
            const QJsonObject push = data(later.push(QStringLiteral("addFriend")));
            from << text(push, "userId");
            if (text(push, "userId") == kTest) {
                hello = push;
            }
        }
        QCOMPARE(from.size(), 2);
        QVERIFY(from.contains(kTest));
        QVERIFY(from.contains(QStringLiteral("u1020")));
    }
    // The pushed id is the one test got in the answer to "addFriend". Demo needs this id to
    // answer, and test gets it back in the final push.
    QCOMPARE(text(hello, "id"), requestId);
    QCOMPARE(text(hello, "name"), QStringLiteral("李娜"));
    QCOMPARE(text(hello, "message"), QStringLiteral("加个好友"));

    Session answering;
    QVERIFY(loginDemo(&answering));
    const QString action = accept ? QStringLiteral("acceptFriend") : QStringLiteral("refuseFriend");
    QCOMPARE(code(answering.request(
                 action, QJsonObject{{QStringLiteral("id"), requestId},
                                     {QStringLiteral("reason"), QStringLiteral("不认识")}})),
             QStringLiteral("0000"));
    // The asker is told with a push of the same type as the action, "acceptFriend" or
    // "refuseFriend", and the userId in it is the one who answered.
    const QJsonObject told = data(test.push(action));
    QCOMPARE(text(told, "userId"), kDemo);
    QCOMPARE(text(told, "id"), requestId);
    const QJsonArray friends = data(test.request(QStringLiteral("listFriend"),
                                                 QJsonObject{{QStringLiteral("md5"), QString()}}))
                                   .value(QStringLiteral("list"))
                                   .toArray();
    QCOMPARE(idsIn(friends, "userId").contains(kDemo), accept);
    // Answered: the next login brings only the demo data's request.
    Session last;
    QVERIFY(loginDemo(&last));
    QCOMPARE(text(data(last.push(QStringLiteral("addFriend"))), "userId"), QStringLiteral("u1020"));
    // A request can be answered once. A second answer with the same id is refused, in either row.
    QCOMPARE(code(last.request(action, QJsonObject{{QStringLiteral("id"), requestId}})),
             QStringLiteral("0001"));
}

// Removing a friend is told to the other side and leaves both lists.
void TestPeerRelay::removedFriendIsToldAndLists() {
    Session demo, demoPhone, test;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginDemo(&demoPhone));
    QVERIFY(loginTest(&test));
    QCOMPARE(code(test.request(QStringLiteral("removeFriend"),
                               QJsonObject{{QStringLiteral("userId"), kDemo}})),
             QStringLiteral("0000"));
    QCOMPARE(text(data(demo.push(QStringLiteral("removeFriend"))), "userId"), kTest);
    QCOMPARE(text(data(demoPhone.push(QStringLiteral("removeFriend"))), "userId"), kTest);
    // For each list one of the two checks is the removed friend, kTest for demo and kDemo for
    // test. The other makes sure that no account is listed as its own friend.
    for (Session* s : {&demo, &test}) {
        const QJsonArray list = data(s->request(QStringLiteral("listFriend"),
                                                QJsonObject{{QStringLiteral("md5"), QString()}}))
                                    .value(QStringLiteral("list"))
                                    .toArray();
        QVERIFY(!idsIn(list, "userId").contains(kDemo));
        QVERIFY(!idsIn(list, "userId").contains(kTest));
    }
    // Asking a friend again is refused; asking oneself too.
    QCOMPARE(code(demo.request(QStringLiteral("addFriend"),
                               QJsonObject{{QStringLiteral("userId"), QStringLiteral("u1003")}})),
             QStringLiteral("0001"));
    QCOMPARE(code(demo.request(QStringLiteral("addFriend"),
                               QJsonObject{{QStringLiteral("userId"), kDemo}})),
             QStringLiteral("0001"));
}

// demo owns g-desktop (role 1) where test is an ordinary member; demo is an
// ordinary member of g-lunch and of the system group g-all. The other
// account's session hears of every accepted change.
void TestPeerRelay::groupActionsByRole_data() {
    // True lets demo act while test listens, false the other way round.
    QTest::addColumn<bool>("byDemo");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("expected");  // answer code
    QTest::addColumn<QString>("pushed");    // what the other account hears, "" for nothing

    // Adds the g-desktop id to a copy of the given fields; a groupId already present would be
    // replaced. With no argument the payload is the group id alone.
    const auto desk = [](const QJsonObject& more = QJsonObject()) {
        QJsonObject payload = more;
        payload.insert(QStringLiteral("groupId"), QStringLiteral("g-desktop"));
        return payload;
    };
    const QJsonObject rename{{"name", "新名字"}, {"intro", "新介绍"}};
    QTest::newRow("owner renames") << true << "modGroup" << desk(rename) << "0000"
                                   << "modGroup";
    QTest::newRow("member renames") << false << "modGroup" << desk(rename) << "0403"
                                    << "";
    QTest::newRow("owner adds") << true << "addGroupMember" << desk({{"userIds", "u1044"}})
                                << "0000"
                                << "addGroupMember";
    QTest::newRow("member adds") << false << "addGroupMember" << desk({{"userIds", "u1044"}})
                                 << "0403"
                                 << "";
    // The one who is removed hears "quitGroup", since it is out of the group itself. The row
    // "member quits" is the mirror case: there the members who stay hear "removeGroupMember".
    QTest::newRow("owner removes test")
        << true << "removeGroupMember" << desk({{"userIds", "u1002"}}) << "0000"
        << "quitGroup";
    QTest::newRow("member removes")
        << false << "removeGroupMember" << desk({{"userIds", "u1008"}}) << "0403"
        << "";
    QTest::newRow("member removes the owner")
        << false << "removeGroupMember" << desk({{"userIds", "u1001"}}) << "0403"
        << "";
    QTest::newRow("owner makes test admin")
        << true << "addGroupAdmin" << desk({{"userIds", "u1002"}}) << "0000"
        << "addGroupAdmin";
    QTest::newRow("member makes admins")
        << false << "addGroupAdmin" << desk({{"userIds", "u1002"}}) << "0403"
        << "";
    // Even the owner cannot take the owner's rights away, so here the target decides and not the
    // role of the actor.
    QTest::newRow("owner stays admin")
        << true << "removeGroupAdmin" << desk({{"userIds", "u1001"}}) << "0403"
        << "";
    QTest::newRow("member quits") << false << "quitGroup" << desk() << "0000"
                                  << "removeGroupMember";
    QTest::newRow("owner quits") << true << "quitGroup" << desk() << "0403"
                                 << "";
    QTest::newRow("member dissolves") << false << "removeGroup" << desk() << "0403"
                                      << "";
    QTest::newRow("owner dissolves") << true << "removeGroup" << desk() << "0000"
                                     << "removeGroup";
    // In g-desktop an ordinary member may quit, as the row "member quits" shows. Here the same
    // action is refused because of the kind of group.
    QTest::newRow("member leaves the system group")
        << true << "quitGroup" << QJsonObject{{"groupId", "g-all"}} << "0403"
        << "";
    QTest::newRow("member renames the lunch group")
        << true << "modGroup" << QJsonObject{{"groupId", "g-lunch"}, {"name", "x"}} << "0403"
        << "";
    // "0401" answers someone who is not in the group at all, while "0403" answers a member whose
    // role does not allow the action.
    QTest::newRow("outsider changes the lunch group")
        << false << "setGroup" << QJsonObject{{"groupId", "g-lunch"}} << "0401"
        << "";
    // An id the server does not know is answered with success and the same groupId, which the test
    // function checks, and nobody is told. A group that was dissolved is different:
    // groupChangesAreApplied() gets "0402" when it asks for one.
    QTest::newRow("unknown group")
        << true << "modGroup" << QJsonObject{{"groupId", "g-none"}, {"name", "x"}} << "0000"
        << "";
}

void TestPeerRelay::groupActionsByRole() {
    QFETCH(bool, byDemo);
    QFETCH(QString, action);
    QFETCH(QJsonObject, payload);
    QFETCH(QString, expected);
    QFETCH(QString, pushed);
    Session demo, test;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginTest(&test));
    Session& actor = byDemo ? demo : test;
    Session& other = byDemo ? test : demo;
    // Taken from the server before the action, so that a refused action can be shown to have left
    // the group exactly as it was.
    const QJsonObject before = m_peer->data()->groupRaw(text(payload, "groupId"));
    const QJsonObject answer = actor.request(action, payload);
    QCOMPARE(code(answer), expected);
    if (expected != QLatin1String("0000")) {
        QVERIFY(!text(answer, "msg").isEmpty());
        QCOMPARE(m_peer->data()->groupRaw(text(payload, "groupId")), before);
    } else {
        QCOMPARE(text(data(answer), "groupId"), text(payload, "groupId"));
    }
    if (pushed.isEmpty()) {
        // No group push reaches the other account before the text sent now.
        QCOMPARE(code(sendText(&actor, QStringLiteral("user"), byDemo ? kTest : kDemo,
                               QStringLiteral("然后"))),
                 QStringLiteral("0000"));
        QJsonObject next;
        // Proves an absence without waiting for a timeout. The text is sent after the action, so a
        // push caused by the action would be read first. Any type with "Group" in it fails the
        // row, while others, such as the friend request waiting for demo, are passed over until
        // the text arrives.
        do {
            QVERIFY(other.client->readMessage(&next));
            QVERIFY2(!text(next, "type").contains(QLatin1String("Group")),
                     qPrintable(text(next, "type")));
        } while (text(next, "type") != QLatin1String("message"));
        return;
    }
    const QJsonObject push = other.push(pushed);
    QCOMPARE(text(data(push), "groupId"), text(payload, "groupId"));
}

// Accepted changes answer from the new state: lists, details, hashes.
void TestPeerRelay::groupChangesAreApplied() {
    Session demo, test;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginTest(&test));
    // The hash fields are left empty, and the details are then read from the answer. The code is
    // not checked inside, because later calls expect a refusal.
    const auto query = [](Session& s, const QString& groupId) {
        return s.request(QStringLiteral("queryGroup"),
                         QJsonObject{{QStringLiteral("groupId"), groupId},
                                     {QStringLiteral("md5"), QString()},
                                     {QStringLiteral("headMd5"), QString()},
                                     {QStringLiteral("memberMd5"), QString()},
                                     {QStringLiteral("quitRemind"), true}});
    };
    // The old hashes are taken before any change, by the session that compares them later.
    const QString oldListMd5 =
        text(data(test.request(QStringLiteral("listGroup"),
                               QJsonObject{{QStringLiteral("md5"), QString()}})),
             "md5");
    const QJsonObject oldGroup = data(query(test, QStringLiteral("g-desktop")));

    QCOMPARE(code(demo.request(QStringLiteral("modGroup"),
                               QJsonObject{{QStringLiteral("groupId"), QStringLiteral("g-desktop")},
                                           {QStringLiteral("name"), QStringLiteral("桌面组")},
                                           {QStringLiteral("intro"), QStringLiteral("改了")}})),
             QStringLiteral("0000"));
    // Has to come before test adds members: as an ordinary member it would get "0403", as the row
    // "member adds" of groupActionsByRole shows.
    QCOMPARE(code(demo.request(QStringLiteral("addGroupAdmin"),
                               QJsonObject{{QStringLiteral("groupId"), QStringLiteral("g-desktop")},
                                           {QStringLiteral("userIds"), kTest}})),
             QStringLiteral("0000"));
    // Now an administrator, test may add members.
    QCOMPARE(
        code(test.request(QStringLiteral("addGroupMember"),
                          QJsonObject{{QStringLiteral("groupId"), QStringLiteral("g-desktop")},
                                      {QStringLiteral("userIds"), QStringLiteral("u1044,u1043")}})),
        QStringLiteral("0000"));
    const QJsonObject group = data(query(test, QStringLiteral("g-desktop")));
    QCOMPARE(text(group, "name"), QStringLiteral("桌面组"));
    QCOMPARE(text(group, "intro"), QStringLiteral("改了"));
    QCOMPARE(text(groupMember(group, kTest), "role"), QStringLiteral("1"));
    QCOMPARE(text(groupMember(group, QStringLiteral("u1044")), "role"), QStringLiteral("0"));
    // The userIds field is one comma-separated string, and "u1044,u1043" brings two new members,
    // so the count grows by 2. Making test an administrator changes a role and not the count.
    QCOMPARE(group.value(QStringLiteral("count")).toInt(),
             oldGroup.value(QStringLiteral("count")).toInt() + 2);
    // Name and introduction changed, and so did the members, and each has its hash. A client that
    // compares hashes to decide whether its copy is current would keep the old data if one of them
    // stayed the same.
    QVERIFY(text(group, "md5") != text(oldGroup, "md5"));
    QVERIFY(text(group, "memberMd5") != text(oldGroup, "memberMd5"));
    QVERIFY(text(data(test.request(QStringLiteral("listGroup"),
                                   QJsonObject{{QStringLiteral("md5"), QString()}})),
                 "md5") != oldListMd5);

    // Own flags: test mutes the group for itself only.
    QCOMPARE(code(test.request(QStringLiteral("setGroup"),
                               QJsonObject{{QStringLiteral("groupId"), QStringLiteral("g-desktop")},
                                           {QStringLiteral("fixed"), true},
                                           {QStringLiteral("disturb"), 0},
                                           {QStringLiteral("top"), true},
                                           {QStringLiteral("showName"), true}})),
             QStringLiteral("0000"));
    QCOMPARE(
        data(query(test, QStringLiteral("g-desktop"))).value(QStringLiteral("disturb")).toInt(), 0);
    QVERIFY(data(query(test, QStringLiteral("g-desktop"))).value(QStringLiteral("top")).toBool());
    // The flags belong to one member's view of the group: test now has 0, muted, while demo still
    // gets 1 for the same group.
    QCOMPARE(
        data(query(demo, QStringLiteral("g-desktop"))).value(QStringLiteral("disturb")).toInt(), 1);

    // Removed: gone from test's list, and its queries refused.
    QCOMPARE(code(demo.request(QStringLiteral("removeGroupMember"),
                               QJsonObject{{QStringLiteral("groupId"), QStringLiteral("g-desktop")},
                                           {QStringLiteral("userIds"), kTest}})),
             QStringLiteral("0000"));
    // Test was made an administrator above, so this also shows that the owner can remove one. Only
    // g-all is left, as test was not in g-lunch to begin with.
    const QJsonArray testGroups =
        data(test.request(QStringLiteral("listGroup"),
                          QJsonObject{{QStringLiteral("md5"), QString()}}))
            .value(QStringLiteral("list"))
            .toArray();
    QCOMPARE(idsIn(testGroups, "groupId"), QStringList{"g-all"});
    QCOMPARE(code(query(test, QStringLiteral("g-desktop"))), QStringLiteral("0401"));
    QCOMPARE(code(sendText(&test, QStringLiteral("group"), QStringLiteral("g-desktop"),
                           QStringLiteral("还在吗"))),
             QStringLiteral("0401"));

    // Comes last because the checks above need the group. Afterwards even its former owner gets
    // "0402", while test got "0401" for a group that existed without it.
    QCOMPARE(
        code(demo.request(QStringLiteral("removeGroup"),
                          QJsonObject{{QStringLiteral("groupId"), QStringLiteral("g-desktop")}})),
        QStringLiteral("0000"));
    QCOMPARE(code(query(demo, QStringLiteral("g-desktop"))), QStringLiteral("0402"));
}

// A new group reaches the invited: a push to fetch it, then lists and messages.
void TestPeerRelay::createdGroupReachesItsMembers() {
    Session demo, test;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginTest(&test));
    // The userIds name only the invited. The creator is added by the server and has role "2" in
    // the answer.
    const QJsonObject created =
        demo.request(QStringLiteral("createGroup"),
                     QJsonObject{{QStringLiteral("name"), QStringLiteral("新项目")},
                                 {QStringLiteral("fixed"), false},
                                 {QStringLiteral("userIds"), QStringLiteral("u1002,u1003")}});
    QCOMPARE(code(created), QStringLiteral("0000"));
    const QString groupId = text(data(created), "groupId");
    QCOMPARE(text(groupMember(data(created), kDemo), "role"), QStringLiteral("2"));
    // The invited hear the same push as for a member added later, and it carries the id the server
    // gave the new group. That id is known only from the answer, so it is read from there.
    QCOMPARE(text(data(test.push(QStringLiteral("addGroupMember"))), "groupId"), groupId);
    const QJsonArray groups = data(test.request(QStringLiteral("listGroup"),
                                                QJsonObject{{QStringLiteral("md5"), QString()}}))
                                  .value(QStringLiteral("list"))
                                  .toArray();
    QVERIFY(idsIn(groups, "groupId").contains(groupId));
    QCOMPARE(code(sendText(&demo, QStringLiteral("group"), groupId, QStringLiteral("欢迎"))),
             QStringLiteral("0000"));
    QCOMPARE(text(data(test.push(QStringLiteral("message"))), "groupName"),
             QStringLiteral("新项目"));
}

// "modUser" changes what "getUser" answers and reaches every other session.
void TestPeerRelay::profileChangeIsPushed() {
    Session demo, demoPhone, test;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginDemo(&demoPhone));
    QVERIFY(loginTest(&test));
    const QString oldMd5 = text(data(test.request(QStringLiteral("getUser"),
                                                  QJsonObject{{QStringLiteral("userId"), kDemo},
                                                              {QStringLiteral("md5"), QString()}})),
                                "md5");
    QCOMPARE(code(demo.request(QStringLiteral("modUser"),
                               QJsonObject{{QStringLiteral("name"), QStringLiteral("张伟")},
                                           {QStringLiteral("signature"), QStringLiteral("新签名")},
                                           {QStringLiteral("sex"), 1}})),
             QStringLiteral("0000"));
    // The session that made the change is left out, because it learns the result from its answer.
    for (Session* s : {&test, &demoPhone}) {
        const QJsonObject user = data(s->push(QStringLiteral("modUser")));
        QCOMPARE(text(user, "userId"), kDemo);
        QCOMPARE(text(user, "signature"), QStringLiteral("新签名"));
    }
    // Sends the hash from before the change, as a client with an outdated copy would. The full
    // user has to come back, because that hash no longer fits.
    const QJsonObject user =
        data(test.request(QStringLiteral("getUser"), QJsonObject{{QStringLiteral("userId"), kDemo},
                                                                 {QStringLiteral("md5"), oldMd5}}));
    QCOMPARE(text(user, "signature"), QStringLiteral("新签名"));
    QVERIFY(text(user, "md5") != oldMd5);

    // A pin is the asking user's own.
    QCOMPARE(code(test.request(QStringLiteral("setUser"),
                               QJsonObject{{QStringLiteral("userId"), QStringLiteral("u1003")},
                                           {QStringLiteral("top"), true}})),
             QStringLiteral("0000"));
    // Asks for the same user through either session, so a difference can come only from who is
    // asking. The flag is set under the key "top" and comes back as "isTop".
    const auto pinned = [](Session& s) {
        return data(s.request(QStringLiteral("getUser"),
                              QJsonObject{{QStringLiteral("userId"), QStringLiteral("u1003")},
                                          {QStringLiteral("md5"), QString()}}))
            .value(QStringLiteral("isTop"))
            .toBool();
    };
    QVERIFY(pinned(test));
    QVERIFY(!pinned(demo));
}

// A head upload: a new stamp pushed to everyone, and the new picture at the URL.
void TestPeerRelay::headUploadReplacesThePicture() {
    Session demo, test;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginTest(&test));
    // Uses test's ticket whichever user's picture is asked for. No response, another status than
    // 200 or a body that is not an image all end in a null image, which the size checks then
    // report. The stamp stays at 0 in every call, so a new picture has to come from the server's
    // data and not from a different address.
    const auto head = [&](const QString& userId) {
        httplib::Client http("127.0.0.1", m_peer->httpPort());
        const auto res =
            http.Get(("/base/head.do?ticket=" + test.ticket + "&mac=m&userId=" + userId + "&s=0")
                         .toStdString());
        return res && res->status == 200 ? QImage::fromData(QByteArray::fromStdString(res->body))
                                         : QImage();
    };
    // Every demo user has a drawn picture of its own colour, also without a stamp.
    const QImage before = head(kDemo);
    QCOMPARE(before.size(), QSize(96, 96));
    // Beside the character, inside the circle.
    QVERIFY(before.pixelColor(8, 48) != head(kTest).pixelColor(8, 48));
    QVERIFY(!head(QStringLiteral("u1004")).isNull());
    // Kept to show that the upload gives the account a new stamp, the value by which clients can
    // tell that the picture changed.
    const QString oldStamp = text(m_peer->data()->userJson(kDemo), "headImg");

    QVERIFY(!upload(demo.ticket, pngOf(QColor(10, 200, 30)), QStringLiteral("head.png"),
                    QStringLiteral("head"), kDemo)
                 .isEmpty());
    const QJsonObject pushed = data(test.push(QStringLiteral("modHead")));
    QCOMPARE(text(pushed, "userId"), kDemo);
    QVERIFY(!text(pushed, "headImg").isEmpty());
    QVERIFY(text(pushed, "headImg") != oldStamp);
    // The upload went over HTTP, so demo's own line session is told by a push as well and must get
    // the same stamp as test.
    QCOMPARE(text(data(demo.push(QStringLiteral("modHead"))), "headImg"), text(pushed, "headImg"));
    const QJsonObject user = data(test.request(
        QStringLiteral("getUser"),
        QJsonObject{{QStringLiteral("userId"), kDemo}, {QStringLiteral("md5"), QString()}}));
    QCOMPARE(text(user, "headImg"), text(pushed, "headImg"));
    // Same address as for the first picture. The size changes from 96 x 96 to 40 x 40 and the
    // middle pixel has the uploaded colour exactly, so these are the uploaded bytes.
    const QImage after = head(kDemo);
    QCOMPARE(after.size(), QSize(40, 40));
    QCOMPARE(after.pixelColor(20, 20), QColor(10, 200, 30));
}

void TestPeerRelay::groupFilesAndTheirRemoval_data() {
    QTest::addColumn<bool>("uploadedByDemo");
    QTest::addColumn<bool>("removedByDemo");
    QTest::addColumn<QString>("expected");
    // demo owns g-desktop; test is an ordinary member of it.
    QTest::newRow("uploader removes") << false << false << "0000";
    QTest::newRow("owner removes a member's file") << false << true << "0000";
    QTest::newRow("member removes the owner's file") << true << false << "0403";
}

void TestPeerRelay::groupFilesAndTheirRemoval() {
    QFETCH(bool, uploadedByDemo);
    QFETCH(bool, removedByDemo);
    QFETCH(QString, expected);
    Session demo, test;
    QVERIFY(loginDemo(&demo));
    QVERIFY(loginTest(&test));
    // Plain ASCII, 22 bytes, so the "length" in the file list can be compared with the size of
    // this array.
    const QByteArray content = "minutes of the meeting";
    const QString id =
        upload((uploadedByDemo ? demo : test).ticket, content, QStringLiteral("纪要.txt"),
               QStringLiteral("group"), QStringLiteral("g-desktop"));
    QVERIFY(!id.isEmpty());
    for (Session* s : {&demo, &test}) {
        const QJsonArray files =
            data(s->request(QStringLiteral("listGroupFile"),
                            QJsonObject{{QStringLiteral("groupId"), QStringLiteral("g-desktop")},
                                        {QStringLiteral("start"), 0},
                                        {QStringLiteral("limit"), 1000}}))
                .value(QStringLiteral("list"))
                .toArray();
        // Both members see the same entry. The ownerId is the one who uploaded the file and not
        // the owner of the group, whoever asks for the list.
        const QJsonObject file = findIn(files, "id", id);
        QCOMPARE(text(file, "name"), QStringLiteral("纪要.txt"));
        QCOMPARE(text(file, "ownerId"), uploadedByDemo ? kDemo : kTest);
        QCOMPARE(file.value(QStringLiteral("length")).toInt(), content.size());
    }
    // The removal goes over HTTP, so the ticket alone says who is asking and decides between
    // "0000" and "0403".
    const QJsonObject removed = httpJson(QStringLiteral("base/remove.do"),
                                         (removedByDemo ? demo : test).ticket, {{"id", id}});
    QCOMPARE(code(removed), expected);
    // One comparison covers both outcomes: after an accepted removal the server has no path for
    // the id, and after a refusal the path must still be there.
    QCOMPARE(m_peer->filePath(id).isEmpty(), expected == QLatin1String("0000"));
}

// A search whose answer is held back comes after a later one.
void TestPeerRelay::searchAnswersHeldBackPerKey() {
    // The first search builds the process's pinyin tables, seconds under the
    // sanitizers on a busy machine: done here, not within an answer's wait.
    memberSearchText(QStringLiteral("张"));
    // Set before anything is sent, so that the very first search for this key is already held.
    m_peer->services()->holdSearchGroupUser(QStringLiteral("张"));
    Session searcher;
    QVERIFY(loginTest(&searcher));
    for (const char* key : {"张", "李"}) {
        // Uses send() and not request(), because both searches have to be under way at once. A
        // request() for the held key would wait for an answer that comes only after the hold is
        // lifted further down.
        QVERIFY(searcher.client->send(CPeerLineClient::makeRequest(
            QStringLiteral("searchGroupUser"),
            QJsonObject{{QStringLiteral("groupId"), QStringLiteral("g-all")},
                        {QStringLiteral("key"), QString::fromUtf8(key)},
                        {QStringLiteral("start"), 0},
                        {QStringLiteral("limit"), 50}})));
    }
    // The later key's answer passes the held one; that one follows the hold.
    for (const char* key : {"李", "张"}) {
        QJsonObject answer;
        QVERIFY2(searcher.client->readMessage(&answer), key);
        QCOMPARE(code(answer), QStringLiteral("0000"));
        // The test tells the two answers apart by the first name found. For an empty list value(0)
        // gives an empty string, which starts with neither key, so the check fails instead of
        // reading past the end.
        const QString first =
            idsIn(data(answer).value(QStringLiteral("list")).toArray(), "name").value(0);
        QVERIFY2(first.startsWith(QString::fromUtf8(key)), qPrintable(first));
        // Lifted only after the answer for 李 has been read, which proves that it did not wait
        // behind the held one. The answer for 张 can follow from here on, and the second pass reads
        // it.
        m_peer->services()->holdSearchGroupUser(QStringLiteral("张"), false);
    }
}

// One person belongs to two partner companies. Each company's list has to show that person under
// the same id and name, and with both entries in "entrance", not just the one for the company
// asked about.
void TestPeerRelay::partnersShareOnePerson() {
    Session demo;
    QVERIFY(loginDemo(&demo));
    QStringList seen;
    for (const char* corp : {"p-hx", "p-ty"}) {
        const QJsonArray people =
            data(demo.request(QStringLiteral("socialUser"),
                              QJsonObject{{QStringLiteral("corpId"), QStringLiteral("qm")},
                                          {QStringLiteral("id"), QString::fromLatin1(corp)}}))
                .value(QStringLiteral("list"))
                .toArray();
        const QJsonObject shared = findIn(people, "userId", QStringLiteral("p4001"));
        QCOMPARE(shared.value(QStringLiteral("entrance")).toArray().size(), 2);
        seen << text(shared, "name");
    }
    QCOMPARE(seen, (QStringList{"苏青", "苏青"}));
}

// Supplies main(), which creates the application object and runs the private slots. The class with
// Q_OBJECT is defined in this source file and not in a header, so the moc output has to be
// included here, after the class.
QTEST_MAIN(TestPeerRelay)
#include "tst_peerrelay.moc"
