// The server stamps messages in milliseconds, so two texts of a conversation
// often share one, and its "listLastContact" lists only conversations whose
// last message is newer than "fromTime". A text accepted in the same
// millisecond as the last one the client received, and not yet received when
// the session ends (the link is lost, the user logs out, the program exits
// or is killed), is fetched by the next session's sync and stays stored
// when a later text is pushed into the conversation. The test server accepts
// that text unpushed, stamped exactly in the same millisecond (or, as the
// control, the next one).
//
// The client runs as a child process (this executable, see runClientChild),
// so an exit and a kill end it as they end the program, and the next start
// reads what it left on disk; every row has a data root of its own.
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");

}  // namespace

class TestSameTimeTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }

    void cleanup() {
        m_c.peer.messages()->acceptNextTextUnpushed(-1);
        m_c.peer.clearScript();
        m_c.endCase();
    }

    // test sends A, which demo's client stores from its push (the list's
    // last-sync time becomes A's), then B, which the server accepts in A's
    // millisecond (or the next) and does not push. demo's session ends; the
    // next one's sync must fetch B, and a text C pushed afterwards must not
    // hide it.
    void textInTheSameMillisecondIsFetched_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("msAfterA");
        for (const char* end :
             {"link dropped", "logout and login", "exit and start", "kill and start"}) {
            QTest::newRow(
                qPrintable(QString::fromLatin1(end) + QStringLiteral(", same millisecond")))
                << QString::fromLatin1(end) << 0;
            QTest::newRow(
                qPrintable(QString::fromLatin1(end) + QStringLiteral(", one millisecond later")))
                << QString::fromLatin1(end) << 1;
        }
    }
    void textInTheSameMillisecondIsFetched() {
        QFETCH(QString, end);
        QFETCH(int, msAfterA);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));

        qint64 timeA = 0;
        const QString a = send(QStringLiteral("A"), &timeA);
        QVERIFY(!a.isEmpty());
        QVERIFY(client->waitPushed(a));
        m_c.peer.messages()->acceptNextTextUnpushed(msAfterA);
        qint64 timeB = 0;
        const QString b = send(QStringLiteral("B"), &timeB);
        QVERIFY(!b.isEmpty());
        QCOMPARE(timeB, timeA + msAfterA);
        QCOMPARE(countOf(client->stored(kTest), b), 0);

        const int from = m_c.peer.receivedCount();
        if (end == QLatin1String("link dropped")) {
            QVERIFY(m_c.peer.dropConnection(kDemo) > 0);
            QVERIFY(client->waitSynced());
        } else if (end == QLatin1String("logout and login")) {
            client->tell(QStringLiteral("relogin"));
            QVERIFY(client->waitSynced());
        } else {
            if (end == QLatin1String("kill and start")) {
                // Killed once the list's time is on disk.
                QCOMPARE(client->ask(QStringLiteral("filetime"), QStringLiteral("filetime")),
                         QStringLiteral("filetime %1").arg(timeA));
                client->process.kill();
                QVERIFY(client->process.waitForFinished(10000));
                QCOMPARE(client->process.exitStatus(), QProcess::CrashExit);
            } else {
                QVERIFY(client->exit());
            }
            client = std::make_unique<ClientProcess>();
            QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        }

        CPeerLine contacts;
        QVERIFY(m_c.peer.waitForRequest(QStringLiteral("listLastContact"), 30000, &contacts, from));
        const qint64 fromTime = qint64(contacts.message.value(QStringLiteral("data"))
                                           .toObject()
                                           .value(QStringLiteral("fromTime"))
                                           .toDouble());
        QList<StoredRow> rows = client->stored(kTest);
        QVERIFY2(countOf(rows, b) == 1,
                 qPrintable(QStringLiteral("B (%1 at %2) stored %3 times after the sync from %4; "
                                           "the store ends with %5")
                                .arg(b)
                                .arg(timeB)
                                .arg(countOf(rows, b))
                                .arg(fromTime)
                                .arg(describe(rows, 3))));

        qint64 timeC = 0;
        const QString c = send(QStringLiteral("C"), &timeC);
        QVERIFY(!c.isEmpty());
        QVERIFY(timeC > timeB);
        QVERIFY(client->waitPushed(c));
        rows = client->stored(kTest);
        for (const QString& id : {a, b, c}) {
            QVERIFY2(countOf(rows, id) == 1,
                     qPrintable(id + QStringLiteral(" in ") + describe(rows, 4)));
            // Nothing missing before any of them: a history page has no
            // reason to ask the server, and shows B.
            QVERIFY2(rowOf(rows, id)->continuity == 1, qPrintable(describe(rows, 4)));
        }
        QCOMPARE(indexOf(rows, c), int(rows.size()) - 1);

        client->tell(QStringLiteral("exit"));
        QVERIFY(client->process.waitForFinished(60000));
    }

private:
    // test's text to demo; the server's id of it (empty: refused), and its time.
    QString send(const QString& text, qint64* time) {
        const QJsonObject data = sendTextTo(m_c.sender, kDemo, text);
        *time = qint64(data.value(QStringLiteral("time")).toDouble());
        return data.value(QStringLiteral("id")).toString();
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        return runClientChild(argc, argv);
    }
    QGuiApplication app(argc, argv);
    TestSameTimeTexts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sametimetexts.moc"
