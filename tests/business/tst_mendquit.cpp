// A quit, a kill or a logout of the client while a mend of its store runs.
// The store's header counts more free pages than the file has; the first
// pushed text that needs a page meets the damage and starts the mend, which
// a slow disk holds (a test hook, early or late in the mend, for as long as
// the mends are not stopped). Nobody waits for it: texts arrive and are
// answered, the user deletes and reads meanwhile. The quit ends within three
// seconds, a logout and another user's login at once, and the next start
// has every text that arrived meanwhile once, and what the user did.
//
// The client runs as a child process (ClientProcessSupport.h).
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <sqlite3.h>

#include "ClientProcessSupport.h"
#include "Orvel/business/BusMessage.h"
#include "Orvel/business/BusPhoto.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/data/Photo.h"
#include "Orvel/data/User.h"
#include "MessageTestSupport.h"
#include "Orvel/data/SqlConnection.h"
#include "Orvel/data/SqlDamage.h"
#include "Orvel/data/SqlStore.h"
#include "data/ReadErrorVfs.h"
#include "fixtures/HeldMends.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDemo = QStringLiteral("u1001");
const QString kTest = QStringLiteral("u1002");
// In the data root: the child's mends are held, and the store's damage left
// to the first write.
const char* const kHoldFile = "/hold-mends";

// The step a mend is held at late in it: the whole check of the mended copy,
// written whole by then (the file holds the step to hold at).
const char* const kLatePhase = "PRAGMA integrity_check";

// In the hold file: the mend is not held but writes as a slow disk does,
// each write of its thread taking 20 s (or the milliseconds that follow).
const char* const kSlowWrites = "slow writes";

// In the hold file: the mend is held in its VACUUM until released, and the
// replay of its journal then writes as a slow disk does.
const char* const kSlowReplay = "slow replay";

// In the hold file: "switch kill N" or "switch hold N": the mend is not held,
// and at step N of its switch of files (see
// CSqlConnection::setAsideStepHookForTests) the child dies as a kill there,
// or is held as a slow rename holds it (for a minute) after saying
// "switching".
const char* const kSwitchStep = "switch ";
std::atomic<int> g_switchStep{-1};
std::atomic<bool> g_killAtSwitch{false};

void stopAtSwitchStep(int step) {
    if (step != g_switchStep.load()) {
        return;
    }
    if (g_killAtSwitch) {
        std::_Exit(9);
    }
    sayLine(QStringLiteral("switching"));
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 60000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void holdMends(const QString& step) {
    CSqlStore::setWholeCheckLimitForTests(0);
    if (step == QLatin1String(kSlowReplay)) {
        ReadErrorVfs::install();
        ReadErrorVfs::slowReplayWrites(50);
        holdMendsUntilStopped();
        return;
    }
    if (step.startsWith(QLatin1String(kSwitchStep))) {
        g_killAtSwitch = step.section(QLatin1Char(' '), 1, 1) == QLatin1String("kill");
        g_switchStep = step.section(QLatin1Char(' '), 2, 2).toInt();
        CSqlConnection::setAsideStepHookForTests(&stopAtSwitchStep);
        return;
    }
    if (!step.startsWith(QLatin1String(kSlowWrites))) {
        holdMendsUntilStopped(step);
        return;
    }
    ReadErrorVfs::install();
    const int delay = step.mid(int(qstrlen(kSlowWrites))).trimmed().toInt();
    ReadErrorVfs::slowMendWrites(delay > 0 ? delay : 20000);
    // "mending" once the mend is inside its first write.
    std::thread([] {
        QElapsedTimer waited;
        waited.start();
        while (ReadErrorVfs::slowedWrites() == 0 && waited.elapsed() < 120000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sayLine(QStringLiteral("mending"));
    }).detach();
}

// The longest time the window's thread went without handling its events
// since the watch began (a timer that should fire every 10 ms).
struct WindowWatch {
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    WindowWatch() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, sinceTick.restart());
        });
        sinceTick.start();
        timer.start();
    }
};

// A group chat's member list, as the window shows it: each member's profile
// (asked of the server when the store does not know it) and head; a member
// whose profile changed is read again.
class MemberList : public CUIObservable {
public:
    explicit MemberList(const QStringList& members) : m_members(members) {
        for (const QString& id : members) {
            CUser user;
            orvel()->getUser(user, toUnicode(id), false);
            CPhoto head;
            orvel()->loadHeadImage(toUnicode(id), CBusPhoto::KindUser, head);
        }
    }
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString text1, UnicodeString,
                CDataBase* data) override {
        if (status != NS_SUCCESS || !m_members.contains(toQString(text1))) {
            return;
        }
        if (type == NT_USER_CHANGED && data) {
            CUser user;
            orvel()->getUser(user, text1, false);
        } else if (type == NT_HEAD_IMAGE_READY) {
            m_shown.insert(toQString(text1));
        }
    }
    // Members whose head is shown.
    int shown() const { return m_shown.size(); }

private:
    QStringList m_members;
    QSet<QString> m_shown;
};

// Quits the child while its store is mended: its core stops within 3 s and
// the process ends normally. Empty when it did, else what went wrong.
QString quitWithinThreeSeconds(ClientProcess& client) {
    const QString quit = client.ask(QStringLiteral("quit"), QStringLiteral("quit "));
    if (quit.isEmpty()) {
        return QStringLiteral("the quit waited for the mend");
    }
    qInfo("the core stopped in %s ms", qPrintable(quit.mid(5)));
    if (quit.mid(5).toLongLong() >= 3000) {
        return quit;
    }
    if (!client.process.waitForFinished(30000) ||
        client.process.exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("the process did not end normally after its quit");
    }
    return QString();
}

// What the window does, each on the window's thread and answered with the
// milliseconds it took: "send <text>" ("sent <local id> <ms>"), "delete
// <conversation> <id>", "read <conversation>", "logout", "login <name>
// <password>"; "pending <id>" tells the sending status of a text (-1 once
// its answer was taken in); "release" lets the held mend go on; "full 1"
// and "full 0" make the store's file refuse new pages, as a full disk does,
// and take them again; "mendrunning" whether a mend runs; "replaying" whether
// its journal is replayed; "mendover" whether neither runs; "steps" how many
// slowed writes the mend began and how many steps the replay ended; "fast" ends the
// slow disk; "settled" whether the store's writes land in
// it now (no mend runs, no journal waits); "unread <conversation>" tells its listed unread count;
// "watch" starts the window's watch, "longest" tells its longest wait;
// "refuse 1" and "refuse 0" make the store refuse every write and take them
// again; "open <member,member,...>" opens a group chat's member list,
// "heads" tells how many of its members' heads it shows.
bool childCommand(const QString& line) {
    static std::unique_ptr<WindowWatch> watch;
    // Left to the process's end, as a window would be.
    static MemberList* members = nullptr;
    const QStringList words = line.split(QLatin1Char(' '));
    const QString verb = words.value(0);
    QElapsedTimer took;
    took.start();
    const auto tell = [&took](const QString& what) {
        sayLine(QStringLiteral("%1 %2").arg(what).arg(took.elapsed()));
    };
    if (verb == QLatin1String("send")) {
        CMessage message;
        orvel()->sendTextMessage(toUnicode(words.value(1)), ConversationUser,
                                 toUnicode(words.mid(2).join(QLatin1Char(' '))), message);
        tell(QStringLiteral("sent ") + toQString(message.id));
    } else if (verb == QLatin1String("delete")) {
        orvel()->deleteLocalMessage(toUnicode(words.value(1)), toUnicode(words.value(2)));
        tell(QStringLiteral("deleted"));
    } else if (verb == QLatin1String("read")) {
        orvel()->setSessionUnread(toUnicode(words.value(1)), 0);
        tell(QStringLiteral("read"));
    } else if (verb == QLatin1String("logout")) {
        orvel()->logout();
        tell(QStringLiteral("logout"));
    } else if (verb == QLatin1String("login")) {
        orvel()->login(toUnicode(words.value(1)), toUnicode(words.value(2)), false);
        tell(QStringLiteral("login"));
    } else if (verb == QLatin1String("watch")) {
        watch = std::make_unique<WindowWatch>();
        tell(QStringLiteral("watching"));
    } else if (verb == QLatin1String("pending")) {
        sayLine(QStringLiteral("pending %1 %2")
                    .arg(words.value(1))
                    .arg(CBusinessManager::instance()->busMessage()->pendingStatus(
                        toUnicode(words.value(1)))));
    } else if (verb == QLatin1String("release")) {
        heldMendsReleased() = true;
        tell(QStringLiteral("released"));
    } else if (verb == QLatin1String("full")) {
        // As on a full disk: the store's connections add no page.
        CSqlConnection::setStoreFaultsForTests(words.value(1) == QLatin1String("1"));
        tell(QStringLiteral("full"));
    } else if (verb == QLatin1String("mendover")) {
        // Neither a mend nor the replay of its journal runs.
        sayLine(QStringLiteral("mendover %1")
                    .arg(CSqlConnection::mendRunning() || CSqlConnection::replayRunning() ? 0 : 1));
    } else if (verb == QLatin1String("replaying")) {
        sayLine(QStringLiteral("replaying %1").arg(CSqlConnection::replayRunning() ? 1 : 0));
    } else if (verb == QLatin1String("steps")) {
        // How far the mend and the replay have come: the mend's slowed
        // writes begun, and the replay's steps ended.
        sayLine(QStringLiteral("steps %1 %2")
                    .arg(ReadErrorVfs::slowedWrites())
                    .arg(CSqlConnection::replaySteps()));
    } else if (verb == QLatin1String("fast")) {
        // The disk as quick as it is.
        ReadErrorVfs::slowMendWrites(0);
        ReadErrorVfs::slowReplayWrites(0);
        tell(QStringLiteral("fast"));
    } else if (verb == QLatin1String("refuse")) {
        const bool on = words.value(1) == QLatin1String("1");
        CSqlConnection::setStoreFaultsForTests(on, on);
        tell(QStringLiteral("refused"));
    } else if (verb == QLatin1String("open")) {
        if (!members) {
            members = new MemberList(words.value(1).split(QLatin1Char(',')));
        }
        tell(QStringLiteral("opened"));
    } else if (verb == QLatin1String("heads")) {
        sayLine(QStringLiteral("heads %1").arg(members ? members->shown() : -1));
    } else if (verb == QLatin1String("mendrunning")) {
        sayLine(QStringLiteral("mendrunning %1").arg(CSqlConnection::mendRunning() ? 1 : 0));
    } else if (verb == QLatin1String("settled")) {
        sayLine(QStringLiteral("settled %1").arg(CSqlConnection::writesWaitForMend() ? 0 : 1));
    } else if (verb == QLatin1String("unread")) {
        CSession entry;
        const bool listed = CDataManager::instance()->sessions.getCopy(toUnicode(words.value(1)),
                                                                       entry);
        sayLine(QStringLiteral("unread %1").arg(listed ? entry.unread : -1));
    } else if (verb == QLatin1String("longest")) {
        sayLine(QStringLiteral("longest %1").arg(watch ? watch->longest : -1));
    } else {
        return false;
    }
    return true;
}

// Whether the child soon answers the question (a command that says its own
// name and a number) with the number.
bool answersSoon(ClientProcess& client, const QString& question, int answer, int timeoutMs) {
    const QString expected = QStringLiteral("%1 %2").arg(question).arg(answer);
    return QTest::qWaitFor(
        [&] { return client.ask(question, question + QLatin1Char(' ')) == expected; }, timeoutMs);
}

// The store of the data root, its pages all in the file, with a header that
// counts 100 free pages more than the file has.
bool miscountFreePages(const QString& root) {
    QDirIterator it(root, {QStringLiteral("Qiro.db")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext()) {
        return false;
    }
    const QString path = it.next();
    sqlite3* db = nullptr;
    int pages = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) ==
            SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            pages = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    const quint32 count = quint32(pages + 100);
    return pages > 0 &&
           overwriteBytes(path, 36,
                          QByteArray(1, char(count >> 24)) + char(count >> 16) +
                              char(count >> 8) + char(count));
}

}  // namespace

class TestMendQuit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_c.start(), qPrintable(m_c.peer.errorString())); }
    void init() { m_c.peer.messages()->clearHistory(); }
    void cleanup() { m_c.endCase(); }

    void everyTextComesBackAfterAQuitOrKillDuringAMend_data() {
        QTest::addColumn<bool>("kill");
        QTest::newRow("quit") << false;
        QTest::newRow("kill") << true;
    }
    void everyTextComesBackAfterAQuitOrKillDuringAMend() {
        QFETCH(bool, kill);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QStringList texts;
        damageStore(root.path(), "VACUUM", texts);
        if (QTest::currentTestFailed()) {
            return;
        }

        {
            ClientProcess client;
            QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            texts << sendPastAPage();
            // The mend held in its VACUUM and the client's work waiting for
            // it, in either order.
            QStringList told;
            while (!(told.contains("mending") && told.contains("waiting"))) {
                const QString line = client.next(QString(), 30000);
                QVERIFY2(!line.isEmpty(), qPrintable(told.join(',')));
                told << line;
            }
            for (int i = 0; i < 20; ++i) {
                texts << send(QStringLiteral("during-%1").arg(i));
            }
            if (kill) {
                client.process.kill();
                QVERIFY(client.process.waitForFinished(30000));
            } else {
                const QString failed = quitWithinThreeSeconds(client);
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
            }
        }
        QVERIFY(QFile::remove(root.path() + kHoldFile));
        verifyEachStoredOnce(root.path(), texts);
    }

    // A kill at each step of the switch of the mended file into the store's
    // place (before the store's log moves, its shared-memory file, the file
    // itself, and before the mended file takes its name), and a quit while
    // a slow rename holds each step: the quit ends within three seconds,
    // and the next start (the login) puts the files right before anything
    // makes or opens the store. Every row is there from the store itself:
    // the server no longer has any to give back.
    void aStopAtEachStepOfTheSwitchLosesNothing_data() {
        QTest::addColumn<QString>("stop");
        for (int step = 0; step <= 3; ++step) {
            QTest::addRow("a kill at step %d", step) << QStringLiteral("kill %1").arg(step);
            QTest::addRow("a quit held at step %d", step) << QStringLiteral("hold %1").arg(step);
        }
    }
    void aStopAtEachStepOfTheSwitchLosesNothing() {
        QFETCH(QString, stop);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QStringList texts;
        damageStore(root.path(), QByteArray(kSwitchStep) + stop.toLatin1(), texts);
        if (QTest::currentTestFailed()) {
            return;
        }
        {
            ClientProcess client;
            QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            // Longer than a page: its write meets the damage, and the mend,
            // not held, comes to its switch of files.
            texts << send(QStringLiteral("long ") + QString(6000, QLatin1Char('x')));
            QVERIFY(!texts.last().isEmpty());
            if (stop.startsWith(QLatin1String("kill"))) {
                QVERIFY(client.process.waitForFinished(60000));
                QCOMPARE(client.process.exitCode(), 9);
            } else {
                QVERIFY(!client.next(QStringLiteral("switching"), 60000).isEmpty());
                const QString failed = quitWithinThreeSeconds(client);
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
            }
        }
        QVERIFY(QFile::remove(root.path() + kHoldFile));
        m_c.peer.messages()->clearHistory();
        verifyEachStoredOnce(root.path(), texts);
    }

    // While a slow mend of demo's store runs, 500 texts arrive, the user
    // sends five, deletes one of them at once (before its answer can have
    // been taken in) and one that arrived, and reads a group. Then the stop
    // of the row, and a start: every text there once (the deleted ones
    // not), with no scrolling of the chat, the group read. A quit ends
    // within three seconds; a logout and a login as another user within one,
    // and that user's sync does not wait for the first user's mend.
    void whatTheUserDidOutlivesAStopDuringAMend_data() {
        QTest::addColumn<QString>("stop");
        QTest::newRow("kill") << "kill";
        QTest::newRow("quit early in the mend") << "quit early";
        QTest::newRow("quit late in the mend") << "quit late";
        QTest::newRow("quit while the mend writes slowly") << "quit slow";
        QTest::newRow("logout and another user's login") << "logout";
        // The mend ends on a full disk: what waited for it is kept, and
        // lands once the disk takes writes again.
        QTest::newRow("full disk as the mend ends") << "full disk";
    }
    void whatTheUserDidOutlivesAStopDuringAMend() {
        QFETCH(QString, stop);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QStringList arrived;
        damageStore(root.path(),
                    stop.endsWith(QLatin1String("late"))   ? kLatePhase
                    : stop.endsWith(QLatin1String("slow")) ? kSlowWrites
                                                           : "VACUUM",
                    arrived);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString group = QStringLiteral("g-all");
        QStringList mine;
        QStringList localIds;
        QString deletedArrival;
        {
            ClientProcess client;
            QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
            QVERIFY(!client.ask(QStringLiteral("watch"), QStringLiteral("watching")).isEmpty());
            arrived << sendPastAPage();
            QVERIFY(!client.next(QStringLiteral("mending"), 30000).isEmpty());
            for (int i = 0; i < kArrivingTexts; ++i) {
                arrived << send(QStringLiteral("during-%1").arg(i));
                QVERIFY(!arrived.last().isEmpty());
            }
            for (int i = 0; i < 3; ++i) {
                QVERIFY(!sendToGroup(group, QStringLiteral("group-%1").arg(i)).isEmpty());
            }
            for (int i = 0; i < 5; ++i) {
                mine << QStringLiteral("mine-%1-%2").arg(stop.left(4)).arg(i);
                const QString sent = client.ask(
                    QStringLiteral("send %1 %2").arg(kTest, mine.last()), QStringLiteral("sent "));
                QVERIFY(!sent.isEmpty());
                localIds << sent.section(QLatin1Char(' '), 1, 1);
            }
            QVERIFY(!client.ask(QStringLiteral("delete %1 %2").arg(kTest, localIds.last()),
                                QStringLiteral("deleted"))
                         .isEmpty());
            deletedArrival = arrived.at(7);
            QVERIFY(!client.ask(QStringLiteral("delete %1 %2").arg(kTest, deletedArrival),
                                QStringLiteral("deleted"))
                         .isEmpty());
            // The same push again after the delete: a read of the store made
            // before the delete lands must not bring it back.
            QJsonObject again;
            for (const QJsonValue& value : m_c.peer.messages()->history(kDemo, kTest)) {
                if (value.toObject().value(QStringLiteral("id")).toString() == deletedArrival) {
                    again = value.toObject();
                }
            }
            QVERIFY(!again.isEmpty());
            m_c.peer.pushTo(kDemo, QStringLiteral("message"), again);
            // The group's texts shown as unread, then read.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return client.ask(QStringLiteral("unread ") + group,
                                      QStringLiteral("unread ")) == QStringLiteral("unread 3");
                },
                30000));
            const int lines = m_c.peer.receivedCount();
            QVERIFY(!client.ask(QStringLiteral("read ") + group, QStringLiteral("read ")).isEmpty());
            // The server has the read mark before the stop: a request still
            // queued when its login ends goes with it (a busy machine sends
            // it later than the stop).
            QVERIFY(m_c.peer.waitForRequest(QStringLiteral("read"), 30000, nullptr, lines));
            // The user sees each sent: its answer was taken in during the mend.
            for (const QString& id : localIds) {
                QVERIFY2(QTest::qWaitFor(
                             [&] {
                                 return client.ask(QStringLiteral("pending ") + id,
                                                   QStringLiteral("pending ")) ==
                                        QStringLiteral("pending %1 -1").arg(id);
                             },
                             30000),
                         "the answer waited for the mend");
            }

            if (stop == QLatin1String("kill")) {
                client.process.kill();
                QVERIFY(client.process.waitForFinished(30000));
            } else if (stop == QLatin1String("full disk")) {
                QVERIFY(!client.ask(QStringLiteral("full 1"), QStringLiteral("full ")).isEmpty());
                QVERIFY(!client.ask(QStringLiteral("release"), QStringLiteral("released ")).isEmpty());
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return client.ask(QStringLiteral("mendrunning"),
                                          QStringLiteral("mendrunning ")) ==
                               QLatin1String("mendrunning 0");
                    },
                    30000));
                // Not written into the store: kept.
                QCOMPARE(client.ask(QStringLiteral("settled"), QStringLiteral("settled ")),
                         QStringLiteral("settled 0"));
                QVERIFY(!client.ask(QStringLiteral("full 0"), QStringLiteral("full ")).isEmpty());
                arrived << push(client, QStringLiteral("after the full disk"));
                QVERIFY(!arrived.last().isEmpty());
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return client.ask(QStringLiteral("settled"), QStringLiteral("settled ")) ==
                               QLatin1String("settled 1");
                    },
                    30000));
                QVERIFY(client.exit());
            } else if (stop == QLatin1String("logout")) {
                const QString logout = client.ask(QStringLiteral("logout"), QStringLiteral("logout "));
                QVERIFY2(!logout.isEmpty(), "the logout waited for the mend");
                qInfo("the logout took %s ms", qPrintable(logout.mid(7)));
                QVERIFY2(logout.mid(7).toLongLong() < 1000, qPrintable(logout));
                QElapsedTimer synced;
                synced.start();
                const QString login =
                    client.ask(QStringLiteral("login test test123"), QStringLiteral("login "));
                QVERIFY2(login.mid(6).toLongLong() < 1000, qPrintable(login));
                // The mend of demo's store is held for a minute.
                QVERIFY2(client.waitSynced(), "test's login waited for demo's mend");
                qInfo("test's login synced in %lld ms", synced.elapsed());
                QVERIFY(synced.elapsed() < 30000);
                qInfo("the window's longest wait: %s ms",
                      qPrintable(client.ask(QStringLiteral("longest"), QStringLiteral("longest "))
                                     .mid(8)));
                QVERIFY(client.exit());
            } else {
                qInfo("the window's longest wait: %s ms",
                      qPrintable(client.ask(QStringLiteral("longest"), QStringLiteral("longest "))
                                     .mid(8)));
                const QString failed = quitWithinThreeSeconds(client);
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
            }
        }
        QVERIFY(QFile::remove(root.path() + kHoldFile));

        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        const QList<StoredRow> rows = settledRows(client);
        // Every fault at once: how many of each kind tells the story.
        QStringList wrong;
        const auto expect = [&rows, &wrong](const QString& what, const QString& id, int count) {
            if (countOf(rows, id) != count) {
                wrong << QStringLiteral("%1 %2 stored %3 times").arg(what, id).arg(countOf(rows, id));
            }
        };
        for (const QString& id : arrived) {
            expect(QStringLiteral("arrived"), id, id == deletedArrival ? 0 : 1);
        }
        const QMap<QString, QString> serverIds = serverIdsOf(mine);
        for (int i = 0; i < mine.size(); ++i) {
            const QString serverId = serverIds.value(mine.at(i));
            QVERIFY2(!serverId.isEmpty(), qPrintable(mine.at(i)));
            // The last was deleted at once.
            expect(mine.at(i), serverId, i == mine.size() - 1 ? 0 : 1);
            expect(mine.at(i), localIds.at(i), 0);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 wrong: ").arg(wrong.size()) +
                                             wrong.mid(0, 12).join(QStringLiteral(", "))));
        QCOMPARE(m_c.peer.messages()->unreadOf(kDemo, group), 0);
        QCOMPARE(client.ask(QStringLiteral("unread ") + group, QStringLiteral("unread ")),
                 QStringLiteral("unread 0"));
        QVERIFY(client.exit());
    }

    // A logout during a mend of demo's store, and during the replay of its
    // journal, stops them at once. What holds them is a slow disk (each
    // write of the mend, or of the replay, takes long), which does not itself
    // react to the logout. demo's next login mends the store again and every
    // text is there once.
    void aLogoutStopsTheMendAndItsReplayAtOnce_data() {
        QTest::addColumn<QString>("hold");
        QTest::newRow("during the mend") << QStringLiteral("slow writes 300");
        QTest::newRow("during its replay") << QString::fromLatin1(kSlowReplay);
    }
    void aLogoutStopsTheMendAndItsReplayAtOnce() {
        QFETCH(QString, hold);
        const bool replay = hold == QLatin1String(kSlowReplay);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QStringList arrived;
        damageStore(root.path(), hold.toLatin1(), arrived);
        if (QTest::currentTestFailed()) {
            return;
        }
        ClientProcess client;
        QVERIFY(client.start(root.path(), m_c.peer.httpPort(), m_c.clientLog));
        arrived << send(QStringLiteral("long ") + QString(6000, QLatin1Char('x')));
        QVERIFY(!client.next(QStringLiteral("mending"), 30000).isEmpty());
        if (replay) {
            // Journaled while the mend is held, replayed slowly once it ends.
            for (int i = 0; i < 300; ++i) {
                arrived << send(QStringLiteral("during-%1").arg(i));
                QVERIFY(!arrived.last().isEmpty());
            }
            QVERIFY(client.waitPushed(arrived.last()));
            QVERIFY(!client.ask(QStringLiteral("release"), QStringLiteral("released ")).isEmpty());
            QVERIFY(answersSoon(client, QStringLiteral("replaying"), 1, 30000));
        }
        // "At once" is counted, not timed: after the logout the mend begins
        // no second slowed write and the replay ends no second step beyond
        // the one it is in (one more may end between the count and the
        // logout). Left alone, the mend writes for minutes and the replay
        // takes hundreds of steps. A busy machine only makes each longer.
        const QStringList before =
            client.ask(QStringLiteral("steps"), QStringLiteral("steps ")).split(QLatin1Char(' '));
        QCOMPARE(before.size(), 3);
        QElapsedTimer stopping;
        stopping.start();
        QVERIFY(!client.ask(QStringLiteral("logout"), QStringLiteral("logout ")).isEmpty());
        QVERIFY(answersSoon(client, QStringLiteral("mendover"), 1, 60000));
        qInfo("over %lld ms after the logout began", stopping.elapsed());
        const QStringList after =
            client.ask(QStringLiteral("steps"), QStringLiteral("steps ")).split(QLatin1Char(' '));
        QCOMPARE(after.size(), 3);
        const int column = replay ? 2 : 1;
        const qint64 taken = after.at(column).toLongLong() - before.at(column).toLongLong();
        QVERIFY2(taken <= 2, qPrintable(QStringLiteral("%1 %2 after the logout")
                                             .arg(taken)
                                             .arg(replay ? "replay steps" : "mend writes")));

        QVERIFY(!client.ask(QStringLiteral("fast"), QStringLiteral("fast ")).isEmpty());
        QVERIFY(!client.ask(QStringLiteral("login demo demo123"), QStringLiteral("login "))
                     .isEmpty());
        QVERIFY(client.waitSynced());
        const QList<StoredRow> rows = settledRows(client);
        for (const QString& id : arrived) {
            QVERIFY2(countOf(rows, id) == 1, qPrintable(id + ": " + describe(rows, 30)));
        }
        QVERIFY(client.exit());
    }

    // A group chat opened while the store shows no write (a mend journals
    // them; a full disk refuses them): each member the store does not know
    // is asked of the server as often as without a mend (by the member list
    // and by its head, each once at most), and each head shows.
    void aGroupChatAsksForItsMembersAsWithoutAMend_data() {
        QTest::addColumn<QString>("store");
        QTest::newRow("without a mend") << "sound";
        QTest::newRow("during a mend") << "mend";
        QTest::newRow("on a full disk") << "full";
    }
    void aGroupChatAsksForItsMembersAsWithoutAMend() {
        QFETCH(QString, store);
        // Not in demo's store after its login (not its friends).
        const QStringList members = {QStringLiteral("u1005"), QStringLiteral("u1006"),
                                     QStringLiteral("u1007"), QStringLiteral("u1009"),
                                     QStringLiteral("u1010")};
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        startClient(client, root.path(), store == QLatin1String("mend"));
        if (QTest::currentTestFailed()) {
            return;
        }
        if (store == QLatin1String("full")) {
            QVERIFY(!client.ask(QStringLiteral("refuse 1"), QStringLiteral("refused ")).isEmpty());
        }
        const int from = m_c.peer.receivedCount();
        const auto askedFor = [&] {
            QMap<QString, int> asked;
            for (const CPeerLine& line : m_c.peer.receivedLines().mid(from)) {
                if (line.type == QLatin1String("getUser")) {
                    ++asked[line.message.value(QStringLiteral("data"))
                                .toObject()
                                .value(QStringLiteral("userId"))
                                .toString()];
                }
            }
            return asked;
        };
        QVERIFY(!client.ask(QStringLiteral("open ") + members.join(QLatin1Char(',')),
                            QStringLiteral("opened "))
                     .isEmpty());
        // Every head shown, or a member asked for again and again.
        QString heads;
        const bool ended = QTest::qWaitFor(
            [&] {
                heads = client.ask(QStringLiteral("heads"), QStringLiteral("heads "));
                const QMap<QString, int> asked = askedFor();
                return heads == QStringLiteral("heads %1").arg(members.size()) ||
                       std::any_of(asked.begin(), asked.end(), [](int n) { return n > 50; });
            },
            60000);
        const QMap<QString, int> asked = askedFor();
        QStringList figures;
        for (const QString& id : members) {
            figures << QStringLiteral("%1: %2").arg(id).arg(asked.value(id));
        }
        qInfo("getUser requests per member: %s", qPrintable(figures.join(QStringLiteral(", "))));
        QVERIFY2(ended, qPrintable(heads));
        // The list and the head each ask at most once, whichever asks before
        // the answer is in, as without a mend.
        for (const QString& id : members) {
            QVERIFY2(asked.value(id) >= 1 && asked.value(id) <= 2,
                     qPrintable(figures.join(QStringLiteral(", "))));
        }
        QCOMPARE(heads, QStringLiteral("heads %1").arg(members.size()));
        QVERIFY(client.exit());
    }

    // The server pushes a text again (as after a reconnection) while a mend
    // journals the store's writes: it is counted unread once, as without a
    // mend.
    void aTextPushedAgainCountsOnce_data() {
        QTest::addColumn<bool>("mend");
        QTest::newRow("without a mend") << false;
        QTest::newRow("during a mend") << true;
    }
    void aTextPushedAgainCountsOnce() {
        QFETCH(bool, mend);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        ClientProcess client;
        startClient(client, root.path(), mend);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString id = push(client, QStringLiteral("pushed twice"));
        QVERIFY(!id.isEmpty());
        const QString unread = client.ask(QStringLiteral("unread ") + kTest, QStringLiteral("unread "));
        QJsonObject again;
        for (const QJsonValue& value : m_c.peer.messages()->history(kDemo, kTest)) {
            if (value.toObject().value(QStringLiteral("id")).toString() == id) {
                again = value.toObject();
            }
        }
        QVERIFY(!again.isEmpty());
        m_c.peer.pushTo(kDemo, QStringLiteral("message"), again);
        QVERIFY(client.waitPushed(id));
        QCOMPARE(client.ask(QStringLiteral("unread ") + kTest, QStringLiteral("unread ")), unread);
        QVERIFY(client.exit());
    }

private:
    // A start on the data root: once the store is settled, each of the
    // texts is stored once.
    void verifyEachStoredOnce(const QString& root, const QStringList& texts) {
        ClientProcess client;
        QVERIFY(client.start(root, m_c.peer.httpPort(), m_c.clientLog));
        const QList<StoredRow> rows = settledRows(client);
        for (const QString& id : texts) {
            QVERIFY2(countOf(rows, id) == 1, qPrintable(id + ": " + describe(rows, 30)));
        }
        QVERIFY(client.exit());
    }

    // The rows of demo's conversation with test once the store is settled:
    // the next start mends the store again and then replays what the stop
    // left in the mend's journal.
    QList<StoredRow> settledRows(ClientProcess& client) {
        if (!QTest::qWaitFor(
                [&] {
                    return client.ask(QStringLiteral("settled"), QStringLiteral("settled ")) ==
                           QLatin1String("settled 1");
                },
                30000)) {
            return {};
        }
        return client.stored(kTest);
    }

    // demo's store in the data root holds a text (its id added to texts)
    // and is damaged so that the first write that needs a page starts a
    // mend, which the next start holds at the named step.
    void damageStore(const QString& root, const QByteArray& heldStep, QStringList& texts) {
        {
            ClientProcess client;
            QVERIFY(client.start(root, m_c.peer.httpPort(), m_c.clientLog));
            texts << push(client, QStringLiteral("before"));
            QVERIFY(!texts.last().isEmpty());
            QVERIFY(client.exit());
        }
        QVERIFY(miscountFreePages(root));
        QVERIFY(writeBytes(root + kHoldFile, heldStep));
    }

    // demo's client started on the data root; with mend set, on a store
    // whose mend the first text past a page starts, held in its VACUUM.
    void startClient(ClientProcess& client, const QString& root, bool mend) {
        if (mend) {
            QStringList texts;
            damageStore(root, "VACUUM", texts);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QVERIFY(client.start(root, m_c.peer.httpPort(), m_c.clientLog));
        if (mend) {
            QVERIFY(!sendPastAPage().isEmpty());
            QVERIFY(!client.next(QStringLiteral("mending"), 30000).isEmpty());
        }
    }

    // Texts that arrive while the mend runs.
    static constexpr int kArrivingTexts = 500;

    // The server's ids of demo's texts to test, by their texts.
    QMap<QString, QString> serverIdsOf(const QStringList& texts) {
        QMap<QString, QString> ids;
        for (const QJsonValue& value : m_c.peer.messages()->history(kDemo, kTest)) {
            const QJsonObject object = value.toObject();
            const QString text =
                object.value(QStringLiteral("message")).toObject().value(QStringLiteral("txt")).toString();
            if (texts.contains(text)) {
                ids.insert(text, object.value(QStringLiteral("id")).toString());
            }
        }
        return ids;
    }
    QString sendToGroup(const QString& group, const QString& text) {
        return m_c.sender
            .request(QStringLiteral("message"),
                     QJsonObject{{QStringLiteral("targetId"), group},
                                 {QStringLiteral("type"), QStringLiteral("group")},
                                 {QStringLiteral("msgType"), MsgTypeText},
                                 {QStringLiteral("message"),
                                  QJsonObject{{QStringLiteral("txt"), text}}}})
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }
    // A text longer than a page: its write meets the store's damage.
    QString sendPastAPage() {
        return send(QStringLiteral("long ") + QString(6000, QLatin1Char('x')));
    }
    QString send(const QString& text) {
        return sendTextTo(m_c.sender, kDemo, text).value(QStringLiteral("id")).toString();
    }
    QString push(ClientProcess& client, const QString& text) {
        const QString id = send(text);
        return !id.isEmpty() && client.waitPushed(id) ? id : QString();
    }

    ClientChildServer m_c;
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty(kClientChildPort)) {
        QFile hold(qEnvironmentVariable("QIRO_TEST_ROOT") + kHoldFile);
        if (hold.open(QIODevice::ReadOnly)) {
            holdMends(QString::fromLatin1(hold.readAll()));
        }
        return runClientChild(argc, argv, childCommand);
    }
    QGuiApplication app(argc, argv);
    TestMendQuit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mendquit.moc"
