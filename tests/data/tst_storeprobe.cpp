// The store's probe ends a refusal by itself, whatever began it, with no
// write of the user's and no restart: the store's files made read only and
// then writable again, reads under its tables that the disk refused and then
// gives again, another client's write lock held and then let go, a store
// full and then with room. Its worker keeps trying while the refusal lasts,
// and leaves nothing beside the store. Another client's lock is a refusal
// as any other: the user sees the tip, the log has one line.
//
// Each case prints the time from the end of its cause to the end of the
// refusal (the recovery observers told).
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include "ReadErrorVfs.h"
#include "SqlConnection.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "StoreProbe.h"
#include "StoreTestSupport.h"
#include "fixtures/FileModes.h"
#include "fixtures/TestFiles.h"

namespace {

constexpr int kWaitMs = 30000;

// The recovery observers' first call after since, in milliseconds since
// then; -1 while none came.
class EndOfRefusal {
public:
    EndOfRefusal() : m_state(std::make_shared<State>()) {
        std::shared_ptr<State> state = m_state;
        m_key = CStorageHealth::instance().addRecoveryObserver([state] {
            std::lock_guard<std::mutex> hold(state->lock);
            if (state->since.isValid() && state->after < 0) {
                state->after = state->since.elapsed();
            }
        });
    }
    ~EndOfRefusal() { CStorageHealth::instance().removeRecoveryObserver(m_key); }
    EndOfRefusal(const EndOfRefusal&) = delete;
    EndOfRefusal& operator=(const EndOfRefusal&) = delete;

    // The cause ends right after this call. Called before it ends, not
    // after: a probe trying every millisecond may end the refusal in
    // between, and the end would go unseen.
    void causeEnded() {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->since.start();
    }
    qint64 after() const {
        std::lock_guard<std::mutex> hold(m_state->lock);
        return m_state->after;
    }
    // Waits for the end, and prints how long it took from the cause's end.
    bool waited(const char* cause) const {
        if (!QTest::qWaitFor(
                [this] { return after() >= 0 && !CStorageHealth::instance().failing(); },
                kWaitMs)) {
            return false;
        }
        qInfo("%s: the refusal ended %lld ms after its cause", cause, after());
        return true;
    }

private:
    struct State {
        std::mutex lock;
        QElapsedTimer since;
        qint64 after = -1;
    };
    std::shared_ptr<State> m_state;
    int m_key = 0;
};

bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The store's file, log and shared-memory file.
bool setStoreMode(const QString& path, mode_t mode) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString file = path + QLatin1String(suffix);
        if (QFileInfo::exists(file) && !setMode(file, mode)) {
            return false;
        }
    }
    return true;
}

const wchar_t* const kInsert = L"insert into T values ('added')";
const wchar_t* const kAdded = L"select count(*) as n from T where a='added'";

// A table T of 2000 rows, written by a connection of its own, so that the
// store's connection has read none of its pages.
bool tableOfRows(const QString& path) {
    sqlite3* made = nullptr;
    const bool opened = sqlite3_open(QFile::encodeName(path).constData(), &made) == SQLITE_OK;
    sqlite3_close(made);
    return opened && execOnFile(path,
                                "PRAGMA journal_mode=WAL; create table T (a TEXT);"
                                "with recursive n(i) as (select 1 union all select i+1 from n "
                                "where i<2000) insert into T select printf('%0100d', i) from n");
}

bool stopped() {
    return CStoreProbe::instance().liveThreads() == 0;
}

// Descriptors the process holds open, and those of them on the store's files.
int openDescriptors(const QString& storePath, int* ofStore = nullptr) {
    const QByteArray store = QFile::encodeName(QFileInfo(storePath).absoluteFilePath());
    const auto isStore = [&store](const char* target) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            if (store + suffix == target) {
                return true;
            }
        }
        return false;
    };
    int all = 0;
    int own = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    while (const dirent* entry = folder ? ::readdir(folder) : nullptr) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        ++all;
        char link[64];
        char target[4096] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length > 0 && isStore(target)) {
            ++own;
        }
    }
    if (folder) {
        ::closedir(folder);
    }
    if (ofStore) {
        *ofStore = own;
    }
    return all;
}

// CPU seconds of every thread of the process so far.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A store of about megabytes, a row of table T on each page, and a table U
// for the texts that arrive.
bool storeOfPages(const QString& path, int megabytes) {
    sqlite3* made = nullptr;
    const bool opened = sqlite3_open(QFile::encodeName(path).constData(), &made) == SQLITE_OK;
    sqlite3_close(made);
    const QByteArray statements =
        "PRAGMA journal_mode=WAL; create table T (a BLOB); create table U (b TEXT);"
        "with recursive n(i) as (select 1 union all select i+1 from n where i<" +
        QByteArray::number(qint64(megabytes) * 256) +
        ") insert into T select randomblob(3000) from n; PRAGMA wal_checkpoint(TRUNCATE)";
    return opened && execOnFile(path, statements.constData());
}

// The first row of T whose read fails while ReadErrorVfs fails an area
// (0: none), read on a connection of its own.
qint64 rowOnFailingArea(const QString& path, qint64 rows) {
    sqlite3* db = nullptr;
    qint64 found = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "select length(a) from T where rowid=?1", -1, &statement, nullptr);
        for (qint64 row = 1; statement && row <= rows && found == 0; ++row) {
            sqlite3_bind_int64(statement, 1, row);
            if (sqlite3_step(statement) != SQLITE_ROW) {
                found = row;
            }
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

}  // namespace

class TestStoreProbe : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"probe"};
    CSqlStore m_store;

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
        ReadErrorVfs::install();
        // The store's open reads only its schema: the tables' pages are read
        // by the statements of each test.
        CSqlStore::setWholeCheckLimitForTests(0);
    }

    void cleanup() {
        ReadErrorVfs::failReads(0);
        CSqlConnection::setStoreFaultsForTests(false, false);
        m_store.close();
        QTRY_VERIFY_WITH_TIMEOUT(stopped(), kWaitMs);
        CStorageHealth::instance().resetForTests();
        CStorageHealth::setLockQuietForTests(CStorageHealth::kLockQuiet);
    }

    // The store is full (it gives no page): the probe tries again and again,
    // its worker does not end after a try that failed, and once the store
    // has room the refusal ends with no write of the user's. The room it
    // takes beside the store for a moment is never left there.
    void theProbeTriesUntilTheRefusalEnds() {
        const QString path = m_files.next();
        QVERIFY(tableOfRows(path));
        QVERIFY(m_store.open(toUnicode(path)));
        EndOfRefusal end;
        CSqlConnection::setStoreFaultsForTests(true);
        QVERIFY(!m_store.exec(L"insert into T select printf('%06000d', 1)"));
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        ProbeWatching probe;
        const int before = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= before + 3, kWaitMs);
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));

        end.causeEnded();
        CSqlConnection::setStoreFaultsForTests(false);
        QVERIFY(end.waited("a full store"));
        // The worker ended with the refusal: nothing of it is left.
        QTRY_VERIFY_WITH_TIMEOUT(stopped(), kWaitMs);
        QVERIFY(!QFileInfo::exists(path + "-room"));
        QVERIFY(m_store.exec(kInsert));
    }

    // The store's files cannot be written (a backup tool or a wrong mode made
    // them read only), so a connection opened meanwhile is read only: its
    // writes are refused. Once the files can be written again, the refusal
    // ends by itself, and that same connection takes writes with no restart.
    void aStoreReadOnlyForAWhileTakesWritesAgain() {
        const QString path = m_files.next();
        QVERIFY(tableOfRows(path));
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(m_store.exec(kInsert));
        EndOfRefusal end;
        QVERIFY(setStoreMode(path, 0400));
        const std::shared_ptr<void> writable(nullptr, [path](void*) { setStoreMode(path, 0600); });
        // A thread of its own: its connection opens while the files are
        // read only.
        Worker writer;
        bool written = true;
        writer.run([this, &written] { written = m_store.exec(kInsert); });
        QVERIFY(!written);
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        ProbeWatching probe;
        const int before = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= before + 3, kWaitMs);
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));

        end.causeEnded();
        QVERIFY(setStoreMode(path, 0600));
        QVERIFY(end.waited("the store's files read only"));
        writer.run([this, &written] { written = m_store.exec(kInsert); });
        QVERIFY(written);
        QCOMPARE(countRows(m_store, kAdded), 2);
    }

    // The store's file stays read only for its user for a long while (its
    // folder writable): a thousand tries leave no descriptor open, and once
    // the mode comes back the refusal ends and the store takes writes.
    void aLongReadOnlyEpisodeLeavesNoDescriptor() {
        const QString path = m_files.next();
        QVERIFY(tableOfRows(path));
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(m_store.exec(kInsert));
        EndOfRefusal end;
        QVERIFY(setStoreMode(path, 0400));
        const std::shared_ptr<void> writable(nullptr, [path](void*) { setStoreMode(path, 0600); });
        Worker writer;
        bool written = true;
        writer.run([this, &written] { written = m_store.exec(kInsert); });
        QVERIFY(!written);
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        ProbeWatching probe;
        CStoreProbe::setPeriodForTests(std::chrono::milliseconds(1));
        // The probe's own connection is made at its first try.
        int before = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= before + 2, kWaitMs);
        int storeBefore = 0;
        const int descriptorsBefore = openDescriptors(path, &storeBefore);
        before = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= before + 1000, 4 * kWaitMs);
        int storeAfter = 0;
        const int descriptorsAfter = openDescriptors(path, &storeAfter);
        qInfo("descriptors after 1,000 tries: %d (of the store %d) where there were %d (%d)",
              descriptorsAfter, storeAfter, descriptorsBefore, storeBefore);
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        QCOMPARE(storeAfter, storeBefore);

        end.causeEnded();
        QVERIFY(setStoreMode(path, 0600));
        QVERIFY(end.waited("the store's file read only for a thousand tries"));
        writer.run([this, &written] { written = m_store.exec(kInsert); });
        QVERIFY(written);
        QCOMPARE(countRows(m_store, kAdded), 2);
        // The read-only connections closed when the mode came back each
        // leave at most their file's descriptor until the store closes.
        int storeEnded = 0;
        openDescriptors(path, &storeEnded);
        qInfo("descriptors of the store once the mode came back: %d", storeEnded);
        QVERIFY(storeEnded <= storeBefore + 2);
    }

    // A connection whose writes are refused as read only (its log could not
    // be written; here SQLite's query_only refuses them) inside its own
    // transaction, after another connection found read only was opened
    // again writable: it is not opened again inside the transaction, which
    // would end it and let its later writes in alone. The transaction stays
    // whole, and the connection is opened again after it.
    void aTransactionOnAConnectionFoundReadOnlyStaysWhole() {
        const QString path = m_files.next();
        QVERIFY(tableOfRows(path));
        QVERIFY(m_store.open(toUnicode(path)));
        Worker owner;
        int rows = -1;
        owner.run([this, &rows] { rows = countRows(m_store, L"select count(*) as n from T"); });
        QCOMPARE(rows, 2000);

        QVERIFY(setStoreMode(path, 0400));
        const std::shared_ptr<void> writable(nullptr, [path](void*) { setStoreMode(path, 0600); });
        Worker other;
        bool written = true;
        other.run([this, &written] { written = m_store.exec(kInsert); });
        QVERIFY(!written);
        QVERIFY(setStoreMode(path, 0600));
        other.run([this, &written] {
            CStoreHold hold;
            CSqlConnection::reopenIfReadOnly();
            written = m_store.exec(kInsert);
        });
        QVERIFY(written);

        bool refusing = false;
        bool first = true;
        bool second = true;
        bool committed = false;
        bool afterwards = false;
        owner.run([&] {
            refusing = m_store.exec(L"PRAGMA query_only=1");
            if (!m_store.transaction()) {
                return;
            }
            first = m_store.exec(L"insert into T values ('first')");
            second = m_store.exec(L"insert into T values ('second')");
            committed = m_store.commit();
            afterwards = m_store.exec(L"insert into T values ('afterwards')");
        });
        QVERIFY(refusing);
        QVERIFY(!first);
        const int firstRows = countRows(m_store, L"select count(*) as n from T where a='first'");
        const int secondRows = countRows(m_store, L"select count(*) as n from T where a='second'");
        qInfo("committed %d, first write %d, second %d", int(committed), firstRows, secondRows);
        QCOMPARE(firstRows, 0);
        QCOMPARE(secondRows, 0);
        QVERIFY(!second);
        QVERIFY(afterwards);
        QCOMPARE(countRows(m_store, L"select count(*) as n from T where a='afterwards'"), 1);
    }

    // Reads under the store's tables fail (EIO), first met by a write: the
    // episode is one of refused reads. Once the disk reads them again, the
    // refusal ends by itself, with no write, and the write goes in.
    void refusedReadsUnderTheTablesEndWithNoWrite() {
        const QString path = m_files.next();
        QVERIFY(tableOfRows(path));
        QVERIFY(m_store.open(toUnicode(path)));
        EndOfRefusal end;
        ReadErrorVfs::failReads(1 << 30);
        QVERIFY(!m_store.exec(L"update T set a='changed' where rowid=1500"));
        QVERIFY(CStorageHealth::instance().failingReads(CStorageHealth::Store));
        ProbeWatching probe;
        const int before = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= before + 3, kWaitMs);
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));

        end.causeEnded();
        ReadErrorVfs::failReads(0);
        QVERIFY(end.waited("reads under the tables refused"));
        QVERIFY(!CSqlConnection::damageNoted());
        QVERIFY(m_store.exec(L"update T set a='changed' where rowid=1500"));
        QCOMPARE(countRows(m_store, L"select count(*) as n from T where a='changed'"), 1);
    }

    // One page in the middle of the store fails every read while texts
    // arrive: each text's write gets through, and a write that needs the
    // page fails after it. The first look (the check that names the page,
    // then the probe's first try) reads the store once, not twice (the
    // check's scan of every table after its walk of the trees). A minute of
    // it at the product's period (twelve
    // tries, twelve texts, twelve failures) reads what failed, a page a
    // try, not the store: at most a tenth of the store is read, less CPU
    // spent than three checks of the store (two a try before), and no
    // descriptor left. Once the page reads again the refusal ends by itself
    // at the next try, and the write goes in.
    // QIRO_PROBE_STORE_MB sets the store's size (for figures), and
    // QIRO_PROBE_PERIOD_MS the probe's period (the product's: 5000).
    void aFailingPageCostsAPageATryNotTheStore() {
        const QString path = m_files.next();
        const int megabytes = qEnvironmentVariableIsSet("QIRO_PROBE_STORE_MB")
                                  ? qEnvironmentVariableIntValue("QIRO_PROBE_STORE_MB")
                                  : 48;
        QVERIFY(storeOfPages(path, megabytes));
        const qint64 storeBytes = QFileInfo(path).size();
        const qint64 page = storeBytes / 4096 / 2;
        ReadErrorVfs::failArea(page * 4096, 4096);
        const std::shared_ptr<void> areaBack(nullptr, [](void*) { ReadErrorVfs::failArea(0, 0); });
        const qint64 row = rowOnFailingArea(path, qint64(megabytes) * 256);
        QVERIFY(row > 0);
        const QString meets = QStringLiteral("update T set a=zeroblob(10) where rowid=%1").arg(row);

        // The baseline: one check of the store, as the probe made it at each try.
        QString found;
        double cpu = cpuSeconds();
        qint64 bytes = ReadErrorVfs::bytesRead();
        QCOMPARE(CSqlDamage::checkFile(path, found), CSqlDamage::Verdict::Unreadable);
        const double checkCpu = cpuSeconds() - cpu;
        const qint64 checkBytes = ReadErrorVfs::bytesRead() - bytes;

        QVERIFY(m_store.open(toUnicode(path)));
        EndOfRefusal end;
        // The first look: the write that meets the page, the check that
        // finds what it could not read, and the probe's first try.
        const qint64 lookStart = ReadErrorVfs::bytesRead();
        QVERIFY(!m_store.exec(toUnicode(meets)));
        QVERIFY(CStorageHealth::instance().failingReads(CStorageHealth::Store));
        ProbeWatching probe;
        const int periodMs = qEnvironmentVariableIntValue("QIRO_PROBE_PERIOD_MS");
        if (periodMs > 0) {
            CStoreProbe::setPeriodForTests(std::chrono::milliseconds(periodMs));
        }
        int tries = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() > tries, 2 * kWaitMs);
        const qint64 lookBytes = ReadErrorVfs::bytesRead() - lookStart;
        qInfo(
            "the first look at a failing page under a store of %lld bytes read %lld bytes "
            "(%.2f of the store)",
            storeBytes, lookBytes, double(lookBytes) / double(storeBytes));
        // The store once, and the few pages each connection's open and the
        // write itself read (the header, the schema, the row's path).
        QVERIFY(lookBytes <= storeBytes + 16 * 4096);

        int storeDescriptors = 0;
        openDescriptors(path, &storeDescriptors);
        cpu = cpuSeconds();
        bytes = ReadErrorVfs::bytesRead();
        QElapsedTimer minute;
        minute.start();
        for (int text = 0; text < 12; ++text) {
            QVERIFY(m_store.exec(
                toUnicode(QStringLiteral("insert into U values ('text %1')").arg(text))));
            QVERIFY(!m_store.exec(toUnicode(meets)));
            QVERIFY(CStorageHealth::instance().failingReads(CStorageHealth::Store));
            tries = CStoreProbe::instance().tries();
            QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() > tries, 2 * kWaitMs);
        }
        const double minuteCpu = cpuSeconds() - cpu;
        const qint64 minuteBytes = ReadErrorVfs::bytesRead() - bytes;
        qInfo(
            "a failing page under a store of %lld bytes: twelve tries and texts (%lld ms) read "
            "%lld bytes (%.4f of the store) and took %.3f CPU-s; one check of the store reads "
            "%lld bytes and takes %.3f CPU-s",
            storeBytes, minute.elapsed(), minuteBytes, double(minuteBytes) / double(storeBytes),
            minuteCpu, checkBytes, checkCpu);
        QCOMPARE(countRows(m_store, L"select count(*) as n from U"), 12);
        QVERIFY(minuteBytes <= storeBytes / 10);
        if (periodMs <= 0) {
            // At a longer period the minute's CPU holds the process's own
            // idle costs as well: a figure only.
            QVERIFY(minuteCpu <= 3 * checkCpu);
        }
        // The pages are read through connections of their own that leave
        // nothing open.
        int storeDescriptorsAfter = 0;
        openDescriptors(path, &storeDescriptorsAfter);
        QVERIFY(storeDescriptorsAfter <= storeDescriptors + 1);

        end.causeEnded();
        ReadErrorVfs::failArea(0, 0);
        QVERIFY(end.waited("a failing page that reads again"));
        QVERIFY(end.after() <= 30000);
        QVERIFY(m_store.exec(toUnicode(meets)));
    }

    // Another client holds the store's write lock past the time-out: the
    // writes refused meanwhile show the tip of any refusal, and the log has
    // one line for them all. Once the lock goes, the refusal ends by itself
    // and the tip with it (here at once: the tip kept while a lock may come
    // back is tst_storelockwait's).
    void anotherClientsLockIsARefusalAsAnyOther() {
        CStorageHealth::setLockQuietForTests(std::chrono::milliseconds(0));
        const QString path = m_files.next();
        QVERIFY(tableOfRows(path));
        QVERIFY(m_store.open(toUnicode(path)));
        LogCapture log;
        EndOfRefusal end;
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
        const std::shared_ptr<sqlite3> closing(other, [](sqlite3* db) { sqlite3_close(db); });
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; insert into T values ('other')", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        QVERIFY(!m_store.exec(kInsert));
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
        QCOMPARE(CStorageHealth::instance().tip(), CStorageHealth::tipFor(0));
        QVERIFY(!m_store.exec(L"insert into T values ('refused too')"));
        const QString warnings = log.text("warning.log");
        QCOMPARE(warnings.count(QStringLiteral("another client holds the store's lock")), 1);
        QVERIFY(!log.text("info.log").contains(QStringLiteral("locked")));
        ProbeWatching probe;
        const int before = CStoreProbe::instance().tries();
        QTRY_VERIFY_WITH_TIMEOUT(CStoreProbe::instance().tries() >= before + 3, kWaitMs);
        QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));

        end.causeEnded();
        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(end.waited("another client's lock"));
        QCOMPARE(CStorageHealth::instance().tip(), QString());
        QCOMPARE(log.text("warning.log"), warnings);
        QVERIFY(m_store.exec(kInsert));
        QCOMPARE(countRows(m_store, kAdded), 1);
    }
};

int main(int argc, char** argv) {
    // Before any thread: the read-only files bind every thread of the test.
    if (!obeyFileModes()) {
        qWarning("Cannot give up the right to write any file");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestStoreProbe test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storeprobe.moc"
