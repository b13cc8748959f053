// The module base: judging answers, request ids and envelopes, values of
// "data", joined ids, reading back the answered request, and how a module
// picks its messages (time-outs and names in another case included).
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <QRegularExpression>
#include <QSet>
#include <memory>

#include "core/LinkTestSupport.h"
#include "Orvel/core/BusinessBase.h"
#include "Orvel/core/Protocol.h"

namespace {

// A module that handles "listGroup" answers and records what it judged.
class JudgingModule : public CBusinessBase {
public:
    // Leaves the bus while the members still exist. The bus may be delivering on another thread,
    // and once this body ends the lock and the lists that onResponse uses are destroyed.
    ~JudgingModule() override { leaveBus(); }
    bool onResponse(QJsonObject message) override {
        // The type is resolved to an action number instead of being compared as text, so an answer
        // typed "LISTGROUP" is recorded like "listGroup".
        const int action =
            actionFromName(toUnicode(message.value(QStringLiteral("type")).toString()));
        // Other answers leave no trace in the lists. modulesOnTheBus relies on this when it
        // compares them with exactly two entries.
        if (action != AT_listGroup) {
            return true;
        }
        // One lock covers both appends, so entry n of the verdicts and entry n of the matches
        // belong to the same answer.
        std::lock_guard<std::mutex> guard(m_lock);
        // An empty verdict means that the answer is usable; any other text is the reason it is
        // not.
        m_verdicts << toQString(checkResponse(message));
        // This looks up the pending request by the answer's id, so it gives the real result only
        // while the request is still in the queue. Here that is during delivery.
        m_matched << matchesRequest(message, QStringLiteral("md5"));
        return true;
    }
    // Returns a copy made under the lock, so the test can compare it while the bus may still
    // append.
    QStringList verdicts() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_verdicts;
    }
    QList<bool> matched() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_matched;
    }

private:
    std::mutex m_lock;
    QStringList m_verdicts;
    QList<bool> m_matched;
};

// Builds by hand what a module would have sent, with an id that the caller chooses. An undefined
// md5 leaves the field out, but "data" is still there as an empty object.
QJsonObject pendingRequest(const QString& id, const QJsonValue& md5) {
    QJsonObject data;
    if (!md5.isUndefined()) {
        data.insert(QStringLiteral("md5"), md5);
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("listGroup")},
                       {QStringLiteral("action"), QStringLiteral("request")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("data"), data}};
}

}  // namespace

// Qt Test runs the private slots in the order of declaration and calls a test once for each row of
// its "_data" slot. All tests share one bus and one queue, so a test that pushes a request also
// has to see it removed.
class TestBusinessBase : public QObject {
    Q_OBJECT

private slots:
    // The static calls under test take no bus or queue as argument, yet a request sent by them is
    // found in m_queue. Both objects therefore have to exist before the first test runs.
    void initTestCase() {
        m_bus = std::make_unique<CBusinessObserverManager>();
        m_queue = std::make_unique<CMessageQueue>();
    }
    // Taken down in the reverse order of creation, the queue before the bus.
    void cleanupTestCase() {
        m_queue.reset();
        m_bus.reset();
    }

    // checkResponse and errorText judge the same answer differently, hence two text columns. A
    // success code without usable data fails the first but gives no error text and no log entry in
    // the second.
    void judging_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("checked");  // checkResponse
        QTest::addColumn<QString>("error");    // errorText
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("logged");

        // This text and the next differ only in the second exclamation mark. The first is for an
        // answer with nothing in it, the second for a success without a "data" object.
        const QString bothEmpty = QString::fromUtf8("服务器返回数据为空！！");
        const QString noData = QString::fromUtf8("服务器返回数据为空！");
        const QString unknown = QString::fromUtf8("未知错误！");
        // The one row where the two functions give different texts that are both non-empty:
        // checkResponse names the empty answer, errorText falls back to the unknown error.
        QTest::newRow("empty answer") << "{}" << bothEmpty << unknown << false << true;
        QTest::newRow("success without data")
            << R"({"code":"0000"})" << noData << "" << false << false;
        // Only a JSON object counts as data. An array, a null and a text are judged as if "data"
        // were absent.
        QTest::newRow("data is an array")
            << R"({"code":"0000","data":[]})" << noData << "" << false << false;
        QTest::newRow("data is null")
            << R"({"code":"0000","data":null})" << noData << "" << false << false;
        QTest::newRow("data is a text")
            << R"({"code":"0000","data":"x"})" << noData << "" << false << false;
        // An empty object is enough: the check asks for the kind of "data", not for any content.
        QTest::newRow("usable") << R"({"code":"0000","data":{}})"
                                << ""
                                << "" << true << false;
        // A missing "msg" and an empty one, in the next row, both end in the unknown error, so the
        // user never gets a blank text.
        QTest::newRow("error without msg")
            << R"({"code":"0401"})" << unknown << unknown << false << true;
        QTest::newRow("error with empty msg")
            << R"({"code":"0401","msg":""})" << unknown << unknown << false << true;
        // hasData looks at "data" alone. It is true here although the code reports a failure.
        QTest::newRow("error with msg") << R"({"code":"0401","msg":"x","data":{}})"
                                        << "x"
                                        << "x" << true << true;
        // The code has to be the text "0000". The number 0 is a failure, and without "msg" it
        // becomes the unknown error.
        QTest::newRow("code is a number")
            << R"({"code":0,"data":{}})" << unknown << unknown << true << true;
        QTest::newRow("code with a space")
            << R"({"code":"0000 ","data":{}})" << unknown << unknown << true << true;
        // A missing code is a failure like a wrong one, but the answer is not empty, so its own
        // "msg" is used.
        QTest::newRow("no code") << R"({"msg":"m","data":{}})"
                                 << "m"
                                 << "m" << true << true;
        QTest::newRow("local time-out")
            << QString::fromUtf8(
                   R"({"id":"q1","type":"listGroup","action":"response","code":"7788","msg":"请求超时"})")
            << QString::fromUtf8("请求超时") << QString::fromUtf8("请求超时") << false << true;
    }
    void judging() {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        QFETCH(bool, logged);
        const QJsonObject json = parseJsonObject(answer);
        QTEST(toQString(CBusinessBase::checkResponse(json)), "checked");
        QTEST(CBusinessBase::hasData(json), "hasData");

        // The capture starts after the two calls above, so the entries counted below are meant to
        // come from errorText.
        LogCapture log;
        QCOMPARE(toQString(CBusinessBase::errorText(json)), error);
        // One entry per call: the text as title, the whole answer as text.
        const QStringList entries = log.withTitle(error);
        QCOMPARE(entries.size(), logged ? 1 : 0);
        if (logged) {
            // Compared as parsed JSON, so key order and spacing in the log do not matter.
            QCOMPARE(parseJsonObject(entries.first()), json);
        }
    }

    // The title is still the message "bad", but the value of "ticket" must not appear in the
    // logged answer. The rows of judging hold no such field, which is why they can expect the
    // logged answer to equal the original.
    void errorLogHidesSecrets() {
        LogCapture log;
        CBusinessBase::errorText(
            jsonOf(R"({"code":"0001","msg":"bad","data":{"ticket":"T-secret"}})"));
        const QStringList entries = log.withTitle(QStringLiteral("bad"));
        QCOMPARE(entries.size(), 1);
        QVERIFY(!entries.first().contains(QLatin1String("T-secret")));
    }

    void requestIdShape() {
        // One "q" and 32 capital hex digits make the 33 characters that other tests check by
        // length alone.
        const QRegularExpression shape(QStringLiteral("^q[0-9A-F]{32}$"));
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString id = toQString(CBusinessBase::newRequestId());
            QCOMPARE(id.size(), 33);
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // A set drops repeats, so 1000 entries after 1000 rounds mean that no id came twice.
        QCOMPARE(seen.size(), 1000);
    }

    // Kind 0 gives "request" and kind 1 "response"; any other kind tried here gives an empty
    // action. Type and action are filled in independently: a bad kind keeps the type, and a bad
    // index keeps the action.
    void envelope_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("action");
        QTest::newRow("request") << int(AT_clientConfig) << 0 << "clientConfig"
                                 << "request";
        QTest::newRow("first action") << int(AT_encryptKey) << 0 << "encryptKey"
                                      << "request";
        QTest::newRow("last action") << int(AT_kick) << 0 << "kick"
                                     << "request";
        QTest::newRow("response kind") << int(AT_login) << 1 << "login"
                                       << "response";
        QTest::newRow("other kind") << int(AT_login) << 2 << "login"
                                    << "";
        QTest::newRow("negative kind") << int(AT_login) << -1 << "login"
                                       << "";
        // 81 is also what actionOf returns for a name it does not know, so building a request from
        // such a result gives an empty type and no read outside the table.
        QTest::newRow("index past the table") << 81 << 0 << ""
                                              << "request";
        QTest::newRow("negative index") << -1 << 0 << ""
                                        << "request";
    }
    void envelope() {
        QFETCH(int, index);
        QFETCH(int, kind);
        const QJsonObject request = CBusinessBase::makeRequest(index, kind);
        QTEST(request.value(QStringLiteral("type")).toString(), "type");
        QTEST(request.value(QStringLiteral("action")).toString(), "action");
        // Checked for every row: even an index or kind out of range gets a proper id.
        const QString id = request.value(QStringLiteral("id")).toString();
        QCOMPARE(id.size(), 33);
        QVERIFY(id.startsWith(QLatin1Char('q')));
        // The caller adds "data"; "encryptKey" goes out without any.
        QCOMPARE(request.size(), 3);
        QVERIFY(!request.contains(QStringLiteral("data")));
    }

    // How every module reads the action of a message: "type" in any case.
    void actionOfMessage_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("action");
        QTest::newRow("as in the table") << R"({"type":"login"})" << int(AT_login);
        QTest::newRow("in capitals") << R"({"type":"LOGIN"})" << int(AT_login);
        QTest::newRow("mixed case") << R"({"type":"ListUser"})" << int(AT_listUser);
        // The whole name has to match. One letter more than "listGroup" already gives 81, the
        // value for no action.
        QTest::newRow("no action") << R"({"type":"listGroups"})" << 81;
        // A type of the wrong kind and a missing type end in the same 81, so a caller needs only
        // one test for unusable messages.
        QTest::newRow("type not a text") << R"({"type":4})" << 81;
        QTest::newRow("no type") << R"({"action":"response"})" << 81;
    }
    void actionOfMessage() {
        QFETCH(QString, message);
        QTEST(CBusinessBase::actionOf(parseJsonObject(message)), "action");
    }

    // A request with its "data" goes to the send queue, where an answer
    // handler can read it back by the id returned.
    void sendRequestQueuesTheEnvelope() {
        const QJsonObject data{{QStringLiteral("md5"), QStringLiteral("h1")}};
        // The id comes back as a UnicodeString, which is also what findPending and removePending
        // take.
        const UnicodeString id = CBusinessBase::sendRequest(AT_listGroup, data);
        QCOMPARE(id.size(), std::size_t(33));
        const QJsonObject pending = m_queue->findPending(id);
        QCOMPARE(pending.value(QStringLiteral("type")).toString(), QStringLiteral("listGroup"));
        QCOMPARE(pending.value(QStringLiteral("action")).toString(), QStringLiteral("request"));
        QCOMPARE(pending.value(QStringLiteral("id")).toString(), toQString(id));
        QCOMPARE(pending.value(QStringLiteral("data")).toObject(), data);
        // The three fields that makeRequest sets, plus "data".
        QCOMPARE(pending.size(), 4);
        // The queue is shared by all tests, so the request is taken out again.
        m_queue->removePending(id);
    }

    // Three outcomes are kept apart: the value itself, undefined when "data" is an object without
    // the field, and null when "data" is not an object at all.
    void dataValue_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");  // the value as compact JSON of [value]
        QTest::newRow("text") << R"({"data":{"md5":"m"}})"
                              << "md5"
                              << R"(["m"])";
        QTest::newRow("number") << R"({"data":{"n":5}})"
                                << "n"
                                << "[5]";
        QTest::newRow("object") << R"({"data":{"o":{"a":1}}})"
                                << "o"
                                << R"([{"a":1}])";
        QTest::newRow("absent field is undefined") << R"({"data":{}})"
                                                   << "md5"
                                                   << "undefined";
        QTest::newRow("data is an array") << R"({"data":["md5"]})"
                                          << "md5"
                                          << "[null]";
        // An "md5" beside "data" instead of inside it is not picked up.
        QTest::newRow("no data") << R"({"md5":"m"})"
                                 << "md5"
                                 << "[null]";
    }
    void dataValue() {
        QFETCH(QString, message);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const QJsonValue value = CBusinessBase::dataValue(parseJsonObject(message), field);
        // Undefined needs its own check. A JSON array cannot hold it and stores null instead, so
        // the comparison below would confuse it with "[null]".
        if (expected == QLatin1String("undefined")) {
            QVERIFY(value.isUndefined());
        } else {
            // The value is wrapped in an array because a JSON document holds only an array or an
            // object at its top. The number 5 is compared as "[5]".
            QCOMPARE(
                QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)),
                expected);
        }
    }

    // The rows fit one rule: a comma is added only when the text so far is not empty. With "", "",
    // "a" nothing has been collected before "a", so the result is "a"; with "a", "", "b" both
    // later ids bring a comma, giving "a,,b".
    void joinIds_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("joined");
        QTest::newRow("three") << QStringList{"a", "b", "c"} << "a,b,c";
        QTest::newRow("leading empty") << QStringList{"", "a"} << "a";
        QTest::newRow("two leading empties") << QStringList{"", "", "a"} << "a";
        QTest::newRow("empty after a text") << QStringList{"a", "", "b"} << "a,,b";
        QTest::newRow("trailing empty") << QStringList{"a", ""} << "a,";
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("one") << QStringList{"u1"} << "u1";
    }
    void joinIds() {
        QFETCH(QStringList, ids);
        std::vector<UnicodeString> list;
        for (const QString& id : ids) {
            list.push_back(toUnicode(id));
        }
        QTEST(toQString(CBusinessBase::joinIds(list)), "joined");
    }

    // The field is compared as text on both sides, and whatever is missing, not a text, or belongs
    // to a request no longer pending counts as empty. Two empty sides match.
    void matchesRequest_data() {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QJsonValue>("asked");     // the request's md5 (undefined: none)
        QTest::addColumn<QJsonValue>("answered");  // the answer's md5 (undefined: none)
        QTest::addColumn<bool>("matches");
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("same hash") << true << QJsonValue("h1") << QJsonValue("h1") << true;
        QTest::newRow("other hash") << true << QJsonValue("h1") << QJsonValue("h2") << false;
        // Unlike the action names, hashes are compared with regard to case.
        QTest::newRow("hash differs in case")
            << true << QJsonValue("ab") << QJsonValue("AB") << false;
        QTest::newRow("request had none") << true << none << QJsonValue("h1") << false;
        QTest::newRow("both empty") << true << QJsonValue("") << none << true;
        // The number 5 in the request reads as empty, which equals the empty text in the answer.
        QTest::newRow("not a text is empty") << true << QJsonValue(5) << QJsonValue("") << true;
        QTest::newRow("gone, answer empty") << false << QJsonValue("h1") << QJsonValue("") << true;
        QTest::newRow("gone, answer absent") << false << QJsonValue("h1") << none << true;
        // Even the hash that was asked for does not match once the request is gone, because it is
        // then compared with an empty text.
        QTest::newRow("gone, answer has a hash")
            << false << QJsonValue("h1") << QJsonValue("h1") << false;
    }
    void matchesRequest() {
        QFETCH(bool, pending);
        QFETCH(QJsonValue, asked);
        QFETCH(QJsonValue, answered);
        // A fresh id for each row, so a request left behind by a failed row cannot be found by the
        // next. In the "gone" rows this id was never queued at all.
        const QString id = toQString(CBusinessBase::newRequestId());
        if (pending) {
            m_queue->push(pendingRequest(id, asked));
        }
        QJsonObject data;
        if (!answered.isUndefined()) {
            data.insert(QStringLiteral("md5"), answered);
        }
        const QJsonObject answer{{QStringLiteral("type"), QStringLiteral("listGroup")},
                                 {QStringLiteral("action"), QStringLiteral("response")},
                                 {QStringLiteral("id"), id},
                                 {QStringLiteral("code"), QStringLiteral("0000")},
                                 {QStringLiteral("data"), data}};
        QTEST(CBusinessBase::matchesRequest(answer, QStringLiteral("md5")), "matches");
        m_queue->removePending(toUnicode(id));
    }

    // On the bus: the module sees its answers in any letter case, sees the
    // time-out answer as a failure, reads back the request it answers, and
    // the request is gone once every module has seen the answer.
    void modulesOnTheBus() {
        // The module registers before the recording observer. When the observer has a message, the
        // module has already handled it, which the wait at the end depends on.
        auto module = std::make_unique<JudgingModule>();
        BusJournal journal;
        RecordingObserver after(QStringLiteral("after"), journal);

        const QString id = toQString(CBusinessBase::newRequestId());
        // Has to be queued before the answer is notified, because the module looks the request up
        // while it handles the answer.
        m_queue->push(pendingRequest(id, QJsonValue("h1")));
        QJsonObject answer = parseJsonObject(
            QStringLiteral(R"({"action":"response","type":"LISTGROUP","code":"0000",)"
                           R"("data":{"md5":"h1"}})"));
        answer.insert(QStringLiteral("id"), id);
        m_bus->notify(answer, BNK_MESSAGE);
        // A name that is no action, and an action the module does not handle.
        m_bus->notify(jsonOf(R"({"action":"response","type":"listGroups","code":"0000"})"),
                      BNK_MESSAGE);
        m_bus->notify(jsonOf(R"({"action":"response","type":"listUser","code":"0000"})"),
                      BNK_MESSAGE);
        // A request that timed out locally.
        const QString lateId = toQString(CBusinessBase::newRequestId());
        const QJsonObject late = pendingRequest(lateId, QJsonValue("h1"));
        m_queue->push(late);
        // The request itself is handed in, not an answer. The second verdict below shows that the
        // module receives it as a listGroup answer that failed with the time-out text.
        m_bus->notify(late, BNK_TIMEOUT);

        // Notifications are delivered in order: once the last one has reached
        // the observer, the earlier deliveries are complete.
        m_bus->notify(jsonOf(kSentinel), BNK_MESSAGE);
        QVERIFY(journal.waitFor(isSentinel));
        // Exactly two entries: the first answer passed, the timed-out one failed, and the two
        // messages in between were not recorded.
        QCOMPARE(module->verdicts(), (QStringList{QString(), QString::fromUtf8("请求超时")}));
        // The time-out answer carries no "data", so its empty hash is not the
        // request's "h1".
        QCOMPARE(module->matched(), (QList<bool>{true, false}));
        QVERIFY(m_queue->findPending(toUnicode(id)).isEmpty());
        QVERIFY(m_queue->findPending(toUnicode(lateId)).isEmpty());
    }

private:
    std::unique_ptr<CBusinessObserverManager> m_bus;
    std::unique_ptr<CMessageQueue> m_queue;
};

// Supplies main() with an application object that needs no display. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestBusinessBase)
#include "tst_businessbase.moc"
