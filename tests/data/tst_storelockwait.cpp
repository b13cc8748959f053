// Another client holds the store's write lock. A statement of the store waits
// for it a moment at most, and it waits under the store's lock, so another
// thread (the window's) waits as long behind it; once the lock refused a
// write, the writes that meet it fail at once instead of each waiting again.
// Once a write gets through, a lock met later is waited for again.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <atomic>
#include <memory>
#include <sqlite3.h>
#include <thread>

#include "SqlConnection.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "StoreTestSupport.h"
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
        m_store.close();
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
