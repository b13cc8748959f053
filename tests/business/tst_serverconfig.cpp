// The client-configuration module: the "clientConfig" request and how its
// answer is judged and applied (the file "sc.db", UI event 41), and the whole
// exchange with the test server right after connecting.
#include <QTest>

#include <QFile>
#include <memory>

#include "PeerData.h"
#include "PeerServer.h"
#include "core/LinkTestSupport.h"
#include "Orvel/business/BusServerConfig.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/core/Communication.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/MessageTimeOut.h"
#include "Orvel/core/Protocol.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/core/UIObserverManager.h"
#include "fixtures/TestFiles.h"

namespace {

// One update call flattened to plain ints and QStrings, so the tests can compare its parts
// directly with QCOMPARE after the call has returned.
struct UiEvent {
    int type;
    int status;
    QString text1;
    QString text2;
};

// Keeps the UI events in order of arrival. The tests never register it by hand: it is created in
// init and destroyed in cleanup, and it receives events in between, so each test counts only its
// own.
class UiRecorder : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString text2,
                CDataBase*) override {
        events.push_back({int(type), int(status), toQString(text1), toQString(text2)});
    }
    // Looks at the type only, so an event of that type with another status is counted too; a test
    // that cares about the status checks it on the event itself.
    int count(int type) const {
        int n = 0;
        for (const UiEvent& e : events) {
            n += e.type == type ? 1 : 0;
        }
        return n;
    }
    std::vector<UiEvent> events;
};

// Joins the tab ids in list order, so a single string comparison checks both which tabs there are
// and their order.
QString tabs(const CClientConfigData& data) {
    QStringList ids;
    for (const CClientConfigItem& item : data.homeTabs) {
        ids << toQString(item.id);
    }
    return ids.join(QLatin1Char(','));
}

QString cardRows(const CClientConfigData& data) {
    QStringList ids;
    for (const CClientConfigItem& item : data.card) {
        ids << toQString(item.id);
    }
    return ids.join(QLatin1Char(','));
}

// Matches a response handed out on the bus by its type, with case as written. The code is not
// looked at, so a refusal or a local time-out of that type matches as well.
bool isAnswer(const BusEvent& e, const char* type) {
    return e.call == QLatin1String("response") &&
           e.message.value(QStringLiteral("type")).toString() == QLatin1String(type);
}

}  // namespace

// All tests share one bus, queue, configuration and module, built once. What a test could leave to
// the next is the layout in force, the file and queued UI events, and init clears those three.
class TestServerConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The manager is given a plain pointer to the configuration, so the configuration is
        // created before it and must outlive it. cleanupTestCase takes everything down in the
        // reverse order.
        m_bus = std::make_unique<CBusinessObserverManager>();
        m_queue = std::make_unique<CMessageQueue>();
        m_ui = std::make_unique<CUIObserverManager>(nullptr);
        m_config = std::make_unique<CConfigService>();
        m_manager = std::make_unique<CBusinessManager>(m_config.get());
        // A plain pointer obtained from the manager; it must not be used once m_manager is reset.
        m_module = m_manager->busServerConfig();
        QVERIFY(m_module);
    }
    void cleanupTestCase() {
        m_manager.reset();
        m_config.reset();
        m_ui.reset();
        m_queue.reset();
        m_bus.reset();
    }
    void init() {
        // The file goes before the reset, because resetClientConfig reads it back: in the other
        // order the last test's layout would return over the built-in one.
        QFile::remove(scDb());
        m_config->resetClientConfig();
        // Delivers what is still queued while no recorder exists, so that an event left by an
        // earlier test is not counted in this one.
        m_ui->dispatch();
        m_recorder = std::make_unique<UiRecorder>();
    }
    void cleanup() {
        m_recorder.reset();
        QFile::remove(scDb());
        m_config->resetClientConfig();
    }

    void requestCarriesHeldMd5_data() {
        QTest::addColumn<QString>("held");
        QTest::newRow("nothing held yet") << "";
        QTest::newRow("hash of the last answer") << "c0ffee";
    }
    // Puts a hash into the layout in force and reads the request as raw text at a bare loopback
    // peer, which never answers.
    void requestCarriesHeldMd5() {
        QFETCH(QString, held);
        CClientConfigData layout;
        // The layout is copied out, changed and set back whole, so only the hash differs from the
        // defaults.
        m_config->clientConfig.copyTo(layout);
        layout.md5 = toUnicode(held);
        m_config->clientConfig.set(layout);

        LoopbackPeer server;
        CCommunication link;
        BusJournal journal;
        RecordingObserver spy(QStringLiteral("spy"), journal);
        link.connectServer(L"127.0.0.1", server.port());
        QVERIFY(server.accept());
        QVERIFY(journal.waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTED); }));

        m_module->requestClientConfig();
        const QJsonObject sent = parseJsonObject(server.readLine());
        QCOMPARE(sent.value(QStringLiteral("type")).toString(), QStringLiteral("clientConfig"));
        QCOMPARE(sent.value(QStringLiteral("action")).toString(), QStringLiteral("request"));
        QCOMPARE(sent.value(QStringLiteral("data")).toObject(),
                 (QJsonObject{{QStringLiteral("terminal"), QStringLiteral("pc")},
                              {QStringLiteral("md5"), held}}));
        // The id is needed below to take the unanswered request out of both the time-out list and
        // the queue.
        const UnicodeString id = toUnicode(sent.value(QStringLiteral("id")).toString());
        QCOMPARE(id.size(), size_t(33));

        // Unanswered: leave no time-out behind for the other tests.
        m_manager->messageTimeOut()->remove(id);
        m_queue->removePending(id);
        link.stop();
        // Waits until the loss has gone over the bus, so this link's last event does not fall into
        // the next test.
        QVERIFY(journal.waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); }));
    }

    // An answer is applied only if its type matches, its code is "0000", its data is an object and
    // its hash differs from the held one. Nearly every refused row breaks just one of these.
    void answer_data() {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("applied");

        // Only the "data" member, without the outer braces: a row puts the opening brace with type
        // and code before it and the closing brace after it.
        const QString data = R"("data":{"md5":"new","list":[)"
                             R"({"type":"text","key":"HomeView_ActivateTabId","value":"Recent"}]})";
        QTest::newRow("new hash") << "old"
                                  << R"({"type":"clientConfig","code":"0000",)" + data + "}"
                                  << true;
        // The type is matched without regard to case.
        QTest::newRow("name in capitals")
            << "old"
            << R"({"type":"CLIENTCONFIG","code":"0000",)" + data + "}" << true;
        // Held "new" equals the answer's "new", so the list in it is not even looked at for
        // changes: nothing is stored or announced.
        QTest::newRow("same hash")
            << "new"
            << R"({"type":"clientConfig","code":"0000",)" + data + "}" << false;
        QTest::newRow("refused") << "old"
                                 << R"({"type":"clientConfig","code":"0001","msg":"no",)" + data +
                                        "}"
                                 << false;
        QTest::newRow("local time-out")
            << "old"
            << QString::fromUtf8(
                   R"({"type":"clientConfig","code":"7788","msg":"请求超时","id":"q1"})")
            << false;
        QTest::newRow("data not an object")
            << "old"
            << R"({"type":"clientConfig","code":"0000","data":[]})" << false;
        QTest::newRow("empty answer") << "old"
                                      << "{}" << false;
        // Code and data are the same as in the first row; the type alone keeps it out.
        QTest::newRow("another action")
            << "old"
            << R"({"type":"login","code":"0000",)" + data + "}" << false;
        // A missing hash counts as an empty one. With nothing held, empty equals empty and the
        // answer is taken as unchanged.
        QTest::newRow("no hash, none held")
            << ""
            << R"({"type":"clientConfig","code":"0000","data":{"list":[]}})" << false;
        // The number 5 is not a text and reads as empty, which again equals the empty held hash.
        QTest::newRow("hash not a text, none held")
            << ""
            << R"({"type":"clientConfig","code":"0000","data":{"md5":5}})" << false;
        // Empty differs from "old", so this is a change: the held hash becomes empty and the file
        // is written with {"md5":""}.
        QTest::newRow("empty hash while one is held")
            << "old"
            << R"({"type":"clientConfig","code":"0000","data":{"md5":""}})" << true;
    }
    // Feeds the message straight to onResponse without a link, then checks the three effects
    // together: hash in force, file and UI event. Either all of them happen or none does.
    void answer() {
        QFETCH(QString, held);
        QFETCH(QString, answer);
        QFETCH(bool, applied);
        CClientConfigData layout;
        m_config->clientConfig.copyTo(layout);
        layout.md5 = toUnicode(held);
        m_config->clientConfig.set(layout);

        QJsonObject message = parseJsonObject(answer);
        // The rows leave the action out; it is added here so that each message has the form of a
        // response.
        message.insert(QStringLiteral("action"), QStringLiteral("response"));
        m_module->onResponse(message);
        // UI events are queued, so they are delivered before counting. Without this an applied
        // answer would show 0 events, and a wrongly announced one would go unnoticed.
        m_ui->dispatch();

        CClientConfigData after;
        m_config->clientConfig.copyTo(after);
        const QJsonObject data = message.value(QStringLiteral("data")).toObject();
        if (applied) {
            QCOMPARE(toQString(after.md5), data.value(QStringLiteral("md5")).toString());
            // The file holds the answer's data object alone, without type and code, as one line
            // ended by CR LF.
            QCOMPARE(readBytes(scDb()), QByteArray(jsonToUtf8(data).c_str()) + "\r\n");
            QCOMPARE(m_recorder->count(NT_CLIENT_CONFIG_CHANGED), 1);
            const UiEvent& event = m_recorder->events.back();
            QCOMPARE(event.status, int(NS_SUCCESS));
            QVERIFY(event.text1.isEmpty() && event.text2.isEmpty());
        } else {
            QCOMPARE(toQString(after.md5), held);
            QVERIFY(!QFile::exists(scDb()));
            QCOMPARE(m_recorder->count(NT_CLIENT_CONFIG_CHANGED), 0);
        }
    }

    // An answer is applied over what is in force; the same text read back
    // from "sc.db" after a logout is applied over the built-in layout.
    void answerOverCurrentFileOverDefaults() {
        m_module->onResponse(jsonOf(
            R"({"type":"clientConfig","action":"response","code":"0000","data":{"md5":"a","list":[)"
            R"({"type":"text","key":"HomeView_ActivateTabId","value":"AppCenter,Recent"}]}})"));
        // This answer names only the card, so the tabs set by the first one must stay in force,
        // while the hash moves from "a" to "b".
        m_module->onResponse(jsonOf(
            R"({"type":"clientConfig","action":"response","code":"0000","data":{"md5":"b","list":[)"
            R"({"type":"text","key":"card","value":"mobile,email"}]}})"));
        CClientConfigData now;
        m_config->clientConfig.copyTo(now);
        QCOMPARE(tabs(now), QStringLiteral("AppCenter,Recent"));
        QCOMPARE(cardRows(now), QStringLiteral("mobile,email"));
        QCOMPARE(toQString(now.md5), QStringLiteral("b"));

        // Rebuilds the layout from the defaults and the file. The file holds only the second
        // answer, so the four built-in tabs return and the card rows and hash "b" stay.
        m_config->resetClientConfig();
        CClientConfigData reloaded;
        m_config->clientConfig.copyTo(reloaded);
        QCOMPARE(tabs(reloaded), QStringLiteral("Recent,AddressBook,AppCenter,CorpCircle"));
        QCOMPARE(cardRows(reloaded), QStringLiteral("mobile,email"));
        QCOMPARE(toQString(reloaded.md5), QStringLiteral("b"));
        QVERIFY(!reloaded.card.at(0).enabled);
    }

    // Right after connecting: "clientConfig" as plain JSON before
    // "encryptKey"; the server's layout is stored and announced once; the
    // next request carries its hash and the same answer changes nothing.
    void exchangeWithTheServer() {
        CPeerServer peer;
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        CCommunication link;
        BusJournal journal;
        RecordingObserver spy(QStringLiteral("spy"), journal);

        link.connectServer(L"127.0.0.1", peer.linkPort());
        QVERIFY(
            journal.waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTED); }, 10000));

        // What the login module does once connected.
        m_module->requestClientConfig();
        // Pushed directly behind the configuration request, so the arrival indexes below show
        // whether the queue kept the order.
        m_queue->push(CBusinessBase::makeRequest(AT_encryptKey, AK_REQUEST));

        CPeerLine configLine;
        CPeerLine keyLine;
        QVERIFY(peer.waitForRequest(QStringLiteral("clientConfig"), 10000, &configLine));
        QVERIFY(peer.waitForRequest(QStringLiteral("encryptKey"), 10000, &keyLine));
        QVERIFY(configLine.index < keyLine.index);
        // No key has been set on the link yet, so both requests must arrive unencrypted.
        QVERIFY(!configLine.encrypted);
        QVERIFY(!keyLine.encrypted);
        QCOMPARE(configLine.message.value(QStringLiteral("action")).toString(),
                 QStringLiteral("request"));
        QCOMPARE(configLine.message.value(QStringLiteral("data")).toObject(),
                 (QJsonObject{{QStringLiteral("terminal"), QStringLiteral("pc")},
                              {QStringLiteral("md5"), QString()}}));

        // The spy is registered after the module, so once it has seen the
        // answer the module has handled it.
        QVERIFY(
            journal.waitFor([](const BusEvent& e) { return isAnswer(e, "clientConfig"); }, 10000));
        const QJsonObject served = peer.data()->clientConfig();
        const QString servedMd5 = served.value(QStringLiteral("md5")).toString();
        // An empty hash would equal the one held after init, and the answer would then not be
        // applied at all.
        QVERIFY(!servedMd5.isEmpty());
        CClientConfigData layout;
        m_config->clientConfig.copyTo(layout);
        QCOMPARE(toQString(layout.md5), servedMd5);
        QCOMPARE(readBytes(scDb()), QByteArray(jsonToUtf8(served).c_str()) + "\r\n");
        // The event is delivered through the event loop here, not by an explicit dispatch, so the
        // count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count(NT_CLIENT_CONFIG_CHANGED), 1, 30000);

        // The session key the server answered, as the login module installs it.
        QVERIFY(
            journal.waitFor([](const BusEvent& e) { return isAnswer(e, "encryptKey"); }, 10000));
        // waitFor only tells that the answer came; the message with the key is looked up in the
        // journal. From setKey on the link encrypts, which the second request shows.
        for (const BusEvent& e : journal.events()) {
            if (isAnswer(e, "encryptKey")) {
                link.setKey(toUnicode(
                    CBusinessBase::dataValue(e.message, QStringLiteral("key")).toString()));
            }
        }

        // With the file gone, its absence at the end proves that the second answer did not write
        // it again.
        QFile::remove(scDb());
        // The count so far lets waitForRequest skip the first "clientConfig" request, which would
        // otherwise match at once.
        const int from = peer.receivedCount();
        m_module->requestClientConfig();
        CPeerLine again;
        QVERIFY(peer.waitForRequest(QStringLiteral("clientConfig"), 10000, &again, from));
        QVERIFY(again.encrypted);
        QCOMPARE(again.message.value(QStringLiteral("data")).toObject(),
                 (QJsonObject{{QStringLiteral("terminal"), QStringLiteral("pc")},
                              {QStringLiteral("md5"), servedMd5}}));
        const QString againId = again.message.value(QStringLiteral("id")).toString();
        // The journal still holds the first answer of this type, so the wait must also compare the
        // id to be sure the second one has been handled.
        QVERIFY(journal.waitFor(
            [&](const BusEvent& e) {
                return isAnswer(e, "clientConfig") &&
                       e.message.value(QStringLiteral("id")).toString() == againId;
            },
            10000));
        // Delivers a second event if one was queued; the count must still be 1 from the first
        // answer.
        m_ui->dispatch();
        QVERIFY(!QFile::exists(scDb()));
        QCOMPARE(m_recorder->count(NT_CLIENT_CONFIG_CHANGED), 1);

        link.stop();
        QVERIFY(journal.waitFor([](const BusEvent& e) { return isState(e, BNK_CONNECTION_LOST); },
                                10000));
    }

private:
    QString scDb() const { return toQString(m_config->paths.clientConfigFile); }

    // Declared in the order of creation, so if cleanupTestCase does not run, the members are still
    // destroyed from the recorder and manager back to the bus.
    std::unique_ptr<CBusinessObserverManager> m_bus;
    std::unique_ptr<CMessageQueue> m_queue;
    std::unique_ptr<CUIObserverManager> m_ui;
    std::unique_ptr<CConfigService> m_config;
    std::unique_ptr<CBusinessManager> m_manager;
    std::unique_ptr<UiRecorder> m_recorder;
    CBusServerConfig* m_module = nullptr;
};

QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
