// A text the store refuses (a full disk) is never taken as stored: it does
// not move the conversation list's last-sync time past it, a later text is
// not stored as continuous across it, and its conversation stays marked
// until a sync has fetched it. Once writes succeed again the next sync (a
// reconnect, a new login, the next start) fetches every missing text, and
// each ends stored once, with the unread count the server has.
//
// The store refuses for real: SQLite's page limit of every connection is set
// to the file's size, so each write that needs a new page fails with
// SQLITE_FULL, as on a full disk; every text is longer than a page. A commit
// fails for real too: SQLite turns it into a rollback.
//
// The client runs as a child process (ClientProcessSupport.h), each row on a
// data root of its own.
//
// Once a write gets through after a failure, the client fetches the marked
// conversations and writes again what failed without waiting for a sync:
// the cases that check what the next sync does turn that off.
#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/ReadFailures.h"
#include "fixtures/TestFiles.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/data/store/SqlConnection.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "StorageHealth.h"
#include "Utility.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");

// The file size limit of the child's "settings" command.
std::unique_ptr<FileSizeLimit> g_sizeLimit;
// The health as the "settings" command's write was refused ("refusal").
QString g_healthAtRefusal;

// The child's own commands: "refuse", "failcommits", "allow" (each
// answered once every connection will act on it), "state <conversation>"
// (its unread count, the list's last-sync time, the conversations marked
// for the next sync, whether the store's writes are failing), "send
// <conversation> <tag>" (a text from demo; answered with its local id),
// "read <conversation>", "norecovery" (a write getting through after a
// failure starts nothing), "settings" (a change of the user's settings
// whose write the disk refuses; answered with the file), "health" (whether
// any write is failing, and the tip), "refusal" (the same as the settings'
// write was refused), "logout", "login", "latepicture" (a
// picture saved, its sync to disk deferred) and "readable" (reads of every
// file succeed from now on).
// The "InputBoxHeight" a settings file holds (none when unreadable).
QList<int> settingsHeight(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    if (!object.contains(QStringLiteral("InputBoxHeight"))) {
        return {};
    }
    return {object.value(QStringLiteral("InputBoxHeight")).toInt()};
}

bool childCommand(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1, 1);
    CDataManager* data = CDataManager::instance();
    if (verb == QLatin1String("refuse")) {
        CSqlConnection::setStoreFaultsForTests(true);
        sayLine(QStringLiteral("faults set"));
    } else if (verb == QLatin1String("failcommits")) {
        CSqlConnection::setStoreFaultsForTests(false, true);
        sayLine(QStringLiteral("faults set"));
    } else if (verb == QLatin1String("allow")) {
        CSqlConnection::setStoreFaultsForTests(false);
        sayLine(QStringLiteral("faults set"));
    } else if (verb == QLatin1String("state")) {
        CSession entry;
        const int unread = data->sessions.getCopy(toUnicode(argument), entry) ? entry.unread : -1;
        sayLine(QStringLiteral("state %1 %2 %3 %4")
                    .arg(unread)
                    .arg(data->sessions.lastTime())
                    .arg(data->sessions.unfetched().size())
                    .arg(CStorageHealth::instance().failing(CStorageHealth::Store) ? 1 : 0));
    } else if (verb == QLatin1String("send")) {
        CMessage message;
        CBusinessManager::instance()->busMessage()->sendText(
            toUnicode(argument), ConversationUser,
            toUnicode(bigText(line.section(QLatin1Char(' '), 2, 2))), message);
        sayLine(QStringLiteral("sending ") + toQString(message.id));
    } else if (verb == QLatin1String("read")) {
        CBusinessManager::instance()->busMessage()->sendRead(toUnicode(argument), ConversationUser);
        sayLine(QStringLiteral("read"));
    } else if (verb == QLatin1String("norecovery")) {
        CBusinessManager::instance()->busMessage()->setRecoveryForTests(false);
        sayLine(QStringLiteral("norecovery"));
    } else if (verb == QLatin1String("settings")) {
        CUserConfig& settings = orvel()->config()->userConfig;
        bool saved = false;
        bool inFile = false;
        {
            // Every file of the process is refused meanwhile, as on a full disk.
            g_sizeLimit = std::make_unique<FileSizeLimit>(1);
            saved = settings.update([](CUserSettings& values) { values.InputBoxHeight = 321; });
            // Taken while every write is still refused: a save of the same
            // file by another thread right after (the login's list hashes)
            // gets through and rightly clears the failure.
            CStorageHealth& health = CStorageHealth::instance();
            g_healthAtRefusal =
                QStringLiteral("health %1 %2").arg(health.failing() ? 1 : 0).arg(health.tip());
            // The same for the file: that later save writes the change.
            inFile = settingsHeight(toQString(settings.filePath())).contains(321);
            g_sizeLimit.reset();
        }
        sayLine(QStringLiteral("settings %1 %2 %3")
                    .arg(saved ? 1 : 0)
                    .arg(inFile ? 1 : 0)
                    .arg(toQString(settings.filePath())));
    } else if (verb == QLatin1String("refusal")) {
        sayLine(g_healthAtRefusal);
    } else if (verb == QLatin1String("health")) {
        CStorageHealth& health = CStorageHealth::instance();
        sayLine(QStringLiteral("health %1 %2").arg(health.failing() ? 1 : 0).arg(health.tip()));
    } else if (verb == QLatin1String("logout")) {
        CBusinessManager::instance()->dispatchCommand(makeCommand(IC_logout));
        sayLine(QStringLiteral("logged out"));
    } else if (verb == QLatin1String("login")) {
        clientChildLogin();
    } else if (verb == QLatin1String("latepicture")) {
        // As a head's download ending after the logout: a file whose sync to
        // disk waits for the next round.
        QImage picture(1, 1, QImage::Format_RGB32);
        picture.fill(Qt::white);
        const UnicodeString path = orvel()->config()->paths.imgDir + L"late.png";
        sayLine(QStringLiteral("picture %1").arg(saveImageFile(picture, path, path) ? 1 : 0));
    } else if (verb == QLatin1String("readable")) {
        stopReadFailures();
        sayLine(QStringLiteral("readable"));
    } else {
        return false;
    }
    return true;
}

struct ChildState {
    int unread = -1;
    qint64 lastTime = -1;
    int marked = -1;
    bool failing = false;
};

ChildState stateOf(ClientProcess& client, const QString& conversation) {
    const QStringList parts =
        client.ask(QStringLiteral("state ") + conversation, QStringLiteral("state"))
            .split(QLatin1Char(' '));
    ChildState state;
    if (parts.size() == 5) {
        state.unread = parts.at(1).toInt();
        state.lastTime = parts.at(2).toLongLong();
        state.marked = parts.at(3).toInt();
        state.failing = parts.at(4) == QLatin1String("1");
    }
    return state;
}

// Whether every text is stored once and in order (not after a gap); why
// says which was not, with how many rows were stored.
bool eachStoredOnceInOrder(const QList<StoredRow>& rows, const QStringList& texts, QString& why) {
    for (const QString& id : texts) {
        const int count = countOf(rows, id);
        if (count != 1) {
            why = QStringLiteral("%1 stored %2 times; %3 of %4 rows stored")
                      .arg(id)
                      .arg(count)
                      .arg(rows.size())
                      .arg(texts.size());
            return false;
        }
        if (rowOf(rows, id)->continuity != 1) {
            why = describe(rows, 4);
            return false;
        }
    }
    return true;
}

}  // namespace

class TestRefusedTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }

    void init() { m_c.peer.messages()->clearHistory(); }

    void cleanup() {
        m_c.peer.clearScript();
        m_c.peer.hold(QStringLiteral("login"), false);
        m_c.endCase();
    }

    // How the store comes to refuse texts, and what ends the episode: the
    // next sync after writes succeed again fetches what is missing.
    void refusedTextsEndStoredOnce_data() {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("then");
        QTest::newRow("pushes refused, then accepted") << "pushes"
                                                       << "link cut";
        QTest::newRow("a sync page refused") << "sync page"
                                             << "logout and login";
        QTest::newRow("a sync page whose commit fails") << "sync commit"
                                                        << "logout and login";
        QTest::newRow("refused across a link cut") << "pushes and link cut"
                                                   << "link cut";
        QTest::newRow("refused, then logout and login") << "pushes"
                                                        << "logout and login";
        QTest::newRow("refused, then exit and start") << "pushes"
                                                      << "exit and start";
        QTest::newRow("a text sent while refused") << "send"
                                                   << "logout and login";
    }
    void refusedTextsEndStoredOnce() {
        QFETCH(QString, refused);
        QFETCH(QString, then);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path(), false));

        // test's texts to demo, and demo's own (by the server's ids).
        QStringList texts;
        QStringList own;
        texts << push(*client, QStringLiteral("before"));
        qint64 firstRefused = 0;

        if (refused == QLatin1String("pushes")) {
            QVERIFY(fault(*client, QStringLiteral("refuse")));
            texts << push(*client, QStringLiteral("r1"), &firstRefused)
                  << push(*client, QStringLiteral("r2"));
        } else if (refused.startsWith(QLatin1String("sync"))) {
            QVERIFY(!client->ask(QStringLiteral("logout"), QStringLiteral("logged out")).isEmpty());
            texts << send(QStringLiteral("r1"), &firstRefused) << send(QStringLiteral("r2"));
            QVERIFY(fault(*client, refused == QLatin1String("sync commit")
                                       ? QStringLiteral("failcommits")
                                       : QStringLiteral("refuse")));
            client->tell(QStringLiteral("login"));
            QVERIFY(client->waitSynced());
        } else if (refused == QLatin1String("pushes and link cut")) {
            QVERIFY(fault(*client, QStringLiteral("refuse")));
            texts << push(*client, QStringLiteral("r1"), &firstRefused);
            // The texts are in before the new login: its sync's page is refused.
            m_c.peer.hold(QStringLiteral("login"));
            QVERIFY(m_c.peer.dropConnection(kDemo) > 0);
            texts << send(QStringLiteral("r2"));
            m_c.peer.hold(QStringLiteral("login"), false);
            QVERIFY(client->waitSynced());
        } else if (refused == QLatin1String("send")) {
            QVERIFY(fault(*client, QStringLiteral("refuse")));
            const QPair<QString, QString> sent =
                client->sendAnswered(QStringLiteral("send %1 s1").arg(kTest));
            QVERIFY(!sent.first.isEmpty());
            QVERIFY2(!sent.second.isEmpty(), qPrintable(sent.first));
            own << sent.second;
            firstRefused = qint64(m_c.peer.messages()
                                      ->history(kDemo, kTest)
                                      .last()
                                      .toObject()
                                      .value(QStringLiteral("time"))
                                      .toDouble());
            texts << push(*client, QStringLiteral("r1"));
        }
        QVERIFY(firstRefused > 0);
        QList<StoredRow> rows = client->stored(kTest);
        for (const QString& id : texts.mid(1) + own) {
            QVERIFY2(countOf(rows, id) == 0, qPrintable(id + QStringLiteral(" stored")));
        }
        QVERIFY(stateOf(*client, kTest).failing || refused == QLatin1String("sync commit"));

        // Writes succeed again: a text pushed now is stored, but not as
        // continuous (texts before it are missing), and the last-sync time
        // stays below the first one refused.
        QVERIFY(fault(*client, QStringLiteral("allow")));
        const QString after = push(*client, QStringLiteral("after"));
        texts << after;
        rows = client->stored(kTest);
        QVERIFY2(countOf(rows, after) == 1, qPrintable(describe(rows, 5)));
        QCOMPARE(rowOf(rows, after)->continuity, 0);
        ChildState state = stateOf(*client, kTest);
        QVERIFY2(state.lastTime < firstRefused,
                 qPrintable(QStringLiteral("%1 >= %2").arg(state.lastTime).arg(firstRefused)));
        QCOMPARE(state.marked, 1);
        QVERIFY(!state.failing);

        if (then == QLatin1String("link cut")) {
            QVERIFY(m_c.peer.dropConnection(kDemo) > 0);
            QVERIFY(client->waitSynced());
        } else if (then == QLatin1String("logout and login")) {
            QVERIFY(!client->ask(QStringLiteral("logout"), QStringLiteral("logged out")).isEmpty());
            client->tell(QStringLiteral("login"));
            QVERIFY(client->waitSynced());
        } else {
            QVERIFY(client->exit());
            client = std::make_unique<ClientProcess>();
            QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        }

        rows = client->stored(kTest);
        for (const QString& id : texts + own) {
            QVERIFY2(countOf(rows, id) == 1,
                     qPrintable(QStringLiteral("%1 stored %2 times; the store ends with %3")
                                    .arg(id)
                                    .arg(countOf(rows, id))
                                    .arg(describe(rows, 6))));
            QVERIFY2(rowOf(rows, id)->continuity == 1, qPrintable(describe(rows, 6)));
        }
        QCOMPARE(rows.size(), texts.size() + own.size());
        state = stateOf(*client, kTest);
        QCOMPARE(state.marked, 0);
        // Unread: every text of test's since demo's own last one, as the
        // server counts them.
        QCOMPARE(state.unread, m_c.peer.messages()->unreadOf(kDemo, kTest));
        QCOMPARE(state.unread, own.isEmpty() ? int(texts.size()) : 2);
        QVERIFY(client->exit());

        // A failure of the disk is logged once, not once a text.
        if (refused != QLatin1String("sync commit")) {
            const int warnings =
                logLinesWith(root.path(), QStringLiteral("local store write failed"));
            QVERIFY(warnings >= 1);
            QCOMPARE(logLinesWith(root.path(), QStringLiteral("disk is full")), warnings);
        }
    }

    // More texts refused than the first page of a sync holds, while the
    // conversation is open and read (its unread count 0): every one of them
    // is fetched back, page after page to where the store was complete. With
    // 250 the walk takes three pages: the first of 101 (one unread), then
    // pages of 100, each measured against its own limit.
    void refusedWhileReadComeBackWhole_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("refused");
        // One more than the first page of a conversation with nothing unread.
        QTest::newRow("the next sync") << "link cut" << 101;
        QTest::newRow("a write gets through") << "nothing" << 101;
        QTest::newRow("250 texts, the next sync") << "link cut" << 250;
    }
    void refusedWhileReadComeBackWhole() {
        QFETCH(QString, then);
        QFETCH(int, refused);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        QVERIFY(start(client, root.path(), then == QLatin1String("nothing")));
        QStringList texts;
        texts << push(client, QStringLiteral("before"));
        QVERIFY(fault(client, QStringLiteral("refuse")));
        for (int i = 0; i < refused; ++i) {
            texts << push(client, QStringLiteral("r%1").arg(i));
        }
        QVERIFY(!texts.contains(QString()));
        QCOMPARE(countOf(client.stored(kTest), texts.last()), 0);
        QVERIFY(!client.ask(QStringLiteral("read ") + kTest, QStringLiteral("read")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.messages()->unreadOf(kDemo, kTest), 0, 30000);
        QCOMPARE(stateOf(client, kTest).unread, 0);

        QVERIFY(fault(client, QStringLiteral("allow")));
        texts << push(client, QStringLiteral("after"));
        if (then == QLatin1String("link cut")) {
            QVERIFY(m_c.peer.dropConnection(kDemo) > 0);
            QVERIFY(client.waitSynced());
        } else {
            // No reconnect: the write of "after" starts the fetch.
            QVERIFY(waitUntil([&] { return stateOf(client, kTest).marked == 0; }));
        }
        const QList<StoredRow> rows = client.stored(kTest);
        QString why;
        QVERIFY2(eachStoredOnceInOrder(rows, texts, why), qPrintable(why));
        QCOMPARE(rows.size(), texts.size());
        const ChildState state = stateOf(client, kTest);
        QCOMPARE(state.marked, 0);
        QCOMPARE(state.unread, 1);
        QVERIFY(client.exit());
    }

    // The list's file marks a conversation over 300 refused texts (read
    // meanwhile: no unread count sizes the first page) when the next start
    // cannot read the file at once. A read error is no damage: read again,
    // the mark is honoured; unreadable at every read, the file is held as
    // it is (no copy beside it, never written), the tip says a read failed,
    // and the sync fetches every conversation back to its last text stored
    // in order, as if marked. Either way every refused text is stored once;
    // the next start that reads the file honours its marks. Also the next
    // login of the same process, after a logout with a text just stored:
    // the logout's last write does not replace the held file.
    void listReadErrorLosesNoRefusedText_data() {
        QTest::addColumn<QString>("failures");  // kReadFailuresVariable
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("logout");  // else an exit and a start
        QTest::newRow("one failing read") << "sessions.db 1" << false << false;
        QTest::newRow("unreadable at every read") << "sessions.db -1" << true << false;
        QTest::newRow("unreadable at every read, a text, logout and login")
            << "sessions.db -1" << true << true;
    }
    void listReadErrorLosesNoRefusedText() {
        QFETCH(QString, failures);
        QFETCH(bool, held);
        QFETCH(bool, logout);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path(), false));
        QStringList texts;
        texts << push(*client, QStringLiteral("before"));
        QVERIFY(fault(*client, QStringLiteral("refuse")));
        const int refused = 300;
        for (int i = 0; i < refused; ++i) {
            texts << send(QStringLiteral("r%1").arg(i));
        }
        QVERIFY(client->waitPushed(texts.last()));
        QVERIFY(!texts.contains(QString()));
        QCOMPARE(countOf(client->stored(kTest), texts.last()), 0);
        QVERIFY(!client->ask(QStringLiteral("read ") + kTest, QStringLiteral("read")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.messages()->unreadOf(kDemo, kTest), 0, 30000);
        QVERIFY(fault(*client, QStringLiteral("allow")));
        texts << push(*client, QStringLiteral("after"));
        QCOMPARE(stateOf(*client, kTest).marked, 1);
        QVERIFY(client->exit());

        const QString list = fileUnder(root.path(), QStringLiteral("sessions.db"));
        QVERIFY(!list.isEmpty());
        const QByteArray before = readBytes(list);
        QVERIFY(before.contains("\"unfetched\""));
        qputenv(kReadFailuresVariable, failures.toUtf8());
        client = std::make_unique<ClientProcess>();
        const bool started = client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog);
        qunsetenv(kReadFailuresVariable);
        QVERIFY(started);
        QList<StoredRow> rows = client->stored(kTest);
        QString why;
        QVERIFY2(eachStoredOnceInOrder(rows, texts, why), qPrintable(why));
        QCOMPARE(rows.size(), texts.size());
        QCOMPARE(client->ask(QStringLiteral("health"), QStringLiteral("health")).trimmed(),
                 held ? QStringLiteral("health 1 本地存储读取失败，消息暂未保存到本地")
                      : QStringLiteral("health 0"));
        if (logout) {
            // A time the logout's last write waits for.
            texts << push(*client, QStringLiteral("last"));
            QVERIFY(!client->ask(QStringLiteral("logout"), QStringLiteral("logged out")).isEmpty());
            QVERIFY(!texts.contains(QString()));
            // A file saved after the logout: its round of syncs writes what
            // waited for the store's log.
            QCOMPARE(client->ask(QStringLiteral("latepicture"), QStringLiteral("picture")),
                     QStringLiteral("picture 1"));
            QVERIFY(!client->ask(QStringLiteral("filetime"), QStringLiteral("filetime")).isEmpty());
        } else {
            QVERIFY(client->exit());
        }
        QCOMPARE(fileUnder(root.path(), QStringLiteral("sessions.db.damaged-*")), QString());
        if (!held) {
            return;
        }
        QCOMPARE(readBytes(list), before);

        // Read whole at the next login: its mark is honoured and ends.
        if (logout) {
            QVERIFY(!client->ask(QStringLiteral("readable"), QStringLiteral("readable")).isEmpty());
            client->tell(QStringLiteral("login"));
            QVERIFY(client->waitSynced());
        } else {
            client = std::make_unique<ClientProcess>();
            QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        }
        rows = client->stored(kTest);
        for (const QString& id : texts) {
            QVERIFY2(countOf(rows, id) == 1, qPrintable(describe(rows, 4)));
        }
        QCOMPARE(rows.size(), texts.size());
        QCOMPARE(stateOf(*client, kTest).marked, 0);
        QVERIFY(client->exit());
        QVERIFY(!readBytes(list).contains("\"unfetched\""));
    }

    // The store refuses the change of a sent text's id at the server's
    // answer: the text counts as not stored (its conversation marked, the
    // last-sync time below it), and it ends as one row with the server's id,
    // no "sending" row with the local id beside it. Also when the user quits
    // once the disk takes writes again, before anything else is written.
    void refusedIdChangeEndsAsOneRow_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("a write gets through, then a restart") << "write";
        QTest::newRow("the next login") << "logout and login";
        QTest::newRow("a quit with nothing written, then a start") << "exit and start";
    }
    void refusedIdChangeEndsAsOneRow() {
        QFETCH(QString, then);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path(), then == QLatin1String("write")));
        QStringList texts;
        texts << push(*client, QStringLiteral("before"));

        // Stored under its local id; the store refuses before the answer.
        m_c.peer.hold(QStringLiteral("message"));
        const QString local =
            client->ask(QStringLiteral("send %1 s1").arg(kTest), QStringLiteral("sending"))
                .section(QLatin1Char(' '), 1, 1);
        QVERIFY(!local.isEmpty());
        QCOMPARE(countOf(client->stored(kTest), local), 1);
        // The answer comes only after this, whenever the request arrives.
        QVERIFY(fault(*client, QStringLiteral("refuse")));
        m_c.peer.hold(QStringLiteral("message"), false);
        const QStringList answer =
            client->next(QStringLiteral("answered ") + local, 30000).split(QLatin1Char(' '));
        QCOMPARE(answer.size(), 3);
        const QString server = answer.at(2);
        texts << server;
        const qint64 serverTime = qint64(m_c.peer.messages()
                                             ->history(kDemo, kTest)
                                             .last()
                                             .toObject()
                                             .value(QStringLiteral("time"))
                                             .toDouble());
        ChildState state = stateOf(*client, kTest);
        QCOMPARE(state.marked, 1);
        QVERIFY2(state.lastTime < serverTime,
                 qPrintable(QStringLiteral("%1 >= %2").arg(state.lastTime).arg(serverTime)));

        QVERIFY(fault(*client, QStringLiteral("allow")));
        if (then != QLatin1String("exit and start")) {
            texts << push(*client, QStringLiteral("after"));
        }
        if (then == QLatin1String("write")) {
            QVERIFY(waitUntil([&] { return stateOf(*client, kTest).marked == 0; }));
        }
        if (then != QLatin1String("logout and login")) {
            QVERIFY(client->exit());
            client = std::make_unique<ClientProcess>();
            QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        } else {
            QVERIFY(!client->ask(QStringLiteral("logout"), QStringLiteral("logged out")).isEmpty());
            client->tell(QStringLiteral("login"));
            QVERIFY(client->waitSynced());
        }
        const QList<StoredRow> rows = client->stored(kTest);
        QVERIFY2(countOf(rows, local) == 0, qPrintable(describe(rows, 4)));
        for (const QString& id : texts) {
            QVERIFY2(countOf(rows, id) == 1, qPrintable(describe(rows, 4)));
            QVERIFY2(rowOf(rows, id)->continuity == 1, qPrintable(describe(rows, 4)));
        }
        QCOMPARE(rows.size(), texts.size());
        QCOMPARE(stateOf(*client, kTest).marked, 0);
        QVERIFY(client->exit());
    }

    // The mark's anchor is gone from the server (which then lists from the
    // newest text, as if there were no bound), and the store holds nothing
    // of the conversation before it: the fetch back after a restart stops at
    // the first page that reaches below the oldest refused text, instead of
    // walking to the conversation's start page after page. Also when the
    // list's file cannot be read at that start, so its mark is unknown: the
    // conversation is fetched back as if marked, no further than its last
    // text stored in order.
    void walkBackStopsBelowTheRefusedTexts_data() {
        QTest::addColumn<bool>("listUnreadable");
        QTest::newRow("marked in the list's file") << false;
        QTest::newRow("the list's file unreadable at the restart") << true;
    }
    void walkBackStopsBelowTheRefusedTexts() {
        QFETCH(bool, listUnreadable);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(start(*client, root.path(), false));
        // Older texts of the conversation the client never stored: four
        // pages of them.
        const int older = 400;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < older; ++i) {
            m_c.peer.messages()->addHistory(textObject(QStringLiteral("old-%1-%2").arg(now).arg(i),
                                                       now - older + i, kTest, kDemo,
                                                       QStringLiteral("旧")));
        }
        const QString anchor = push(*client, QStringLiteral("before"));
        QVERIFY(!anchor.isEmpty());
        QList<StoredRow> rows = client->stored(kTest);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.front().continuity, 1);
        QVERIFY(fault(*client, QStringLiteral("refuse")));
        qint64 firstRefused = 0;
        QStringList refused;
        refused << push(*client, QStringLiteral("r1"), &firstRefused)
                << push(*client, QStringLiteral("r2")) << push(*client, QStringLiteral("r3"));
        QVERIFY(!refused.contains(QString()));
        QVERIFY(fault(*client, QStringLiteral("allow")));
        QVERIFY(client->exit());

        QVERIFY(m_c.peer.messages()->forgetMessage(anchor));
        const int from = m_c.peer.receivedCount();
        if (listUnreadable) {
            qputenv(kReadFailuresVariable, "sessions.db -1");
        }
        client = std::make_unique<ClientProcess>();
        const bool started = client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog);
        qunsetenv(kReadFailuresVariable);
        QVERIFY(started);
        if (listUnreadable) {
            QCOMPARE(client->ask(QStringLiteral("health"), QStringLiteral("health")).trimmed(),
                     QStringLiteral("health 1 本地存储读取失败，消息暂未保存到本地"));
        }
        // One page of 104 (four unread and 100): the three refused texts and
        // 101 older ones.
        QCOMPARE(fetchesOf(m_c.peer, kTest, from), 1);
        rows = client->stored(kTest);
        for (const QString& id : refused) {
            QVERIFY2(countOf(rows, id) == 1, qPrintable(describe(rows, 4)));
            QVERIFY2(rowOf(rows, id)->continuity == 1, qPrintable(describe(rows, 4)));
        }
        // The oldest text of the page follows a gap.
        QCOMPARE(rows.size(), 105);
        QVERIFY(rows.front().time < firstRefused);
        QCOMPARE(rows.front().continuity, 0);
        QCOMPARE(stateOf(*client, kTest).marked, 0);
        QVERIFY(client->exit());
    }

    // What failed is done again once a write gets through, without a new
    // login: the refused texts are fetched, a settings file whose write was
    // refused is written, and the tip goes.
    void failedWritesDoneAgainWithoutRestart_data() {
        QTest::addColumn<bool>("texts");
        QTest::addColumn<bool>("settings");
        QTest::newRow("texts refused") << true << false;
        QTest::newRow("a settings write refused") << false << true;
        QTest::newRow("both") << true << true;
    }
    void failedWritesDoneAgainWithoutRestart() {
        QFETCH(bool, texts);
        QFETCH(bool, settings);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QStringList ids;
        ids << push(client, QStringLiteral("before"));
        if (texts) {
            QVERIFY(fault(client, QStringLiteral("refuse")));
            ids << push(client, QStringLiteral("r1")) << push(client, QStringLiteral("r2"));
        }
        QString settingsFile;
        if (settings) {
            const QStringList answer =
                client.ask(QStringLiteral("settings"), QStringLiteral("settings"))
                    .split(QLatin1Char(' '));
            QCOMPARE(answer.size(), 4);
            QCOMPARE(answer.at(1), QStringLiteral("0"));
            // The refused write left the file without the change.
            QCOMPARE(answer.at(2), QStringLiteral("0"));
            settingsFile = answer.at(3);
        }
        // With the texts refused the store keeps failing until allowed;
        // the settings alone fail only as their write is refused.
        QCOMPARE(client.ask(texts ? QStringLiteral("health") : QStringLiteral("refusal"),
                            QStringLiteral("health")),
                 QStringLiteral("health 1 磁盘空间不足，消息暂未保存到本地"));
        if (texts) {
            QVERIFY(fault(client, QStringLiteral("allow")));
        }

        ids << push(client, QStringLiteral("after"));
        // Within seconds, on a machine that is not too busy.
        QVERIFY(waitUntil([&] {
            return client.ask(QStringLiteral("health"), QStringLiteral("health")).trimmed() ==
                       QLatin1String("health 0") &&
                   stateOf(client, kTest).marked == 0 &&
                   (!settings || settingsHeight(settingsFile) == QList<int>{321});
        }));
        const QList<StoredRow> rows = client.stored(kTest);
        for (const QString& id : ids) {
            QVERIFY2(countOf(rows, id) == 1, qPrintable(describe(rows, 4)));
            QVERIFY2(rowOf(rows, id)->continuity == 1, qPrintable(describe(rows, 4)));
        }
        QCOMPARE(rows.size(), ids.size());
        QVERIFY(client.exit());
    }

private:
    // Started and synced; without recovery, a write that gets through after
    // a failure starts nothing (what is missing waits for the next sync).
    bool start(ClientProcess& client, const QString& root, bool recovery) {
        return client.start(root, m_c.peer.httpPort(), m_c.clientLog) &&
               (recovery ||
                !client.ask(QStringLiteral("norecovery"), QStringLiteral("norecovery")).isEmpty());
    }

    // Asks until the condition holds; false when it did not within a minute.
    template <class Condition>
    static bool waitUntil(Condition condition) {
        return QTest::qWaitFor(condition, 60000);
    }

    // Sets a fault of the child's store; true once it acts on it.
    bool fault(ClientProcess& client, const QString& command) {
        return !client.ask(command, QStringLiteral("faults set")).isEmpty();
    }

    // test's text to demo (demo offline); the server's id, and its time.
    QString send(const QString& tag, qint64* time = nullptr) {
        const QJsonObject data = sendTextTo(m_c.sender, kDemo, bigText(tag));
        if (time) {
            *time = qint64(data.value(QStringLiteral("time")).toDouble());
        }
        return data.value(QStringLiteral("id")).toString();
    }

    // The same while demo is online; returns once demo's client has handled
    // the push (an empty id when it did not).
    QString push(ClientProcess& client, const QString& tag, qint64* time = nullptr) {
        const QString id = send(tag, time);
        return !id.isEmpty() && client.waitPushed(id) ? id : QString();
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        failReadsFromEnvironment();
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestRefusedTexts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_refusedtexts.moc"
