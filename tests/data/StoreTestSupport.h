#pragma once
// Helpers for the store's tests: a private log to look for failure entries,
// a database file of its own for every test, a statement's rows as texts, and
// the sqlite3 tool's view of a database file.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include "ConversationType.h"
#include "LoginEpoch.h"
#include "Logger.h"
#include "Message.h"
#include "MsgAttach.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "StoreProbe.h"
#include "fixtures/TestFiles.h"

// Sends the program's log into a folder of its own while it exists.
class LogCapture {
public:
    LogCapture() : m_previous(CLogger::instance()) {
        m_logger.setRoot(toUnicode(m_dir.path() + "/"));
        CLogger::setInstance(&m_logger);
    }
    ~LogCapture() { CLogger::setInstance(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written to the log files of the given name ("info.log").
    QString text(const QString& fileName) const {
        QString all;
        QDirIterator it(m_dir.path(), {fileName}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                all += QString::fromUtf8(file.readAll());
            }
        }
        return all;
    }

private:
    QTemporaryDir m_dir;
    CLogger m_logger;
    CLogger* m_previous;
};

// Database files in a temporary folder of their own: stem1.db, stem2.db, ...
// so that every test can start on an empty database.
class DatabaseFiles {
public:
    explicit DatabaseFiles(const QString& stem) : m_stem(stem) {}

    bool isValid() const { return m_dir.isValid(); }
    // The path of a file not handed out before.
    QString next() { return m_dir.filePath(m_stem + QString::number(++m_number) + ".db"); }
    // The path of a named entry of the folder.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_stem;
    int m_number = 0;
};

// One text per row of the statement's single column "r", in result order;
// "<failed>" alone when the statement does not run.
inline QStringList rows(CSqlStore& store, const UnicodeString& sql) {
    QStringList result;
    CSqlQuery query;
    if (!store.exec(sql, &query)) {
        result << "<failed>";
        return result;
    }
    while (query.next()) {
        result << toQString(query.text("r"));
    }
    return result;
}

inline bool haveSqliteTool() {
    return !QStandardPaths::findExecutable("sqlite3").isEmpty();
}

// The sqlite3 tool's output for one command on the file (one line per row,
// fields separated by "|").
inline QString sqliteTool(const QString& database, const QString& command) {
    QProcess tool;
    tool.start(QStandardPaths::findExecutable("sqlite3"), {database, command});
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// A thread that runs the functions given to it, one after another, and keeps
// its store connection between them.
class Worker {
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void run(std::function<void()> work) {
        std::packaged_task<void()> task(std::move(work));
        std::future<void> done = task.get_future();
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_all();
        done.wait();
    }

private:
    void loop() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock<std::mutex> hold(m_mutex);
                m_wake.wait(hold, [this] { return m_stop || !m_tasks.empty(); });
                if (m_tasks.empty()) {
                    return;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_tasks;
    bool m_stop = false;
    std::thread m_thread;
};

// The files the store at path was set aside as (without their logs).
inline QStringList asideOf(const QString& path) {
    const QFileInfo store(path);
    return QDir(store.path())
        .entryList({store.fileName() + ".damaged-*"}, QDir::Files, QDir::Name)
        .filter(QRegularExpression("damaged-[0-9-]+$"));
}

// The column "n" of the statement's first row; -1 when it fails or has none.
inline int countRows(CSqlStore& store, const UnicodeString& sql) {
    CSqlQuery query;
    if (!store.exec(sql, &query) || !query.next()) {
        return -1;
    }
    return query.toInt("n");
}

// Runs the statements on the file through a connection of its own, as
// another program would (a schema changed this way is read afresh by the
// next call); false when one fails.
inline bool execOnFile(const QString& path, const char* statements) {
    sqlite3* db = nullptr;
    const bool ran = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                     SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                     sqlite3_exec(db, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ran;
}

// The first column of each row of SQLite's check of the store, one text.
inline QString checkOf(CSqlStore& store, const wchar_t* check) {
    CSqlQuery query;
    if (!store.exec(check, &query)) {
        // Why, for the test's report.
        return QStringLiteral("<failed: %1>").arg(CSqlConnection::lastError());
    }
    QStringList rows;
    while (query.next()) {
        rows << query.value(query.hasColumn("quick_check") ? "quick_check" : "integrity_check")
                    .toString();
    }
    return rows.join(QLatin1Char('\n'));
}

// checkOf, once the store has settled: a read of the window's thread gives
// up while a switch of the store's files runs a moment past its start (one a
// mend's end may bring, a compaction's of the mended file), and is asked
// again then. Any other answer is the check's.
inline QString settledCheckOf(CSqlStore& store, const wchar_t* check) {
    const QString switching =
        QStringLiteral("<failed: the store's files are being switched>");
    QString result;
    QTest::qWaitFor([&] { return (result = checkOf(store, check)) != switching; }, 60000);
    return result;
}

// The number as the header of the file holds it (four bytes, big-endian).
inline QByteArray headerNumber(quint32 n) {
    return QByteArray(1, char(n >> 24)) + char(n >> 16) + char(n >> 8) + char(n);
}

// The store at path, open in store, with all its pages put in the file and
// the store closed, gets a header that counts 100 free pages more than the
// file has: only the list of free pages is wrong.
inline bool overcountFreePages(CSqlStore& store, const QString& path) {
    if (!store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)")) {
        return false;
    }
    const int pages = countRows(store, L"select page_count as n from pragma_page_count");
    store.close();
    return pages > 0 && overwriteBytes(path, 36, headerNumber(quint32(pages + 100)));
}

// A table T of 3000 rows of 100 letters (1000 more were deleted) in a file
// whose header counts 100 free pages more than it has: only a copy written
// anew mends it. The store is closed afterwards.
inline bool freePagesMiscounted(CSqlStore& store, const QString& path) {
    return store.open(toUnicode(path)) && store.exec(L"create table T (a TEXT)") &&
           store.exec(
               L"with recursive n(i) as (select 1 union all select i+1 from n "
               L"where i<4000) insert into T select printf('%0100d', i) from n") &&
           store.exec(L"delete from T where rowid>3000") && overcountFreePages(store, path);
}

// A text of the conversation with the peer, id and time as given: received
// (from the peer) or sent, its text the id and length letters.
inline std::unique_ptr<CMessage> peerText(const UnicodeString& peer, const QString& id, qint64 time,
                                          bool received, int length = 40) {
    auto made = std::make_unique<CMessage>();
    CMessage& message = *made;
    message.id = toUnicode(id);
    message.time = time;
    message.des = received;
    message.belong = ConversationUser;
    message.status = MessageSent;
    message.isContinuity = 1;
    message.sourceId = received ? peer : UnicodeString(L"u-me");
    message.targetId = received ? UnicodeString(L"u-me") : peer;
    auto* content = new CMsgText;
    content->text = toUnicode(id + QLatin1Char(' ') + QString(length, QLatin1Char('t')));
    message.attach = content;
    return made;
}

// Holds a mend in the middle of its VACUUM (or the step installed) until let
// go (a minute at the most), and for at least minimumMs, as a slow disk
// holds it; the time it was held from. Let go when it goes. The mend's
// thread shares what it waits on, so it may still be waking when the hold
// is gone.
class MendHold {
public:
    explicit MendHold(int minimumMs = 0) : m_state(std::make_shared<State>(minimumMs)) {}
    MendHold(const MendHold&) = delete;
    MendHold& operator=(const MendHold&) = delete;
    ~MendHold() {
        release();
        CSqlDamage::setMendHookForTests(nullptr);
    }

    void install(const QString& step = QStringLiteral("VACUUM")) {
        std::shared_ptr<State> state = m_state;
        CSqlDamage::setMendHookForTests([state, step](const QString& statement, bool running) {
            if (!running || statement != step) {
                return;
            }
            std::unique_lock<std::mutex> hold(state->lock);
            state->held = true;
            state->since.start();
            state->changed.notify_all();
            const auto start = std::chrono::steady_clock::now();
            state->changed.wait_for(hold, std::chrono::seconds(60),
                                    [&state] { return state->letGo; });
            state->changed.wait_until(hold, start + std::chrono::milliseconds(state->minimum),
                                      [] { return false; });
        });
    }
    bool isHeld() {
        std::lock_guard<std::mutex> hold(m_state->lock);
        return m_state->held;
    }
    // Since the mend was held (0 before).
    qint64 heldFor() {
        std::lock_guard<std::mutex> hold(m_state->lock);
        return m_state->held ? m_state->since.elapsed() : 0;
    }
    void release() {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->letGo = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        explicit State(int minimumMs) : minimum(minimumMs) {}
        std::mutex lock;
        std::condition_variable changed;
        bool held = false;
        bool letGo = false;
        QElapsedTimer since;
        const int minimum;
    };
    std::shared_ptr<State> m_state;
};

// Counts the statements mends run, and holds each run of one named statement
// before it begins until the test lets that run go (a minute at the most),
// so that each of several mends can be met at the same step.
class MendSteps {
public:
    explicit MendSteps(const QString& held = QString()) : m_state(std::make_shared<State>()) {
        std::shared_ptr<State> state = m_state;
        CSqlDamage::setMendHookForTests([state, held](const QString& statement, bool running) {
            if (running) {
                return;
            }
            std::unique_lock<std::mutex> hold(state->lock);
            state->ran << statement;
            if (statement != held) {
                return;
            }
            const int arrival = ++state->arrivals;
            state->changed.notify_all();
            state->changed.wait_for(hold, std::chrono::seconds(60), [&state, arrival] {
                return state->letGo >= arrival || CSqlDamage::mendsStopped();
            });
        });
    }
    ~MendSteps() {
        letAllGo();
        CSqlDamage::setMendHookForTests(nullptr);
    }
    MendSteps(const MendSteps&) = delete;
    MendSteps& operator=(const MendSteps&) = delete;

    // The mends that reached the held statement so far.
    int arrivals() const {
        std::lock_guard<std::mutex> hold(m_state->lock);
        return m_state->arrivals;
    }
    // The next mend waiting at the held statement (or to reach it) goes on.
    void letOneGo() {
        std::lock_guard<std::mutex> hold(m_state->lock);
        ++m_state->letGo;
        m_state->changed.notify_all();
    }
    void letAllGo() {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->letGo = 1 << 30;
        m_state->changed.notify_all();
    }
    // How often a statement began (all of them for an empty text).
    int ran(const QString& statement = QString()) const {
        std::lock_guard<std::mutex> hold(m_state->lock);
        return statement.isEmpty() ? m_state->ran.size() : m_state->ran.count(statement);
    }

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable changed;
        QStringList ran;
        int arrivals = 0;
        int letGo = 0;
    };
    std::shared_ptr<State> m_state;
};

// Another writer changes the file at path while each of a mend's three
// copies is held at the steps' statement, then lets that copy go: the mend
// finds the file written past each copy. A change each time, as a write of
// the same value writes nothing. False when a copy did not come in time or
// a write failed.
inline bool writePastThreeCopies(MendSteps& steps, const QString& path, int timeoutMs) {
    for (int copy = 1; copy <= 3; ++copy) {
        if (!QTest::qWaitFor([&steps, copy] { return steps.arrivals() == copy; }, timeoutMs)) {
            qWarning("Copy %d of the mend did not come", copy);
            return false;
        }
        const QByteArray write =
            QString("update T set a='by another %1' where rowid=7").arg(copy).toUtf8();
        if (!execOnFile(path, write.constData())) {
            qWarning("The write past copy %d failed", copy);
            return false;
        }
        steps.letOneGo();
    }
    return true;
}

// The calls of the store's recovery observers while it exists, and those
// made while the store still refused writes for a mend (a writer that did
// its refused work again then would be refused once more).
class RecoveryCalls {
public:
    RecoveryCalls() : m_state(std::make_shared<State>()) {
        std::shared_ptr<State> state = m_state;
        m_key = CStorageHealth::instance().addRecoveryObserver([state] {
            if (CSqlConnection::writesWaitForMend()) {
                ++state->whileRefused;
            }
            ++state->calls;
        });
    }
    ~RecoveryCalls() { CStorageHealth::instance().removeRecoveryObserver(m_key); }
    RecoveryCalls(const RecoveryCalls&) = delete;
    RecoveryCalls& operator=(const RecoveryCalls&) = delete;

    int count() const { return m_state->calls.load(); }
    int whileRefused() const { return m_state->whileRefused.load(); }

private:
    struct State {
        std::atomic<int> calls{0};
        std::atomic<int> whileRefused{0};
    };
    std::shared_ptr<State> m_state;
    int m_key = 0;
};

// Whether the write just made was refused as the store refuses writes
// during a mend: it failed, as on a full disk.
inline bool refusedAsOnAFullDisk(bool done) {
    return !done && CSqlConnection::lastFailureWasDisk();
}

// No damage is noted, no write is refused for a mend and none runs (its
// switch of files ended too: the window's reads do not wait for one).
inline bool mendOver() {
    return !CSqlConnection::damageNoted() && !CSqlConnection::writesWaitForMend() &&
           !CSqlConnection::mendRunning();
}

// Waits until no mend runs and no write is refused for one.
inline bool mendEnded(int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (CSqlConnection::mendRunning() || CSqlConnection::writesWaitForMend()) {
        if (waited.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// A table T of 220 rows (a, b) whose index T_b lists rows 201 to 220 by
// their column a instead of b: the quick check passes, the whole one finds
// the index wrong, and a statement that changes one of those rows by the
// index fails as on a malformed file. Made with the store closed.
inline bool misindexedStore(CSqlStore& store, const QString& path) {
    if (!store.open(toUnicode(path)) || !store.exec(L"create table T (a TEXT, b TEXT)") ||
        !store.exec(L"create index T_b on T (b)") ||
        !store.exec(L"with recursive n(i) as (select 1 union all select i+1 from n "
                    L"where i<200) insert into T select 'a'||i, 'b'||i from n")) {
        return false;
    }
    store.close();
    return execOnFile(path,
                      "PRAGMA writable_schema=ON;"
                      "update sqlite_master set sql='CREATE INDEX T_b on T (a)' "
                      "where name='T_b'") &&
           execOnFile(path,
                      "with recursive n(i) as (select 201 union all select i+1 from n "
                      "where i<220) insert into T select 'a'||i, 'b'||i from n") &&
           execOnFile(path,
                      "PRAGMA writable_schema=ON;"
                      "update sqlite_master set sql='CREATE INDEX T_b on T (b)' "
                      "where name='T_b'");
}

// A login whose store probe watches the store while it lasts, trying every
// 50 ms; kept damage is first looked at again after firstMendWait at the
// latest (0: as the program waits).
class ProbeWatching {
public:
    explicit ProbeWatching(std::chrono::milliseconds firstMendWait = std::chrono::milliseconds(0)) {
        CStoreProbe::setPeriodForTests(std::chrono::milliseconds(50));
        CStoreProbe::setFirstMendWaitForTests(firstMendWait);
        CStoreProbe::instance().watch(CLoginEpoch::begin());
    }
    ~ProbeWatching() {
        CLoginEpoch::end();
        CStoreProbe::setPeriodForTests(std::chrono::milliseconds(0));
        CStoreProbe::setFirstMendWaitForTests(std::chrono::milliseconds(0));
    }
    ProbeWatching(const ProbeWatching&) = delete;
    ProbeWatching& operator=(const ProbeWatching&) = delete;
};
