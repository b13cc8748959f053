// Quick replies against the test server: the request after login with the
// hash held, the hash gate, an empty "values", a refused answer; setting the
// phrases (file written before the request goes, "|" splitting), the
// answers to it (accepted, refused, and one whose request is gone), and an
// accepted one whose file the disk refuses.
#include <QJsonDocument>
#include <QTest>

#include <QFile>
#include <QFileInfo>
#include <memory>

#include "ModuleTestSupport.h"
#include "Orvel/business/BusBlend.h"
#include "Orvel/data/QuickReply.h"
#include "PeerServices.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TestFiles.h"

namespace {

QJsonObject fileJson() {
    const QString path = toQString(CDataManager::instance()->config.paths.userDir) +
                         QStringLiteral("QuickReply.txt");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QJsonObject();
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

class TestQuickReply : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_registry = startLoggedIn(m_peer, m_ui, m_probe);
        QVERIFY2(m_registry, qPrintable(m_peer.errorString()));
        m_blend = m_registry->busBlend();
        QVERIFY(m_blend);
        m_data = CDataManager::instance();
    }

    void cleanupTestCase() { m_registry->dispatchCommand(makeCommand(IC_logout)); }

    void cleanup() { m_peer.clearScript(); }

    // First login without "QuickReply.txt": the request carries an empty
    // hash and the server's list is written with its hash.
    void firstLogin() {
        // Sent after the login; the server may not have read it yet.
        QTRY_VERIFY_WITH_TIMEOUT(!socketLines(m_peer, QStringLiteral("quickReply")).isEmpty(),
                                 30000);
        const QList<CPeerLine> sent = socketLines(m_peer, QStringLiteral("quickReply"));
        QCOMPARE(sent[0].message.value("data").toObject(), (QJsonObject{{"md5", ""}}));
        QVERIFY(m_probe->waitForId(sent[0].id));
        const QString values = m_peer.services()->quickReplyValues(QStringLiteral("u1001"));
        QCOMPARE(fileJson(),
                 (QJsonObject{{"md5", CPeerServices::quickReplyMd5(values)}, {"values", values}}));
        CQuickReply stored;
        m_data->getQuickReply(stored);
        QCOMPARE(stored.values.join('|'), values);
    }

    // Scripted "quickReply" answers and what they leave stored.
    void quickReplyAnswers_data() {
        QTest::addColumn<QJsonObject>("answerData");  // {"refused": true} for a 0401
        QTest::addColumn<bool>("sameHash");           // the answer's hash is the stored one
        QTest::addColumn<QStringList>("phrases");     // stored afterwards; empty: unchanged

        QTest::newRow("same hash, other values: untouched")
            << QJsonObject{{"values", "别的|短语"}} << true << QStringList{};
        QTest::newRow("new hash, empty values: one empty phrase")
            << QJsonObject{{"md5", "h-empty"}, {"values", ""}} << false << QStringList{""};
        QTest::newRow("new hash without values: one empty phrase")
            << QJsonObject{{"md5", "h-none"}} << false << QStringList{""};
        QTest::newRow("new hash, empty parts kept")
            << QJsonObject{{"md5", "h-parts"}, {"values", "甲||乙|"}} << false
            << QStringList{"甲", "", "乙", ""};
        QTest::newRow("refused") << QJsonObject{{"refused", true}} << false << QStringList{};
    }
    void quickReplyAnswers() {
        QFETCH(QJsonObject, answerData);
        QFETCH(bool, sameHash);
        QFETCH(QStringList, phrases);
        CQuickReply before;
        m_data->getQuickReply(before);
        const QJsonObject fileBefore = fileJson();
        QJsonObject data = answerData;
        if (sameHash) {
            data.insert("md5", toQString(before.md5));
        }
        m_peer.setHandler(QStringLiteral("quickReply"),
                          [data](const QJsonObject& request, const QString&) {
                              return answerOrRefusal(request, data);
                          });
        const int from = m_peer.receivedCount();
        m_blend->requestQuickReply();
        CPeerLine line;
        QVERIFY(m_peer.waitForRequest(QStringLiteral("quickReply"), 5000, &line, from));
        QCOMPARE(line.message.value("data").toObject(),
                 (QJsonObject{{"md5", toQString(before.md5)}}));
        QVERIFY(m_probe->waitForId(line.id));
        CQuickReply after;
        m_data->getQuickReply(after);
        if (phrases.isEmpty()) {
            QCOMPARE(fileJson(), fileBefore);
            QCOMPARE(after.values, before.values);
            QCOMPARE(after.md5, before.md5);
        } else {
            QCOMPARE(after.values, phrases);
            QCOMPARE(toQString(after.md5), data.value("md5").toString());
            QCOMPARE(fileJson(),
                     (QJsonObject{{"md5", data.value("md5")}, {"values", phrases.join('|')}}));
        }
        QVERIFY(flushUi(*m_ui));
        QVERIFY(m_ui->ofType(NT_QUICK_REPLY_SAVED).empty());
    }

    // Setting the phrases: stored with the old hash before the request goes,
    // then told by event 39 as the server answers.
    void setPhrases_data() {
        QTest::addColumn<QString>("values");  // the command's text
        QTest::addColumn<QString>("code");    // the server's answer code
        QTest::addColumn<QStringList>("phrases");
        QTest::newRow("accepted") << "常用语A|常用语B"
                                  << "0000" << QStringList{"常用语A", "常用语B"};
        QTest::newRow("empty text: one empty phrase") << ""
                                                      << "0000" << QStringList{""};
        QTest::newRow("two bars in a row") << "甲||乙"
                                           << "0000" << QStringList{"甲", "", "乙"};
        QTest::newRow("refused: the local list stays") << "留下|的"
                                                       << "0401" << QStringList{"留下", "的"};
    }
    void setPhrases() {
        QFETCH(QString, values);
        QFETCH(QString, code);
        QFETCH(QStringList, phrases);
        CQuickReply before;
        m_data->getQuickReply(before);
        auto seenFile = std::make_shared<QJsonObject>();
        const QString userDir = toQString(m_data->config.paths.userDir);
        m_peer.setHandler(QStringLiteral("setQuickReply"),
                          [seenFile, userDir, code](const QJsonObject& request, const QString&) {
                              // What the file holds when the request reaches the server.
                              QFile file(userDir + QStringLiteral("QuickReply.txt"));
                              file.open(QIODevice::ReadOnly);
                              *seenFile = QJsonDocument::fromJson(file.readAll()).object();
                              return answerTo(request, QJsonValue(), code);
                          });
        const int from = m_peer.receivedCount();
        const std::size_t firstEvent = m_ui->events.size();
        QJsonObject command = makeCommand(IC_setQuickReply);
        command.insert("values", values);
        m_registry->dispatchCommand(command);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_QUICK_REPLY_SAVED, firstEvent).size(),
                                  std::size_t(1), 30000);
        const QList<CPeerLine> sent = socketLines(m_peer, QStringLiteral("setQuickReply"), from);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("data").toObject(), (QJsonObject{{"values", values}}));
        const QJsonObject expectedFile{{"md5", toQString(before.md5)}, {"values", values}};
        QCOMPARE(*seenFile, expectedFile);

        const SeenUiEvent event = m_ui->ofType(NT_QUICK_REPLY_SAVED, firstEvent)[0];
        QCOMPARE(event.text1, QString());
        if (code == QLatin1String("0000")) {
            QCOMPARE(event.status, int(NS_SUCCESS));
            const CQuickReply* record = event.recordAs<CQuickReply>();
            QVERIFY(record);
            QCOMPARE(record->values, phrases);
            QCOMPARE(record->md5, before.md5);
        } else {
            QCOMPARE(event.status, int(NS_FAILURE));
            QCOMPARE(event.text2, QStringLiteral("服务器拒绝"));
            QVERIFY(!event.record);
        }
        CQuickReply after;
        m_data->getQuickReply(after);
        QCOMPARE(after.values, phrases);
        QCOMPARE(fileJson(), expectedFile);
    }

    // An accepted answer whose request is gone (it came after the local
    // time-out) keeps the phrases stored and reports them.
    void lateAcceptedAnswer() {
        std::vector<UnicodeString> phrases{L"晚到", L"的回答"};
        m_peer.silence(QStringLiteral("setQuickReply"));
        m_blend->setQuickReply(phrases);
        const std::size_t firstEvent = m_ui->events.size();
        const QJsonObject late{{"type", "setQuickReply"},
                               {"action", "response"},
                               {"id", "q-request-gone"},
                               {"code", "0000"},
                               {"msg", ""}};
        m_peer.pushEnvelope(QStringLiteral("u1001"), late);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->ofType(NT_QUICK_REPLY_SAVED, firstEvent).size(),
                                  std::size_t(1), 30000);
        const SeenUiEvent event = m_ui->ofType(NT_QUICK_REPLY_SAVED, firstEvent)[0];
        QCOMPARE(event.status, int(NS_SUCCESS));
        const CQuickReply* record = event.recordAs<CQuickReply>();
        QVERIFY(record);
        QCOMPARE(record->values, (QStringList{"晚到", "的回答"}));
        CQuickReply after;
        m_data->getQuickReply(after);
        QCOMPARE(after.values, (QStringList{"晚到", "的回答"}));
    }

    // The user sets the phrases twice before the server answers the first:
    // the first's answer leaves the newer phrases stored (it put the older
    // ones back, until the second's answer came, if it came).
    void anEarlierSetsAnswerLeavesTheNewerPhrases() {
        m_peer.silence(QStringLiteral("setQuickReply"));
        const int from = m_peer.receivedCount();
        m_blend->setQuickReply({L"先设的"});
        m_blend->setQuickReply({L"后设的", L"两条"});
        QTRY_COMPARE_WITH_TIMEOUT(socketLines(m_peer, QStringLiteral("setQuickReply"), from).size(),
                                  2, 30000);
        const QList<CPeerLine> sent = socketLines(m_peer, QStringLiteral("setQuickReply"), from);
        const auto answer = [this](const QString& id) {
            const std::size_t firstEvent = m_ui->events.size();
            m_peer.pushEnvelope(QStringLiteral("u1001"), QJsonObject{{"type", "setQuickReply"},
                                                                     {"action", "response"},
                                                                     {"id", id},
                                                                     {"code", "0000"},
                                                                     {"msg", ""}});
            return QTest::qWaitFor(
                [&] { return !m_ui->ofType(NT_QUICK_REPLY_SAVED, firstEvent).empty(); }, 30000);
        };
        const QStringList newer{"后设的", "两条"};
        for (const CPeerLine& line : sent) {
            QVERIFY(answer(line.id));
            CQuickReply stored;
            m_data->getQuickReply(stored);
            QCOMPARE(stored.values, newer);
            QCOMPARE(fileJson().value("values").toString(), newer.join('|'));
        }
    }

    // The server takes the phrases but the disk refuses this machine's file
    // (writes past a few bytes refused by the kernel, as when it is full):
    // told as a failure, and the file keeps the phrases it had.
    void acceptedButNotWrittenLocally() {
        m_peer.setHandler(QStringLiteral("setQuickReply"),
                          [](const QJsonObject& request, const QString&) {
                              return answerTo(request, QJsonValue(), QStringLiteral("0000"));
                          });
        const auto setPhrases = [this](const QString& values) {
            const std::size_t firstEvent = m_ui->events.size();
            QJsonObject command = makeCommand(IC_setQuickReply);
            command.insert("values", values);
            m_registry->dispatchCommand(command);
            return QTest::qWaitFor(
                       [&] { return !m_ui->ofType(NT_QUICK_REPLY_SAVED, firstEvent).empty(); },
                       30000)
                       ? m_ui->ofType(NT_QUICK_REPLY_SAVED, firstEvent)[0]
                       : SeenUiEvent();
        };
        // Written once with the disk willing; the answers before it are in.
        QCOMPARE(setPhrases(QStringLiteral("写得进|磁盘")).status, int(NS_SUCCESS));
        const QString path = toQString(m_data->config.paths.userDir) + "QuickReply.txt";
        const QByteArray before = readBytes(path);
        QVERIFY(before.contains("写得进"));

        SeenUiEvent event;
        {
            FileSizeLimit refused(16);
            QVERIFY(refused.isSet());
            event = setPhrases(QStringLiteral("写不进|磁盘"));
        }
        QCOMPARE(event.status, int(NS_FAILURE));
        QCOMPARE(event.text2, QStringLiteral("快捷回复未能保存到本地"));
        QCOMPARE(readBytes(path), before);
    }

    // Only an accepted "login" answer asks for the list.
    void refusedLoginAsksNothing() {
        const int from = m_peer.receivedCount();
        m_blend->onResponse(QJsonObject{
            {"type", "LOGIN"}, {"action", "response"}, {"code", "0401"}, {"msg", "密码错误"}});
        m_blend->onResponse(QJsonObject{
            {"type", "login"}, {"action", "response"}, {"code", "0000"}, {"data", QJsonObject{}}});
        QTRY_COMPARE_WITH_TIMEOUT(socketLines(m_peer, QStringLiteral("quickReply"), from).size(), 1,
                                  30000);
        // The one request is the accepted answer's: the send queue keeps order.
        QVERIFY(m_probe->waitForId(socketLines(m_peer, "quickReply", from)[0].id));
        QCOMPARE(socketLines(m_peer, QStringLiteral("quickReply"), from).size(), 1);
    }

private:
    CPeerServer m_peer;
    CBusinessManager* m_registry = nullptr;
    CBusBlend* m_blend = nullptr;
    CDataManager* m_data = nullptr;
    std::unique_ptr<UiEventLog> m_ui;
    std::unique_ptr<BusProbe> m_probe;
};

QTEST_MAIN(TestQuickReply)
#include "tst_quickreply.moc"
