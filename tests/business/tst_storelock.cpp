// Another program holds the store's write lock (a transaction begun with
// BEGIN IMMEDIATE on a connection of its own) for a long stretch while texts
// arrive in three conversations, and the user sends texts, deletes one,
// withdraws an own one and reads a group. The window's thread never stops
// for more than a moment: a timer on it measures its longest stretch. Once
// the lock goes, every text, own text, delete, withdrawal and read is as the
// user left it and the unread counts are the server's.
//
// And a text that arrives while the client fetches back the texts a refusal
// kept out of the store (the fetch brings it, its push comes after) is
// counted unread once, as the server counts it.
//
// The client runs as a child process (ClientProcessSupport.h). Each case
// prints its figures.
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sqlite3.h>

#include "ChildTexts.h"
#include "ClientProcessSupport.h"
#include "MessageTestSupport.h"
#include "Orvel/business/BusinessManager.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/store/SqlConnection.h"
#include "PeerLineClient.h"
#include "PeerMessages.h"
#include "UIObservable.h"
#include "Utility.h"
#include "fixtures/TableShare.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
const QString kGroup = QStringLiteral("g-all");
const QString kReadGroup = QStringLiteral("g-desktop");

// The child's window thread, as seen by a timer on it: its longest stretch
// without a turn of the event loop, and the sum of the stretches past
// kStretchCountedMs, since the last reset.
class WindowStretch {
public:
    static constexpr qint64 kStretchCountedMs = 100;
    void reset() {
        m_longest = 0;
        m_total = 0;
        if (!m_timer) {
            m_timer = new QTimer(QCoreApplication::instance());
            m_timer->setInterval(5);
            QObject::connect(m_timer, &QTimer::timeout, [this] { tick(); });
            m_timer->start();
        }
        m_since.start();
    }
    // Until now: the stretch the caller ends is counted too.
    QString figures() {
        tick();
        return QStringLiteral("stretch %1 %2").arg(m_longest).arg(m_total);
    }

private:
    void tick() {
        const qint64 gap = m_since.restart();
        m_longest = std::max(m_longest, gap);
        if (gap > kStretchCountedMs) {
            m_total += gap;
        }
    }
    QTimer* m_timer = nullptr;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    qint64 m_total = 0;
};

WindowStretch g_stretch;

// The child's ears: says when a withdrawal has been answered.
class WithdrawProbe : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString, UnicodeString,
                CDataBase* data) override {
        if (type == NT_MESSAGE_STATE && data) {
            const auto* marker = static_cast<const CMessage*>(data);
            if (marker->attach && marker->attach->msgType == MsgTypeTurnback) {
                sayLine(
                    QStringLiteral("withdrawn %1 %2").arg(int(status)).arg(toQString(marker->id)));
            }
        }
    }
};

// The child's own commands: "watch" (the window's stretches counted from
// now), "stretch" (the figures since), "full" and "room" (the store refuses
// what needs a page more, then takes it again), "send <conversation> <tag>"
// (the user's text), "withdraw <conversation> <id>", "delete <conversation>
// <id>", "read <conversation>" (opened: its count set to 0), "state
// <conversation>" (its unread count, -1 when not listed, and whether its
// refused texts are still marked), "failing" and "kept" (the records the
// store does not hold yet).
bool childCommand(const QString& line) {
    static WithdrawProbe* probe = new WithdrawProbe;
    Q_UNUSED(probe);
    const QStringList words = line.split(QLatin1Char(' '));
    const QString verb = words.value(0);
    const UnicodeString conversation = toUnicode(words.value(1));
    const UnicodeString id = toUnicode(words.value(2));
    CDataManager* data = CDataManager::instance();
    if (verb == QLatin1String("watch")) {
        g_stretch.reset();
        sayLine(QStringLiteral("watching"));
    } else if (verb == QLatin1String("stretch")) {
        sayLine(g_stretch.figures());
    } else if (verb == QLatin1String("full")) {
        CSqlConnection::setStoreFaultsForTests(true);
        sayLine(QStringLiteral("filled"));
    } else if (verb == QLatin1String("room")) {
        CSqlConnection::setStoreFaultsForTests(false);
        sayLine(QStringLiteral("room"));
    } else if (verb == QLatin1String("send")) {
        childSendText(conversation, toUnicode(words.value(2)));
    } else if (verb == QLatin1String("withdraw")) {
        CMessage marker;
        orvel()->withdrawMessage(conversation, ConversationUser, id, marker);
    } else if (verb == QLatin1String("delete")) {
        sayLine(QStringLiteral("deleted %1").arg(orvel()->deleteLocalMessage(conversation, id)));
    } else if (verb == QLatin1String("read")) {
        sayLine(QStringLiteral("read %1").arg(orvel()->setSessionUnread(conversation, 0)));
    } else if (verb == QLatin1String("state")) {
        CSession entry;
        const bool listed = data->sessions.getCopy(conversation, entry);
        sayLine(QStringLiteral("state %1 %2")
                    .arg(listed ? entry.unread : -1)
                    .arg(data->sessions.isUnfetched(conversation)));
    } else if (verb == QLatin1String("failing")) {
        sayLine(QStringLiteral("failing %1").arg(CStorageHealth::instance().failing()));
    } else if (verb == QLatin1String("kept")) {
        sayLine(QStringLiteral("kept %1").arg(data->keptWrites.count()));
    } else {
        return false;
    }
    return true;
}

// Another program's connection to the store, holding its write lock until
// it goes.
class OtherProgramsLock {
public:
    ~OtherProgramsLock() { letGo(); }
    bool take(const QString& store) {
        if (sqlite3_open_v2(QFile::encodeName(store).constData(), &m_db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            return false;
        }
        return sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void letGo() {
        if (m_db) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }

private:
    sqlite3* m_db = nullptr;
};

}  // namespace

class TestStoreLock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }

    void cleanup() {
        m_c.peer.messages()->textBeforeFetch(QString());
        m_c.endCase();
    }

    void theWindowNeverWaitsForAnotherProgramsLock_data() {
        QTest::addColumn<int>("holdSeconds");
        // As long as a user meets it: another program's long transaction.
        // The rows are shared out among the program's CTest entries.
        TableShare share;
        if (share.take()) {
            QTest::newRow("held 90 s") << 90;
        }
        if (share.take()) {
            QTest::newRow("held 20 s") << 20;
        }
    }
    void theWindowNeverWaitsForAnotherProgramsLock() {
        QFETCH(int, holdSeconds);
        m_c.peer.messages()->clearHistory();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        const QStringList conversations{kTest, kGroup, kReadGroup};
        QMap<QString, QStringList> texts;
        for (const QString& conversation : conversations) {
            texts[conversation] << push(client, conversation, QStringLiteral("before"));
        }
        const QString toDelete = push(client, kTest, QStringLiteral("to be deleted"));
        // The user writes in an open chat, which has reported it read (the
        // server takes an own text as a read as well).
        QVERIFY(!client.ask(QStringLiteral("read ") + kTest, QStringLiteral("read")).isEmpty());
        const QString toWithdraw =
            client.sendAnswered(QStringLiteral("send %1 own-before").arg(kTest)).second;
        QVERIFY(!toDelete.isEmpty() && !toWithdraw.isEmpty());
        for (const QString& conversation : conversations) {
            QVERIFY(!texts[conversation].contains(QString()));
        }
        const QString store = fileUnder(root.path(), QStringLiteral("Qiro.db"));
        QVERIFY(!store.isEmpty());

        OtherProgramsLock lock;
        QVERIFY(lock.take(store));
        QCOMPARE(client.ask(QStringLiteral("watch"), QStringLiteral("watching")),
                 QStringLiteral("watching"));
        // A text to each conversation twice a second while the lock is held,
        // and the user's steps spread over it. The pace is a timeline the
        // texts keep to, not a wait for anything.
        constexpr int kTickMs = 500;
        const int ticks = holdSeconds * 1000 / kTickMs;
        const int step = ticks / 10;
        QStringList own;
        QList<qint64> sendTimes;
        // What the user's steps answered, checked once the figures are out.
        QStringList answers;
        QString marker;
        QElapsedTimer held;
        held.start();
        for (int tick = 0; tick < ticks; ++tick) {
            QVERIFY(QTest::qWaitFor([&] { return held.elapsed() >= qint64(tick) * kTickMs; },
                                    kTickMs * 4));
            for (const QString& conversation : conversations) {
                texts[conversation] << send(conversation, QStringLiteral("held-%1").arg(tick));
            }
            if (tick % step != step / 2) {
                continue;
            }
            const int action = tick / step;
            if (action < 5) {
                QElapsedTimer sending;
                sending.start();
                // The chat shows what came before the read.
                client.waitPushed(texts[kTest].last());
                client.ask(QStringLiteral("read ") + kTest, QStringLiteral("read"));
                own << client.sendAnswered(QStringLiteral("send %1 own-%2").arg(kTest).arg(action))
                           .second;
                sendTimes << sending.elapsed();
            } else if (action == 5) {
                answers << client.ask(QStringLiteral("delete %1 %2").arg(kTest, toDelete),
                                      QStringLiteral("deleted"));
            } else if (action == 6) {
                const QString withdrawn =
                    client.ask(QStringLiteral("withdraw %1 %2").arg(kTest, toWithdraw),
                               QStringLiteral("withdrawn"));
                answers << withdrawn.section(QLatin1Char(' '), 0, 1);
                marker = withdrawn.section(QLatin1Char(' '), 2, 2);
            } else if (action == 7) {
                client.waitPushed(texts[kReadGroup].last());
                // Its answer may already count a text that came right after.
                answers << client.ask(QStringLiteral("read ") + kReadGroup, QStringLiteral("read"))
                               .section(QLatin1Char(' '), 0, 0);
            }
        }
        const QString stretch = client.ask(QStringLiteral("stretch"), QStringLiteral("stretch"));
        QStringList sendFigures;
        for (qint64 ms : sendTimes) {
            sendFigures << QString::number(ms);
        }
        qInfo(
            "held %d s, %lld texts each: window's longest stretch and their total past %lld ms "
            "(ms): %s; own texts answered after (ms): %s",
            holdSeconds, qint64(texts[kTest].size()), WindowStretch::kStretchCountedMs,
            qPrintable(stretch.section(QLatin1Char(' '), 1)), qPrintable(sendFigures.join(", ")));
        // Still refused, as the user was told.
        QCOMPARE(client.ask(QStringLiteral("failing"), QStringLiteral("failing")),
                 QStringLiteral("failing 1"));
        QCOMPARE(answers, QStringList({QStringLiteral("deleted 1"), QStringLiteral("withdrawn 2"),
                                       QStringLiteral("read")}));
        QCOMPARE(own.size(), 5);
        QVERIFY2(!own.contains(QString()), "an own text was not answered");
        QVERIFY(!marker.isEmpty());
        for (const QString& conversation : conversations) {
            QVERIFY(!texts[conversation].contains(QString()));
        }
        // A statement of the window's thread meets the lock a moment at
        // most, and never waits behind another thread's wait for it. A
        // second is far from the seconds each write waited (SQLite's busy
        // time-out), and no busy machine stops a timer that long.
        QVERIFY2(stretch.section(QLatin1Char(' '), 1, 1).toLongLong() <= 1000, qPrintable(stretch));

        // The other program lets go; the user does nothing more.
        lock.letGo();
        QElapsedTimer sinceLetGo;
        sinceLetGo.start();
        texts[kTest] << own;
        // What is not as the user left it (empty when all is).
        const auto notAsLeft = [&] {
            QStringList wrong;
            for (auto it = texts.begin(); it != texts.end(); ++it) {
                const QList<StoredRow> rows = client.stored(it.key());
                for (const QString& id : it.value()) {
                    if (countOf(rows, id) != 1) {
                        wrong
                            << QStringLiteral("%1 %2 x%3").arg(it.key(), id).arg(countOf(rows, id));
                    }
                }
            }
            const QList<StoredRow> rows = client.stored(kTest);
            if (countOf(rows, toDelete) != 0) {
                wrong << QStringLiteral("deleted ") + toDelete;
            }
            if (countOf(rows, toWithdraw) != 0) {
                wrong << QStringLiteral("withdrawn ") + toWithdraw;
            }
            if (countOf(rows, marker) != 1) {
                wrong << QStringLiteral("marker ") + marker;
            }
            return wrong.join(QStringLiteral(", "));
        };
        QVERIFY2(QTest::qWaitFor([&] { return notAsLeft().isEmpty(); }, 120000),
                 qPrintable(QStringLiteral("after %1 ms: %2")
                                .arg(sinceLetGo.elapsed())
                                .arg(notAsLeft().left(2000))));
        qInfo("everything as the user left it %lld ms after the lock went", sinceLetGo.elapsed());
        QTRY_COMPARE_WITH_TIMEOUT(client.ask(QStringLiteral("kept"), QStringLiteral("kept")),
                                  QStringLiteral("kept 0"), 60000);
        for (const QString& conversation : conversations) {
            const QString server = QStringLiteral("state %1 0")
                                       .arg(m_c.peer.messages()->unreadOf(kDemo, conversation));
            QString state;
            QVERIFY2(
                QTest::qWaitFor(
                    [&] {
                        state = client.ask(QStringLiteral("state ") + conversation,
                                           QStringLiteral("state"));
                        return state == server;
                    },
                    30000),
                qPrintable(
                    QStringLiteral("%1: %2, the server's %3").arg(conversation, state, server)));
            qInfo("%s: %d unread, as the server has it", qPrintable(conversation),
                  m_c.peer.messages()->unreadOf(kDemo, conversation));
        }
        // The read took: only what came after it is unread.
        QVERIFY(m_c.peer.messages()->unreadOf(kDemo, kReadGroup) < texts[kReadGroup].size() - 1);
        QCOMPARE(client.ask(QStringLiteral("failing"), QStringLiteral("failing")),
                 QStringLiteral("failing 0"));
        QVERIFY(client.exit());
    }

    // A text refused by the store marks its conversation; once writes get
    // through the client fetches the conversation back, and a text the
    // server takes right before that fetch comes in the fetch and then in
    // its push. It counts once.
    void aTextTheFetchBackBringsCountsOnce_data() {
        QTest::addColumn<QString>("cause");
        QTest::newRow("another program's lock") << "locked";
        QTest::newRow("the store full") << "full";
    }
    void aTextTheFetchBackBringsCountsOnce() {
        QFETCH(QString, cause);
        m_c.peer.messages()->clearHistory();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        QVERIFY(!push(client, kTest, QStringLiteral("stored")).isEmpty());
        const QString store = fileUnder(root.path(), QStringLiteral("Qiro.db"));
        QVERIFY(!store.isEmpty());
        OtherProgramsLock lock;
        if (cause == QLatin1String("locked")) {
            QVERIFY(lock.take(store));
        } else {
            QCOMPARE(client.ask(QStringLiteral("full"), QStringLiteral("filled")),
                     QStringLiteral("filled"));
        }
        QVERIFY(!push(client, kTest, QStringLiteral("refused")).isEmpty());
        QCOMPARE(client.ask(QStringLiteral("state ") + kTest, QStringLiteral("state")),
                 QStringLiteral("state 2 1"));

        m_c.peer.messages()->textBeforeFetch(kTest);
        if (cause == QLatin1String("locked")) {
            lock.letGo();
        } else {
            QCOMPARE(client.ask(QStringLiteral("room"), QStringLiteral("room")),
                     QStringLiteral("room"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(client.ask(QStringLiteral("failing"), QStringLiteral("failing")),
                                  QStringLiteral("failing 0"), 60000);
        // Fetched back (the mark goes), with the text taken before it.
        QTRY_COMPARE_WITH_TIMEOUT(
            client.ask(QStringLiteral("state ") + kTest, QStringLiteral("state"))
                .section(QLatin1Char(' '), 2, 2),
            QStringLiteral("0"), 60000);
        QCOMPARE(m_c.peer.messages()->unreadOf(kDemo, kTest), 3);
        QTRY_COMPARE_WITH_TIMEOUT(
            client.ask(QStringLiteral("state ") + kTest, QStringLiteral("state")),
            QStringLiteral("state 3 0"), 30000);
        QVERIFY(client.exit());
    }

private:
    // A text from test to the conversation (demo, or a group of both); the
    // server's id.
    QString send(const QString& conversation, const QString& tag) {
        return sendBigText(m_c, conversation, tag);
    }

    QString push(ClientProcess& client, const QString& conversation, const QString& tag) {
        return pushBigText(m_c, client, conversation, tag);
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestStoreLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storelock.moc"
