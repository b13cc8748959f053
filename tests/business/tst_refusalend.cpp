// The disk fills while texts arrive in three conversations (the user reads
// one of them meanwhile); then room comes back and the client sits idle: no
// text arrives, the user does nothing. The end of the refusal is noticed by
// the client itself: every refused text ends in the store once, the unread
// counts are the server's, the conversations' marks of refused texts are
// gone and the tip with them.
//
// The store is full (SQLite's page limit set to the file's size, every text
// longer than a page), alone or with every other file of the user on a disk
// full to its last byte (DiskFull.h). Room comes back for all at once. Or
// the store's files cannot be written (made read only, the client's threads
// bound by the file modes as a user is), so a connection opened meanwhile
// is read only, until they can be again; or the disk refuses reads of the
// store's pages under its tables (EIO, the read-error file system), until
// it reads them again; or another client holds the store's write lock,
// until it lets go.
//
// The client runs as a child process (ClientProcessSupport.h).
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

#include "BusinessObserverManager.h"
#include "ChildTexts.h"
#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "fixtures/DiskFull.h"
#include "fixtures/FileModes.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/data/store/SqlConnection.h"
#include "Orvel/data/store/StoreProbe.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "data/ReadErrorVfs.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
const QStringList kGroups{QStringLiteral("g-all"), QStringLiteral("g-desktop")};

// The child's own commands: "full" (the store refuses what needs a page
// more), "fill" (the same, and every file of the user on a disk full to its
// last byte), "room" (all take writes again), "read <conversation>"
// (the user opens it), "state <conversation>" (its unread count in the list,
// -1 when not listed, and whether its refused texts are still marked),
// "failing" (whether the storage health reports a failure), "probe" (the
// probe's tries so far and its threads), "readonly" and "writable" (the
// store's files), "unreadable" (the store's log put into its file, then
// reads of its pages past the first two refused) and "readable",
// "dispatcher" (the business bus's threads), "clear" (the user clears the
// chat record: "cleared 1" when it is done or kept), "logout" and "login"
// (demo logs in again: "synced" once its sync ended).
bool childCommand(const QString& line) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const UnicodeString argument = toUnicode(line.section(QLatin1Char(' '), 1, 1));
    CDataManager* data = CDataManager::instance();
    if (verb == QLatin1String("full") || verb == QLatin1String("fill")) {
        if (verb == QLatin1String("fill")) {
            DiskFull::fill(qgetenv("QIRO_TEST_ROOT"));
        }
        CSqlConnection::setStoreFaultsForTests(true);
        sayLine(QStringLiteral("filled"));
    } else if (verb == QLatin1String("room")) {
        CSqlConnection::setStoreFaultsForTests(false, false);
        DiskFull::makeRoom();
        sayLine(QStringLiteral("room"));
    } else if (verb == QLatin1String("read")) {
        orvel()->setSessionUnread(argument, 0);
        sayLine(QStringLiteral("read"));
    } else if (verb == QLatin1String("state")) {
        CSession entry;
        const bool listed = data->sessions.getCopy(argument, entry);
        sayLine(QStringLiteral("state %1 %2")
                    .arg(listed ? entry.unread : -1)
                    .arg(data->sessions.isUnfetched(argument)));
    } else if (verb == QLatin1String("failing")) {
        sayLine(QStringLiteral("failing %1").arg(CStorageHealth::instance().failing()));
    } else if (verb == QLatin1String("probe")) {
        sayLine(QStringLiteral("probe %1 %2")
                    .arg(CStoreProbe::instance().tries())
                    .arg(CStoreProbe::instance().liveThreads()));
    } else if (verb == QLatin1String("readonly") || verb == QLatin1String("writable")) {
        const QString store = toQString(orvel()->config()->paths.userDir);
        const QString path = fileUnder(store, QStringLiteral("Qiro.db"));
        const mode_t mode = verb == QLatin1String("readonly") ? 0400 : 0600;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            ::chmod(QFile::encodeName(path + QLatin1String(suffix)).constData(), mode);
        }
        sayLine(verb);
    } else if (verb == QLatin1String("unreadable")) {
        data->store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)");
        ReadErrorVfs::failReads(1 << 30);
        sayLine(verb);
    } else if (verb == QLatin1String("readable")) {
        ReadErrorVfs::failReads(0);
        sayLine(verb);
    } else if (verb == QLatin1String("dispatcher")) {
        sayLine(QStringLiteral("dispatcher %1")
                    .arg(CBusinessObserverManager::instance()->liveThreads()));
    } else if (verb == QLatin1String("login")) {
        clientChildLogin();
    } else if (verb == QLatin1String("clear")) {
        sayLine(QStringLiteral("cleared %1").arg(orvel()->clearLocalCache(false, false, true)));
    } else if (verb == QLatin1String("logout")) {
        CBusinessManager::instance()->dispatchCommand(makeCommand(IC_logout));
        sayLine(QStringLiteral("logged out"));
    } else {
        return false;
    }
    return true;
}

}  // namespace

class TestRefusalEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }

    void cleanup() { m_c.endCase(); }

    void everyRefusedTextIsStoredOnceRoomIsBack_data() {
        QTest::addColumn<QString>("fault");
        // Texts to each conversation while it lasts (each write another
        // client's lock refuses waits for it first).
        QTest::addColumn<int>("count");
        QTest::newRow("the store full") << "full" << 30;
        QTest::newRow("the disk full to its last byte") << "fill" << 30;
        QTest::newRow("the store's files read only") << "readonly" << 30;
        QTest::newRow("reads under the store's tables refused") << "unreadable" << 30;
        QTest::newRow("another client's write lock") << "locked" << 2;
    }
    void everyRefusedTextIsStoredOnceRoomIsBack() {
        QFETCH(QString, fault);
        QFETCH(int, count);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        const QStringList conversations = withATextEach(client, root.path());
        QVERIFY(!conversations.isEmpty());
        QMap<QString, QStringList> texts = m_before;

        const QString store = fileUnder(root.path(), QStringLiteral("Qiro.db"));
        QVERIFY(!store.isEmpty());
        // The other client's connection; its lock goes with it.
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(nullptr, &sqlite3_close);
        if (fault == QLatin1String("locked")) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(store).constData(), &db,
                                     SQLITE_OPEN_READWRITE, nullptr),
                     SQLITE_OK);
            other.reset(db);
            QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else if (fault == QLatin1String("readonly") || fault == QLatin1String("unreadable")) {
            QCOMPARE(client.ask(fault, fault), fault);
            // The texts are then written by a thread that opens its
            // connection now (and reads the pages from the file).
            QTRY_COMPARE_WITH_TIMEOUT(
                client.ask(QStringLiteral("dispatcher"), QStringLiteral("dispatcher")),
                QStringLiteral("dispatcher 0"), 60000);
        } else {
            QCOMPARE(client.ask(fault, QStringLiteral("filled")), QStringLiteral("filled"));
        }
        // Texts arrive in all three; test's is open (read as they come).
        for (int i = 0; i < count; ++i) {
            for (const QString& conversation : conversations) {
                texts[conversation] << send(conversation, QStringLiteral("full-%1").arg(i));
            }
        }
        for (const QString& conversation : conversations) {
            QVERIFY(!texts[conversation].contains(QString()));
            QVERIFY(client.waitPushed(texts[conversation].last()));
        }
        QVERIFY(!client.ask(QStringLiteral("read ") + kTest, QStringLiteral("read")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_c.peer.messages()->unreadOf(kDemo, kTest), 0, 30000);
        for (const QString& conversation : conversations) {
            QCOMPARE(countOf(client.stored(conversation), texts[conversation].last()), 0);
        }
        QCOMPARE(client.ask(QStringLiteral("failing"), QStringLiteral("failing")),
                 QStringLiteral("failing 1"));

        // Room; nothing arrives and the user does nothing from here on.
        const int requestsBefore = m_c.peer.receivedCount();
        if (fault == QLatin1String("locked")) {
            other.reset();
        } else if (fault == QLatin1String("readonly")) {
            QCOMPARE(client.ask(QStringLiteral("writable"), QStringLiteral("writable")),
                     QStringLiteral("writable"));
        } else if (fault == QLatin1String("unreadable")) {
            QCOMPARE(client.ask(QStringLiteral("readable"), QStringLiteral("readable")),
                     QStringLiteral("readable"));
        } else {
            QCOMPARE(client.ask(QStringLiteral("room"), QStringLiteral("room")),
                     QStringLiteral("room"));
        }
        QElapsedTimer sinceRoom;
        sinceRoom.start();
        const auto allStored = [&] { return storedOnce(client, texts); };
        // Generous: the figure is what the run reports.
        QVERIFY2(QTest::qWaitFor(allStored, 120000),
                 qPrintable(QStringLiteral("after %1 ms, %2 requests to the server")
                                .arg(sinceRoom.elapsed())
                                .arg(m_c.peer.receivedCount() - requestsBefore)));
        const qint64 stored = sinceRoom.elapsed();
        qInfo("%s: every refused text stored %lld ms after its cause ended", qPrintable(fault),
              stored);

        // The unread counts are the server's, no conversation is marked any
        // more, and the tip went.
        for (const QString& conversation : conversations) {
            QTRY_COMPARE_WITH_TIMEOUT(
                client.ask(QStringLiteral("state ") + conversation, QStringLiteral("state")),
                QStringLiteral("state %1 0")
                    .arg(m_c.peer.messages()->unreadOf(kDemo, conversation)),
                30000);
        }
        QCOMPARE(client.ask(QStringLiteral("failing"), QStringLiteral("failing")),
                 QStringLiteral("failing 0"));
        // Nothing stored twice (the groups hold older texts of the server's
        // too).
        for (const QString& conversation : conversations) {
            QSet<QString> ids;
            for (const StoredRow& row : client.stored(conversation)) {
                QVERIFY2(!ids.contains(row.id), qPrintable(conversation + ": " + row.id));
                ids.insert(row.id);
            }
        }
        QVERIFY(client.exit());
    }

    // The user clears the chat record while the disk is full, after texts
    // were shown that the store refused; more arrive after the clear. Once
    // room comes back, those after the clear are stored, and nothing from
    // before it comes back: neither the refused texts nor the stored ones,
    // also when a login's sync ran during the refusal, after the clear or
    // before it (with texts that came while the user was away: shown by
    // that sync alone).
    void nothingClearedComesBack_data() {
        QTest::addColumn<QString>("login");
        QTest::newRow("cleared during the refusal") << "";
        QTest::newRow("and a login again during it") << "after";
        QTest::newRow("after a login whose sync the store refused") << "before";
    }
    void nothingClearedComesBack() {
        QFETCH(QString, login);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        const QStringList conversations = withATextEach(client, root.path());
        QVERIFY(!conversations.isEmpty());
        QMap<QString, QStringList> cleared = m_before;
        QMap<QString, QStringList> after;
        QCOMPARE(client.ask(QStringLiteral("fill"), QStringLiteral("filled")),
                 QStringLiteral("filled"));
        for (int i = 0; i < 10; ++i) {
            for (const QString& conversation : conversations) {
                cleared[conversation] << send(conversation, QStringLiteral("shown-%1").arg(i));
            }
        }
        for (const QString& conversation : conversations) {
            QVERIFY(client.waitPushed(cleared[conversation].last()));
        }
        if (login == QLatin1String("before")) {
            QCOMPARE(client.ask(QStringLiteral("logout"), QStringLiteral("logged out")),
                     QStringLiteral("logged out"));
            for (int i = 0; i < 5; ++i) {
                for (const QString& conversation : conversations) {
                    cleared[conversation] << send(conversation, QStringLiteral("away-%1").arg(i));
                }
            }
            client.tell(QStringLiteral("login"));
            QVERIFY(client.waitSynced());
        }
        QCOMPARE(client.ask(QStringLiteral("clear"), QStringLiteral("cleared")),
                 QStringLiteral("cleared 1"));
        // Nothing is left to fetch again from before the clear.
        for (const QString& conversation : conversations) {
            QCOMPARE(client.ask(QStringLiteral("state ") + conversation, QStringLiteral("state"))
                         .section(QLatin1Char(' '), 2, 2),
                     QStringLiteral("0"));
        }
        for (int i = 0; i < 3; ++i) {
            for (const QString& conversation : conversations) {
                after[conversation] << send(conversation, QStringLiteral("after-%1").arg(i));
            }
        }
        for (const QString& conversation : conversations) {
            QVERIFY(client.waitPushed(after[conversation].last()));
        }
        if (login == QLatin1String("after")) {
            client.tell(QStringLiteral("relogin"));
            QVERIFY(client.waitSynced());
        }

        QCOMPARE(client.ask(QStringLiteral("room"), QStringLiteral("room")),
                 QStringLiteral("room"));
        QVERIFY(QTest::qWaitFor([&] { return storedOnce(client, after); }, 120000));
        for (const QString& conversation : conversations) {
            QTRY_COMPARE_WITH_TIMEOUT(
                client.ask(QStringLiteral("state ") + conversation, QStringLiteral("state"))
                    .section(QLatin1Char(' '), 2, 2),
                QStringLiteral("0"), 30000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(client.ask(QStringLiteral("failing"), QStringLiteral("failing")),
                                  QStringLiteral("failing 0"), 30000);
        for (const QString& conversation : conversations) {
            const QList<StoredRow> rows = client.stored(conversation);
            for (const QString& id : cleared[conversation]) {
                QVERIFY2(countOf(rows, id) == 0, qPrintable(conversation + ": " + id));
            }
        }
        QVERIFY(client.exit());
    }

    // The user opens a group while the disk is full (the read is kept, as
    // the list's file cannot take it), then another chat, and more texts
    // arrive in the group. The server did not take the read, so its count
    // still holds every text. However the refusal ends (room, then a login
    // again whose sync takes the server's counts; a quit while full, then a
    // start with room; room, then a start again), the group counts as unread
    // only the texts that came after the read, and each text is stored once.
    void aReadWhileRefusedCountsUpToItsMoment_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("room, then a login again") << "room relogin";
        QTest::newRow("a quit while full, then a start with room") << "quit start";
        QTest::newRow("a kill while full, then a start with room") << "kill start";
        QTest::newRow("room, then a start again") << "room start";
    }
    void aReadWhileRefusedCountsUpToItsMoment() {
        QFETCH(QString, end);
        m_c.peer.messages()->clearHistory();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto client = std::make_unique<ClientProcess>();
        QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        const QString group = kGroups.at(1);
        const auto state = [&client, &group] {
            return client->ask(QStringLiteral("state ") + group, QStringLiteral("state"));
        };
        QStringList texts;
        for (int i = 0; i < 5; ++i) {
            texts << push(*client, group, QStringLiteral("before-%1").arg(i));
        }
        QCOMPARE(state(), QStringLiteral("state 5 0"));

        QCOMPARE(client->ask(QStringLiteral("fill"), QStringLiteral("filled")),
                 QStringLiteral("filled"));
        for (int i = 0; i < 6; ++i) {
            texts << push(*client, group, QStringLiteral("full-%1").arg(i));
        }
        QCOMPARE(state(), QStringLiteral("state 11 1"));
        // Every report of the group's read: one the server took later (it is
        // reported again) would take the texts after it as read too.
        m_c.peer.messages()->failNext(QStringLiteral("read"), QStringLiteral("0500"),
                                      QStringLiteral("服务器忙"), 1000000, group);
        QVERIFY(!client->ask(QStringLiteral("read ") + group, QStringLiteral("read")).isEmpty());
        QVERIFY(!client->ask(QStringLiteral("read ") + kTest, QStringLiteral("read")).isEmpty());
        for (int i = 0; i < 4; ++i) {
            texts << push(*client, group, QStringLiteral("after-%1").arg(i));
        }
        QVERIFY(!texts.contains(QString()));
        QCOMPARE(state(), QStringLiteral("state 4 1"));
        QCOMPARE(m_c.peer.messages()->unreadOf(kDemo, group), 15);

        if (end.startsWith(QLatin1String("room"))) {
            QCOMPARE(client->ask(QStringLiteral("room"), QStringLiteral("room")),
                     QStringLiteral("room"));
            QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("state 4 0"), 120000);
        }
        if (end.endsWith(QLatin1String("relogin"))) {
            client->tell(QStringLiteral("relogin"));
            QVERIFY(client->waitSynced());
        } else {
            QVERIFY(client->killOrExit(end.startsWith(QLatin1String("kill"))));
            client = std::make_unique<ClientProcess>();
            QVERIFY(client->start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        }
        QCOMPARE(state(), QStringLiteral("state 4 0"));
        const QList<StoredRow> rows = client->stored(group);
        for (const QString& id : texts) {
            QCOMPARE(countOf(rows, id), 1);
        }
        QVERIFY(client->exit());
        m_c.peer.messages()->failNext(QStringLiteral("read"), QString(), QString(), 0);
    }

    // The probe's work belongs to the login: once the user logged out, its
    // worker ends though the refusal goes on, and nothing of it writes the
    // store any more, also once room is back.
    void theProbeEndsWithTheLogout() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QCOMPARE(client.ask(QStringLiteral("full"), QStringLiteral("filled")),
                 QStringLiteral("filled"));
        const QString refused = push(client, kTest, QStringLiteral("refused"));
        QVERIFY(!refused.isEmpty());
        QCOMPARE(client.ask(QStringLiteral("failing"), QStringLiteral("failing")),
                 QStringLiteral("failing 1"));
        // It tries while the login lasts.
        QTRY_VERIFY_WITH_TIMEOUT(client.ask(QStringLiteral("probe"), QStringLiteral("probe"))
                                         .section(' ', 1, 1)
                                         .toInt() > 0,
                                 60000);

        QCOMPARE(client.ask(QStringLiteral("logout"), QStringLiteral("logged out")),
                 QStringLiteral("logged out"));
        QTRY_COMPARE_WITH_TIMEOUT(
            client.ask(QStringLiteral("probe"), QStringLiteral("probe")).section(' ', 2, 2),
            QStringLiteral("0"), 60000);
        const QString afterLogout = client.ask(QStringLiteral("probe"), QStringLiteral("probe"));
        const QString store = fileUnder(root.path(), QStringLiteral("Qiro.db"));
        QVERIFY(!store.isEmpty());
        const QByteArray log = readBytes(store + QStringLiteral("-wal"));
        QCOMPARE(client.ask(QStringLiteral("room"), QStringLiteral("room")),
                 QStringLiteral("room"));
        QCOMPARE(client.ask(QStringLiteral("failing"), QStringLiteral("failing")),
                 QStringLiteral("failing 1"));
        QCOMPARE(client.ask(QStringLiteral("probe"), QStringLiteral("probe")), afterLogout);
        QCOMPARE(readBytes(store + QStringLiteral("-wal")), log);
        QVERIFY(client.exit());
    }

private:
    // The client started on the root, each conversation with a text the
    // store holds (in m_before); the conversations (none when that failed).
    QStringList withATextEach(ClientProcess& client, const QString& root) {
        m_before.clear();
        QStringList conversations{kTest};
        conversations << kGroups;
        if (!client.start(root, m_c.peer.httpPort(), m_c.clientLog)) {
            return {};
        }
        for (const QString& conversation : conversations) {
            m_before[conversation] << push(client, conversation, QStringLiteral("before"));
            if (m_before[conversation].last().isEmpty()) {
                return {};
            }
        }
        return conversations;
    }

    // Whether the client's store holds each text of each conversation once.
    static bool storedOnce(ClientProcess& client, const QMap<QString, QStringList>& texts) {
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            const QList<StoredRow> rows = client.stored(it.key());
            for (const QString& id : it.value()) {
                if (countOf(rows, id) != 1) {
                    return false;
                }
            }
        }
        return true;
    }

    // A text from test to the conversation (demo, or a group of both); the
    // server's id.
    QString send(const QString& conversation, const QString& tag) {
        return sendBigText(m_c, conversation, tag);
    }

    QString push(ClientProcess& client, const QString& conversation, const QString& tag) {
        return pushBigText(m_c, client, conversation, tag);
    }

    ClientChildServer m_c;
    QMap<QString, QStringList> m_before;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        // Before any thread, so that read-only files bind every thread of
        // the client.
        if (!obeyFileModes()) {
            return 2;
        }
        ReadErrorVfs::install();
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestRefusalEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_refusalend.moc"
