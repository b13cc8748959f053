// Damage of the store: what proves it, what is mended in place (nothing lost,
// away from the window's thread, while the window goes on reading), and what
// is set aside whole so that the server gives its texts back.
#include <QTest>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "ReadErrorVfs.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlStore.h"
#include "MessageTables.h"
#include "StorageHealth.h"
#include "StoreTestSupport.h"
#include "fixtures/TestFiles.h"

#include <sqlite3.h>

namespace {

constexpr int kPageSize = 4096;
constexpr int kTexts = 3000;

const UnicodeString kChat = CSqlStore::chatTableName(L"u-damaged");

// A conversation table of kTexts texts over many pages, with its key and
// time indexes, all in the file itself (none in its log).
bool fillChat(CSqlStore& store) {
    return store.createChatTable(kChat) && CMessageTables().ensureChatIndex(kChat) &&
           store.exec(L"with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                      std::to_wstring(kTexts) + L") insert into " + kChat +
                      L" (mesSvrId,time,message) select 'id'||i, i, printf('%0100d', i) from n") &&
           store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)");
}

quint32 number(const QByteArray& bytes, int at, int size) {
    quint32 n = 0;
    for (int i = 0; i < size; ++i) {
        n = (n << 8) | quint8(bytes.at(at + i));
    }
    return n;
}

QByteArray bytesOf(quint32 n, int size) {
    QByteArray bytes;
    for (int i = size - 1; i >= 0; --i) {
        bytes += char(n >> (8 * i));
    }
    return bytes;
}

// Takes the pointer to one child out of the table's root page (an interior
// page of a table b-tree), as one flipped bit of its cell count does: the
// child's rows leave the table, which reads as sound, while its indexes keep
// them. The cell's bytes are counted as fragments, so the page itself stays
// sound and SQLite's quick check reports only "Page N is never used". With
// countFree the child page goes onto the list of free pages as well: the
// quick check then finds nothing, the whole one only indexes that count more
// entries than their table has rows. which: the child cut (its cell's place
// on the page; the middle one by default). The child's number; 0 when the
// root is no interior page or has no such child.
int cutChildOfRoot(const QString& path, int root, bool countFree, int which = -1) {
    const QByteArray file = readBytes(path);
    const int page = (root - 1) * kPageSize;
    const int header = page + (root == 1 ? 100 : 0);
    if (file.size() < page + kPageSize || quint8(file.at(header)) != 0x05) {
        return 0;
    }
    const int cells = int(number(file, header + 3, 2));
    const int cut = which >= 0 ? which : cells / 2;
    if (cut >= cells) {
        return 0;
    }
    const int pointer = header + 12 + 2 * cut;
    const int cell = page + int(number(file, pointer, 2));
    const int child = int(number(file, cell, 4));
    int size = 4;
    while (quint8(file.at(cell + size)) & 0x80) {
        ++size;
    }
    ++size;
    // The pointers after it move up one.
    const QByteArray rest = file.mid(pointer + 2, 2 * (cells - cut - 1));
    bool done = overwriteBytes(path, pointer, rest + QByteArray(2, '\0')) &&
                overwriteBytes(path, header + 3, bytesOf(quint32(cells - 1), 2)) &&
                overwriteBytes(path, header + 7,
                               bytesOf(quint8(file.at(header + 7)) + quint32(size), 1));
    if (countFree) {
        // The child becomes the first trunk page of the list, with no leaves.
        done = done &&
               overwriteBytes(path, (child - 1) * kPageSize,
                              bytesOf(number(file, 32, 4), 4) + bytesOf(0, 4)) &&
               overwriteBytes(path, 32, bytesOf(quint32(child), 4) +
                                            bytesOf(number(file, 36, 4) + 1, 4));
    }
    return done ? child : 0;
}

// The first column of every row of the statement, run on the file through a
// read-only connection of its own.
QStringList rawRows(const QString& path, const char* sql) {
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"<failed>"};
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            rows << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    } else {
        rows << "<failed>";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// What each statement of a mend ran on, and a switch that holds the mend
// while its rebuild runs until the test lets it go.
struct MendWatch {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<QString, std::thread::id>> statements;
    bool holdRebuild = false;
    bool held = false;
    bool letGo = false;
    bool heldTooLong = false;

    void install() {
        CSqlDamage::setMendHookForTests([this](const QString& statement, bool running) {
            std::unique_lock<std::mutex> hold(lock);
            if (!running) {
                statements.emplace_back(statement, std::this_thread::get_id());
                return;
            }
            if (holdRebuild && statement == "VACUUM" && !held) {
                held = true;
                changed.notify_all();
                // Bounded: a window that waited for the mend would let it
                // go only after this.
                heldTooLong = !changed.wait_for(hold, std::chrono::seconds(20),
                                                [this] { return letGo; });
            }
        });
    }
    ~MendWatch() { CSqlDamage::setMendHookForTests(nullptr); }
    bool isHeld() {
        std::lock_guard<std::mutex> hold(lock);
        return held;
    }
    void release() {
        std::lock_guard<std::mutex> hold(lock);
        letGo = true;
        changed.notify_all();
    }
    // The statements that ran on the given thread.
    QStringList ranOn(std::thread::id thread) {
        std::lock_guard<std::mutex> hold(lock);
        QStringList texts;
        for (const auto& ran : statements) {
            if (ran.second == thread) {
                texts << ran.first;
            }
        }
        return texts;
    }
    QStringList all() {
        std::lock_guard<std::mutex> hold(lock);
        QStringList texts;
        for (const auto& ran : statements) {
            texts << ran.first;
        }
        return texts;
    }
};

std::atomic<int> g_waitingForMend{0};
void noteWaitingForMend() {
    ++g_waitingForMend;
}

}  // namespace

class TestSqlDamage : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"damage"};
    CSqlStore m_store;
    CMessageTables m_messageTables;

    // Runs a statement until cond holds (a damaged store is set aside, a mend
    // taken in, before a statement).
    template <typename Condition>
    bool statementsUntil(Condition cond) {
        QElapsedTimer timer;
        timer.start();
        while (!cond()) {
            if (timer.elapsed() > 30000) {
                return false;
            }
            countRows(m_store, L"select count(*) as n from sqlite_master");
            QTest::qWait(10);
        }
        return true;
    }

    // The damaged file at path opened: it is set aside byte for byte (not
    // mended), the store begins again once, and the new store is sound.
    void opensSetAsideWhole(const QString& path) {
        const QByteArray damaged = readBytes(path);
        int calls = 0;
        CSqlStore::setStoreBegunAgainHandler([&calls] { ++calls; });
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(statementsUntil([&] { return asideOf(path).size() == 1 || !CSqlConnection::damageNoted(); }));
        const QStringList aside = asideOf(path);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readBytes(m_files.path(aside.first())), damaged);
        QCOMPARE(calls, 1);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
    }

    // A store of 1,000 texts at path whose header counts 100 free pages more
    // than the file has: only the list of free pages is wrong.
    // The table of deleted texts is there, with room on its page.
    bool missCountFreePages(const QString& path) {
        if (!m_store.open(toUnicode(path)) || !fillChat(m_store) ||
            !m_messageTables.rememberDeletedMessage(L"u-other", L"deleted-1") ||
            !m_store.exec(L"delete from " + kChat + L" where time>1000")) {
            return false;
        }
        return overcountFreePages(m_store, path);
    }

    // A text longer than a page: it needs pages the wrong count makes up.
    static CSqlStatement longTextInsert() {
        CSqlStatement insert(L"insert into " + kChat + L" (mesSvrId,message) values (:id,:m)");
        CSqlStore::bindText(insert, L"id", L"long");
        CSqlStore::bindText(insert, L"m", UnicodeString(6000, L'y'));
        return insert;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
        ReadErrorVfs::install();
    }

    void init() { QVERIFY(m_store.open(toUnicode(m_files.next()))); }

    void cleanup() {
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        CSqlStore::setStoreBegunAgainHandler(nullptr);
        CStorageHealth::instance().resetForTests();
    }

    // A conversation table whose root lost one child pointer: the child's
    // texts have left the table, its indexes still count them, and a
    // rebuild of the file or of the indexes from the table would drop them
    // for good. Found by the check at open, by a statement that meets a
    // lost text (the server withdraws it), or, when the lost page is
    // counted free as well, only by the whole check: the file is set aside
    // byte for byte with every text in it, the store begins again (so the
    // texts are fetched again) and the new store passes the whole check.
    // The texts the user deleted stay deleted: the new store remembers them.
    void aPageNoTableReachesIsSetAsideWithItsTexts_data() {
        QTest::addColumn<bool>("countFree");
        QTest::addColumn<bool>("atOpen");
        QTest::newRow("found at open") << false << true;
        QTest::newRow("found by a statement") << false << false;
        QTest::newRow("the lost page counted free, found by the whole check") << true << false;
    }
    void aPageNoTableReachesIsSetAsideWithItsTexts() {
        QFETCH(bool, countFree);
        QFETCH(bool, atOpen);
        const QString path = m_files.next();
        if (countFree) {
            // An earlier client's store (no map of pointers, which the quick
            // check would read the lost page's damage in).
            sqlite3* made = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &made), SQLITE_OK);
            QCOMPARE(sqlite3_exec(made, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(made);
        }
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(fillChat(m_store));
        QVERIFY(m_messageTables.rememberDeletedMessage(L"u-damaged", L"deleted-1"));
        QVERIFY(m_messageTables.rememberDeletedMessage(L"u-other", L"deleted-2"));
        const int root = countRows(m_store, L"select rootpage as n from sqlite_master where name='" +
                                                kChat + L"'");
        m_store.close();
        const int child = cutChildOfRoot(path, root, countFree);
        QVERIFY(child > 0);

        // The damage as the checks see it.
        QString found;
        QStringList findings;
        if (countFree) {
            QCOMPARE(CSqlDamage::checkFile(path, found, &findings), CSqlDamage::Verdict::Sound);
            QCOMPARE(CSqlDamage::checkFile(path, found, &findings, true),
                     CSqlDamage::Verdict::Damaged);
            QVERIFY2(findings.filter(QRegularExpression("^wrong # of entries in index ")).size() ==
                         findings.size(),
                     qPrintable(findings.join('\n')));
        } else {
            QCOMPARE(CSqlDamage::checkFile(path, found, &findings), CSqlDamage::Verdict::Damaged);
            QCOMPARE(findings, QStringList{QString("Page %1 is never used").arg(child)});
        }
        const QString table = toQString(kChat);
        const QStringList lost =
            rawRows(path, qPrintable("select mesSvrId from " + table +
                                     " indexed by sqlite_autoindex_" + table +
                                     "_1 where 1 except select mesSvrId from " + table +
                                     " not indexed"));
        QVERIFY2(lost.size() > 10 && !lost.contains("<failed>"), qPrintable(lost.join(',')));
        const QByteArray damaged = readBytes(path);

        int calls = 0;
        CSqlStore::setStoreBegunAgainHandler([&calls] { ++calls; });
        LogCapture log;
        CSqlStore::setWholeCheckLimitForTests(atOpen ? 4 * 1024 * 1024 : 0);
        QVERIFY(m_store.open(toUnicode(path)));
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        if (!atOpen) {
            CSqlStatement withdraw(L"delete from " + kChat + L" where mesSvrId=:id");
            CSqlStore::bindText(withdraw, L"id", toUnicode(lost.first()));
            QVERIFY(!m_store.exec(withdraw));
        }
        QVERIFY(statementsUntil([&] { return asideOf(path).size() == 1; }));
        const QStringList aside = asideOf(path);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readBytes(m_files.path(aside.first())), damaged);
        QCOMPARE(calls, 1);
        QVERIFY(log.text("warning.log").contains(QString::fromUtf8("已另存为")));
        QVERIFY(!log.text("warning.log").contains(QString::fromUtf8("已修复")));
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QVERIFY(!CSqlConnection::damageNoted());
        QVERIFY(m_messageTables.isMessageDeleted(L"u-damaged", L"deleted-1"));
        QVERIFY(m_messageTables.isMessageDeleted(L"u-other", L"deleted-2"));
        QVERIFY(!m_messageTables.isMessageDeleted(L"u-damaged", L"deleted-2"));
    }

    // A check stops at its limit of findings: here 100 about the list of
    // free pages (its trunk lists pages past the end of the file) hide a
    // page of a table without an index that no table reaches any more. A
    // list cut at its limit proves nothing: the file is set aside with the
    // table's rows, not written anew without them.
    void findingsAtTheirLimitAreNoProof() {
        const QString path = m_files.next();
        QVERIFY(m_store.open(toUnicode(path)));
        const std::wstring rowsOf = L"with recursive n(i) as (select 1 union all select i+1 from n "
                                    L"where i<3000) insert into ";
        QVERIFY(m_store.exec(L"create table T (a TEXT)"));
        QVERIFY(m_store.exec(rowsOf + L"T select printf('%0100d', i) from n"));
        // Free pages: a table filled and dropped.
        QVERIFY(m_store.exec(L"create table F (a TEXT)"));
        QVERIFY(m_store.exec(rowsOf + L"F select printf('%0100d', i) from n"));
        QVERIFY(m_store.exec(L"drop table F"));
        QVERIFY(m_store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)"));
        const int root = countRows(m_store, L"select rootpage as n from sqlite_master where name='T'");
        const int lostRows = 3000;
        m_store.close();
        const int child = cutChildOfRoot(path, root, false);
        QVERIFY(child > 0);
        const QByteArray file = readBytes(path);
        const quint32 trunk = number(file, 32, 4);
        QVERIFY(trunk > 0);
        QByteArray leaves = bytesOf(0, 4) + bytesOf(150, 4);
        for (quint32 i = 0; i < 150; ++i) {
            leaves += bytesOf(0x10000000 + i, 4);
        }
        QVERIFY(overwriteBytes(path, qint64(trunk - 1) * kPageSize, leaves));

        QString found;
        QStringList findings;
        QCOMPARE(CSqlDamage::checkFile(path, found, &findings), CSqlDamage::Verdict::Damaged);
        QCOMPARE(findings.size(), 100);
        QVERIFY2(findings.filter(QRegularExpression("^(Main )?[Ff]reelist: ")).size() == 100,
                 qPrintable(findings.join('\n')));
        // Behind them, seen only by a check allowed more.
        QVERIFY(rawRows(path, "PRAGMA quick_check(1000)")
                    .join('\n')
                    .contains(QString("Page %1 is never used").arg(child)));
        const int reachable = rawRows(path, "select count(*) from T").value(0).toInt();
        QVERIFY2(reachable < lostRows, qPrintable(QString::number(reachable)));
        opensSetAsideWhole(path);
    }

    // One leaf page of the schema table cut away from its root: the tables
    // it listed vanish, and the check reports only pages that are never
    // used (the leaf's, and those of the vanished tables). That is no list
    // of free pages: written anew, the file would lose those conversations
    // for good; it is set aside whole instead, and the store begins again.
    void aLostLeafOfTheSchemaIsSetAside() {
        const char* const chats = "select name from sqlite_master where name like 'Chat\\_%' "
                                  "escape '\\' and type='table'";
        // A leaf that holds whole tables, each with its indexes, so that the
        // schema left reads as sound (a lone index would make it
        // unreadable): a table of the app with a name of some length before
        // the conversations moves where the leaves begin until one does.
        QString path;
        QStringList before;
        QStringList vanished;
        for (int shift = 0; shift < 40 && vanished.isEmpty(); ++shift) {
            path = m_files.next();
            QVERIFY(m_store.open(toUnicode(path)));
            QVERIFY(m_store.exec(L"create table Pad" + std::wstring(size_t(shift * 7), L'd') +
                                 L" (a TEXT)"));
            for (int i = 0; i < 40; ++i) {
                const UnicodeString table = CSqlStore::chatTableName(L"u-" + std::to_wstring(i));
                QVERIFY(m_store.createChatTable(table) && m_messageTables.ensureChatIndex(table));
                QVERIFY(m_store.exec(L"insert into " + table +
                                     L" (mesSvrId,time,message) values ('t1', 1, 'text')"));
            }
            QVERIFY(m_store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)"));
            m_store.close();
            CMessageTables::forgetFileCaches();
            before = rawRows(path, chats);
            QCOMPARE(before.size(), 40);
            const QByteArray whole = readBytes(path);
            for (int which = 0; vanished.isEmpty(); ++which) {
                QVERIFY(overwriteBytes(path, 0, whole));
                if (cutChildOfRoot(path, 1, false, which) == 0) {
                    QVERIFY(overwriteBytes(path, 0, whole));
                    break;
                }
                const QStringList left = rawRows(path, chats);
                if (left.contains("<failed>")) {
                    continue;
                }
                vanished = before;
                for (const QString& name : left) {
                    vanished.removeAll(name);
                }
            }
        }
        QVERIFY2(vanished.size() >= 3, qPrintable(vanished.join(',')));
        qInfo("%d conversation tables vanished", int(vanished.size()));

        QString found;
        QStringList findings;
        QCOMPARE(CSqlDamage::checkFile(path, found, &findings), CSqlDamage::Verdict::Damaged);
        QVERIFY2(!findings.isEmpty() &&
                     findings.filter(QRegularExpression("^Page \\d+ is never used$")).size() ==
                         findings.size(),
                 qPrintable(findings.join('\n')));
        opensSetAsideWhole(path);
    }

    // Mends of what loses nothing (the list of free pages miscounted in the
    // header, found at open or by a write the count refuses) run on a thread
    // of their own, every statement of theirs, their whole check and counts
    // included; the file passes the whole check after, every row is there,
    // nothing is set aside and no storage tip shows. The write that met the
    // damage is not stored (its writer keeps it as refused), and once the
    // mended file is in place it is done again, once.
    void aMendRunsAwayFromTheWindowThread_data() {
        QTest::addColumn<bool>("atOpen");
        QTest::newRow("found at open") << true;
        QTest::newRow("found by a write") << false;
    }
    void aMendRunsAwayFromTheWindowThread() {
        QFETCH(bool, atOpen);
        const QString path = m_files.next();
        QVERIFY(missCountFreePages(path));
        QString found;
        QStringList findings;
        QCOMPARE(CSqlDamage::checkFile(path, found, &findings), CSqlDamage::Verdict::Damaged);
        QCOMPARE(findings.size(), 1);
        QVERIFY2(findings.first().contains(QRegularExpression("^(Main )?[Ff]reelist: size is ")),
                 qPrintable(findings.first()));

        MendWatch watch;
        watch.install();
        LogCapture log;
        CSqlStore::setWholeCheckLimitForTests(atOpen ? 4 * 1024 * 1024 : 0);
        QVERIFY(m_store.open(toUnicode(path)));
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        const CSqlStatement insert = longTextInsert();
        if (!atOpen) {
            QVERIFY(!m_store.exec(insert));
        }
        // The open, or the write, does not wait for the mend it started.
        QTRY_VERIFY_WITH_TIMEOUT(mendOver(), 30000);
        QCOMPARE(
            countRows(m_store, L"select count(*) as n from " + kChat + L" where mesSvrId='long'"),
            0);
        QVERIFY(m_store.exec(insert));
        QVERIFY(watch.all().contains("VACUUM"));
        QVERIFY(watch.all().contains("PRAGMA integrity_check"));
        QCOMPARE(watch.ranOn(std::this_thread::get_id()), QStringList());
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), 1001);
        QCOMPARE(asideOf(path), QStringList());
        QTRY_VERIFY(log.text("warning.log").contains(QString::fromUtf8("已修复")));
        QVERIFY(!CStorageHealth::instance().failing(CStorageHealth::Store));
        QCOMPARE(CStorageHealth::instance().tip(), QString());
    }

    // While the file is written anew, the window's thread reads on (the file
    // as it was), and another thread's write (one the damaged file would
    // take) does not wait for the mend: it is refused at once as on a full
    // disk, without a storage tip (its writer keeps it), and it is not in
    // the mended store; done again once the refusal has ended, it is stored
    // once, as is the window's write that met the damage. The mend is held
    // in the middle of its rebuild until the reads are done.
    void theWindowReadsOnWhileAMendRuns() {
        const QString path = m_files.next();
        QVERIFY(missCountFreePages(path));

        MendWatch watch;
        watch.holdRebuild = true;
        watch.install();
        g_waitingForMend = 0;
        CSqlConnection::setMendWaitHookForTests(&noteWaitingForMend);
        const auto unhook = qScopeGuard([] { CSqlConnection::setMendWaitHookForTests(nullptr); });
        RecoveryCalls recovery;
        CSqlStore::setWholeCheckLimitForTests(0);
        QVERIFY(m_store.open(toUnicode(path)));
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        // The window's write meets the damage and starts the mend.
        const CSqlStatement insert = longTextInsert();
        QVERIFY(!m_store.exec(insert));
        QTRY_VERIFY_WITH_TIMEOUT(watch.isHeld(), 30000);

        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), 1000);
        QVERIFY(CSqlConnection::writesWaitForMend());
        const int refusedBefore = g_waitingForMend.load();
        const UnicodeString change =
            L"update " + kChat + L" set message='changed' where mesSvrId='id3'";
        const UnicodeString changed =
            L"select count(*) as n from " + kChat + L" where message='changed'";
        std::future<bool> refused = std::async(std::launch::async, [&change] {
            CSqlStore store;
            return refusedAsOnAFullDisk(store.exec(change));
        });
        QVERIFY(refused.get());
        QCOMPARE(g_waitingForMend.load(), refusedBefore + 1);
        QVERIFY(!CStorageHealth::instance().failing(CStorageHealth::Store));
        QCOMPARE(CStorageHealth::instance().tip(), QString());
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat + L" where time<=500"),
                 500);
        QVERIFY(CSqlConnection::mendRunning());
        watch.release();
        QTRY_VERIFY_WITH_TIMEOUT(mendOver(), 30000);
        QVERIFY(!watch.heldTooLong);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), 1000);
        QCOMPARE(countRows(m_store, changed), 0);
        // Told when the refusal has ended, not before.
        QTRY_VERIFY_WITH_TIMEOUT(recovery.count() >= 1, 30000);
        QCOMPARE(recovery.whileRefused(), 0);
        QVERIFY(std::async(std::launch::async, [&change] {
                    CSqlStore store;
                    return store.exec(change);
                }).get());
        QVERIFY(m_store.exec(insert));
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), 1001);
        QCOMPARE(countRows(m_store, changed), 1);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(asideOf(path), QStringList());
    }

    // The user's delete of a text on the window's thread while a mend runs
    // (the row and its id remembered, together) is refused at once, both
    // parts: after the mend the text is there and not remembered as
    // deleted, nothing half done. Done again then, both parts hold.
    void theWindowsDeleteOfATextIsRefusedWholeDuringAMend() {
        const QString path = m_files.next();
        QVERIFY(missCountFreePages(path));

        MendWatch watch;
        watch.holdRebuild = true;
        watch.install();
        CSqlStore::setWholeCheckLimitForTests(0);
        QVERIFY(m_store.open(toUnicode(path)));
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        QVERIFY(!m_store.exec(longTextInsert()));
        QTRY_VERIFY_WITH_TIMEOUT(watch.isHeld(), 30000);

        QVERIFY(!m_messageTables.deleteLocalMessage(L"u-damaged", L"id5"));
        // Still held: the delete did not wait for it.
        QVERIFY(CSqlConnection::mendRunning());
        watch.release();
        QTRY_VERIFY_WITH_TIMEOUT(mendOver(), 30000);
        QVERIFY(!watch.heldTooLong);
        const UnicodeString id5 = L"select count(*) as n from " + kChat + L" where mesSvrId='id5'";
        QCOMPARE(countRows(m_store, id5), 1);
        QVERIFY(!m_messageTables.isMessageDeleted(L"u-damaged", L"id5"));
        QVERIFY(m_messageTables.deleteLocalMessage(L"u-damaged", L"id5"));
        QCOMPARE(countRows(m_store, id5), 0);
        QVERIFY(m_messageTables.isMessageDeleted(L"u-damaged", L"id5"));
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), 999);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
    }

    // An open that finds the store needs a mend does not wait for it: the
    // open ends while the mend runs, the window reads on (the file as it
    // was), and the mended store takes the file's place once it is done.
    void theWindowReadsOnWhileTheMendOfAnOpenRuns() {
        const QString path = m_files.next();
        QVERIFY(missCountFreePages(path));

        MendWatch watch;
        watch.holdRebuild = true;
        watch.install();
        std::future<bool> opened = std::async(std::launch::async, [this, &path] {
            return m_store.open(toUnicode(path));
        });
        QTRY_VERIFY_WITH_TIMEOUT(watch.isHeld(), 30000);
        QVERIFY(opened.get());
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), 1000);
        QVERIFY(CSqlConnection::mendRunning());
        watch.release();
        QTRY_VERIFY_WITH_TIMEOUT(mendOver(), 30000);
        QVERIFY(!watch.heldTooLong);
        QVERIFY(m_store.exec(longTextInsert()));
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), 1001);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(asideOf(path), QStringList());
    }

    // A switch of the mended copy into the store's place cut midway, once
    // the store had moved aside (or is missing) with the copy beside it, is
    // put right before the open looks at the file: the copy is the store,
    // nothing of the switch is left, the store does not begin again (so
    // nothing is fetched again), and the file is checked as any store is
    // (here the copy's own damage, put in by the test, starts its mend).
    void aCutSwitchIsPutRightBeforeTheOpenLooksAtTheFile_data() {
        QTest::addColumn<bool>("movedAside");
        QTest::newRow("the store moved aside, the copy beside it") << true;
        QTest::newRow("the store missing, the copy beside it") << false;
    }
    void aCutSwitchIsPutRightBeforeTheOpenLooksAtTheFile() {
        QFETCH(bool, movedAside);
        const QString path = m_files.next();
        QVERIFY(missCountFreePages(path));
        const QString copy = path + ".mended";
        QVERIFY(writeBytes(copy, readBytes(path)));
        const QByteArray mark =
            ("update " + toQString(kChat) + " set message='in the copy' where mesSvrId='id7'")
                .toUtf8();
        QVERIFY(execOnFile(copy, mark.constData()));
        if (movedAside) {
            QVERIFY(QFile::rename(path, path + ".premend"));
        } else {
            QVERIFY(QFile::remove(path));
        }

        int calls = 0;
        CSqlStore::setStoreBegunAgainHandler([&calls] { ++calls; });
        MendWatch watch;
        watch.holdRebuild = true;
        watch.install();
        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(calls, 0);
        const UnicodeString marked =
            L"select count(*) as n from " + kChat + L" where message='in the copy'";
        QCOMPARE(countRows(m_store, marked), 1);
        for (const char* suffix : {".mended", ".premend", ".premend-wal", ".premend-shm"}) {
            QVERIFY2(!QFileInfo::exists(path + suffix), suffix);
        }
        QTRY_VERIFY_WITH_TIMEOUT(watch.isHeld(), 30000);
        watch.release();
        QTRY_VERIFY_WITH_TIMEOUT(mendOver(), 30000);
        QCOMPARE(calls, 0);
        QCOMPARE(countRows(m_store, marked), 1);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), 1000);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(asideOf(path), QStringList());
    }

    // A mend stopped while the disk holds a write of its copy ends at its
    // next call of the disk, also inside the commit, where a store that fits
    // the mend's cache has its whole copy written and no interrupt of
    // SQLite reaches: no write of the copy after the stop, Stopped, no
    // failure of the disk reported, the store as it was.
    void aStoppedMendEndsAtItsNextCallOfTheDisk() {
        const QString path = m_files.next();
        QVERIFY(missCountFreePages(path));
        m_store.close();
        QString found;
        QStringList before;
        QCOMPARE(CSqlDamage::checkFile(path, found, &before), CSqlDamage::Verdict::Damaged);
        const CSqlDamage::Plan plan = CSqlDamage::planFor(before);
        QVERIFY(plan.rebuild);
        const QString copy = path + QStringLiteral(".mending-stopped");
        static CSqlDamage::Stop* stop = nullptr;
        static QByteArray copyName;
        static std::atomic<int> writes{0};
        static std::atomic<int> afterStop{0};
        CSqlDamage::Stop stopping;
        stop = &stopping;
        copyName = QFile::encodeName(copy);
        writes = 0;
        afterStop = 0;
        // The first write of the copy is where the disk holds the mend and
        // the stop comes.
        ReadErrorVfs::setFileWriteHook([](const char* file, int) {
            if (!file || copyName != file) {
                return;
            }
            if (stop->stopped()) {
                ++afterStop;
            } else if (++writes == 1) {
                stop->stop();
            }
        });
        const auto unhook = qScopeGuard([] { ReadErrorVfs::setFileWriteHook(nullptr); });
        const int failures = CStorageHealth::instance().failureCount();
        QString error;
        CSqlDamage::Outcome outcome = CSqlDamage::Outcome::Mended;
        std::thread([&] { outcome = CSqlDamage::mend(path, plan, copy, stopping, error); }).join();
        QCOMPARE(writes.load(), 1);
        QCOMPARE(afterStop.load(), 0);
        QVERIFY2(outcome == CSqlDamage::Outcome::Stopped, qPrintable(error));
        QCOMPARE(CStorageHealth::instance().failureCount(), failures);
        QStringList after;
        QCOMPARE(CSqlDamage::checkFile(path, found, &after), CSqlDamage::Verdict::Damaged);
        QCOMPARE(after, before);
        QFile::remove(copy);
    }

    // A read the disk refuses of a long text's overflow page: the statement
    // fails as on a malformed file, and the check on a fresh connection,
    // refused the same page, reports "failed to get page N" (not the
    // "unable to get the page" of a tree page). That is no damage: the
    // store is kept with every text, and the refusal goes to the storage
    // health.
    void aRefusedReadOfAnOverflowPageKeepsTheStore() {
        const QString path = m_files.next();
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(fillChat(m_store));
        QVERIFY(m_store.exec(L"create table L (a TEXT)"));
        CSqlStatement insert(L"insert into L values (:a)");
        CSqlStore::bindText(insert, L"a", UnicodeString(20000, L'z'));
        QVERIFY(m_store.exec(insert));
        QVERIFY(m_store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)"));
        // The text's overflow pages come after every page of a tree.
        const int overflow = countRows(
            m_store, L"select min(pageno) as n from dbstat where name='L' and pagetype='overflow'");
        const int lastTree = countRows(
            m_store, L"select max(pageno) as n from dbstat where pagetype<>'overflow'");
        QVERIFY2(overflow > lastTree && lastTree > 1,
                 qPrintable(QString("%1 %2").arg(overflow).arg(lastTree)));
        m_store.close();
        const qint64 at = qint64(overflow - 1) * kPageSize;

        ReadErrorVfs::failReads(1, at);
        const QString reported = rawRows(path, "PRAGMA quick_check").join('\n');
        QCOMPARE(ReadErrorVfs::pending(), 0);
        QVERIFY2(reported.contains(QString("failed to get page %1").arg(overflow)) &&
                     !reported.contains("unable to get the page"),
                 qPrintable(reported));

        int calls = 0;
        CSqlStore::setStoreBegunAgainHandler([&calls] { ++calls; });
        LogCapture log;
        const int failures = CStorageHealth::instance().failureCount();
        CSqlStore::setWholeCheckLimitForTests(0);
        QVERIFY(m_store.open(toUnicode(path)));
        ReadErrorVfs::failReads(2, at);
        QCOMPARE(countRows(m_store, L"select length(a) as n from L"), -1);
        QCOMPARE(ReadErrorVfs::pending(), 0);
        QVERIFY(!CSqlConnection::damageNoted());
        QCOMPARE(countRows(m_store, L"select length(a) as n from L"), 20000);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat), kTexts);
        QCOMPARE(calls, 0);
        QCOMPARE(asideOf(path), QStringList());
        QCOMPARE(CStorageHealth::instance().failureCount(), failures + 1);
        QVERIFY(!log.text("warning.log").contains(QString::fromUtf8("损坏")));
    }
};

QTEST_GUILESS_MAIN(TestSqlDamage)
#include "tst_sqldamage.moc"
