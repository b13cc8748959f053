// A mend of a large store on a slow disk: the file's header counts more
// free pages than it has, the first write that needs a page meets it and
// starts the mend, whose writes each take milliseconds (ReadErrorVfs), as
// a laptop's disk or a network home folder takes them, and one of which the
// disk may hold as long as the test likes: the mend's long phase (writing
// the mended copy) lasts as long as that.
//
// While it runs the store refuses every write as a full disk does (false,
// lastFailureWasDisk), with no tip for the user, and reads go on from the
// store as it is. Nobody waits for it: the window and other threads read
// and have their writes refused, a logout follows and another user's store
// opens and takes writes, all while the disk holds a write of the mend. Any
// stop during it (a quit, a logout, a kill, early or late, just before the
// switch to the mended copy or at any step of it) leaves the store whole,
// with everything that was reported done and nothing that was refused; so
// does a power cut that keeps only what was synced. The refusal always
// ends: at a stop, with the mended file in place, or when the disk refuses
// the copy. Texts arriving during a long mend take no more memory than the
// same texts refused by a full disk.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "AppPaths.h"
#include "ConversationType.h"
#include "DataManager.h"
#include "DeferredFileSync.h"
#include "Message.h"
#include "MsgAttach.h"
#include "PowerCutImage.h"
#include "ReadErrorVfs.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlStore.h"
#include "MessageTables.h"
#include "StorageHealth.h"
#include "Thread.h"
#include "PeerChatSupport.h"
#include "StoreTestSupport.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/GuiThreadWatchdog.h"
#include "fixtures/PeakMemory.h"
#include "fixtures/Sanitized.h"
#include "fixtures/TableShare.h"
#include "fixtures/TestFiles.h"

#ifdef QIRO_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace {

const char* const kChild = "QIRO_SLOWMEND_CHILD";
// Texts in the store before the mend: some 3,000 pages to write anew.
constexpr int kStored = 24000;
// Texts that arrive while it runs, on a thread of their own.
constexpr int kArriving = 50;
// The user's writes on the window's thread meanwhile: five texts sent, a
// delete and a read mark.
constexpr int kWindowWrites = 7;
// Each write of the mend, as a slow disk takes it.
constexpr int kWriteMs = 4;
// The write of the mend's long phase that the disk holds.
constexpr int kHeldWrite = 20;
// A whole check at open for every store of these tests: the damage left by
// a stop is found by the next open.
constexpr qint64 kCheckAll = qint64(1) << 30;
// Texts arriving during a long mend whose memory is counted.
constexpr int kMeasuredTexts = 40000;

// kStored texts of the peer's conversation ("id1".."idN"), with free pages,
// and the table of deleted texts. The last text grown and shrunk again
// leaves the table's last page half empty: the few short texts a test
// stores before the mend (named to sort after "id…") fit in the pages the
// file has, while a long text needs new ones.
bool fillStore(CSqlStore& store, const QString& path) {
    const UnicodeString last = L" where time=" + std::to_wstring(kStored);
    return store.open(toUnicode(path)) && store.createChatTable(kChat) &&
           CMessageTables().ensureChatIndex(kChat) && store.createDeletedMessagesTable() &&
           store.exec(L"with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                      std::to_wstring(kStored + 2000) + L") insert into " + kChat +
                      L" (mesSvrId,time,message,status,isContinuity) "
                      L"select 'id'||i, i, printf('%0300d', i), 2, 1 from n") &&
           store.exec(L"delete from " + kChat + L" where time>" + std::to_wstring(kStored)) &&
           store.exec(L"update " + kChat + L" set message=printf('%03000d', time)" + last) &&
           store.exec(L"update " + kChat + L" set message=printf('%0300d', time)" + last);
}

// The store filled, whose header then counts 100 free pages more than the
// file has: only the list of free pages is wrong, a write that needs a page
// meets it, and the mend writes the file anew.
bool damagedStore(const QString& path) {
    CSqlStore store;
    return fillStore(store, path) && overcountFreePages(store, path);
}

bool soundStore(const QString& path) {
    CSqlStore store;
    const bool made = fillStore(store, path);
    store.close();
    return made;
}

// A text longer than a page: its write needs pages and meets the damage.
std::unique_ptr<CMessage> longText() {
    return text(QStringLiteral("long"), kStored + 1, true, 6000);
}

// A worker's long text meets the damage of the store open now: the mend
// starts. Whether the text was refused, as a write that meets damage is.
bool meetDamage() {
    bool stored = true;
    std::thread([&stored] {
        CMessageTables own;
        stored = own.saveMessage(*longText());
    }).join();
    return !stored;
}

// Waits (bounded, turning the event loop) until done.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < timeoutMs) {
        QTest::qWait(5);
    }
    return done();
}

// The texts of the conversation in a store as the fill left it, with the
// texts named, in the order storedIds gives.
QStringList filledIds(const QStringList& extra = {}, const QString& without = QString()) {
    QStringList ids = extra;
    for (int i = 1; i <= kStored; ++i) {
        ids << QStringLiteral("id%1").arg(i);
    }
    ids.removeAll(without);
    ids.sort();
    return ids;
}

// What a mend or a stop of one leaves beside the store at path: its copy,
// a switch's files.
QStringList leftoversOf(const QString& path) {
    const QFileInfo store(path);
    return store.dir().entryList({store.fileName() + ".mended*", store.fileName() + ".premend*",
                                  store.fileName() + ".mending-*"},
                                 QDir::Files | QDir::Hidden);
}

// The writes of the mend's thread ("store-mend") as the file system sees
// them: counted, and one of them held as a slow disk holds a write, until
// let go or the mends are stopped (the quit; two minutes at the most).
class MendWrites {
public:
    static void install() { ReadErrorVfs::setWriteHook(&beforeWrite); }
    static int count() { return gate().count.load(); }
    // The write after the next `writes` of the mend is held.
    static void holdAfter(int writes) {
        std::lock_guard<std::mutex> hold(gate().lock);
        gate().letGo = false;
        gate().holdAt = gate().count.load() + writes + 1;
    }
    static bool holding() {
        std::lock_guard<std::mutex> hold(gate().lock);
        return gate().holding;
    }
    static void letGo() {
        std::lock_guard<std::mutex> hold(gate().lock);
        gate().letGo = true;
        gate().holdAt = -1;
        gate().changed.notify_all();
    }

private:
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        std::atomic<int> count{0};
        int holdAt = -1;
        bool holding = false;
        bool letGo = false;
    };
    static Gate& gate() {
        static Gate* const made = new Gate;
        return *made;
    }
    static void beforeWrite() {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (std::strcmp(name, "store-mend") != 0) {
            return;
        }
        Gate& g = gate();
        std::unique_lock<std::mutex> hold(g.lock);
        if (++g.count != g.holdAt) {
            return;
        }
        g.holding = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!g.letGo && !CSqlDamage::mendsStopped() && std::chrono::steady_clock::now() < until) {
            g.changed.wait_for(hold, std::chrono::milliseconds(5));
        }
        g.holding = false;
    }
};

// While a mend runs: texts arrive on a thread of their own, the user sends
// five texts on the window's thread, deletes one and marks one read. Every
// write is counted that was refused, and among them those refused as a
// full disk refuses them.
struct Work {
    std::atomic<int> refused{0};
    std::atomic<int> refusedAsDisk{0};

    void note(bool done) {
        if (!done) {
            ++refused;
            refusedAsDisk += CSqlConnection::lastFailureWasDisk() ? 1 : 0;
        }
    }
    void doWindowsWork(CMessageTables& window) {
        std::thread arrivals([this] {
            CMessageTables own;
            for (int i = 0; i < kArriving; ++i) {
                note(own.saveMessage(*text(QStringLiteral("b%1").arg(i), kStored + 10 + i, true)));
            }
        });
        for (int i = 1; i <= 5; ++i) {
            note(window.saveMessage(
                *text(QStringLiteral("s%1").arg(i), kStored + 100 + i, false)));
        }
        note(window.deleteLocalMessage(kPeer, L"id10"));
        note(window.setMessageStatus(kPeer, L"id20", MessageRead));
        arrivals.join();
    }
};

// A page of the chat, read meanwhile.
const UnicodeString kPage =
    L"select mesSvrId as r from " + kChat + L" where time<=12000 order by time desc limit 30";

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

// ---- Children: this program run again, to stop it during a mend ----

// The held statement of the mend goes on.
std::atomic<bool> g_released{false};
// Times a statement of the mend was held.
std::atomic<int> g_holds{0};
// Writes refused for a mend, and calls of the refused work's recovery.
std::atomic<int> g_refusals{0};
std::atomic<int> g_recoveries{0};
// The step of the switch of files the child stops at (-1: none); killed
// there, or held there (as a slow disk holds a rename) until let go.
std::atomic<int> g_switchStep{-1};
std::atomic<bool> g_killAtSwitch{false};
std::atomic<bool> g_atSwitch{false};
std::atomic<bool> g_switchReleased{false};

void countRefusal() {
    ++g_refusals;
}

void letTheSwitchGo() {
    g_switchReleased = true;
}

// The mend is held in the statement named, once it runs, until the mends
// are stopped (as the program's quit stops them) or released, or for the
// longest the test may take.
void holdMendAt(const QString& step, int mostMs = 60000) {
    CSqlDamage::setMendHookForTests([step, mostMs](const QString& statement, bool running) {
        if (!running || statement != step) {
            return;
        }
        ++g_holds;
        QElapsedTimer held;
        held.start();
        while (!CSqlDamage::mendsStopped() && !g_released && held.elapsed() < mostMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

void stopAtSwitchStep(int step) {
    if (step != g_switchStep.load()) {
        return;
    }
    if (g_killAtSwitch) {
        std::_Exit(9);
    }
    g_atSwitch = true;
    sayLine(QStringLiteral("switching %1").arg(step));
    // Longer than the test waits for the child's end.
    QElapsedTimer held;
    held.start();
    while (!g_switchReleased && held.elapsed() < 120000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The heap in use now, in bytes: what the allocator handed out and was not
// given back (under the address sanitizer, its own count, its quarantine
// left out).
qint64 heapInUse() {
#ifdef QIRO_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
#endif
}

// Child "memory|mend|path" or "memory|full|path": the store at path refuses
// writes, for a mend held in its VACUUM or as a full disk; texts arrive
// (through the data manager), a few first, then kMeasuredTexts more, and
// the heap and the resident memory are counted around those. Says "memory
// <refused> <refused as a full disk> <heap growth> <resident growth>
// <held>" (bytes; held: the mend still ran).
int runMemoryChild(const QString& mode, const QString& path) {
    ReadErrorVfs::install();
    if (!CSqlStore::setup()) {
        return 2;
    }
    LogCapture log;
    CDataManager data;
    const bool mend = mode == QLatin1String("mend");
    if (mend) {
        // Under the sanitizers the texts take minutes.
        holdMendAt(QStringLiteral("VACUUM"), 600000);
    }
    CSqlStore::setWholeCheckLimitForTests(0);
    if (!data.store.open(toUnicode(path))) {
        return 2;
    }
    if (mend) {
        if (!meetDamage() || !waitFor([] { return g_holds.load() > 0; })) {
            return 3;
        }
    } else {
        // No free pages left: every text then needs a page the disk refuses.
        if (!data.store.exec(L"VACUUM")) {
            return 3;
        }
        CSqlConnection::setStoreFaultsForTests(true);
    }
    int refused = 0;
    int asDisk = 0;
    const auto arrive = [&data, &refused, &asDisk](int i) {
        const auto arriving = text(QStringLiteral("m%1").arg(i), kStored + 10 + i, true, 200);
        if (!data.saveMessage(*arriving)) {
            ++refused;
            asDisk += CSqlConnection::lastFailureWasDisk() ? 1 : 0;
        }
    };
    // What the first refusals make once (statements, the log's files, the
    // full disk's page cache) is made before the count begins.
    for (int i = 0; i < 2000; ++i) {
        arrive(i);
    }
    refused = 0;
    asDisk = 0;
    const qint64 heapBefore = heapInUse();
    const qint64 residentBefore = residentMemoryKb();
    for (int i = 2000; i < 2000 + kMeasuredTexts; ++i) {
        arrive(i);
    }
    const qint64 heapGrowth = heapInUse() - heapBefore;
    const qint64 residentGrowth = (residentMemoryKb() - residentBefore) * 1024;
    const bool held = !mend || (CSqlConnection::writesWaitForMend() && g_holds.load() == 1);
    sayLine(QStringLiteral("memory %1 %2 %3 %4 %5")
                .arg(refused)
                .arg(asDisk)
                .arg(heapGrowth)
                .arg(residentGrowth)
                .arg(held ? "yes" : "no"));
    CSqlConnection::stopMends();
    return 0;
}

// Child "path|other|stop|when": opens the damaged store at path, stores
// three texts (in its log), meets the damage with a long text on a thread
// of its own (the mend starts) and does the user's work (Work) while the
// mend is held: early, in its VACUUM; late, in its long phase, its writes
// slowed and one of them held by the disk (then thirty more, and another
// held until the stop); beforeSwitch, in the whole check of its copy;
// switchN, in its VACUUM, then let go to step N of the switch of files,
// where it is killed or held. Says "work <refused> <refused as a full
// disk> <held all along> <page read>".
//
// stop: "kill" (killed by the test, or at the switch's step); "quit" stops
// the mends as the program's quit does ("stopped <ms> <mend runs>
// <mend's writes since> <the switch still held>") and ends; "logout" stops
// the mend as a logout does ("loggedout <refusing> <mend's writes since>
// <a text stored after it> <refused for a mend since> <mend runs>"), then
// another user logs in and stores a text ("login yes|no"); "none" lets the
// mend end by itself, "full" makes the disk refuse its copy (a file size
// limit at half the store's): either says "ended <refusal ended> <calls of
// the recovery> <disk failures>" and "after yes|no" (a text stored after
// it), then waits for "quit".
int runChild(const QString& arguments, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList parts = arguments.split(QLatin1Char('|'));
    if (parts.value(0) == QLatin1String("memory")) {
        return runMemoryChild(parts.value(1), parts.value(2));
    }
    const QString path = parts.value(0);
    const QString other = parts.value(1);
    const QString stop = parts.value(2);
    const QString when = parts.value(3);
    const bool late = when == QLatin1String("late");
    if (when.startsWith(QLatin1String("switch"))) {
        g_switchStep = when.mid(6).toInt();
        g_killAtSwitch = stop == QLatin1String("kill");
        CSqlConnection::setAsideStepHookForTests(&stopAtSwitchStep);
    }
    ReadErrorVfs::install();
    MendWrites::install();
    if (!CSqlStore::setup()) {
        return 2;
    }
    LogCapture log;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    CSqlConnection::setMendWaitHookForTests(&countRefusal);
    CStorageHealth::instance().addRecoveryObserver([] { ++g_recoveries; });
    if (late) {
        ReadErrorVfs::slowMendWrites(kWriteMs);
        MendWrites::holdAfter(kHeldWrite);
    } else {
        holdMendAt(when == QLatin1String("beforeSwitch") ? QStringLiteral("PRAGMA integrity_check")
                                                         : QStringLiteral("VACUUM"));
    }
    CSqlStore store;
    CMessageTables messages;
    CSqlStore::setWholeCheckLimitForTests(0);
    if (!store.open(toUnicode(path))) {
        return 2;
    }
    // Texts stored before the mend, in the store's log.
    for (int i = 1; i <= 3; ++i) {
        if (!messages.saveMessage(*text(QStringLiteral("pre%1").arg(i), kStored + 1 + i, true))) {
            return 2;
        }
    }
    if (!meetDamage() ||
        !waitFor([late] { return late ? MendWrites::holding() : g_holds.load() > 0; }, 120000)) {
        return 3;
    }
    std::unique_ptr<FileSizeLimit> limit;
    if (stop == QLatin1String("full")) {
        // The mend began with room for its copy; the disk fills now.
        limit = std::make_unique<FileSizeLimit>(rlim_t(QFileInfo(path).size() / 2));
    }
    const int writesBefore = MendWrites::count();
    Work work;
    work.doWindowsWork(messages);
    const bool pageRead = rows(store, kPage).size() == 30;
    const bool heldAllAlong =
        CSqlConnection::writesWaitForMend() &&
        (late ? MendWrites::holding() && MendWrites::count() == writesBefore
              : g_holds.load() == 1 && !g_released);
    sayLine(QStringLiteral("work %1 %2 %3 %4")
                .arg(work.refused.load())
                .arg(work.refusedAsDisk.load())
                .arg(heldAllAlong ? "yes" : "no")
                .arg(pageRead ? "yes" : "no"));
    // The mend goes on: to the step of the switch, or slowly for thirty
    // writes, after which the disk holds one again until the stop.
    if (late) {
        MendWrites::letGo();
        MendWrites::holdAfter(30);
        if (!waitFor(&MendWrites::holding, 120000)) {
            return 3;
        }
    } else if (g_switchStep >= 0 || stop == QLatin1String("none") ||
               stop == QLatin1String("full")) {
        g_released = true;
    }
    if (stop == QLatin1String("none") || stop == QLatin1String("full")) {
        const bool ended = waitFor(
            [] { return !CSqlConnection::mendRunning() && !CSqlConnection::writesWaitForMend(); },
            120000);
        // The mend's thread tells the writers after the refusal has ended.
        waitFor([] { return g_recoveries.load() >= 1; }, 120000);
        sayLine(QStringLiteral("ended %1 %2 %3")
                    .arg(ended ? "yes" : "no")
                    .arg(g_recoveries.load())
                    .arg(CStorageHealth::instance().failureCount()));
        sayLine(QStringLiteral("after %1")
                    .arg(messages.saveMessage(*text("post", kStored + 500, true)) ? "yes" : "no"));
    }
    std::string line;
    std::getline(std::cin, line);
    if (line == "quit") {
        const int writes = MendWrites::count();
        QElapsedTimer quitting;
        quitting.start();
        // The quit waits for a switch of files: the slow disk ends the
        // rename it holds then.
        CThread::setStopWaitHookForTests(&letTheSwitchGo);
        CSqlConnection::stopMends();
        sayLine(QStringLiteral("stopped %1 %2 %3 %4")
                    .arg(quitting.elapsed())
                    .arg(CSqlConnection::mendRunning() ? 1 : 0)
                    .arg(MendWrites::count() - writes)
                    .arg(g_atSwitch && !g_switchReleased ? 1 : 0));
        return 0;
    }
    if (line == "logout") {
        const int writes = MendWrites::count();
        CSqlConnection::stopMendUntilReopened();
        const bool refusing = CSqlConnection::writesWaitForMend();
        // The slow disk ends the write or the rename under way.
        g_released = true;
        g_switchReleased = true;
        MendWrites::letGo();
        waitFor([] { return !CSqlConnection::mendRunning(); });
        const int writesSince = MendWrites::count() - writes;
        const int refusals = g_refusals.load();
        const bool after = messages.saveMessage(*text("post", kStored + 500, true));
        sayLine(QStringLiteral("loggedout %1 %2 %3 %4 %5")
                    .arg(refusing ? 1 : 0)
                    .arg(writesSince)
                    .arg(after ? "yes" : "no")
                    .arg(g_refusals.load() - refusals)
                    .arg(CSqlConnection::mendRunning() ? 1 : 0));
        // Another user logs in: a store of the same conversation.
        const bool otherWrote =
            store.open(toUnicode(other)) && messages.saveMessage(*text("o1", kStored + 600, true));
        sayLine(QStringLiteral("login %1").arg(otherWrote ? "yes" : "no"));
        std::getline(std::cin, line);
        CSqlConnection::stopMends();
        return 0;
    }
    // Killed here.
    while (std::getline(std::cin, line) && line != "end") {
    }
    return 0;
}

// ---- In the test: a power cut at a step of the switch of files ----

std::atomic<int> g_cutStep{-1};
std::atomic<bool> g_cut{false};
QString g_cutImage;

void cutAtSwitchStep(int step) {
    if (step == g_cutStep.load() && !g_cut) {
        g_cut = PowerCutImage::cutInto(g_cutImage);
    }
}

}  // namespace

class TestSlowMend : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"slow"};
    CSqlStore m_store;
    CMessageTables m_messageTables;
    std::unique_ptr<CAppPaths> m_paths;
    // Made once, copied by each test: a damaged store, and a sound one of
    // the same conversation (another user's).
    QString m_damaged;
    QString m_sound;

    // Opens the store at path again (checked whole at open) and waits until
    // its mend is over.
    bool reopenMended(const QString& path) {
        m_store.close();
        CSqlStore::setWholeCheckLimitForTests(kCheckAll);
        const bool opened = m_store.open(toUnicode(path));
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        QElapsedTimer waited;
        waited.start();
        while (!mendOver() && waited.elapsed() < 120000) {
            QTest::qWait(10);
        }
        return opened && mendOver();
    }

    // The store at path, open, after writes during a mend that were all
    // refused: the texts of the fill and those named, each once; the text
    // deleted meanwhile still there and not remembered as deleted, the one
    // marked read meanwhile as it was; the file whole, nothing of a mend
    // beside it.
    void verifyRefusedLeftOut(const QString& path, const QStringList& kept) {
        QCOMPARE(storedIds(m_store), filledIds(kept));
        QVERIFY(!m_messageTables.isMessageDeleted(kPeer, L"id10"));
        QCOMPARE(countRows(m_store, L"select status as n from " + kChat +
                                        L" where mesSvrId='id20'"),
                 int(MessageSent));
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(asideOf(path), QStringList());
        QCOMPARE(leftoversOf(path), QStringList());
    }

    // Waits until no mend runs; the test then resets what it set.
    static void endMends() {
        MendWrites::letGo();
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 60000);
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
        MendWrites::install();
        CDeferredFileSync::instance().setSyncHookForTests(&PowerCutImage::synced);
        QVERIFY(CSqlStore::setup());
        CSqlConnection::setMendWaitHookForTests(&countRefusal);
        m_damaged = m_files.path("damaged.db");
        m_sound = m_files.path("sound.db");
        QVERIFY(damagedStore(m_damaged));
        QVERIFY(soundStore(m_sound));
    }

    void cleanup() {
        ReadErrorVfs::slowMendWrites(0);
        MendWrites::letGo();
        CSqlDamage::setMendHookForTests(nullptr);
        CSqlConnection::setAsideStepHookForTests(nullptr);
        CSqlConnection::setStoreFaultsForTests(false, false);
        // No mend of this test outlives it.
        m_store.close();
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 60000);
        CSqlStore::setWholeCheckLimitForTests(4 * 1024 * 1024);
        CStorageHealth::instance().resetForTests();
    }

    // While the mend writes its copy, slowly, and the disk holds one of its
    // writes: the window and a worker read a chat's page from the store as
    // it is; every write (a worker's text that met the damage first) is
    // refused as on a full disk, with no failure of the disk and no tip for
    // the user. A logout and another user's store (the same conversation)
    // follow, and that store takes writes while the first user's mend still
    // runs. None of this waits for the mend: the disk holds its write all
    // along. The mend then stops at once, and the first user's store,
    // mended at its next open, holds nothing that was refused.
    void aSlowMendHoldsNobodyUp() {
        const QString path = m_files.next();
        const QString other = m_files.next();
        QVERIFY(QFile::copy(m_damaged, path) && QFile::copy(m_sound, other));
        LogCapture log;
        ReadErrorVfs::slowMendWrites(kWriteMs);
        MendWrites::holdAfter(kHeldWrite);
        const int failures = CStorageHealth::instance().failureCount();
        const int refusals = g_refusals.load();
        CSqlStore::setWholeCheckLimitForTests(0);
        QVERIFY(m_store.open(toUnicode(path)));
        GuiThreadWatchdog watchdog;
        Worker worker;
        bool stored = true;
        worker.run([&stored] {
            CMessageTables own;
            stored = own.saveMessage(*longText());
        });
        QVERIFY(!stored);
        QVERIFY(CSqlConnection::mendRunning());
        QTRY_VERIFY_WITH_TIMEOUT(MendWrites::holding(), 120000);
        const int written = MendWrites::count();

        const QStringList windowPage = rows(m_store, kPage);
        QCOMPARE(windowPage.size(), 30);
        QCOMPARE(windowPage.first(), QString("id12000"));
        QStringList workerPage;
        worker.run([&workerPage] {
            CSqlStore own;
            workerPage = rows(own, kPage);
        });
        QCOMPARE(workerPage, windowPage);
        Work work;
        work.doWindowsWork(m_messageTables);
        QCOMPARE(work.refused.load(), kArriving + kWindowWrites);
        QCOMPARE(work.refusedAsDisk.load(), kArriving + kWindowWrites);
        QVERIFY(g_refusals.load() - refusals >= kArriving + kWindowWrites);
        QCOMPARE(CSqlConnection::lastError(),
                 QString("the store refuses writes while it is mended"));
        QCOMPARE(CStorageHealth::instance().failureCount(), failures);
        QVERIFY(!CStorageHealth::instance().failing());
        QVERIFY(CStorageHealth::instance().tip().isEmpty());
        // Still at the same write of its long phase.
        QVERIFY(CSqlConnection::writesWaitForMend());
        QVERIFY(MendWrites::holding());
        QCOMPARE(MendWrites::count(), written);

        // A logout, and a login as another user.
        m_store.close();
        QVERIFY(m_store.open(toUnicode(other)));
        QVERIFY(!CSqlConnection::writesWaitForMend());
        QVERIFY(m_messageTables.saveMessage(*text("o1", kStored + 5, true)));
        QVERIFY(m_messageTables.deleteLocalMessage(kPeer, L"id11"));
        QVERIFY(CSqlConnection::mendRunning());
        QVERIFY(MendWrites::holding());
        QCOMPARE(MendWrites::count(), written);
        // Let go, the first user's mend goes no further than the write
        // under way and the next, of the 3,000 or so it has left.
        MendWrites::letGo();
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 30000);
        const int writesAfter = MendWrites::count() - written;
        qInfo("the mend's writes after it was let go: %d; %s", writesAfter,
              qPrintable(watchdog.report()));
        QVERIFY2(writesAfter <= 2, qPrintable(QString::number(writesAfter)));
        QVERIFY2(watchdog.neverHeldUp(100), qPrintable(watchdog.report()));
        // Nothing of the first user's in the other's store.
        QCOMPARE(storedIds(m_store), filledIds({"o1"}, "id11"));
        QVERIFY(m_messageTables.isMessageDeleted(kPeer, L"id11"));
        QVERIFY(!m_messageTables.isMessageDeleted(kPeer, L"id10"));

        // The first user's store, mended at its next open: nothing refused
        // in it, the other user's writes neither.
        ReadErrorVfs::slowMendWrites(0);
        QVERIFY(reopenMended(path));
        verifyRefusedLeftOut(path, {});
        QVERIFY(!m_messageTables.isMessageDeleted(kPeer, L"id11"));
    }

    // A stop while the mend runs, then a start: a quit, a logout (and
    // another user's login) or a kill, with the mend early (in its VACUUM),
    // late (in its long phase, slowed), just before the switch (in the
    // check of its copy) or at each step of the switch of the mended file
    // into the store's place (before the store's log moves, before its
    // shared-memory file, before the file itself, before the mended file
    // takes its name). Also no stop at all, and a disk that fills during the
    // mend (then a quit). The user's work while it ran was refused, every
    // write, and waited for nothing; the refusal ends at once at each stop
    // (the mend makes no more than the write under way and one more; a
    // switch under way goes on to its end), and with no stop once the
    // mended file is in place or the disk refused the copy (the refused work
    // then asked for again, the store taking writes). The quit ends, while
    // the disk holds a switch too. After the start the store holds, once
    // each, the texts stored before the mend and after the refusal ended,
    // nothing that was refused, and is whole.
    void aStopDuringASlowMendLosesNothing_data() {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("when");
        const char* const moments[][2] = {{"early", "early"},
                                          {"late", "late"},
                                          {"just before the switch", "beforeSwitch"},
                                          {"at step 0 of the switch", "switch0"},
                                          {"at step 1 of the switch", "switch1"},
                                          {"at step 2 of the switch", "switch2"},
                                          {"at step 3 of the switch", "switch3"}};
        // The rows are shared out among the program's CTest entries.
        TableShare share;
        for (const char* stop : {"quit", "logout", "kill"}) {
            for (const auto& moment : moments) {
                if (share.take()) {
                    QTest::addRow("a %s %s", stop, moment[0]) << stop << moment[1];
                }
            }
        }
        if (share.take()) {
            QTest::newRow("no stop: the mend ends by itself") << "none"
                                                              << "early";
        }
        if (share.take()) {
            QTest::newRow("a disk that fills during the mend, then a quit") << "full"
                                                                            << "early";
        }
    }
    void aStopDuringASlowMendLosesNothing() {
        QFETCH(QString, stop);
        QFETCH(QString, when);
        const QString path = m_files.next();
        const QString other = m_files.next();
        QVERIFY(QFile::copy(m_damaged, path) && QFile::copy(m_sound, other));
        const int switchStep = when.startsWith("switch") ? when.mid(6).toInt() : -1;
        QProcess child;
        QVERIFY(startChildProgram(child, kChild, QStringList{path, other, stop, when}.join('|'),
                                  QProcess::ForwardedErrorChannel));
        QByteArray pending;
        const QStringList work = nextLineOf(child, pending, "work ", 120000).split(' ');
        QCOMPARE(work.size(), 5);
        QCOMPARE(work.at(1).toInt(), kArriving + kWindowWrites);
        QCOMPARE(work.at(2).toInt(), kArriving + kWindowWrites);
        QCOMPARE(work.at(3), QString("yes"));
        QCOMPARE(work.at(4), QString("yes"));

        QStringList kept{"pre1", "pre2", "pre3"};
        if (stop == "none" || stop == "full") {
            const QStringList ended = nextLineOf(child, pending, "ended ", 120000).split(' ');
            qInfo("%s", qPrintable(ended.join(' ')));
            QCOMPARE(ended.value(1), QString("yes"));
            QVERIFY(ended.value(2).toInt() >= 1);
            // No storm of statements that meet the damage once the disk
            // refused the copy.
            QVERIFY2(ended.value(3).toInt() <= 3, qPrintable(ended.join(' ')));
            // The store takes writes again.
            QCOMPARE(nextLineOf(child, pending, "after ", 60000), QString("after yes"));
            kept << "post";
        }
        if (switchStep >= 0 && stop != "kill") {
            QVERIFY(!nextLineOf(child, pending, "switching ", 120000).isEmpty());
        }
        if (stop == "kill") {
            if (switchStep < 0) {
                child.kill();
            }
            QVERIFY(child.waitForFinished(60000));
            if (switchStep >= 0) {
                // Died with the mended file whole beside the store.
                QCOMPARE(child.exitStatus(), QProcess::NormalExit);
                QCOMPARE(child.exitCode(), 9);
                QVERIFY(QFileInfo::exists(path + ".mended"));
            }
        } else if (stop == "logout") {
            child.write("logout\n");
            const QStringList out = nextLineOf(child, pending, "loggedout ", 60000).split(' ');
            qInfo("%s", qPrintable(out.join(' ')));
            QCOMPARE(out.size(), 6);
            QCOMPARE(out.at(1), QString("0"));
            if (switchStep < 0) {
                QVERIFY2(out.at(2).toInt() <= 2, qPrintable(out.join(' ')));
            }
            // A write while logged out (room for it on the conversation's
            // last page) is taken, not refused for a mend, and no mend
            // starts.
            QCOMPARE(out.at(3), QString("yes"));
            QCOMPARE(out.at(4), QString("0"));
            QCOMPARE(out.at(5), QString("0"));
            kept << "post";
            QCOMPARE(nextLineOf(child, pending, "login ", 60000), QString("login yes"));
            child.write("quit\n");
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitCode(), 0);
        } else {
            child.write("quit\n");
            const QStringList stopped = nextLineOf(child, pending, "stopped ", 60000).split(' ');
            qInfo("%s: the quit took %s ms", qPrintable(when), qPrintable(stopped.value(1)));
            QCOMPARE(stopped.size(), 5);
            // No mend runs on past the quit, a switch of files included
            // (waited for, however long the disk holds it).
            QCOMPARE(stopped.at(2), QString("0"));
            if (switchStep < 0) {
                QVERIFY2(stopped.at(3).toInt() <= 2, qPrintable(stopped.join(' ')));
            } else {
                QCOMPARE(stopped.at(4), QString("0"));
            }
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        }

        QVERIFY(reopenMended(path));
        verifyRefusedLeftOut(path, kept);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Once more: nothing done twice.
        QVERIFY(reopenMended(path));
        verifyRefusedLeftOut(path, kept);
        if (stop == "logout") {
            // The other user's text is in the other user's store alone.
            QVERIFY(reopenMended(other));
            QCOMPARE(storedIds(m_store), filledIds({"o1"}));
        }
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

    // A power cut at each moment of a mend, as the disk keeps only what was
    // synced: what was reported done before the last sync round of the
    // store (its log and the conversation list, once a second) is there
    // after it, the texts and the user's delete, as without a mend; the
    // store is whole, each text once, and nothing of the mend is left
    // beside it once it is opened.
    void aPowerCutDuringAMendLosesNothingSynced_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("without a mend") << "none";
        QTest::newRow("early in the mend") << "early";
        QTest::newRow("in its long phase") << "late";
        QTest::newRow("just before the switch") << "beforeSwitch";
        for (int step = 0; step <= 3; ++step) {
            QTest::addRow("at step %d of the switch", step) << QString("switch%1").arg(step);
        }
        QTest::newRow("once the mended file is in place") << "mended";
    }
    void aPowerCutDuringAMendLosesNothingSynced() {
        QFETCH(QString, when);
        DatabaseFiles disk("cut");
        QVERIFY(disk.isValid());
        const QString path = disk.next();
        QVERIFY(QFile::copy(when == "none" ? m_sound : m_damaged, path));
        CSqlStore::setWholeCheckLimitForTests(0);
        QVERIFY(m_store.open(toUnicode(path)));
        PowerCutImage::watch(QFileInfo(path).absolutePath());
        // The conversation list's file, synced after the store in a round.
        const QString list = disk.path("list.json");
        QVERIFY(writeBytes(list, "{}"));
        QStringList before;
        for (int i = 0; i < 10; ++i) {
            before << QStringLiteral("pre%1").arg(i);
            QVERIFY(m_messageTables.saveMessage(*text(before.last(), kStored + 10 + i, true)));
        }
        QVERIFY(m_messageTables.deleteLocalMessage(kPeer, L"id10"));
        CDeferredFileSync::instance().markReplaced(list);
        CDeferredFileSync::instance().syncNow();
        // Reported done after the round: a power cut may take it.
        QVERIFY(m_messageTables.saveMessage(*text("post", kStored + 30, true)));

        const QString image = disk.path("image");
        MendHold hold;
        if (when == "early") {
            hold.install();
        } else if (when == "beforeSwitch") {
            hold.install("PRAGMA integrity_check");
        } else if (when == "late") {
            MendWrites::holdAfter(kHeldWrite);
        } else if (when.startsWith("switch")) {
            g_cutImage = image;
            g_cut = false;
            g_cutStep = when.mid(6).toInt();
            CSqlConnection::setAsideStepHookForTests(&cutAtSwitchStep);
        }
        if (when != "none") {
            QVERIFY(meetDamage());
        }
        if (when == "none") {
            QVERIFY(PowerCutImage::cutInto(image));
        } else if (when == "early" || when == "beforeSwitch") {
            QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 60000);
            // Refused meanwhile, as on a full disk.
            QVERIFY(!m_messageTables.saveMessage(*text("during", kStored + 40, true)));
            QVERIFY(PowerCutImage::cutInto(image));
            hold.release();
        } else if (when == "late") {
            QTRY_VERIFY_WITH_TIMEOUT(MendWrites::holding(), 60000);
            QVERIFY(!m_messageTables.saveMessage(*text("during", kStored + 40, true)));
            QVERIFY(PowerCutImage::cutInto(image));
            MendWrites::letGo();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!CSqlConnection::mendRunning(), 60000);
        CSqlConnection::setAsideStepHookForTests(nullptr);
        if (when == "mended") {
            QVERIFY(!CSqlConnection::writesWaitForMend());
            QVERIFY(PowerCutImage::cutInto(image));
        } else if (when.startsWith("switch")) {
            QVERIFY(g_cut);
        }
        m_store.close();
        CSqlDamage::setMendHookForTests(nullptr);

        const QString cut = QDir(image).filePath(QFileInfo(path).fileName());
        QVERIFY(reopenMended(cut));
        QStringList found;
        for (const QString& id : rows(m_store, L"select mesSvrId as r from " + kChat +
                                                   L" where mesSvrId like 'pre%' order by time")) {
            found << id;
        }
        QCOMPARE(found, before);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                        L" where mesSvrId='id10'"),
                 0);
        QVERIFY(m_messageTables.isMessageDeleted(kPeer, L"id10"));
        QCOMPARE(countRows(m_store, L"select count(*) - count(distinct mesSvrId) as n from " +
                                        kChat),
                 0);
        QCOMPARE(countRows(m_store, L"select count(*) as n from " + kChat +
                                        L" where mesSvrId in ('long','during')"),
                 0);
        QCOMPARE(checkOf(m_store, L"PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(leftoversOf(cut), QStringList());
        m_store.close();
    }

    // 40,000 texts arriving during a long mend, each refused: the heap and
    // the resident memory of the process grow no more than with the same
    // texts refused by a full disk (each counted in a child of its own,
    // the memory of the sanitizer's quarantine left out). Keeping anything
    // of each refused text (a statement is over a kilobyte) would take tens
    // of megabytes.
    void textsArrivingDuringALongMendTakeNoMoreMemory() {
        QStringList measured;
        for (const char* mode : {"mend", "full"}) {
            const QString path = m_files.next();
            QVERIFY(QFile::copy(QString(mode) == "mend" ? m_damaged : m_sound, path));
            QProcess child;
            QVERIFY(startChildProgram(child, kChild, QStringLiteral("memory|%1|%2").arg(mode, path),
                                      QProcess::ForwardedErrorChannel));
            QByteArray pending;
            const QString line = nextLineOf(child, pending, "memory ", 300000);
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitCode(), 0);
            const QStringList figures = line.split(' ');
            QCOMPARE(figures.size(), 6);
            qInfo("%s: %s (heap %.0f bytes, resident %.0f bytes a text)", mode, qPrintable(line),
                  figures.at(3).toDouble() / kMeasuredTexts,
                  figures.at(4).toDouble() / kMeasuredTexts);
            QCOMPARE(figures.at(1).toInt(), kMeasuredTexts);
            QCOMPARE(figures.at(2).toInt(), kMeasuredTexts);
            QCOMPARE(figures.at(5), QString("yes"));
            measured << figures.at(3) << figures.at(4);
        }
        const qint64 mendHeap = measured.at(0).toLongLong();
        const qint64 mendResident = measured.at(1).toLongLong();
        const qint64 fullHeap = measured.at(2).toLongLong();
        const qint64 fullResident = measured.at(3).toLongLong();
        // 256 kB is under 7 bytes a text.
        QVERIFY2(mendHeap <= qMax<qint64>(fullHeap, 0) + 256 * 1024,
                 qPrintable(QStringLiteral("heap +%1 bytes during the mend, +%2 on a full disk")
                                .arg(mendHeap)
                                .arg(fullHeap)));
        if (!kSanitized) {
            QVERIFY2(mendResident <= qMax<qint64>(fullResident, 0) + 2 * 1024 * 1024,
                     qPrintable(QStringLiteral("resident +%1 bytes during the mend, +%2 on a "
                                               "full disk")
                                    .arg(mendResident)
                                    .arg(fullResident)));
        }
    }
};

QIRO_TEST_MAIN_WITH_CHILD(TestSlowMend, kChild, runChild)

#include "tst_slowmend.moc"
