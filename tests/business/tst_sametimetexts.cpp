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
// The client runs as a child process (this executable, see runClient), so an
// exit and a kill end it as they end the program, and the next start reads
// what it left on disk; every row has a data root of its own.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>

#include "DeferredFileSync.h"
#include "LoginTestSupport.h"
#include "MessageTestSupport.h"
#include "Orvel/core/DataList.h"
#include "Orvel/data/Message.h"
#include "Orvel/data/MsgAttach.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "fixtures/ChildProgram.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
// Set in the child: the test server's HTTP port.
const char* kClientPort = "QIRO_SAMETIME_PORT";

// ---- The child: the core logged in as demo, driven on standard input ----

// Registered after every module: what it sees has passed them all. Tells the
// test when a sync has ended ("ready" answered) and when a pushed message has
// been handled.
class ClientProbe : public BusProbe {
public:
    bool onResponse(QJsonObject message) override {
        if (message.value(QStringLiteral("type")).toString() == QLatin1String("ready") &&
            message.value(QStringLiteral("code")).toString() == QLatin1String("0000")) {
            sayLine(QStringLiteral("synced"));
        }
        return BusProbe::onResponse(message);
    }
    bool onServerRequest(QJsonObject message) override {
        if (message.value(QStringLiteral("type")).toString() == QLatin1String("message")) {
            sayLine(QStringLiteral("pushed %1")
                        .arg(message.value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("id"))
                                 .toString()));
        }
        return BusProbe::onServerRequest(message);
    }
};

void login() {
    CBusinessManager::instance()->dispatchCommand(
        loginCommand(QStringLiteral("demo"), QStringLiteral("demo123")));
}

void runClientCommand(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1, 1);
    if (verb == QLatin1String("ids")) {
        // Every stored message of the conversation, oldest first.
        CDataList list;
        CDataManager::instance()->loadMessagesBefore(toUnicode(argument), UnicodeString(),
                                                     ConversationUser, 1000000, list);
        QStringList rows;
        for (const CDataBase* element : list.elements) {
            const auto* message = static_cast<const CMessage*>(element);
            rows << QStringLiteral("%1/%2/%3")
                        .arg(toQString(message->id))
                        .arg(message->time)
                        .arg(message->isContinuity);
        }
        sayLine(QStringLiteral("ids ") + rows.join(QLatin1Char(',')));
    } else if (verb == QLatin1String("relogin")) {
        CBusinessManager::instance()->dispatchCommand(makeCommand(IC_logout));
        login();
    } else if (verb == QLatin1String("filetime")) {
        // The list's last state on disk, as a sync after a second would
        // leave it.
        CDeferredFileSync::instance().syncNow();
        QFile file(toQString(orvel()->config()->paths.userDir) + QStringLiteral("sessions.db"));
        const QJsonValue time =
            file.open(QIODevice::ReadOnly)
                ? QJsonDocument::fromJson(file.readAll()).object().value("lasttime")
                : QJsonValue();
        sayLine(QStringLiteral("filetime %1").arg(qint64(time.toDouble(-1))));
    } else if (verb == QLatin1String("exit")) {
        // As the program ends.
        QThreadPool::globalInstance()->waitForDone();
        orvel()->shutdown();
        QCoreApplication::quit();
    }
}

int runClient(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    orvel()->init();
    orvel()->config()->globalConfig.setServer(L"127.0.0.1", qgetenv(kClientPort).toInt());
    ClientProbe probe;
    readCommandLines(runClientCommand);
    login();
    return app.exec();
}

// ---- The test ----

struct StoredRow {
    QString id;
    qint64 time = 0;
    int continuity = -1;
};

// The demo client in a process of its own, on a data root that outlives it.
struct ClientProcess {
    QProcess process;
    QByteArray output;

    ~ClientProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Started and logged in, its first sync ended. Its log (standard error)
    // is appended to the file.
    bool start(const QString& root, quint16 port, const QString& logFile) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"data", "config", "cache", "tmp"}) {
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(name));
        }
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        // The login guard's key file.
        environment.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        environment.insert(QStringLiteral("QIRO_TEST_ROOT"), root);
        environment.insert(QLatin1String(kClientPort), QString::number(port));
        process.setProcessEnvironment(environment);
        process.setStandardErrorFile(logFile, QIODevice::Append);
        output.clear();
        process.start(QCoreApplication::applicationFilePath(), QStringList());
        return process.waitForStarted(10000) && waitSynced();
    }
    // Generous: a child that logs in and syncs on a busy machine is slow,
    // and a wait that is met returns at once.
    bool waitSynced() { return !next(QStringLiteral("synced"), 60000).isEmpty(); }
    bool waitPushed(const QString& id) {
        return !next(QStringLiteral("pushed ") + id, 30000).isEmpty();
    }
    void tell(const QString& command) { process.write((command + QLatin1Char('\n')).toUtf8()); }
    QString ask(const QString& command, const QString& prefix) {
        tell(command);
        return next(prefix, 30000);
    }
    QString next(const QString& prefix, int timeoutMs) {
        return nextLineOf(process, output, prefix, timeoutMs);
    }
    QList<StoredRow> stored(const QString& conversation) {
        QList<StoredRow> rows;
        const QString line = ask(QStringLiteral("ids ") + conversation, QStringLiteral("ids"));
        for (const QString& item : line.mid(4).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList parts = item.split(QLatin1Char('/'));
            if (parts.size() == 3) {
                rows << StoredRow{parts.at(0), parts.at(1).toLongLong(), parts.at(2).toInt()};
            }
        }
        return rows;
    }
};

int countOf(const QList<StoredRow>& rows, const QString& id) {
    return int(std::count_if(rows.begin(), rows.end(),
                             [&id](const StoredRow& row) { return row.id == id; }));
}

int indexOf(const QList<StoredRow>& rows, const QString& id) {
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

const StoredRow* rowOf(const QList<StoredRow>& rows, const QString& id) {
    const int index = indexOf(rows, id);
    return index < 0 ? nullptr : &rows.at(index);
}

QString describe(const QList<StoredRow>& rows, int last) {
    QStringList out;
    for (int i = std::max(0, int(rows.size()) - last); i < rows.size(); ++i) {
        out << QStringLiteral("%1@%2(%3)")
                   .arg(rows.at(i).id)
                   .arg(rows.at(i).time)
                   .arg(rows.at(i).continuity);
    }
    return out.join(QLatin1Char(' '));
}

}  // namespace

class TestSameTimeTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        QVERIFY(m_logs.isValid());
        m_clientLog = m_logs.filePath(QStringLiteral("client.log"));
        QVERIFY(m_sender.connectTo(m_peer.linkPort()));
        QVERIFY(m_sender.handshake());
        QCOMPARE(m_sender.login(QStringLiteral("test"), QStringLiteral("test123"))
                     .value(QStringLiteral("code"))
                     .toString(),
                 QStringLiteral("0000"));
    }

    void init() { QFile::remove(m_clientLog); }

    void cleanup() {
        m_peer.messages()->acceptNextTextUnpushed(-1);
        m_peer.clearScript();
        if (QTest::currentTestFailed()) {
            QFile log(m_clientLog);
            if (log.open(QIODevice::ReadOnly)) {
                qInfo("The client's log ends:\n%s", log.readAll().right(4000).constData());
            }
        }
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
        QVERIFY(client->start(root.path(), m_peer.httpPort(), m_clientLog));

        qint64 timeA = 0;
        const QString a = send(QStringLiteral("A"), &timeA);
        QVERIFY(!a.isEmpty());
        QVERIFY(client->waitPushed(a));
        m_peer.messages()->acceptNextTextUnpushed(msAfterA);
        qint64 timeB = 0;
        const QString b = send(QStringLiteral("B"), &timeB);
        QVERIFY(!b.isEmpty());
        QCOMPARE(timeB, timeA + msAfterA);
        QCOMPARE(countOf(client->stored(kTest), b), 0);

        const int from = m_peer.receivedCount();
        if (end == QLatin1String("link dropped")) {
            QVERIFY(m_peer.dropConnection(kDemo) > 0);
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
                client->tell(QStringLiteral("exit"));
                QVERIFY(client->process.waitForFinished(60000));
                QCOMPARE(client->process.exitStatus(), QProcess::NormalExit);
            }
            client = std::make_unique<ClientProcess>();
            QVERIFY(client->start(root.path(), m_peer.httpPort(), m_clientLog));
        }

        CPeerLine contacts;
        QVERIFY(m_peer.waitForRequest(QStringLiteral("listLastContact"), 30000, &contacts, from));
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
        const QJsonObject data = sendTextTo(m_sender, kDemo, text);
        *time = qint64(data.value(QStringLiteral("time")).toDouble());
        return data.value(QStringLiteral("id")).toString();
    }

    CPeerServer m_peer;
    CPeerLineClient m_sender{10000};
    QTemporaryDir m_logs;
    QString m_clientLog;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientPort)) {
        return runClient(argc, argv);
    }
    QGuiApplication app(argc, argv);
    TestSameTimeTexts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sametimetexts.moc"
