// A mend of the store while the client is in use: the file's header counts
// more free pages than it has, the first write that needs a page meets the
// damage and starts the mend (VACUUM, held in the middle by a test hook as a
// slow disk would hold it). Meanwhile texts arrive on a worker, the user
// sends texts, deletes one and marks one read on the window's thread;
// nobody waits for the mend: every write, the text whose write met the
// damage included, is refused at once as on a full disk, and done again by
// its writer once the store tells that writes get through again, without a
// restart. Every text ends in the store once, also after the store is
// opened again.
//
// A quit during the mend ends at once: the mend is interrupted (the file
// stays as it was), its thread ends before the process goes on to exit, and
// every text the process reports stored is in the file after the next open.
// A kill during the mend leaves the file as it was too, mended at the next
// open. The quitting process is this test's own program started as a child.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConversationType.h"
#include "Message.h"
#include "MsgAttach.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlStore.h"
#include "MessageTables.h"
#include "StorageHealth.h"
#include "PeerChatSupport.h"
#include "StoreTestSupport.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/HeldMends.h"
#include "fixtures/TestFiles.h"

namespace {

const char* const kChild = "QIRO_MEND_CHILD";
// Texts in the store before the mend.
constexpr int kStored = 3000;
// Texts that arrive while it runs.
constexpr int kArriving = 50;

// A store of kStored texts whose header counts 100 free pages more than the
// file has: only the list of free pages is wrong, and a write that needs a
// page meets it.
bool miscountFreePages(const QString& path) {
    CSqlStore store;
    if (!store.open(toUnicode(path)) || !store.createChatTable(kChat) ||
        !CMessageTables().ensureChatIndex(kChat) ||
        !store.exec(L"with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                    std::to_wstring(kStored + 1000) + L") insert into " + kChat +
                    L" (mesSvrId,time,message,status,isContinuity) "
                    L"select 'id'||i, i, printf('%0100d', i), 2, 1 from n") ||
        !store.exec(L"delete from " + kChat + L" where time>" + std::to_wstring(kStored))) {
        return false;
    }
    return overcountFreePages(store, path);
}

std::atomic<int> g_waitingForMend{0};
void noteWaitingForMend() {
    ++g_waitingForMend;
}

// ---- The child: a store whose mend runs when the process quits ----

// Opens the store, meets its damage with a long text (the mend starts and
// is held, as a slow disk holds it, until the mends are stopped), and writes
// texts on another thread, which the mend refuses. "quit" stops the mends
// as the program's quit does and says how long that took and how many of
// the texts were stored.
int runChild(const QString& path, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!CSqlStore::setup()) {
        return 2;
    }
    CSqlStore::setWholeCheckLimitForTests(0);
    // The refused texts are logged there, not on the test's output.
    LogCapture log;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    CSqlStore store;
    if (!store.open(toUnicode(path))) {
        return 2;
    }
    holdMendsUntilStopped();
    const auto damaged = text("long", kStored + 1, true, 6000);
    bool metStored = false;
    std::thread([&damaged, &metStored] {
        CMessageTables own;
        metStored = own.saveMessage(*damaged);
    }).join();
    sayLine(metStored ? QStringLiteral("met stored") : QStringLiteral("met refused"));
    std::atomic<int> stored{0};
    std::thread arrivals([&stored] {
        CMessageTables own;
        for (int i = 0; i < kArriving; ++i) {
            if (own.saveMessage(*text(QStringLiteral("b%1").arg(i), kStored + 10 + i, true))) {
                ++stored;
            }
        }
    });
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    QElapsedTimer quitting;
    quitting.start();
    CSqlConnection::stopMends();
    arrivals.join();
    sayLine(QStringLiteral("stopped %1 %2").arg(quitting.elapsed()).arg(stored.load()));
    return 0;
}

}  // namespace

class TestMendInUse : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"inuse"};
    CSqlStore m_store;
    CMessageTables m_messageTables;

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
    }

    void cleanup() {
        m_store.close();
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        CSqlConnection::setMendWaitHookForTests(nullptr);
        CStorageHealth::instance().resetForTests();
    }

    void aMendDuringUseHoldsNothingUpAndLosesNothing() {
        const QString path = m_files.next();
        QVERIFY(miscountFreePages(path));
        LogCapture log;
        MendHold hold(3000);
        hold.install();
        g_waitingForMend = 0;
        CSqlConnection::setMendWaitHookForTests(&noteWaitingForMend);
        // The damage is met by a write, not by the check at open.
        CSqlStore::setWholeCheckLimitForTests(0);
        QVERIFY(m_store.open(toUnicode(path)));
        GuiThreadWatchdog watchdog;

        // The arrivals, on a thread of their own as the business's: a text
        // the store refused is fetched again (here: written again) once the
        // store tells that writes get through again.
        std::mutex lock;
        std::condition_variable changed;
        bool writable = false;
        bool refusedWhenTold = false;
        const int observer = CStorageHealth::instance().addRecoveryObserver([&] {
            std::lock_guard<std::mutex> held(lock);
            refusedWhenTold = refusedWhenTold || CSqlConnection::writesWaitForMend();
            writable = true;
            changed.notify_all();
        });
        QElapsedTimer mendTime;
        std::atomic<bool> firstRefused{false};
        std::atomic<bool> written{false};
        std::atomic<bool> arrived{false};
        std::atomic<bool> told{false};
        std::atomic<int> stored{0};
        std::atomic<int> refusedCount{0};
        QStringList refused;
        std::thread arrivals([&] {
            CMessageTables own;
            mendTime.start();
            // Longer than a page: it needs one, and meets the damage.
            if (!own.saveMessage(*text("a0", kStored + 1, true, 6000))) {
                refused << "a0";
            }
            firstRefused = !refused.isEmpty();
            for (int i = 1; i <= kArriving; ++i) {
                const bool saved =
                    own.saveMessage(*text(QStringLiteral("a%1").arg(i), kStored + 1 + i, true));
                if (saved) {
                    ++stored;
                } else if (refusedAsOnAFullDisk(saved)) {
                    refused << QStringLiteral("a%1").arg(i);
                }
            }
            refusedCount = refused.size();
            written = true;
            {
                std::unique_lock<std::mutex> held(lock);
                told = changed.wait_for(held, std::chrono::seconds(60), [&] { return writable; });
            }
            for (const QString& id : refused) {
                const int n = id.mid(1).toInt();
                if (own.saveMessage(*text(id, kStored + 1 + n, true, n == 0 ? 6000 : 40))) {
                    ++stored;
                }
            }
            arrived = true;
        });
        // Also when a check below fails: nothing waits on, the thread ends.
        std::shared_ptr<void> ending(nullptr, [&](void*) {
            hold.release();
            {
                std::lock_guard<std::mutex> held(lock);
                writable = true;
                changed.notify_all();
            }
            if (arrivals.joinable()) {
                arrivals.join();
            }
            CStorageHealth::instance().removeRecoveryObserver(observer);
        });
        QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(g_waitingForMend.load() >= 1, 30000);
        // Not stored: its writer keeps it as refused.
        QVERIFY(firstRefused.load());
        QVERIFY(CSqlConnection::mendRunning());

        // The user's own work on the window's thread while the mend runs:
        // five texts sent (one longer than a page), one text deleted, one
        // marked read, each refused at once, without a storage tip; the
        // window reads on. Done again once the store tells writes get
        // through.
        qint64 longestCall = 0;
        auto timed = [&longestCall](const std::function<bool()>& call) {
            QElapsedTimer timer;
            timer.start();
            const bool done = call();
            longestCall = qMax(longestCall, timer.elapsed());
            return done;
        };
        std::vector<std::function<bool()>> userWork;
        for (int i = 1; i <= 5; ++i) {
            userWork.push_back([this, i] {
                return m_messageTables.saveMessage(*text(
                    QStringLiteral("s%1").arg(i), kStored + 100 + i, false, i == 3 ? 6000 : 40));
            });
        }
        userWork.push_back([this] { return m_messageTables.deleteMessage(kPeer, L"id10"); });
        userWork.push_back(
            [this] { return m_messageTables.setMessageStatus(kPeer, L"id20", MessageRead); });
        for (const auto& work : userWork) {
            QVERIFY2(refusedAsOnAFullDisk(timed(work)),
                     qPrintable(QString("not refused, after %1 ms").arg(longestCall)));
            QCoreApplication::processEvents();
        }
        QVERIFY(timed([&] {
            return countRows(m_store, L"select count(*) as n from " + kChat) == kStored;
        }));
        QVERIFY(!CStorageHealth::instance().failing(CStorageHealth::Store));
        QCOMPARE(CStorageHealth::instance().tip(), QString());
        // Every arrival refused while the mend ran, none stored, none lost.
        QTRY_VERIFY_WITH_TIMEOUT(written.load(), 60000);
        QCOMPARE(refusedCount.load(), kArriving + 1);
        QCOMPARE(stored.load(), 0);
        QVERIFY(CSqlConnection::mendRunning());
        const qint64 heldFor = hold.heldFor();
        hold.release();

        QTRY_VERIFY_WITH_TIMEOUT(
            !CSqlConnection::mendRunning() && !CSqlConnection::writesWaitForMend(), 60000);
        const qint64 mendMs = mendTime.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(arrived.load(), 60000);
        arrivals.join();
        QVERIFY(told.load());
        {
            std::lock_guard<std::mutex> held(lock);
            QVERIFY(!refusedWhenTold);
        }
        for (const auto& work : userWork) {
            QVERIFY(work());
        }
        qInfo("mend %lld ms (held %lld ms), the window's longest call %lld ms; %s", mendMs,
              heldFor, longestCall, qPrintable(watchdog.report()));
        QCOMPARE(stored.load(), kArriving + 1);
        QVERIFY2(longestCall < 1000, qPrintable(QString::number(longestCall)));
        QVERIFY2(watchdog.neverHeldUp(100), qPrintable(watchdog.report()));

        QStringList expected;
        for (int i = 1; i <= kStored; ++i) {
            if (i != 10) {
                expected << QStringLiteral("id%1").arg(i);
            }
        }
        for (int i = 0; i <= kArriving; ++i) {
            expected << QStringLiteral("a%1").arg(i);
        }
        for (int i = 1; i <= 5; ++i) {
            expected << QStringLiteral("s%1").arg(i);
        }
        expected.sort();
        for (int round = 0; round < 2; ++round) {
            // Every text once (the ids are the table's key), nothing undone.
            const QStringList ids = storedIds(m_store);
            QCOMPARE(ids.size(), expected.size());
            QCOMPARE(ids, expected);
            QCOMPARE(countRows(m_store, L"select status as n from " + kChat +
                                            L" where mesSvrId='id20'"),
                     int(MessageRead));
            QCOMPARE(countRows(m_store, L"select length(message) as n from " + kChat +
                                            L" where mesSvrId='s3'") > 6000,
                     true);
            QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
            QCOMPARE(asideOf(path), QStringList());
            // Once more after the store is opened again.
            m_store.close();
            CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
            QVERIFY(m_store.open(toUnicode(path)));
        }
        QVERIFY(!CSqlConnection::damageNoted());
    }

    // A quit while the mend runs (held for a minute, as on a slow disk)
    // ends at once: the mend is stopped, and each text reported stored is in
    // the file after the next open (the ones refused meanwhile its writer
    // fetches again). A kill during the mend leaves the file as it was.
    // Either way the file keeps its damage, nothing more, and is mended at
    // the next open.
    void aQuitDuringAMendEndsAtOnce_data() {
        QTest::addColumn<bool>("kill");
        QTest::newRow("quit") << false;
        QTest::newRow("kill") << true;
    }
    void aQuitDuringAMendEndsAtOnce() {
        QFETCH(bool, kill);
        const QString path = m_files.next();
        QVERIFY(miscountFreePages(path));
        QString found;
        QStringList before;
        QCOMPARE(CSqlDamage::checkFile(path, found, &before), CSqlDamage::Verdict::Damaged);

        QProcess child;
        QVERIFY(startChildProgram(child, kChild, path, QProcess::ForwardedErrorChannel));
        // The mend held in its VACUUM, the text that met the damage not
        // stored, and a text refused for the mend (in any order).
        QByteArray pending;
        QStringList told;
        const auto met = [&told] {
            return told.contains("met stored") || told.contains("met refused");
        };
        while (!(told.contains("mending") && met() && told.contains("waiting"))) {
            const QString line = nextLineOf(child, pending, QString(), 30000);
            QVERIFY2(!line.isEmpty(), qPrintable(told.join(',')));
            told << line;
        }
        QVERIFY2(told.contains("met refused"), qPrintable(told.join(',')));
        int stored = 0;
        if (kill) {
            child.kill();
            QVERIFY(child.waitForFinished(30000));
        } else {
            child.write("quit\n");
            const QString stopped = nextLineOf(child, pending, "stopped ", 30000);
            QVERIFY2(!stopped.isEmpty(), "the quit waited for the mend");
            const qint64 quitMs = stopped.section(' ', 1, 1).toLongLong();
            stored = stopped.section(' ', 2, 2).toInt();
            qInfo("the quit took %lld ms; %d of %d arriving texts stored", quitMs, stored,
                  kArriving);
            QVERIFY2(quitMs < 3000, qPrintable(stopped));
            QVERIFY(child.waitForFinished(30000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        }

        // The file as it was: the same damage, nothing half-way.
        QStringList after;
        QCOMPARE(CSqlDamage::checkFile(path, found, &after), CSqlDamage::Verdict::Damaged);
        QCOMPARE(after, before);
        QVERIFY(m_store.open(toUnicode(path)));
        QTRY_VERIFY_WITH_TIMEOUT(
            !CSqlConnection::damageNoted() && !CSqlConnection::writesWaitForMend(), 60000);
        QCOMPARE(settledCheckOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        const int arrived = countRows(m_store, L"select count(*) as n from " + kChat +
                                                   L" where mesSvrId like 'b%'");
        // Those reported stored, after the quit; none while the mend ran.
        QCOMPARE(arrived, stored);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), kStored + arrived);
        QCOMPARE(asideOf(path), QStringList());
    }
};

QIRO_TEST_MAIN_WITH_CHILD(TestMendInUse, kChild, runChild)

#include "tst_mendinuse.moc"
