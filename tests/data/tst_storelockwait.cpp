// Another client holds the store's write lock. A statement of the store waits
// for it a moment at most, and it waits under the store's lock, so another
// thread (the window's) waits as long behind it; once the lock refused a
// write, the writes that meet it fail at once instead of each waiting again.
// Once a write gets through, a lock met later is waited for again. A lock
// that comes and goes shows one tip until it stays away.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <thread>

#include "NotifyTypes.h"
#include "SqlConnection.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "StoreProbe.h"
#include "StoreTestSupport.h"
#include "UIObservable.h"
#include "UIObserverManager.h"
#include "fixtures/TestFiles.h"

namespace {

constexpr int kWaitMs = 30000;

// Statements that began to wait for another client's lock.
std::atomic<int> g_waits{0};

void countWait() {
    g_waits.fetch_add(1);
}

// Another client's connection holding the store's write lock until it goes.
class OtherClientsLock {
public:
    explicit OtherClientsLock(const QString& path) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) == SQLITE_OK) {
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE; insert into T values ('other')", nullptr,
                                  nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~OtherClientsLock() { letGo(); }
    OtherClientsLock(const OtherClientsLock&) = delete;
    OtherClientsLock& operator=(const OtherClientsLock&) = delete;
    bool held() const { return m_held; }
    void letGo() {
        sqlite3_close(m_db);
        m_db = nullptr;
        m_held = false;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// A short step of another client's (a compaction's): it ends as a statement
// of the store begins to wait for it, as a step shorter than the wait does.
std::atomic<OtherClientsLock*> g_step{nullptr};

void stepEnds() {
    g_waits.fetch_add(1);
    if (OtherClientsLock* step = g_step.exchange(nullptr)) {
        step->letGo();
    }
}

// The storage tips the windows are told: shown (NS_FAILURE) and gone
// (NS_SUCCESS).
class TipEvents : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString, UnicodeString,
                CDataBase*) override {
        if (type == NT_LOCAL_STORAGE && status == NS_FAILURE) {
            ++shown;
        } else if (type == NT_LOCAL_STORAGE && status == NS_SUCCESS) {
            ++gone;
        }
    }
    int shown = 0;
    int gone = 0;
};

}  // namespace

class TestStoreLockWait : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"lockwait"};
    CSqlStore m_store;

    QString freshStore() {
        const QString path = m_files.next();
        sqlite3* made = nullptr;
        const bool opened = sqlite3_open(QFile::encodeName(path).constData(), &made) == SQLITE_OK;
        sqlite3_close(made);
        return opened && execOnFile(path, "PRAGMA journal_mode=WAL; create table T (a TEXT)") &&
                       m_store.open(toUnicode(path))
                   ? path
                   : QString();
    }

    // One write of the kind.
    bool write(const QString& kind) {
        if (kind == QLatin1String("insert")) {
            return m_store.exec(L"insert into T values ('mine')");
        }
        if (kind == QLatin1String("update")) {
            return m_store.exec(L"update T set a='changed'");
        }
        if (kind == QLatin1String("create")) {
            // Runs with no lock of the file: the table is there.
            return m_store.exec(L"create table IF NOT EXISTS T (a TEXT)");
        }
        const bool begun = m_store.transaction();
        const bool inserted = m_store.exec(L"insert into T values ('in a transaction')");
        return m_store.commit() && begun && inserted;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
        CSqlConnection::setLockWaitHookForTests(&countWait);
    }

    void cleanup() {
        CSqlConnection::setLockWaitHookForTests(&countWait);
        CStorageHealth::setLockQuietForTests(CStorageHealth::kLockQuiet);
        m_store.close();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().liveThreads() == 0, kWaitMs);
        CStorageHealth::instance().resetForTests();
    }

    // The first write that meets the lock waits and is refused; the next
    // twenty wait for nothing. Once the lock goes and a write gets through,
    // the next lock met is waited for again.
    void onlyTheFirstWriteWaits_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("an insert") << "insert";
        QTest::newRow("an update") << "update";
        QTest::newRow("a transaction") << "transaction";
    }
    void onlyTheFirstWriteWaits() {
        QFETCH(QString, kind);
        const QString path = freshStore();
        QVERIFY(!path.isEmpty());
        auto lock = std::make_unique<OtherClientsLock>(path);
        QVERIFY(lock->held());
        g_waits = 0;
        QVERIFY(!write(kind));
        QCOMPARE(g_waits.load(), 1);
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        for (int i = 0; i < 20; ++i) {
            QVERIFY(!write(kind));
        }
        QCOMPARE(g_waits.load(), 1);

        lock->letGo();
        QVERIFY(write(QStringLiteral("transaction")));
        lock = std::make_unique<OtherClientsLock>(path);
        QVERIFY(lock->held());
        QVERIFY(!write(kind));
        QCOMPARE(g_waits.load(), 2);
    }

    // Another program takes the store's lock again and again, each time
    // longer than a write waits, and another client's compaction takes it
    // for steps shorter than the wait; between them the store's writes get
    // through, a commit among them. The windows see one tip, shown at the
    // first refusal and kept until the lock stays away, and the log one
    // warning; then the tip goes by itself (the probe's write). A write that
    // gets through ends the fast failure (one that took no lock does not),
    // so a write that meets a short step waits for it and goes in: only the
    // write that meets each long hold first waits in vain. What was refused
    // is done again at each commit that gets through, with the tip still
    // shown.
    void aLockThatComesAndGoesShowsOneTip() {
        const QString path = freshStore();
        QVERIFY(!path.isEmpty());
        CUIObserverManager bus;
        TipEvents tips;
        LogCapture log;
        int recoveries = 0;
        const int observer =
            CStorageHealth::instance().addRecoveryObserver([&recoveries] { ++recoveries; });
        const std::shared_ptr<void> removing(nullptr, [observer](void*) {
            CStorageHealth::instance().removeRecoveryObserver(observer);
        });
        // The tip's end is the probe's: here the lock never stays away for
        // the test's whole length, however slow the machine.
        CStorageHealth::setLockQuietForTests(std::chrono::hours(1));
        CSqlConnection::setLockWaitHookForTests(&stepEnds);
        g_waits = 0;
        constexpr int kCycles = 5;
        int refused = 0;
        int stepWritten = 0;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            {
                OtherClientsLock hold(path);
                QVERIFY(hold.held());
                // The first write waits and is refused, the next at once:
                // a statement that took no lock in between ends nothing.
                refused += write(QStringLiteral("insert")) ? 0 : 1;
                QVERIFY(write(QStringLiteral("create")));
                refused += write(QStringLiteral("update")) ? 0 : 1;
            }
            QVERIFY(write(QStringLiteral("insert")));
            auto step = std::make_unique<OtherClientsLock>(path);
            QVERIFY(step->held());
            g_step = step.get();
            if (write(QStringLiteral("insert"))) {
                ++stepWritten;
            } else {
                ++refused;
            }
            g_step = nullptr;
            step.reset();
            QVERIFY(write(QStringLiteral("transaction")));
            bus.dispatch();
        }
        qInfo("%d cycles of a lock that comes and goes: %d writes of %d refused, %d of %d writes "
              "that met a short step went in, the tip shown %d times and gone %d times, %d "
              "warnings, the refused work done again %d times",
              kCycles, refused, 6 * kCycles, stepWritten, kCycles, tips.shown, tips.gone,
              log.text("warning.log").count(QStringLiteral("another client holds")), recoveries);
        QCOMPARE(stepWritten, kCycles);
        QCOMPARE(refused, 2 * kCycles);
        QCOMPARE(g_waits.load(), 2 * kCycles);
        QCOMPARE(tips.shown, 1);
        QCOMPARE(tips.gone, 0);
        QCOMPARE(CStorageHealth::instance().tip(), CStorageHealth::tipFor(EBUSY));
        QCOMPARE(log.text("warning.log").count(QStringLiteral("another client holds")), 1);
        QCOMPARE(recoveries, kCycles);
        QVERIFY(!CStorageHealth::instance().failing());

        // The lock stays away: the tip goes with no write of the user's.
        CStorageHealth::setLockQuietForTests(std::chrono::milliseconds(0));
        ProbeWatching probe;
        QTRY_VERIFY_WITH_TIMEOUT((bus.dispatch(), tips.gone == 1), kWaitMs);
        QCOMPARE(tips.shown, 1);
        QCOMPARE(CStorageHealth::instance().tip(), QString());
        QVERIFY(!CStorageHealth::instance().tipHeld());
        QCOMPARE(log.text("info.log").count(QStringLiteral("store writes succeed again")), 1);
        QCOMPARE(log.text("warning.log").count(QStringLiteral("another client holds")), 1);
    }

    // A worker's write meets the lock and waits for it with the store's
    // lock held: a read of this thread (the window's) waits for that wait,
    // a moment, not SQLite's busy time-out.
    void aReadWaitsBehindAnotherThreadsWaitAMomentOnly() {
        const QString path = freshStore();
        QVERIFY(!path.isEmpty());
        QVERIFY(m_store.exec(L"insert into T values ('mine')"));
        OtherClientsLock lock(path);
        QVERIFY(lock.held());
        g_waits = 0;
        std::atomic<bool> written{true};
        std::thread worker(
            [this, &written] { written = m_store.exec(L"insert into T values ('worker')"); });
        const std::shared_ptr<void> joining(nullptr, [&worker](void*) {
            if (worker.joinable()) {
                worker.join();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(g_waits.load() > 0, kWaitMs);
        QElapsedTimer reading;
        reading.start();
        QCOMPARE(countRows(m_store, L"select count(*) as n from T where a='mine'"), 1);
        const qint64 read = reading.elapsed();
        qInfo("the read waited %lld ms behind the worker's wait for the lock", read);
        // The wait is a quarter of a second; SQLite's busy time-out was
        // five.
        QVERIFY2(read < 1000, qPrintable(QString::number(read)));
        worker.join();
        QVERIFY(!written);
        QVERIFY(CSqlConnection::lockRefused());
    }
};

QTEST_GUILESS_MAIN(TestStoreLockWait)

#include "tst_storelockwait.moc"
