// The user reads a conversation while the server does not take the read
// report (it refuses it, or takes it and its answer is lost with the link).
// The read counts as read across a restart, is reported again until the
// server takes it, and its kept moment leaves once the server agrees.
//
// The client runs as a child process (ClientProcessSupport.h).
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <sqlite3.h>

#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "Orvel/business/ReadRetry.h"
#include "Orvel/data/store/SqlConnection.h"
#include "PeerData.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "fixtures/DiskFull.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kGroup = QStringLiteral("g-desktop");
// test's account: the sender of the texts, and demo's one-to-one chat.
const QString kTest = QStringLiteral("u1002");
// The child's unit of the waits between reports (CReadRetry).
constexpr int kRetryUnitMs = 200;

// The child's own commands: "read <conversation>" (the user opens it),
// "state <conversation>" (its unread count, -1 when not listed), "moment
// <conversation>" (the read's kept moment, 0 for none), "retry
// [conversation]" (failed reports in a row, of the conversation or the most
// of any), "fill" (every file of the user on a disk full to its
// last byte).
bool childCommand(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const UnicodeString argument = toUnicode(line.section(QLatin1Char(' '), 1, 1));
    CDataManager* data = CDataManager::instance();
    if (verb == QLatin1String("read")) {
        orvel()->setSessionUnread(argument, 0);
        sayLine(QStringLiteral("read"));
    } else if (verb == QLatin1String("state")) {
        CSession entry;
        const bool listed = data->sessions.getCopy(argument, entry);
        sayLine(QStringLiteral("state %1").arg(listed ? entry.unread : -1));
    } else if (verb == QLatin1String("moment")) {
        sayLine(QStringLiteral("moment %1").arg(data->sessions.readMoment(argument)));
    } else if (verb == QLatin1String("retry")) {
        CReadRetry& retry = CBusinessManager::instance()->busMessage()->readRetryForTests();
        sayLine(
            QStringLiteral("retry %1")
                .arg(argument.empty() ? retry.failuresInARow() : retry.failuresInARow(argument)));
    } else if (verb == QLatin1String("fill")) {
        DiskFull::fill(qgetenv("QIRO_TEST_ROOT"));
        CSqlConnection::setStoreFaultsForTests(true);
        sayLine(QStringLiteral("filled"));
    } else {
        return false;
    }
    return true;
}

// The moment the user's list file keeps for the conversation (0: none).
qint64 momentInFile(const QString& root, const QString& conversation) {
    QFile file(clientUserFolder(root) + QStringLiteral("/sessions.db"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QJsonArray moments =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("read")).toArray();
    for (const QJsonValue& moment : moments) {
        if (moment.toObject().value(QStringLiteral("id")).toString() == conversation) {
            return qint64(moment.toObject().value(QStringLiteral("time")).toDouble());
        }
    }
    return 0;
}

}  // namespace

class TestReadResend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }

    void cleanup() {
        m_c.peer.clearScript();
        m_c.peer.messages()->failNext(QStringLiteral("read"), QString(), QString(), 0);
        m_c.peer.messages()->failNext(QStringLiteral("listMessage"), QString(), QString(), 0);
        m_c.peer.messages()->groupTextDuringFetch(QString(), QString());
        m_c.endCase();
    }

    // A group of 11 unread; the user reads it while the server refuses
    // every read report. The client starts again (after a quit or a kill):
    // the group shows none unread, though the server still counts 11, and
    // the read is reported again, each time after a longer wait, never in
    // a loop. Once the server takes reads, it has the group read and the
    // kept moment leaves. The same when the disk was full at the read (the
    // read kept beside the list's file), another client held the store's
    // write lock from the read until the server took it, or the start's
    // fetch of the group failed (only the server's count and newest text to
    // judge by), or the user wrote into the group from another device after
    // the read (the user's own text is newer than the read, but nothing the
    // user has not seen: the read still goes; on a server whose count of the
    // chat the user's own text leaves).
    void aReadTheServerRefusedIsReportedAgain_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("fault");
        QTest::newRow("a quit, then a start") << "exit"
                                              << "";
        QTest::newRow("a kill, then a start") << "kill"
                                              << "";
        QTest::newRow("the disk full at the read, a quit, a start with room") << "exit"
                                                                              << "fill";
        QTest::newRow("another client's write lock on the store") << "exit"
                                                                  << "locked";
        QTest::newRow("the start's fetch of the group refused") << "exit"
                                                                << "fetch";
        QTest::newRow("the user's own text from another device after the read") << "exit"
                                                                                << "own text";
    }
    void aReadTheServerRefusedIsReportedAgain() {
        QFETCH(QString, end);
        QFETCH(QString, fault);
        CPeerMessages* server = m_c.peer.messages();
        server->clearHistory();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QVERIFY(pushTexts(*client, QStringLiteral("text"), 11));
        QCOMPARE(state(*client), QStringLiteral("state 11"));
        QCOMPARE(server->unreadOf(kDemo, kGroup), 11);

        // The other client's connection; its lock goes with it.
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(nullptr, &sqlite3_close);
        if (fault == QLatin1String("locked")) {
            const QString store = fileUnder(root.path(), QStringLiteral("Qiro.db"));
            QVERIFY(!store.isEmpty());
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(store).constData(), &db,
                                     SQLITE_OPEN_READWRITE, nullptr),
                     SQLITE_OK);
            other.reset(db);
            QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else if (fault == QLatin1String("fill")) {
            QCOMPARE(client->ask(fault, QStringLiteral("filled")), QStringLiteral("filled"));
        }
        server->failNext(QStringLiteral("read"), QStringLiteral("0500"), QStringLiteral("服务器忙"),
                         1000000);
        QCOMPARE(client->ask(QStringLiteral("read ") + kGroup, QStringLiteral("read")),
                 QStringLiteral("read"));
        QCOMPARE(state(*client), QStringLiteral("state 0"));
        // Its refusal has come back.
        QTRY_VERIFY_WITH_TIMEOUT(retries(*client) > 0, 30000);
        if (fault == QLatin1String("own text")) {
            QVERIFY(!client->pushed(ownTextFromAnotherDevice(QStringLiteral("own"))).isEmpty());
            QCOMPARE(state(*client), QStringLiteral("state 0"));
        }
        QCOMPARE(server->unreadOf(kDemo, kGroup), 11);

        QVERIFY(client->killOrExit(end == QLatin1String("kill")));
        if (fault == QLatin1String("fetch")) {
            server->failNext(QStringLiteral("listMessage"), QStringLiteral("0500"),
                             QStringLiteral("服务器忙"), 1000000, kGroup);
        }
        const int sinceRestart = m_c.peer.receivedCount();
        client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QCOMPARE(state(*client), QStringLiteral("state 0"));
        QVERIFY(client->ask(QStringLiteral("moment ") + kGroup, QStringLiteral("moment")) !=
                QStringLiteral("moment 0"));
        QCOMPARE(server->unreadOf(kDemo, kGroup), 11);

        // Reported again at the login, then after waits that double.
        QTRY_VERIFY_WITH_TIMEOUT(retries(*client) >= 4, 60000);
        QList<qint64> reports;
        for (const CPeerLine& line : m_c.peer.receivedLines().mid(sinceRestart)) {
            if (line.type == QLatin1String("read") && line.action == QLatin1String("request")) {
                reports << line.receivedMs;
            }
        }
        QVERIFY2(reports.size() >= 4 && reports.size() <= retries(*client) + 1,
                 qPrintable(QStringLiteral("%1 reports").arg(reports.size())));
        for (int i = 1; i < 4; ++i) {
            // The wait before the i-th report again; a slow machine only
            // makes it longer.
            const qint64 wait = qint64(kRetryUnitMs) << (i - 1);
            QVERIFY2(reports.at(i) - reports.at(i - 1) >= wait - 50,
                     qPrintable(QStringLiteral("report %1 after %2 ms")
                                    .arg(i)
                                    .arg(reports.at(i) - reports.at(i - 1))));
        }

        // The server takes reads again (and the other client lets go).
        other.reset();
        server->failNext(QStringLiteral("read"), QString(), QString(), 0);
        server->failNext(QStringLiteral("listMessage"), QString(), QString(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server->unreadOf(kDemo, kGroup), 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(
            client->ask(QStringLiteral("moment ") + kGroup, QStringLiteral("moment")),
            QStringLiteral("moment 0"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(momentInFile(root.path(), kGroup), qint64(0), 30000);
        QCOMPARE(retries(*client), 0);
        QCOMPARE(state(*client), QStringLiteral("state 0"));
        QVERIFY(client->exit());
    }

    // The server takes the read, but its answer is lost with the link (the
    // user logs in again before it comes). The kept moment stays until the
    // next sync finds the server's count agreeing with it, then leaves the
    // list and its file for good; texts that come after it count as unread.
    void theReadsMomentLeavesOnceTheServerAgrees() {
        CPeerMessages* server = m_c.peer.messages();
        server->clearHistory();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QVERIFY(pushTexts(client, QStringLiteral("before"), 3));
        QCOMPARE(state(client), QStringLiteral("state 3"));

        m_c.peer.hold(QStringLiteral("read"));
        QCOMPARE(client.ask(QStringLiteral("read ") + kGroup, QStringLiteral("read")),
                 QStringLiteral("read"));
        QTRY_COMPARE_WITH_TIMEOUT(server->unreadOf(kDemo, kGroup), 0, 30000);
        QVERIFY(momentInFile(root.path(), kGroup) > 0);

        client.tell(QStringLiteral("relogin"));
        QVERIFY(client.waitSynced());
        QCOMPARE(state(client), QStringLiteral("state 0"));
        QCOMPARE(client.ask(QStringLiteral("moment ") + kGroup, QStringLiteral("moment")),
                 QStringLiteral("moment 0"));
        QCOMPARE(momentInFile(root.path(), kGroup), qint64(0));

        QVERIFY(pushTexts(client, QStringLiteral("after"), 2));
        client.tell(QStringLiteral("relogin"));
        QVERIFY(client.waitSynced());
        QCOMPARE(state(client), QStringLiteral("state 2"));
        QCOMPARE(momentInFile(root.path(), kGroup), qint64(0));
        QVERIFY(client.exit());
    }

    // The user reads a group of 3 texts while the server refuses the read.
    // At the next login a text comes into the group while the sync fetches
    // another chat: its push is handled only after the sync's end, where the
    // read is reported again, or it never comes. The report names no text,
    // so the server would take the new one as read too: it stays unsent
    // while the server holds a text newer than the read. The server counts
    // 4, the client the new text alone (once it has it), also from the next
    // login on; the user's next read of the group has the server count none
    // and ends the kept read.
    void aReadIsNotReportedAgainOverANewerText_data() {
        QTest::addColumn<bool>("pushed");
        QTest::newRow("its push handled after the sync's end") << true;
        QTest::newRow("its push never comes") << false;
    }
    void aReadIsNotReportedAgainOverANewerText() {
        QFETCH(bool, pushed);
        CPeerMessages* server = m_c.peer.messages();
        server->clearHistory();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QVERIFY(pushTexts(*client, QStringLiteral("seen"), 3));
        server->failNext(QStringLiteral("read"), QStringLiteral("0500"), QStringLiteral("服务器忙"),
                         1000000);
        QCOMPARE(client->ask(QStringLiteral("read ") + kGroup, QStringLiteral("read")),
                 QStringLiteral("read"));
        QTRY_VERIFY_WITH_TIMEOUT(retries(*client) > 0, 30000);
        QVERIFY(client->exit());
        QCOMPARE(server->unreadOf(kDemo, kGroup), 3);

        // The server takes reads again. A text of test's waits for demo, so
        // the next sync fetches their chat.
        server->failNext(QStringLiteral("read"), QString(), QString(), 0);
        QVERIFY(!sendTextTo(m_c.sender, kDemo, QStringLiteral("offline"))
                     .value(QStringLiteral("id"))
                     .toString()
                     .isEmpty());
        server->groupTextDuringFetch(kGroup, kTest, pushed);
        client = std::make_unique<ClientProcess>();
        const bool started = client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog);
        server->groupTextDuringFetch(QString(), QString());
        QVERIFY(started);
        QCOMPARE(server->history(kDemo, kGroup).size(), 4);
        if (pushed) {
            QTRY_COMPARE_WITH_TIMEOUT(state(*client), QStringLiteral("state 1"), 30000);
        } else {
            QCOMPARE(state(*client), QStringLiteral("state 0"));
        }
        // Whatever the sync's end sent went before this read.
        QCOMPARE(client->ask(QStringLiteral("read ") + kTest, QStringLiteral("read")),
                 QStringLiteral("read"));
        QTRY_COMPARE_WITH_TIMEOUT(server->unreadOf(kDemo, kTest), 0, 30000);
        QCOMPARE(server->unreadOf(kDemo, kGroup), 4);

        client->tell(QStringLiteral("relogin"));
        QVERIFY(client->waitSynced());
        QCOMPARE(state(*client), QStringLiteral("state 1"));
        QCOMPARE(server->unreadOf(kDemo, kGroup), 4);

        QCOMPARE(client->ask(QStringLiteral("read ") + kGroup, QStringLiteral("read")),
                 QStringLiteral("read"));
        QTRY_COMPARE_WITH_TIMEOUT(server->unreadOf(kDemo, kGroup), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(
            client->ask(QStringLiteral("moment ") + kGroup, QStringLiteral("moment")),
            QStringLiteral("moment 0"), 30000);
        QCOMPARE(state(*client), QStringLiteral("state 0"));
        QVERIFY(client->exit());
    }

    // The server refuses every read of the group for good and takes those of
    // test's chat, which the user reads between the group's reports. Each
    // good read leaves the group's wait as it was: its reports come after
    // waits that double.
    void aRefusedReadsWaitGrowsWhateverOtherReadsDo() {
        CPeerMessages* server = m_c.peer.messages();
        server->clearHistory();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QVERIFY(pushTexts(client, QStringLiteral("refused"), 2));
        server->failNext(QStringLiteral("read"), QStringLiteral("0500"), QStringLiteral("服务器忙"),
                         1000000, kGroup);
        const int from = m_c.peer.receivedCount();
        QCOMPARE(client.ask(QStringLiteral("read ") + kGroup, QStringLiteral("read")),
                 QStringLiteral("read"));
        const auto groupFailures = [&client] {
            return client.ask(QStringLiteral("retry ") + kGroup, QStringLiteral("retry"))
                .section(QLatin1Char(' '), 1, 1)
                .toInt();
        };
        constexpr int kReports = 6;
        for (int round = 1; round < kReports - 1; ++round) {
            QTRY_VERIFY_WITH_TIMEOUT(groupFailures() >= round, 60000);
            const QString other =
                sendTextTo(m_c.sender, kDemo, QStringLiteral("other-%1").arg(round))
                    .value(QStringLiteral("id"))
                    .toString();
            QVERIFY(!client.pushed(other).isEmpty());
            QCOMPARE(client.ask(QStringLiteral("read ") + kTest, QStringLiteral("read")),
                     QStringLiteral("read"));
            QTRY_COMPARE_WITH_TIMEOUT(server->unreadOf(kDemo, kTest), 0, 30000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(groupFailures() >= kReports, 60000);
        QList<qint64> reports;
        for (const CPeerLine& line : m_c.peer.receivedLines().mid(from)) {
            if (line.type == QLatin1String("read") && line.action == QLatin1String("request") &&
                line.message.value(QStringLiteral("data")).toObject().value("id").toString() ==
                    kGroup) {
                reports << line.receivedMs;
            }
        }
        QVERIFY2(reports.size() >= kReports,
                 qPrintable(QStringLiteral("%1 reports").arg(reports.size())));
        for (int i = 1; i < kReports; ++i) {
            // The wait before the i-th report again; a slow machine only
            // makes it longer.
            const qint64 wait = qint64(kRetryUnitMs) << (i - 1);
            QVERIFY2(reports.at(i) - reports.at(i - 1) >= wait - 50,
                     qPrintable(QStringLiteral("report %1 after %2 ms")
                                    .arg(i)
                                    .arg(reports.at(i) - reports.at(i - 1))));
        }
        server->failNext(QStringLiteral("read"), QString(), QString(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server->unreadOf(kDemo, kGroup), 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(groupFailures(), 0, 30000);
        QVERIFY(client.exit());
    }

private:
    QString send(const QString& tag) {
        return sendTextTo(m_c.sender, kGroup, tag, QStringLiteral("group"))
            .value(QStringLiteral("id"))
            .toString();
    }
    // demo's text into the group from another device, pushed back to the
    // client as the server passes it to the user's other devices; the
    // server's count of the group stays. Its id.
    QString ownTextFromAnotherDevice(const QString& text) {
        static int serial = 0;
        const QString id = QStringLiteral("own-%1").arg(++serial);
        const QJsonObject message = CPeerMessages::messageObject(
            id, QDateTime::currentMSecsSinceEpoch(), kDemo, QStringLiteral("张伟"),
            QStringLiteral("group"), kGroup, m_c.peer.data()->groupName(kGroup), MsgTypeText,
            QJsonObject{{QStringLiteral("txt"), text}});
        m_c.peer.messages()->addHistory(message);
        m_c.peer.pushTo(kDemo, QStringLiteral("message"), message);
        return id;
    }
    // Texts "<tag>-0" to "<tag>-<count - 1>" into the group; whether the
    // client was pushed each.
    bool pushTexts(ClientProcess& client, const QString& tag, int count) {
        for (int i = 0; i < count; ++i) {
            if (client.pushed(send(QStringLiteral("%1-%2").arg(tag).arg(i))).isEmpty()) {
                return false;
            }
        }
        return true;
    }
    static QString state(ClientProcess& client) {
        return client.ask(QStringLiteral("state ") + kGroup, QStringLiteral("state"));
    }
    static int retries(ClientProcess& client) {
        return client.ask(QStringLiteral("retry"), QStringLiteral("retry"))
            .section(QLatin1Char(' '), 1, 1)
            .toInt();
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        CReadRetry::setTimeUnitForTests(std::chrono::milliseconds(kRetryUnitMs));
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestReadResend test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readresend.moc"
