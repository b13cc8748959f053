// A mend of a large store on a slow disk: the file's header counts more
// free pages than it has, the first write that needs a page meets it and
// starts the mend, whose writes each take milliseconds (ReadErrorVfs), as
// a laptop's disk or a network home folder takes them: the mend's long phase
// (writing the mended file) lasts seconds.
//
// Nobody waits for it: the window and other threads read a chat's page and
// write on, a logout and another user's store are as quick as without a
// mend. Any stop during it (a quit early or late, a kill) loses, doubles and
// undoes nothing: the next open has every text once, the deleted one stays
// deleted. Each write lands in its own user's store, and a write the disk
// refuses once the mend is over is kept until the disk takes it. A disk
// with no room for the mended copy (a limit of the file size, as the kernel
// sets it) makes the mend wait for room, and a logout stops a mend and its
// replay at once. The replay of the writes made meanwhile holds nobody up.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "AppPaths.h"
#include "ConversationType.h"
#include "DeferredFileSync.h"
#include "Message.h"
#include "MsgAttach.h"
#include "PowerCutVfs.h"
#include "ReadErrorVfs.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "PeerChatSupport.h"
#include "StoreTestSupport.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/Sanitized.h"
#include "fixtures/TestFiles.h"

namespace {

const char* const kChild = "QIRO_SLOWMEND_CHILD";
// Texts in the store before the mend: some 3,000 pages to write anew.
constexpr int kStored = 24000;
// Texts that arrive while it runs, on a thread of their own.
constexpr int kArriving = 50;
// Each write of the mend, as a slow disk takes it.
constexpr int kWriteMs = 4;
// A whole check at open for every store of these tests: the damage left by
// a stop is found by the next open.
constexpr qint64 kCheckAll = qint64(1) << 30;

// kStored texts of the peer's conversation ("id1".."idN"), with free pages.
bool fillStore(CSqlStore& store, const QString& path) {
    return store.open(toUnicode(path)) && store.createChatTable(kChat) &&
           store.ensureChatIndex(kChat) &&
           store.exec(L"with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                      std::to_wstring(kStored + 2000) + L") insert into " + kChat +
                      L" (mesSvrId,time,message,status,isContinuity) "
                      L"select 'id'||i, i, printf('%0300d', i), 2, 1 from n") &&
           store.exec(L"delete from " + kChat + L" where time>" + std::to_wstring(kStored));
}

// The store filled, whose header then counts 100 free pages more than the
// file has: only the list of free pages is wrong, a write that needs a page
// meets it, and the mend writes the file anew.
bool damagedStore(const QString& path) {
    CSqlStore store;
    return fillStore(store, path) && overcountFreePages(store, path);
}

// A text longer than a page: its write needs pages and meets the damage.
std::unique_ptr<CMessage> longText() {
    return text(QStringLiteral("long"), kStored + 1, true, 6000);
}

// The first user's store damaged, the second's (the same conversation)
// sound.
bool twoUsersStores(const QString& first, const QString& second) {
    CSqlStore store;
    const bool made = damagedStore(first) && fillStore(store, second);
    store.close();
    return made;
}

// Opens the damaged store (not checked whole) in store, and a worker's long
// text meets the damage: the mend starts. Whether the text was reported
// stored.
bool openAndStartMend(CSqlStore& store, const QString& path) {
    CSqlStore::setWholeCheckLimitForTests(0);
    if (!store.open(toUnicode(path))) {
        return false;
    }
    bool stored = false;
    std::thread([&stored] {
        CSqlStore own;
        stored = own.saveMessage(*longText());
    }).join();
    return stored;
}

// Texts "j<from>".."j<from+count-1>" written one at a time (each an entry
// of the mend's journal while one runs); whether each was reported done.
bool writeTexts(CSqlStore& store, int count, int from = 1) {
    for (int i = from; i < from + count; ++i) {
        CSqlStatement insert(L"insert into " + kChat +
                             L" (mesSvrId,time,message,status,isContinuity) "
                             L"values (:id,:time,'journaled',2,1)");
        CSqlStore::bindText(insert, L"id", toUnicode(QStringLiteral("j%1").arg(i)));
        CSqlStore::bindInt64(insert, L"time", kStored + 1000 + i);
        if (!store.exec(insert)) {
            return false;
        }
    }
    return true;
}

// Changes the text of "j<n>": it lands only after that text's own write.
bool changeText(CSqlStore& store, int n) {
    CSqlStatement change(L"update " + kChat + L" set message='changed' where mesSvrId=:id");
    CSqlStore::bindText(change, L"id", toUnicode(QStringLiteral("j%1").arg(n)));
    return store.exec(change);
}

// Whether neither a mend nor the replay of its journal runs.
bool mendOver() {
    return !CSqlConnection::mendRunning() && !CSqlConnection::replayRunning();
}

// Opens the damaged store at path in store and starts its mend, held in its
// VACUUM (as a slow disk holds it) until hold lets it go.
bool startHeldMend(MendHold& hold, CSqlStore& store, const QString& path) {
    hold.install();
    if (!openAndStartMend(store, path)) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (!hold.isHeld() && waited.elapsed() < 30000) {
        QTest::qWait(5);
    }
    return hold.isHeld();
}

// Every text in the store after the user's work (see Work; three texts
// stored before it), by id.
QStringList expectedIds(bool withWork) {
    QStringList ids;
    for (int i = 1; i <= kStored; ++i) {
        if (!withWork || i != 10) {
            ids << QStringLiteral("id%1").arg(i);
        }
    }
    ids << QStringLiteral("long");
    if (withWork) {
        for (int i = 1; i <= 3; ++i) {
            ids << QStringLiteral("pre%1").arg(i);
        }
        for (int i = 0; i < kArriving; ++i) {
            ids << QStringLiteral("b%1").arg(i);
        }
        for (int i = 1; i <= 5; ++i) {
            ids << QStringLiteral("s%1").arg(i);
        }
    }
    ids.sort();
    return ids;
}

// While a mend runs: texts arrive on a thread of their own (started here,
// joined by the caller), the user sends five texts on the window's thread,
// deletes one and marks one read. The longest call of each goes into its
// counter; done is false once one was not reported done.
struct Work {
    std::atomic<bool> done{true};
    std::atomic<qint64> longestWindow{0};
    std::atomic<qint64> longestArrival{0};
    std::thread arrivals;

    void timed(std::atomic<qint64>& longest, const std::function<bool()>& call) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = call();
        done = done && ok;
        longest = qMax(longest.load(), timer.elapsed());
    }
    void doWindowsWork(CSqlStore& window) {
        arrivals = std::thread([this] {
            CSqlStore own;
            for (int i = 0; i < kArriving; ++i) {
                timed(longestArrival, [&own, i] {
                    return own.saveMessage(
                        *text(QStringLiteral("b%1").arg(i), kStored + 10 + i, true));
                });
            }
        });
        for (int i = 1; i <= 5; ++i) {
            const auto sent = text(QStringLiteral("s%1").arg(i), kStored + 100 + i, false);
            timed(longestWindow, [&] { return window.saveMessage(*sent); });
        }
        timed(longestWindow, [&] { return window.deleteLocalMessage(kPeer, L"id10"); });
        timed(longestWindow,
              [&] { return window.setMessageStatus(kPeer, L"id20", MessageRead); });
    }
};

// Waits (bounded) until the mend writes its file, as slowly as the disk:
// its cache is full, each page it adds is a write.
bool mendWritesSlowly() {
    QElapsedTimer waited;
    waited.start();
    while (ReadErrorVfs::slowedWrites() < 20 && waited.elapsed() < 120000) {
        QTest::qWait(5);
    }
    return ReadErrorVfs::slowedWrites() >= 20;
}

// The files a switch of the mended copy into the store's place at path
// leaves when it stops before its step (see
// CSqlConnection::setAsideStepHookForTests): the mended copy whole beside
// the store, and the store's log, shared-memory file and the file itself
// moved aside in that order, as far as the step. The store holds "a1".."a3"
// in its file and "logged" only in its log; the copy holds the three.
bool switchStoppedAt(const QString& path, int step) {
    sqlite3* db = nullptr;
    bool made =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; create table T (id TEXT);"
                     "insert into T values ('a1'),('a2'),('a3');"
                     "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint=0;",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    const QByteArray copy = ("VACUUM INTO '" + path + ".mended'").toUtf8();
    made = made && sqlite3_exec(db, copy.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_exec(db, "insert into T values ('logged')", nullptr, nullptr, nullptr) ==
               SQLITE_OK &&
           sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    const char* const suffixes[] = {"-wal", "-shm", ""};
    for (int moved = 0; made && moved < step; ++moved) {
        const QString from = path + suffixes[moved];
        made = !QFileInfo::exists(from) || QFile::rename(from, path + ".premend" + suffixes[moved]);
    }
    return made && QFileInfo(path + (step == 0 ? "-wal" : ".premend-wal")).size() > 0;
}

// ---- The child: a store whose mend runs slowly while the user works ----

// The mend of a child held before its first statement is let go.
std::atomic<bool> g_letGo{false};
// The step of the switch of files at which a child dies (-1: none).
std::atomic<int> g_dieAtStep{-1};

// Opens the damaged store, meets the damage with a long text on a thread
// of its own (the mend starts) and does the user's work while the mend runs:
// early, held before its first statement until the mends are stopped or
// "release" comes (switchN: the child then dies at step N of the switch of
// files, as a kill there); late, in the long phase, its writes slowed. Says
// "window N" (the window's
// longest call) once the window's work is done; "quit" then stops the mends
// as the program's quit does ("stopped N": how long that took). Either way
// it says "done yes|no N" once every text arrived (whether every write was
// reported done while the mend ran, an arrival's longest call), and waits
// to be killed or told "end".
int runChild(const QString& arguments, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = arguments.section(QLatin1Char('|'), 0, 0);
    const QString mode = arguments.section(QLatin1Char('|'), 1, 1);
    // full: the disk has no room for the mended copy (a size limit at half
    // the store's, set once the mend is about to start); fullroom: the room
    // comes back once the user's work is done.
    const bool full = mode.startsWith(QLatin1String("full"));
    const bool early = mode != QLatin1String("late") && !full;
    if (mode.startsWith(QLatin1String("switch"))) {
        g_dieAtStep = mode.mid(6).toInt();
        CSqlConnection::setAsideStepHookForTests([](int step) {
            if (step == g_dieAtStep.load()) {
                std::_Exit(9);
            }
        });
    }
    ReadErrorVfs::install();
    if (!CSqlStore::setup()) {
        return 2;
    }
    LogCapture log;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::atomic<bool> held{false};
    if (early) {
        CSqlDamage::setMendHookForTests([&held](const QString&, bool) {
            held = true;
            QElapsedTimer waited;
            waited.start();
            while (!CSqlDamage::mendsStopped() && !g_letGo && waited.elapsed() < 60000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    } else if (!full) {
        ReadErrorVfs::slowMendWrites(kWriteMs);
    }
    CSqlStore store;
    CSqlStore::setWholeCheckLimitForTests(0);
    if (!store.open(toUnicode(path))) {
        return 2;
    }
    // Texts stored before the mend, in the store's log.
    for (int i = 1; i <= 3; ++i) {
        if (!store.saveMessage(*text(QStringLiteral("pre%1").arg(i), kStored + 1 + i, true))) {
            return 2;
        }
    }
    std::unique_ptr<FileSizeLimit> limit;
    if (full) {
        limit = std::make_unique<FileSizeLimit>(rlim_t(QFileInfo(path).size() / 2));
    }
    bool longDone = false;
    std::thread([&longDone] {
        CSqlStore own;
        longDone = own.saveMessage(*longText());
    }).join();
    if (full) {
        // The disk refused the copy.
        QElapsedTimer waited;
        waited.start();
        while (!CStorageHealth::instance().failing(CStorageHealth::Store) &&
               waited.elapsed() < 60000) {
            QTest::qWait(5);
        }
        if (!limit->isSet() || !CStorageHealth::instance().failing(CStorageHealth::Store)) {
            return 3;
        }
    } else if (early) {
        QElapsedTimer waited;
        waited.start();
        while (!held && waited.elapsed() < 60000) {
            QTest::qWait(5);
        }
    } else if (!mendWritesSlowly()) {
        return 3;
    }
    Work work;
    const bool during = CSqlConnection::mendRunning();
    work.doWindowsWork(store);
    sayLine(QStringLiteral("window %1").arg(work.longestWindow.load()));
    if (full) {
        // Statements that failed meanwhile (the copy's failure included).
        if (work.arrivals.joinable()) {
            work.arrivals.join();
        }
        sayLine(QStringLiteral("failures %1").arg(CStorageHealth::instance().failureCount()));
    }
    if (mode == QLatin1String("fullroom")) {
        // Room again: the mend runs and its journal is replayed, unasked.
        limit.reset();
        QElapsedTimer settling;
        settling.start();
        while ((!mendOver() || CSqlConnection::writesWaitForMend()) &&
               settling.elapsed() < 60000) {
            QTest::qWait(5);
        }
        sayLine(QStringLiteral("settled %1 %2")
                    .arg(mendOver() && !CSqlConnection::writesWaitForMend() ? "yes" : "no")
                    .arg(settling.elapsed()));
    }
    std::string line;
    std::getline(std::cin, line);
    if (line == "quit") {
        QElapsedTimer quitting;
        quitting.start();
        CSqlConnection::stopMends();
        sayLine(QStringLiteral("stopped %1").arg(quitting.elapsed()));
    }
    if (work.arrivals.joinable()) {
        work.arrivals.join();
    }
    sayLine(QStringLiteral("done %1 %2")
                .arg(work.done && longDone && during ? "yes" : "no")
                .arg(work.longestArrival.load()));
    // Killed here, or ends.
    while (line != "quit" && std::getline(std::cin, line) && line != "end") {
        if (line == "release") {
            g_letGo = true;
        }
    }
    return 0;
}

}  // namespace

class TestSlowMend : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"slow"};
    CSqlStore m_store;
    std::unique_ptr<CAppPaths> m_paths;

    // Opens the store at path again (checked whole at open) and waits until
    // its mend is over and its journal replayed.
    bool reopenMended(const QString& path) {
        m_store.close();
        CSqlStore::setWholeCheckLimitForTests(kCheckAll);
        const bool opened = m_store.open(toUnicode(path));
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        QElapsedTimer waited;
        waited.start();
        while ((CSqlConnection::damageNoted() || CSqlConnection::writesWaitForMend()) &&
               waited.elapsed() < 120000) {
            QTest::qWait(10);
        }
        return opened && !CSqlConnection::damageNoted() && !CSqlConnection::writesWaitForMend();
    }

    // The store after the user's work: every text once, the deleted one
    // deleted (and remembered), the read mark there, the file whole, no
    // journal left beside it.
    void verifyWorkKept(const QString& path) {
        const QStringList ids = storedIds(m_store);
        const QStringList expected = expectedIds(true);
        QCOMPARE(ids.size(), expected.size());
        QCOMPARE(ids, expected);
        QVERIFY(m_store.isMessageDeleted(kPeer, L"id10"));
        QCOMPARE(countRows(m_store, L"select status as n from " + kChat +
                                        L" where mesSvrId='id20'"),
                 int(MessageRead));
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(asideOf(path), QStringList());
        QVERIFY(!QFileInfo::exists(path + "-pending"));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        // The stores of the data root are made their owner's before they
        // open (see switchStoppedAt's test).
        qputenv("XDG_DATA_HOME", m_files.path("data").toLocal8Bit());
        m_paths = std::make_unique<CAppPaths>();
        QVERIFY(m_paths->setUser(L"u1"));
        ReadErrorVfs::install();
        CDeferredFileSync::instance().setSyncHookForTests(&PowerCutVfs::synced);
        QVERIFY(CSqlStore::setup());
    }

    void cleanup() {
        ReadErrorVfs::slowMendWrites(0);
        ReadErrorVfs::slowReplayWrites(0);
        CSqlDamage::setMendHookForTests(nullptr);
        CSqlConnection::setStoreFaultsForTests(false, false);
        // No mend of this test outlives it.
        m_store.close();
        QTRY_VERIFY_WITH_TIMEOUT(mendOver(), 60000);
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        CStorageHealth::instance().resetForTests();
    }

    // While the mend writes the file anew, slowly: the window and a worker
    // read a chat's page and write (the worker's text that met the damage
    // included); no call waits for the mend. A logout and another user's
    // store then take no longer than without a mend, and the first user's
    // writes are in the first user's store at its next open.
    void aSlowMendHoldsNobodyUp() {
        const QString path = m_files.next();
        const QString other = m_files.next();
        QVERIFY(twoUsersStores(path, other));
        LogCapture log;
        ReadErrorVfs::slowMendWrites(kWriteMs);
        CSqlStore::setWholeCheckLimitForTests(0);
        QVERIFY(m_store.open(toUnicode(path)));
        GuiThreadWatchdog watchdog;
        QElapsedTimer mendTime;
        mendTime.start();
        Worker worker;
        qint64 longest = 0;
        auto timed = [&longest](const std::function<bool()>& call) {
            QElapsedTimer timer;
            timer.start();
            const bool done = call();
            longest = qMax(longest, timer.elapsed());
            return done;
        };
        // The worker's text meets the damage and starts the mend; it is
        // reported stored at once.
        bool stored = false;
        QVERIFY(timed([&] {
            worker.run([&stored] {
                CSqlStore own;
                stored = own.saveMessage(*longText());
            });
            return stored;
        }));
        QVERIFY(CSqlConnection::mendRunning());
        QVERIFY(mendWritesSlowly());

        const UnicodeString page = L"select mesSvrId as r from " + kChat +
                                   L" where time<=12000 order by time desc limit 30";
        QStringList windowPage;
        QVERIFY(timed([&] {
            windowPage = rows(m_store, page);
            return windowPage.size() == 30;
        }));
        QCOMPARE(windowPage.first(), QString("id12000"));
        QStringList workerPage;
        bool workerWrote = false;
        QVERIFY(timed([&] {
            worker.run([&] {
                CSqlStore own;
                workerPage = rows(own, page);
                workerWrote = own.saveMessage(*text("w1", kStored + 5, true));
            });
            return workerWrote;
        }));
        QCOMPARE(workerPage, windowPage);
        QVERIFY(timed([&] { return m_store.deleteLocalMessage(kPeer, L"id10"); }));
        // Still in its long phase: none of the above waited for it.
        QVERIFY(CSqlConnection::mendRunning());

        // A logout, and a login as another user whose store has the same
        // conversation.
        QElapsedTimer closing;
        closing.start();
        m_store.close();
        const qint64 closeMs = closing.elapsed();
        QElapsedTimer opening;
        opening.start();
        QVERIFY(m_store.open(toUnicode(other)));
        const qint64 openMs = opening.elapsed();
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), kStored);
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 10000);
        const qint64 mendMs = mendTime.elapsed();
        qInfo("mend stopped after %lld ms (%d slowed writes); longest call %lld ms, close %lld ms, "
              "the other store's open %lld ms; %s",
              mendMs, ReadErrorVfs::slowedWrites(), longest, closeMs, openMs,
              qPrintable(watchdog.report()));
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
        QVERIFY2(closeMs < 1000, qPrintable(QString::number(closeMs)));
        QVERIFY2(openMs < 1000, qPrintable(QString::number(openMs)));
        QVERIFY2(watchdog.neverHeldUp(100), qPrintable(watchdog.report()));
        // Nothing of the first user's in the other's store.
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                        L" where mesSvrId in ('long','w1')"),
                 0);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                        L" where mesSvrId='id10'"),
                 1);
        QVERIFY(!m_store.isMessageDeleted(kPeer, L"id10"));

        // The first user's store, mended at its next open, with every write.
        ReadErrorVfs::slowMendWrites(0);
        QVERIFY(reopenMended(path));
        QStringList expected = expectedIds(false);
        expected.removeOne("id10");
        expected << "w1";
        expected.sort();
        QCOMPARE(storedIds(m_store), expected);
        QVERIFY(m_store.isMessageDeleted(kPeer, L"id10"));
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QVERIFY(!QFileInfo::exists(path + "-pending"));
    }

    // A stop while the mend runs, then a start: a quit before its long
    // phase, a quit in it (slowed, as on a slow disk), a kill in it, and a
    // kill at each step of the switch of the mended file into the store's
    // place (before the store's log moves, before its shared-memory file,
    // before the file itself, before the mended file takes its name). The
    // quit ends within 3 s; whatever was reported done is in the store once
    // it is opened again, each text once, the deleted text deleted.
    void aStopDuringASlowMendLosesNothing_data() {
        QTest::addColumn<QString>("stop");
        QTest::newRow("a quit early") << "early";
        QTest::newRow("a quit late") << "late";
        QTest::newRow("a kill") << "kill";
        for (int step = 0; step <= 3; ++step) {
            QTest::addRow("a kill at step %d of the switch of files", step)
                << QString("switch%1").arg(step);
        }
        // The disk has no room for the mended copy: the mend waits for room
        // (the user's writes go on into its journal). Room comes back and
        // the mend runs, unasked; or a quit comes first, and the next open
        // mends the store.
        QTest::newRow("a full disk, then room") << "fullroom";
        QTest::newRow("a quit while a full disk holds the mend") << "full";
    }
    void aStopDuringASlowMendLosesNothing() {
        QFETCH(QString, stop);
        const QString path = m_files.next();
        QVERIFY(damagedStore(path));
        QProcess child;
        QVERIFY(startChildProgram(child, kChild,
                                  path + '|' + (stop == "kill" ? QString("late") : stop),
                                  QProcess::ForwardedErrorChannel));
        // The user's work on the window's thread is over while the mend
        // runs; the quit comes then, while texts still arrive (or, before a
        // kill, once every text was reported stored).
        QByteArray pending;
        const QString window = nextLineOf(child, pending, "window ", 120000);
        QVERIFY2(!window.isEmpty(), "the window's work did not end");
        const bool kill = stop == "kill" || stop.startsWith("switch");
        if (stop.startsWith("full")) {
            // No storm of statements that meet the damage or a refused
            // replay while the mend waits for room.
            const QString failures = nextLineOf(child, pending, "failures ", 120000);
            qInfo("%s", qPrintable(failures));
            QVERIFY2(!failures.isEmpty() && failures.section(' ', 1, 1).toInt() <= 3,
                     qPrintable(failures));
        }
        if (stop == "fullroom") {
            const QString settled = nextLineOf(child, pending, "settled ", 120000);
            qInfo("%s", qPrintable(settled));
            QCOMPARE(settled.section(' ', 1, 1), QString("yes"));
        }
        child.write(kill ? "wait\n" : "quit\n");
        qint64 quitMs = -1;
        if (!kill) {
            const QString stopped = nextLineOf(child, pending, "stopped ", 120000);
            QVERIFY(!stopped.isEmpty());
            quitMs = stopped.section(' ', 1, 1).toLongLong();
        }
        const QString done = nextLineOf(child, pending, "done ", 120000);
        QVERIFY(!done.isEmpty());
        if (stop == "kill") {
            child.kill();
        } else if (kill) {
            // The mend goes on and the child dies in the switch.
            child.write("release\n");
        }
        QVERIFY(child.waitForFinished(60000));
        if (stop.startsWith("switch")) {
            QCOMPARE(child.exitCode(), 9);
            // Died with the mended file whole beside the store.
            QVERIFY(QFileInfo::exists(path + ".mended"));
        } else if (!kill) {
            QCOMPARE(child.exitCode(), 0);
        }
        const qint64 windowMs = window.section(' ', 1, 1).toLongLong();
        const qint64 arrivalMs = done.section(' ', 2, 2).toLongLong();
        qInfo("%s: the window's longest call %lld ms, an arrival's %lld ms, the quit %lld ms",
              qPrintable(stop), windowMs, arrivalMs, quitMs);
        QVERIFY2(quitMs < 3000, qPrintable(QString::number(quitMs)));
        QVERIFY(reopenMended(path));
        verifyWorkKept(path);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Once more: nothing replayed twice.
        QVERIFY(reopenMended(path));
        verifyWorkKept(path);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Every write reported done while the mend ran, none waited for it.
        QCOMPARE(done.section(' ', 1, 1), QString("yes"));
        QVERIFY2(windowMs < 1000 && arrivalMs < 1000, qPrintable(window + ' ' + done));
    }

    // The next open of a store whose switch of files stopped before each of
    // its steps, in the data root (whose stores are made before SQLite
    // opens them): before the store's file moved aside the switch is
    // undone, its log with what only the log held back in its place; after
    // it, the mended copy takes the store's place. Either way no file of
    // the switch is left, and every row is there.
    void aSwitchStoppedMidwayIsPutRightAtTheNextOpen_data() {
        QTest::addColumn<int>("step");
        for (int step = 0; step <= 3; ++step) {
            QTest::addRow("stopped before step %d", step) << step;
        }
    }
    void aSwitchStoppedMidwayIsPutRightAtTheNextOpen() {
        QFETCH(int, step);
        const QString path = toQString(m_paths->dbFile);
        for (const char* suffix : {"", "-wal", "-shm", ".mended", ".premend", ".premend-wal",
                                   ".premend-shm"}) {
            QFile::remove(path + suffix);
        }
        QVERIFY(switchStoppedAt(path, step));
        QVERIFY(m_store.open(toUnicode(path)));
        QStringList expected{"a1", "a2", "a3"};
        if (step < 3) {
            expected << "logged";
        }
        QCOMPARE(rows(m_store, L"select id as r from T order by id"), expected);
        for (const char* suffix : {".mended", ".premend", ".premend-wal", ".premend-shm"}) {
            QVERIFY2(!QFileInfo::exists(path + suffix), suffix);
        }
        m_store.close();
    }

    // A power cut during a mend, as the disk keeps only what was synced:
    // what was reported done before the last sync round of the store (its
    // log and the conversation list, once a second) is there after it, the
    // texts and the user's delete, as without a mend.
    void aPowerCutDuringAMendLosesNothingSynced_data() {
        QTest::addColumn<bool>("mend");
        QTest::newRow("during a mend") << true;
        QTest::newRow("without a mend") << false;
    }
    void aPowerCutDuringAMendLosesNothingSynced() {
        QFETCH(bool, mend);
        DatabaseFiles disk("cut");
        QVERIFY(disk.isValid());
        const QString path = disk.next();
        MendHold hold;
        if (mend) {
            QVERIFY(damagedStore(path));
            QVERIFY(startHeldMend(hold, m_store, path));
        } else {
            QVERIFY(fillStore(m_store, path));
        }
        PowerCutVfs::watch(QFileInfo(path).absolutePath());
        // The conversation list's file, synced after the store in a round.
        const QString list = disk.path("list.json");
        QVERIFY(writeBytes(list, "{}"));
        QStringList before;
        for (int i = 0; i < 10; ++i) {
            before << QStringLiteral("before%1").arg(i);
            QVERIFY(m_store.saveMessage(*text(before.last(), kStored + 10 + i, true)));
        }
        QVERIFY(m_store.deleteLocalMessage(kPeer, L"id10"));
        CDeferredFileSync::instance().markReplaced(list);
        CDeferredFileSync::instance().syncNow();
        // Reported done after the round: a power cut may take it.
        QVERIFY(m_store.saveMessage(*text("after", kStored + 30, true)));
        const QString image = disk.path("image");
        QVERIFY(PowerCutVfs::cutInto(image));
        hold.release();
        m_store.close();
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 60000);
        CSqlDamage::setMendHookForTests(nullptr);

        const QString cut = QDir(image).filePath(QFileInfo(path).fileName());
        QVERIFY(reopenMended(cut));
        QStringList found;
        for (const QString& id : rows(m_store, L"select mesSvrId as r from " + kChat +
                                                   L" where mesSvrId like 'before%' order by time")) {
            found << id;
        }
        QCOMPARE(found, before);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                        L" where mesSvrId='id10'"),
                 0);
        QVERIFY(m_store.isMessageDeleted(kPeer, L"id10"));
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        m_store.close();
    }

    // A journal whose file a disk fault damaged after a kill (cut in half,
    // or its second half lost): the next open replays the entries it can
    // read, gives the rest up (logged), sets the journal aside, and the
    // store takes its writes again, at once and at every later open.
    void aDamagedJournalIsSetAsideAndTheStoreWritesAgain_data() {
        QTest::addColumn<bool>("cut");
        QTest::newRow("cut in half") << true;
        QTest::newRow("its second half lost") << false;
    }
    void aDamagedJournalIsSetAsideAndTheStoreWritesAgain() {
        QFETCH(bool, cut);
        const QString path = m_files.next();
        QVERIFY(damagedStore(path));
        {
            MendHold hold;
            QVERIFY(startHeldMend(hold, m_store, path));
            for (int i = 0; i < 2000; ++i) {
                QVERIFY(m_store.saveMessage(
                    *text(QStringLiteral("j%1").arg(i), kStored + 10 + i, true, 400)));
            }
            // Stopped: the journal waits for the next open.
            m_store.close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 60000);
        QFile journal(path + "-pending");
        QVERIFY(!QFileInfo::exists(path + "-pending-wal"));
        QVERIFY(journal.size() > 200 * 1024);
        const qint64 half = journal.size() / 2;
        QVERIFY(cut ? journal.resize(half)
                    : overwriteBytes(journal.fileName(), half, QByteArray(int(half), '\0')));

        LogCapture log;
        std::atomic<int> fetchAgain{0};
        CSqlStore::setStoreBegunAgainHandler([&fetchAgain] { ++fetchAgain; });
        const bool reopened = reopenMended(path);
        CSqlStore::setStoreBegunAgainHandler(nullptr);
        QVERIFY(reopened);
        // What was given up is fetched again.
        QCOMPARE(fetchAgain.load(), 1);
        const int replayed = countRows(m_store, L"select count(*) as n from " + kChat +
                                                    L" where mesSvrId like 'j%'");
        qInfo("%d of 2000 entries replayed", replayed);
        QVERIFY(replayed > 0 && replayed < 2000);
        QVERIFY(!QFileInfo::exists(path + "-pending"));
        QVERIFY(QDir(QFileInfo(path).path())
                    .entryList({QFileInfo(path).fileName() + "-pending.damaged-*"})
                    .filter(QRegularExpression("damaged-[0-9]+$"))
                    .size() == 1);
        QVERIFY(log.text("*.log").contains("修复期间的写入记录已损坏"));
        for (int round = 0; round < 2; ++round) {
            const QString id = QStringLiteral("new%1").arg(round);
            QVERIFY(m_store.saveMessage(*text(id, kStored + 3000 + round, true)));
            QVERIFY(!CSqlConnection::writesWaitForMend());
            QVERIFY(!QFileInfo::exists(path + "-pending"));
            QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                            L" where mesSvrId like 'new%'"),
                     round + 1);
            QVERIFY(reopenMended(path));
        }
    }

    // The user switch during a mend, at the store: the first user's delete
    // and read mark, made while the mend runs, are in the first user's
    // store, never in the next user's, whose store has the same conversation
    // (the same table) and opens at once. The delete is known as one at
    // once, so a fetch meanwhile does not store the text again.
    void aUserSwitchDuringAMendKeepsEachWriteInItsStore() {
        const QString first = m_files.next();
        const QString second = m_files.next();
        QVERIFY(twoUsersStores(first, second));
        // Held in its VACUUM until let go, as a slow disk holds it.
        MendHold hold;
        hold.install();
        QVERIFY(openAndStartMend(m_store, first));
        QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 30000);
        QVERIFY(m_store.deleteLocalMessage(kPeer, L"id10"));
        // A fetch meanwhile does not bring it back.
        QVERIFY(m_store.isMessageDeleted(kPeer, L"id10"));
        QVERIFY(!m_store.isMessageDeleted(kPeer, L"id11"));
        QVERIFY(m_store.setMessageStatus(kPeer, L"id20", MessageRead));
        m_store.close();
        QElapsedTimer opening;
        opening.start();
        QVERIFY(m_store.open(toUnicode(second)));
        const qint64 openMs = opening.elapsed();
        // The first user's mend goes on or ends: nothing of it reaches here.
        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 30000);
        qInfo("the other user's store opened in %lld ms", openMs);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                        L" where mesSvrId='id10'"),
                 1);
        QCOMPARE(countRows(m_store, L"select status as n from " + kChat +
                                        L" where mesSvrId='id20'"),
                 2);
        QVERIFY(!m_store.isMessageDeleted(kPeer, L"id10"));
        QVERIFY2(openMs < 1000, qPrintable(QString::number(openMs)));

        CSqlDamage::setMendHookForTests(nullptr);
        QVERIFY(reopenMended(first));
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                        L" where mesSvrId='id10'"),
                 0);
        QVERIFY(m_store.isMessageDeleted(kPeer, L"id10"));
        QCOMPARE(countRows(m_store, L"select status as n from " + kChat +
                                        L" where mesSvrId='id20'"),
                 int(MessageRead));
    }

    // The mended file is in place but the disk refuses the writes made
    // during the mend (full): they are kept, not lost, the refusal is told
    // as any failed write is, and they land, once each, when the disk takes
    // writes again.
    void aReplayTheDiskRefusesIsKeptUntilItTakesWrites() {
        const QString path = m_files.next();
        QVERIFY(damagedStore(path));
        // Held in its VACUUM until let go, as a slow disk holds it.
        MendHold hold;
        hold.install();
        LogCapture log;
        QVERIFY(openAndStartMend(m_store, path));
        QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 30000);
        QVERIFY(m_store.deleteLocalMessage(kPeer, L"id10"));
        QVERIFY(m_store.saveMessage(*text("w1", kStored + 5, true, 6000)));
        const int failures = CStorageHealth::instance().failureCount();
        CSqlConnection::setStoreFaultsForTests(true);
        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 60000);
        QVERIFY(!CSqlConnection::damageNoted());
        // Kept: the journal waits, the refusal is told.
        QVERIFY(CSqlConnection::writesWaitForMend());
        QVERIFY(QFileInfo::exists(path + "-pending"));
        // Refused by the replay on its thread.
        QTRY_VERIFY_WITH_TIMEOUT(CStorageHealth::instance().failureCount() > failures, 30000);
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                        L" where mesSvrId in ('id10','w1')"),
                 1);
        // Still full: a later write goes behind them, reported done.
        QVERIFY(m_store.saveMessage(*text("w2", kStored + 6, true)));
        QVERIFY(CSqlConnection::writesWaitForMend());

        CSqlConnection::setStoreFaultsForTests(false);
        QVERIFY(m_store.saveMessage(*text("w3", kStored + 7, true)));
        // The replay, tried again on its thread, takes them all.
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::writesWaitForMend(), 30000);
        QVERIFY(!QFileInfo::exists(path + "-pending"));
        QVERIFY(!CStorageHealth::instance().failing(CStorageHealth::Store));
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                            L" where mesSvrId='id10'"),
                     0);
            QVERIFY(m_store.isMessageDeleted(kPeer, L"id10"));
            QCOMPARE(rows(m_store, L"select mesSvrId as r from " + kChat +
                                       L" where mesSvrId like 'w%' order by 1"),
                     QStringList({"w1", "w2", "w3"}));
            QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), kStored + 3);
            QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
            QVERIFY(reopenMended(path));
        }
    }

    // The replay of a long journal (20,000 writes made during a mend) runs
    // in short steps on a thread of its own: the window's reads meanwhile
    // wait 100 ms at the most, and so does its write, made while the replay
    // runs or after a replay the disk refused; that write still lands after
    // every write before it (it changes the last of them). Each write lands
    // once.
    void theReplayHoldsNobodyUp_data() {
        QTest::addColumn<bool>("refusedFirst");
        QTest::newRow("a write while the replay runs") << false;
        QTest::newRow("a write after a replay the disk refused") << true;
    }
    void theReplayHoldsNobodyUp() {
        QFETCH(bool, refusedFirst);
        constexpr int kJournaled = 20000;
        const QString path = m_files.next();
        QVERIFY(damagedStore(path));
        MendHold hold;
        hold.install();
        QVERIFY(openAndStartMend(m_store, path));
        QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 30000);
        QVERIFY(writeTexts(m_store, kJournaled));
        // What the same read costs on this machine as it is now, without a
        // replay: a busy machine (or the sanitizers) lengthens every read,
        // and the bound is on what the replay adds.
        const UnicodeString page = L"select mesSvrId as r from " + kChat +
                                   L" where time<=12000 order by time desc limit 30";
        qint64 longestAlone = 0;
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer reading;
            reading.start();
            QCOMPARE(rows(m_store, page).size(), 30);
            longestAlone = qMax(longestAlone, reading.elapsed());
        }
        const qint64 bound = 100 + longestAlone;
        if (refusedFirst) {
            CSqlConnection::setStoreFaultsForTests(true);
        }
        hold.release();
        if (refusedFirst) {
            QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning() &&
                                         CStorageHealth::instance().failing(CStorageHealth::Store),
                                     60000);
            QVERIFY(CSqlConnection::writesWaitForMend());
            CSqlConnection::setStoreFaultsForTests(false);
        } else {
            // The mended file in place.
            QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 60000);
        }
        // The window reads a chat's page again and again until the journal
        // is replayed, and writes once the replay runs.
        qint64 longestRead = 0;
        qint64 writeMs = -1;
        int reads = 0;
        QElapsedTimer replaying;
        replaying.start();
        // How many of the replay's steps a read or the write waited for,
        // whatever the machine's speed: the step that held the store's lock
        // when it came, and one more when that step ended before the waiter
        // was counted.
        quint64 mostSteps = 0;
        quint64 writeSteps = 0;
        const auto timedWrite = [this, &writeMs, &writeSteps] {
            QElapsedTimer writing;
            writing.start();
            const quint64 from = CSqlConnection::replaySteps();
            const bool written = changeText(m_store, kJournaled);
            writeSteps = CSqlConnection::replaySteps() - from;
            writeMs = writing.elapsed();
            return written;
        };
        while (CSqlConnection::writesWaitForMend() && replaying.elapsed() < 120000) {
            const bool replayRuns = CSqlConnection::replayRunning();
            QElapsedTimer reading;
            reading.start();
            const quint64 from = CSqlConnection::replaySteps();
            const int got = rows(m_store, page).size();
            mostSteps = qMax(mostSteps, CSqlConnection::replaySteps() - from);
            longestRead = qMax(longestRead, reading.elapsed());
            ++reads;
            QCOMPARE(got, 30);
            if (writeMs < 0 && (refusedFirst || replayRuns)) {
                QVERIFY(timedWrite());
            }
            QTest::qWait(1);
        }
        if (writeMs < 0) {
            // The replay was over before the window saw it run.
            QVERIFY(timedWrite());
        }
        qInfo("the window's write %lld ms (%llu steps); %d reads during the replay (%lld ms), "
              "the longest %lld ms, at most %llu steps",
              writeMs, writeSteps, reads, replaying.elapsed(), longestRead, mostSteps);
        QVERIFY(!CSqlConnection::writesWaitForMend());
        qInfo("the same read alone took %lld ms at most", longestAlone);
        // Each step is about 10 ms of work and its commit: a wait spans at
        // most two, on any machine. A quiet machine also meets the time.
        QVERIFY2(writeSteps <= 2, qPrintable(QString::number(writeSteps)));
        QVERIFY2(mostSteps <= 2, qPrintable(QString::number(mostSteps)));
        if (!kSanitized && longestAlone < 20) {
            QVERIFY2(writeMs <= bound, qPrintable(QString::number(writeMs)));
            QVERIFY2(longestRead <= bound, qPrintable(QString::number(longestRead)));
        }
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                            L" where mesSvrId like 'j%'"),
                     kJournaled);
            QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                            L" where message='changed'"),
                     1);
            QCOMPARE(rows(m_store, L"select mesSvrId as r from " + kChat +
                                       L" where message='changed'"),
                     QStringList{QStringLiteral("j%1").arg(kJournaled)});
            QVERIFY(reopenMended(path));
        }
        QVERIFY(!QFileInfo::exists(path + "-pending"));
    }

    // A logout, or a switch to another user's store, stops the mend of the
    // user's store, and the replay of its journal, at once, whatever holds
    // them (here a slow disk, which does not itself react to either):
    // neither runs on after it, and after a logout none starts again while
    // the user is logged out (a write meanwhile goes into the journal). The
    // user's next login mends the store and every write lands once.
    void aLogoutStopsTheMendAndItsReplayAtOnce_data() {
        QTest::addColumn<bool>("logout");
        QTest::addColumn<bool>("duringReplay");
        QTest::newRow("a logout during the mend") << true << false;
        QTest::newRow("a logout during its replay") << true << true;
        QTest::newRow("a user switch during the mend") << false << false;
        QTest::newRow("a user switch during its replay") << false << true;
    }
    void aLogoutStopsTheMendAndItsReplayAtOnce() {
        QFETCH(bool, logout);
        QFETCH(bool, duringReplay);
        const int journaled = duringReplay ? 5000 : 20;
        const QString path = m_files.next();
        const QString other = m_files.next();
        QVERIFY(twoUsersStores(path, other));
        MendHold hold;
        if (duringReplay) {
            hold.install();
            ReadErrorVfs::slowReplayWrites(20);
        } else {
            ReadErrorVfs::slowMendWrites(kWriteMs);
        }
        QVERIFY(openAndStartMend(m_store, path));
        if (duringReplay) {
            QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 30000);
            QVERIFY(writeTexts(m_store, journaled));
            hold.release();
            QTRY_VERIFY_WITH_TIMEOUT(ReadErrorVfs::slowedReplayWrites() >= 5, 60000);
        } else {
            QVERIFY(writeTexts(m_store, journaled));
            QVERIFY(mendWritesSlowly());
        }
        QVERIFY(!mendOver());

        QElapsedTimer stopping;
        stopping.start();
        if (logout) {
            CSqlConnection::stopMendUntilReopened();
        } else {
            m_store.close();
            QVERIFY(m_store.open(toUnicode(other)));
        }
        while (!mendOver() && stopping.elapsed() < 60000) {
            QTest::qWait(1);
        }
        const qint64 stopMs = stopping.elapsed();
        qInfo("stopped %lld ms after the %s", stopMs, logout ? "logout" : "switch");
        QVERIFY2(stopMs < 1000, qPrintable(QString::number(stopMs)));
        if (logout) {
            QVERIFY(m_store.saveMessage(*text("w1", kStored + 90000, true)));
            QVERIFY(mendOver());
            QVERIFY(CSqlConnection::writesWaitForMend());
        } else {
            // Nothing of the first user's in the other's store.
            QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), kStored);
        }

        // The next login.
        ReadErrorVfs::slowMendWrites(0);
        ReadErrorVfs::slowReplayWrites(0);
        QVERIFY(reopenMended(path));
        const int written = journaled + (logout ? 2 : 1);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                        L" where mesSvrId like 'j%' or mesSvrId in ('w1','long')"),
                 written);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), kStored + written);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QVERIFY(!QFileInfo::exists(path + "-pending"));
    }
};

QIRO_TEST_MAIN_WITH_CHILD(TestSlowMend, kChild, runChild)

#include "tst_slowmend.moc"
