// The user quits from the tray while a thread that writes the store's files
// is held by a disk that stops answering: a call of a mend, of a compaction
// or of the store's close never returns (a write of a copy, the sync of a
// copy or of a checkpoint, a rename of a switch of files, which holds the
// store's lock), or a clear's wipe goes on, step after step, on a disk whose
// syncs are slow. The program is a child process logged in to its own test
// server; each row readies its store for the work it holds (a header that
// counts more free pages than the file has, for a mend; free pages, for a
// compaction; a large chat record, for a clear).
//
// The process ends within 3 s of the quit, with exit code 0, and nothing of
// the program's end (the application's destruction, atexit handlers, static
// destructors) runs while such a thread is still at work: an atexit handler
// of the child says so if it runs at all. What a power cut right after the
// end leaves of the user's folder holds every text the store had taken
// (nothing syncs the store's log in that run but the quit), and a start
// from it puts right what the stop left beside the store and has every
// text once.
//
// The same end when the thread that plays the notification sounds is held
// in a call of its audio output by a sound server that stops answering.
#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThreadPool>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

#include <sqlite3.h>

#include "Orvel/Orvel.h"
#include "Orvel/ProgramEnd.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/GlobalConfig.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/data/DataManager.h"
#include "Orvel/data/SessionList.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/data/records/MsgAttach.h"
#include "Orvel/data/store/SqlConnection.h"
#include "Orvel/data/store/SqlDamage.h"
#include "Orvel/data/store/SqlStore.h"
#include "PeerMessages.h"
#include "PeerServer.h"
#include "Startup.h"
#include "UI/main/QiroMainWin.h"
#include "UI/main/QiroTrayIconMenu.h"
#include "UI/main/SoundPlayer.h"
#include "data/PowerCutImage.h"
#include "data/ReadErrorVfs.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/Sanitized.h"
#include "fixtures/TestFiles.h"
#include "DeferredFileSync.h"
#include "Orvel/data/store/StoreCompaction.h"

#define main qiroProgramMain
#include "../../main/main.cpp"
#undef main

namespace {

const char kAsProgram[] = "--as-program";
// Set in the child: the call held for good (see holdStoreWork); unset,
// nothing holds any.
const char kStuckAt[] = "QIRO_STUCK_AT";
// Set in the child: the user's folder, whose power-cut image it takes as
// the process ends, into kCutImage beside it.
const char kCutFolder[] = "QIRO_CUT_FOLDER";
const char kCutImage[] = "QIRO_CUT_IMAGE";
const QString kDemo = QStringLiteral("u1001");
const QString kPeerId = QStringLiteral("u1002");
// Far longer than the test waits for anything.
const int kStuckMs = 600000;
const int kStepMs = 120000;

// ---- The child: the program, with a small command reader beside it ----

std::atomic<bool> g_released{false};
std::atomic<bool> g_quitting{false};
std::atomic<bool> g_held{false};
// The user confirmed a clear of the chat record.
std::atomic<bool> g_clearConfirmed{false};

// The thread, as a disk that stops answering holds it: no stop ends it.
void holdForGood() {
    if (g_held.exchange(true)) {
        return;
    }
    sayLine(QStringLiteral("stuck"));
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < kStuckMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool onThread(const char* name) {
    char own[16] = {};
    pthread_getname_np(pthread_self(), own, sizeof own);
    return std::strcmp(own, name) == 0;
}

bool endsWith(const char* path, const char* suffix) {
    return path && QByteArray(path).endsWith(suffix);
}

bool isCopy(const char* path) {
    return path && QByteArray(path).contains(".mending-") && !endsWith(path, "-journal");
}

void cutImage() {
    const QString folder = qEnvironmentVariable(kCutFolder);
    if (!folder.isEmpty()) {
        PowerCutImage::cutInto(qEnvironmentVariable(kCutImage));
    }
}

void sayProgramEnd() {
    // The program's end runs: it must not while a thread that writes the
    // store's files still works.
    cutImage();
    sayLine(CSqlConnection::fileWorkGoing() ? QStringLiteral("program end under store work")
                                            : QStringLiteral("program end"));
}

// Where the call is held for good: "mend write" (a write of the mended
// copy), "mend rename" (the mend waits in its copy until "release", then
// the rename at step 1 of its switch), "copy write" and "copy sync" (a
// write, the sync, of a compaction's copy of an earlier client's store),
// "step sync" (a compaction step's checkpoint, its sync of the store's
// file), "switch rename" (a compaction waits in its copy until "release",
// then the rename at step 1 of its switch to the copy), "close sync" (the
// sync of the store's file by the checkpoint its close makes at the quit).
// "wipe": nothing is held, but each sync takes 100 ms. "slow clear":
// nothing is held, but from the user's clear on each write and sync of the
// store's files takes 200 ms (a disk other programs keep busy). "close sync
// late": the sync of the store's file by the quit's last checkpoint returns
// 60 ms after the quit's watch, past its bound, first saw it going, by the
// watch's clock (a disk slow for other reasons, not held).
std::mutex g_goingLock;
std::condition_variable g_goingSeen;
int g_goingLooks = 0;
std::atomic<int> g_lateMs{0};
void holdStoreWork(const QString& where) {
    static QString held;
    held = where;
    if (where == QLatin1String("slow clear")) {
        ReadErrorVfs::install();
        ReadErrorVfs::setFileCallHook([](const char* path, bool) {
            if (!g_clearConfirmed || !(endsWith(path, ".db") || endsWith(path, ".db-wal"))) {
                return;
            }
            static std::atomic<bool> told{false};
            if (!told.exchange(true)) {
                sayLine(QStringLiteral("clearing"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        return;
    }
    if (where == QLatin1String("mend write") || where == QLatin1String("mend rename")) {
        // The damage is met by a write, not by the check at open.
        CSqlStore::setWholeCheckLimitForTests(0);
        const bool write = where == QLatin1String("mend write");
        CSqlDamage::setMendHookForTests([write](const QString& statement, bool running) {
            if (!running || statement != QLatin1String("VACUUM")) {
                return;
            }
            if (write) {
                holdForGood();
                return;
            }
            sayLine(QStringLiteral("mending"));
            while (!g_released) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    if (where == QLatin1String("mend rename") || where == QLatin1String("switch rename")) {
        CSqlConnection::setAsideStepHookForTests([](int step) {
            if (step == 1 && (held == QLatin1String("mend rename") || onThread("store-compact"))) {
                holdForGood();
            }
        });
    }
    if (where == QLatin1String("close sync late")) {
        // The watch's clock moves only as the checkpoint says it took.
        CProgramEnd::setClockForTests([] {
            static const auto base = std::chrono::steady_clock::now();
            return base + std::chrono::milliseconds(g_lateMs.load());
        });
        CProgramEnd::setLookHookForTests([](bool going) {
            if (going) {
                std::lock_guard<std::mutex> hold(g_goingLock);
                ++g_goingLooks;
                g_goingSeen.notify_all();
            }
        });
        ReadErrorVfs::install();
        ReadErrorVfs::setFileCallHook([](const char* path, bool sync) {
            static bool once = false;
            if (!g_quitting || !sync || !endsWith(path, ".db") || once) {
                return;
            }
            once = true;
            sayLine(QStringLiteral("checkpoint past the bound"));
            std::unique_lock<std::mutex> hold(g_goingLock);
            // The watch finds it going, then once more 60 ms on.
            g_goingSeen.wait_for(hold, std::chrono::seconds(20), [] { return g_goingLooks > 0; });
            const int seen = g_goingLooks;
            g_lateMs = 60;
            g_goingSeen.wait_for(hold, std::chrono::seconds(20),
                                 [seen] { return g_goingLooks > seen; });
        });
        return;
    }
    if (where == QLatin1String("wipe")) {
        ReadErrorVfs::install();
        ReadErrorVfs::setSyncHook(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
        CStoreCompaction::setStepHookForTests([] {
            static std::atomic<bool> told{false};
            if (!told.exchange(true)) {
                sayLine(QStringLiteral("wiping"));
            }
        });
        return;
    }
    ReadErrorVfs::install();
    ReadErrorVfs::setFileCallHook([](const char* path, bool sync) {
        const bool compacting = onThread("store-compact");
        if (held == QLatin1String("switch rename") && compacting && !sync && isCopy(path) &&
            !g_released) {
            // The window is shown before the switch holds the store's lock.
            sayLine(QStringLiteral("copying"));
            while (!g_released) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if ((held == QLatin1String("copy write") && compacting && !sync && isCopy(path)) ||
            (held == QLatin1String("copy sync") && compacting && sync && isCopy(path)) ||
            (held == QLatin1String("step sync") && compacting && sync && endsWith(path, ".db")) ||
            (held == QLatin1String("close sync") && g_quitting && sync && endsWith(path, ".db"))) {
            holdForGood();
        }
    });
}

// The audio output, as a sound server that stops answering holds it: the
// first sound's start never returns.
class CHeldSoundOutput : public ISoundOutput {
public:
    void restart() override { holdForGood(); }
    void stop() override {}
};

void holdSoundOutput() {
    setSoundOutputFactory(
        [](const QString&) { return std::unique_ptr<ISoundOutput>(new CHeldSoundOutput); });
}

// "quit tray", "clear" (of the chat record, as the settings clear it),
// "release" (the mend or the compaction goes on from its copy), "ids
// <conversation>" (the stored messages' ids, oldest first), "history" (the
// chat's page read on the window's thread, and what it took), "settled" (no
// mend runs, the store takes writes and nothing it refused waits to be
// fetched again).
void runCommand(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '));
    if (line == QLatin1String("quit tray")) {
        CBaseQiroMainWin* window = CBaseQiroMainWin::instance();
        for (QAction* action : window ? window->trayMenu()->actions() : QList<QAction*>()) {
            if (action->text() == QStringLiteral("退出")) {
                sayLine(QStringLiteral("quitting"));
                g_quitting = true;
                action->trigger();
            }
        }
    } else if (line == QLatin1String("clear")) {
        // As the settings' clear of the chat record does it.
        g_clearConfirmed = true;
        QThreadPool::globalInstance()->start([] { orvel()->clearLocalCache(false, false, true); });
    } else if (line == QLatin1String("release")) {
        g_released = true;
        sayLine(QStringLiteral("released"));
    } else if (words.value(0) == QLatin1String("ids") && words.size() == 2) {
        CDataList list;
        CDataManager::instance()->loadMessagesBefore(toUnicode(words[1]), UnicodeString(),
                                                     ConversationUser, 100000, list);
        QStringList ids;
        for (const CDataBase* element : list.elements) {
            ids << toQString(static_cast<const CMessage*>(element)->id);
        }
        sayLine(QStringLiteral("ids ") + ids.join(QLatin1Char(',')));
    } else if (line == QLatin1String("history")) {
        // As the chat window asks for its page: the milliseconds it took.
        QElapsedTimer took;
        took.start();
        CDataList list;
        orvel()->getHistoryPage(list, toUnicode(kPeerId), ConversationUser, UnicodeString(), true,
                                20, 0);
        sayLine(QStringLiteral("history %1").arg(took.elapsed()));
    } else if (words.value(0) == QLatin1String("send") && words.size() == 2) {
        // As the chat window sends a text, on the window's thread.
        CMessage sent;
        orvel()->sendTextMessage(toUnicode(kPeerId), ConversationUser, toUnicode(words[1]), sent);
        sayLine(QStringLiteral("sent ") + toQString(sent.id));
    } else if (line == QLatin1String("mark")) {
        // The peer's conversation's mark of texts to fetch again: whether
        // there is one, and the text it fetches after.
        CSessionList::Unfetched mark;
        const bool marked = CDataManager::instance()->sessions.markOf(toUnicode(kPeerId), mark);
        sayLine(QStringLiteral("mark %1 %2").arg(marked ? 1 : 0).arg(toQString(mark.fromId)));
    } else if (line == QLatin1String("settled")) {
        const bool settled = !CSqlConnection::mendRunning() &&
                             !CSqlConnection::writesWaitForMend() &&
                             !CStorageHealth::instance().failing(CStorageHealth::Store) &&
                             CDataManager::instance()->sessions.unfetched().empty();
        sayLine(QStringLiteral("settled %1").arg(settled ? 1 : 0));
    }
}

// Runs in the child as soon as the program has made its application object.
void driveProgram() {
    std::atexit(sayProgramEnd);
    CProgramEnd::setEndHookForTests([](bool flushed) {
        if (!flushed) {
            sayLine(QStringLiteral("ended by the bound"));
        } else {
            cutImage();
        }
    });
    const QString folder = qEnvironmentVariable(kCutFolder);
    if (!folder.isEmpty()) {
        PowerCutImage::watch(folder);
        CDeferredFileSync::setSyncHookForTests(&PowerCutImage::synced);
        // Nothing syncs the store's log in this run but the quit.
        CDeferredFileSync::instance().setPeriodForTests(std::chrono::hours(1));
    }
    const QString where = qEnvironmentVariable(kStuckAt);
    if (where == QLatin1String("sound output")) {
        holdSoundOutput();
    } else if (!where.isEmpty()) {
        holdStoreWork(where);
    }
    readCommandLines(runCommand);
    auto* timer = new QTimer(QCoreApplication::instance());
    auto shown = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [shown] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!*shown && window->isVisible() && qobject_cast<CQiroMainWin*>(window)) {
                *shown = true;
                sayLine(QStringLiteral("main window shown"));
            }
        }
    });
    timer->start(50);
}

// ---- The test ----

// Runs the statements on the store at path, its log checkpointed after.
bool runOn(const QString& path, const char* statements) {
    sqlite3* db = nullptr;
    const bool done =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK &&
        sqlite3_exec(db, statements, nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// The store of the data root, its pages all in the file, with a header that
// counts 100 free pages more than the file has.
bool miscountFreePages(const QString& path) {
    sqlite3* db = nullptr;
    int pages = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK &&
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
    return pages > 0 && overwriteBytes(path, 36,
                                       QByteArray(1, char(count >> 24)) + char(count >> 16) +
                                           char(count >> 8) + char(count));
}

// Readies the store for the work the row holds: "miscounted" (a mend),
// "earlier" (an earlier client's store, a quarter of it free: a
// compaction's copy), "free pages" (a compaction in steps), "large record"
// (a clear whose wipe takes many steps).
bool readyStore(const QString& path, const QString& how) {
    if (how == QLatin1String("miscounted")) {
        return miscountFreePages(path);
    }
    if (how == QLatin1String("earlier")) {
        return runOn(path,
                     "PRAGMA auto_vacuum=NONE; VACUUM; CREATE TABLE Junk(b);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000)"
                     " INSERT INTO Junk SELECT randomblob(4000) FROM n; DROP TABLE Junk;");
    }
    if (how == QLatin1String("free pages")) {
        return runOn(path,
                     "CREATE TABLE Kept(b); CREATE TABLE Junk(b);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400)"
                     " INSERT INTO Kept SELECT randomblob(4000) FROM n;"
                     "INSERT INTO Junk SELECT b FROM Kept; DROP TABLE Junk;");
    }
    if (how == QLatin1String("large record")) {
        // The pages the clear frees, and an eighth as many it keeps (a
        // compaction in steps, not a copy).
        return runOn(path,
                     "CREATE TABLE Kept(b); CREATE TABLE Chat_0123456789abcdef0123456789abcdef"
                     " (mesSvrId TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE,"
                     " time INTEGER DEFAULT 0, message TEXT, status INTEGER DEFAULT 0,"
                     " type INTEGER DEFAULT 0, des INTEGER DEFAULT 0, attachPath TEXT,"
                     " isContinuity INTEGER DEFAULT 0);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<4000)"
                     " INSERT INTO Chat_0123456789abcdef0123456789abcdef (mesSvrId, time,"
                     " message, status, des) SELECT 'large-' || i, i, hex(randomblob(1800)), 2,"
                     " 1 FROM n;"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600)"
                     " INSERT INTO Kept SELECT randomblob(4000) FROM n;");
    }
    if (how == QLatin1String("many chats")) {
        // Sixty conversations of thirty texts each: a clear's commit of
        // many pages.
        QByteArray statements;
        for (int chat = 0; chat < 60; ++chat) {
            const QByteArray table = "Chat_" + QByteArray::number(chat).rightJustified(32, '0');
            statements += "CREATE TABLE " + table +
                          " (mesSvrId TEXT NOT NULL PRIMARY KEY UNIQUE ON CONFLICT REPLACE,"
                          " time INTEGER DEFAULT 0, message TEXT, status INTEGER DEFAULT 0,"
                          " type INTEGER DEFAULT 0, des INTEGER DEFAULT 0, attachPath TEXT,"
                          " isContinuity INTEGER DEFAULT 0);"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE"
                          " i<30) INSERT INTO " +
                          table + " (mesSvrId, time, message, status, des) SELECT 'chat-" +
                          QByteArray::number(chat) +
                          "-' || i, 1000 + i, hex(randomblob(300)), 2, 1 FROM n;";
        }
        return runOn(path, statements.constData());
    }
    return how.isEmpty();
}

// The ids of the texts in every conversation's table of the store at path.
QStringList storedIds(const QString& path) {
    QStringList ids;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        QStringList tables;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT name FROM sqlite_master WHERE name LIKE 'Chat\\_%' "
                               "ESCAPE '\\' AND type='table'",
                               -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                tables << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
        }
        sqlite3_finalize(statement);
        for (const QString& table : tables) {
            const QByteArray text = "SELECT mesSvrId FROM " + table.toUtf8();
            if (sqlite3_prepare_v2(db, text.constData(), -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    ids << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
                }
            }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return ids;
}

// The files and folders under from, copied under to.
bool copyTree(const QString& from, const QString& to) {
    bool done = true;
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = to + file.mid(from.size());
        done = QDir().mkpath(QFileInfo(copy).absolutePath()) && QFile::copy(file, copy) && done;
    }
    return done;
}

// The demo client as the program, on a data root that outlives it.
struct Program {
    QProcess process;
    QByteArray output;

    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // With stuckAt, the call held; with cutFolder, the user's folder whose
    // power-cut image the child takes into image as it ends.
    bool start(const QString& home, const QString& stuckAt, const QString& cutFolder = QString(),
               const QString& image = QString()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=false"));
        for (const char* name : {kStuckAt, kCutFolder, kCutImage}) {
            env.remove(QLatin1String(name));
        }
        if (!stuckAt.isEmpty()) {
            env.insert(QLatin1String(kStuckAt), stuckAt);
        }
        if (!cutFolder.isEmpty()) {
            env.insert(QLatin1String(kCutFolder), cutFolder);
            env.insert(QLatin1String(kCutImage), image);
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(home + QStringLiteral("/stderr.txt"), QIODevice::Append);
        output.clear();
        m_lines.clear();
        m_next = 0;
        process.start(QCoreApplication::applicationFilePath(), {QString(kAsProgram)});
        return process.waitForStarted(10000) &&
               !next(QStringLiteral("main window shown")).isEmpty();
    }
    // The next line that starts with the prefix, past those returned so far
    // (empty: none in time, or the process ended).
    QString next(const QString& prefix, int timeoutMs = kStepMs) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            read();
            while (m_next < m_lines.size()) {
                const QString& line = m_lines.at(m_next++);
                if (line.startsWith(prefix)) {
                    return line;
                }
            }
            if (process.state() == QProcess::NotRunning || waited.elapsed() >= timeoutMs) {
                return QString();
            }
            process.waitForReadyRead(50);
        }
    }
    // Whether the process said the line, at any time (waits for it).
    bool said(const QString& line, int timeoutMs = kStepMs) {
        return QTest::qWaitFor(
                   [&] {
                       read();
                       return m_lines.contains(line) || process.state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               m_lines.contains(line);
    }
    QString ask(const QString& command, const QString& prefix) {
        process.write((command + QLatin1Char('\n')).toUtf8());
        return next(prefix);
    }
    // Waits until the store has every one of the texts.
    bool waitForTexts(const QStringList& texts) {
        return QTest::qWaitFor(
            [&] {
                const QStringList stored = ids();
                return std::all_of(texts.begin(), texts.end(),
                                   [&stored](const QString& id) { return stored.contains(id); });
            },
            kStepMs);
    }
    QStringList ids() {
        return ask(QStringLiteral("ids ") + kPeerId, QStringLiteral("ids"))
            .mid(4)
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    bool settled() {
        return QTest::qWaitFor(
            [this] {
                return ask(QStringLiteral("settled"), QStringLiteral("settled ")) ==
                       QLatin1String("settled 1");
            },
            kStepMs);
    }
    // Quits from the tray; the milliseconds from the quit to the process's
    // end (-1: it did not end in time).
    qint64 quitFromTray(int timeoutMs = kStepMs) {
        process.write("quit tray\n");
        if (next(QStringLiteral("quitting")).isEmpty()) {
            return -1;
        }
        QElapsedTimer quitting;
        quitting.start();
        if (!process.waitForFinished(timeoutMs)) {
            return -1;
        }
        return quitting.elapsed();
    }
    // Every line the process said (after it ended).
    QStringList lines() {
        read();
        return m_lines;
    }

private:
    void read() {
        output += process.readAllStandardOutput();
        int end;
        while ((end = output.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(output.left(end)).trimmed();
            output.remove(0, end + 1);
        }
    }
    QStringList m_lines;
    int m_next = 0;
};

// After a quit that took `took` ms (-1: it did not end): the process ended
// with exit code 0, within the bound, with room for a busy machine's
// scheduling (the sanitizers slow the flush before the end too); with held,
// by the bound, without the program's end, which must not run under a
// thread still at work.
void checkBoundedEnd(Program& program, qint64 took, bool held) {
    qInfo("the quit took %lld ms", took);
    QVERIFY2(took >= 0, "the quit waited for the held thread");
    if (held) {
        const QStringList lines = program.lines();
        QVERIFY2(!lines.contains(QStringLiteral("program end")),
                 "the program's end ran under the held thread");
        QVERIFY(lines.contains(QStringLiteral("ended by the bound")));
    }
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    const qint64 limit = kSanitized ? 6000 : 3000;
    QVERIFY2(took < limit, qPrintable(QStringLiteral("%1 ms").arg(took)));
}

}  // namespace

class TestStuckQuit : public QObject {
    Q_OBJECT

private slots:
    // A first run stores texts; each row starts from the data root it left.
    void initTestCase() {
        QVERIFY(m_peer.start());
        QVERIFY(m_firstRun.isValid());
        const QString root = m_firstRun.path() + QLatin1Char('/') +
                             QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QDir().mkpath(root);
        {
            CGlobalConfig config;
            config.load(toUnicode(root + QStringLiteral("/config.txt")));
            config.setServer(L"127.0.0.1", m_peer.httpPort());
            config.addAccount(L"demo", L"demo123", true);
        }
        Program program;
        QVERIFY(program.start(m_firstRun.path(), QString()));
        for (int i = 0; i < 5; ++i) {
            m_firstTexts << push(m_peer, QStringLiteral("before-%1").arg(i));
        }
        QVERIFY(program.waitForTexts(m_firstTexts));
        QVERIFY(program.quitFromTray() >= 0);
        QCOMPARE(program.process.exitCode(), 0);
        QVERIFY(program.lines().contains(QStringLiteral("program end")));
        QFile::remove(m_firstRun.path() + QStringLiteral("/stderr.txt"));
    }

    void quitPastStoreWorkTheDiskHolds_data() {
        QTest::addColumn<QString>("stuckAt");
        QTest::addColumn<QString>("store");
        QTest::newRow("a write of the mended copy never returns") << "mend write"
                                                                  << "miscounted";
        QTest::newRow("the rename of a mend's switch never returns (the store's lock held)")
            << "mend rename"
            << "miscounted";
        QTest::newRow("a write of the compaction's copy never returns") << "copy write"
                                                                        << "earlier";
        QTest::newRow("the sync of the compaction's copy never returns") << "copy sync"
                                                                         << "earlier";
        QTest::newRow("a compaction step's checkpoint sync never returns") << "step sync"
                                                                           << "free pages";
        QTest::newRow("the rename of a compaction's switch never returns (the store's lock held)")
            << "switch rename"
            << "earlier";
        QTest::newRow("the checkpoint sync of the store's close never returns") << "close sync"
                                                                                << "";
        QTest::newRow("a clear's wipe goes on, each sync taking 100 ms") << "wipe"
                                                                         << "large record";
        QTest::newRow("a clear of sixty chats, each write and sync taking 200 ms") << "slow clear"
                                                                                   << "many chats";
    }
    void quitPastStoreWorkTheDiskHolds() {
        QFETCH(QString, stuckAt);
        QFETCH(QString, store);
        // The first run's data root, as it left it.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(copyTree(m_firstRun.path(), home.path()));
        CPeerServer& peer = m_peer;
        const QString root = home.path() + QLatin1Char('/') +
                             QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QStringList texts = m_firstTexts;
        QDirIterator found(root, {QStringLiteral("Qiro.db")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QVERIFY(found.hasNext());
        const QString storePath = found.next();
        QVERIFY(readyStore(storePath, store));
        QDir userDir = QFileInfo(storePath).dir();
        if (userDir.dirName() == QLatin1String("db")) {
            userDir.cdUp();
        }
        const QString folder = userDir.absolutePath();
        const QString image = home.path() + QStringLiteral("/cut-image");

        // The call is held by the disk; the user quits.
        const bool wipe = stuckAt == QLatin1String("wipe");
        const bool slowClear = stuckAt == QLatin1String("slow clear");
        // The store takes writes meanwhile: neither a mend refuses them nor
        // a switch holds the store's lock (nor a slow clear's commit).
        const bool takesWrites = !stuckAt.startsWith(QLatin1String("mend")) &&
                                 stuckAt != QLatin1String("switch rename") && !slowClear;
        {
            Program program;
            QVERIFY(program.start(home.path(), stuckAt, folder, image));
            if (stuckAt.startsWith(QLatin1String("mend"))) {
                // The next text meets the damage and starts the mend.
                texts << push(peer, QStringLiteral("long ") + QString(6000, QLatin1Char('x')));
            }
            if (stuckAt == QLatin1String("mend rename") ||
                stuckAt == QLatin1String("switch rename")) {
                QVERIFY(program.said(stuckAt == QLatin1String("mend rename")
                                         ? QStringLiteral("mending")
                                         : QStringLiteral("copying")));
                QVERIFY(
                    !program.ask(QStringLiteral("release"), QStringLiteral("released")).isEmpty());
            }
            if (wipe || slowClear) {
                QVERIFY(!program
                             .ask(QStringLiteral("clear"),
                                  wipe ? QStringLiteral("wiping") : QStringLiteral("clearing"))
                             .isEmpty());
                // Cleared: what the next start has is what comes after.
                texts.clear();
            } else if (stuckAt != QLatin1String("close sync")) {
                QVERIFY(program.said(QStringLiteral("stuck")));
            }
            if (stuckAt == QLatin1String("mend rename") ||
                stuckAt == QLatin1String("switch rename")) {
                // The switch holds the store's lock for good: the window's
                // read gives up a moment past the switch's start.
                const QString read =
                    program.ask(QStringLiteral("history"), QStringLiteral("history "));
                QVERIFY2(!read.isEmpty(), "the window's read waited for the held switch");
                const qint64 readMs = read.mid(8).toLongLong();
                qInfo("the window's read took %lld ms", readMs);
                QVERIFY2(readMs < CStoreHold::kWindowWait.count() + (kSanitized ? 3000 : 1000),
                         qPrintable(read));
            }
            if (stuckAt == QLatin1String("switch rename")) {
                // An own text the store refuses meanwhile is fetched again
                // after the newest text the store holds: the mark's read
                // finds it past the switch (found nothing, the mark would
                // fetch the newest page only).
                const QStringList stored = program.ids();
                QVERIFY(!stored.isEmpty());
                QVERIFY(!program.ask(QStringLiteral("send held"), QStringLiteral("sent ")).isEmpty());
                QCOMPARE(program.ask(QStringLiteral("mark"), QStringLiteral("mark ")),
                         QStringLiteral("mark 1 ") + stored.last());
            }
            if (takesWrites) {
                // Taken by the store, synced by nothing but the quit.
                QStringList late;
                for (int i = 0; i < 3; ++i) {
                    late << push(peer, QStringLiteral("late-%1").arg(i));
                }
                QVERIFY(program.waitForTexts(late));
                texts << late;
            }
            // Waited for far past the bound, not as long as a step.
            const qint64 took = program.quitFromTray(30000);
            QVERIFY2(!program.lines().contains(QStringLiteral("program end under store work")),
                     "the program's end ran while store work went on");
            if (!wipe && !slowClear) {
                QVERIFY(program.lines().contains(QStringLiteral("stuck")));
            }
            checkBoundedEnd(program, took, !wipe && !slowClear);
            if (QTest::currentTestFailed()) {
                return;
            }
        }

        // A power cut right after the end keeps every text the store took.
        QDirIterator cut(image, {QStringLiteral("Qiro.db")}, QDir::Files,
                         QDirIterator::Subdirectories);
        QVERIFY(cut.hasNext());
        const QStringList kept = storedIds(cut.next());
        if (takesWrites) {
            for (const QString& id : texts) {
                QVERIFY2(kept.contains(id), qPrintable(id + QStringLiteral(" lost at the cut")));
            }
        }
        QVERIFY(PowerCutImage::putInPlace(folder, image));

        // The next start puts right what the stop left and has every text
        // once.
        {
            Program program;
            QVERIFY(program.start(home.path(), QString()));
            QVERIFY2(program.settled(), "the store did not settle");
            QStringList stored = program.ids();
            if (wipe || slowClear) {
                // The clear the user confirmed is whole, whatever the stop
                // cut short: none of the texts before it in the store.
                QStringList back;
                for (const QString& id : storedIds(storePath)) {
                    if (m_firstTexts.contains(id) || id.startsWith(QLatin1String("chat-")) ||
                        id.startsWith(QLatin1String("large-"))) {
                        back << id;
                    }
                }
                QVERIFY2(back.isEmpty(), qPrintable(QStringLiteral("%1 cleared texts back: %2")
                                                        .arg(back.size())
                                                        .arg(back.mid(0, 10).join(','))));
            }
            for (const QString& id : texts) {
                QVERIFY2(stored.count(id) == 1,
                         qPrintable(id + QStringLiteral(": ") + stored.join(QLatin1Char(','))));
            }
            // The conversion the stop left undone may run again now: its
            // switch tidies what it moves aside as it ends (the reads above
            // do not wait for it).
            const QString name = QFileInfo(storePath).fileName();
            QStringList left;
            const bool tidied = QTest::qWaitFor(
                [&] {
                    left = QFileInfo(storePath).dir().entryList(
                        {name + QStringLiteral(".mending-*"), name + QStringLiteral(".mended*"),
                         name + QStringLiteral(".premend*")},
                        QDir::Files | QDir::Hidden);
                    return left.isEmpty();
                },
                kStepMs);
            QVERIFY2(tidied, qPrintable(left.join(QLatin1Char(' '))));
            QVERIFY(program.quitFromTray() >= 0);
            QCOMPARE(program.process.exitCode(), 0);
            QVERIFY(program.lines().contains(QStringLiteral("program end")));
        }
    }

    // A text arrives with sound reminders on; its sound's start is held by
    // a sound server that stops answering; the user quits from the tray. The
    // process ends a second or so past the core's end, with exit code 0 and
    // without the program's end, which must not run under the held thread;
    // the store was closed as at any quit: the next start has the text.
    void quitPastASoundOutputThatStopsAnswering() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(copyTree(m_firstRun.path(), home.path()));
        QString text;
        {
            Program program;
            QVERIFY(program.start(home.path(), QStringLiteral("sound output")));
            text = push(m_peer, QStringLiteral("with a sound"));
            QVERIFY(program.said(QStringLiteral("stuck")));
            QVERIFY(program.waitForTexts({text}));
            checkBoundedEnd(program, program.quitFromTray(30000), true);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        Program program;
        QVERIFY(program.start(home.path(), QString()));
        QVERIFY(program.ids().contains(text));
        QVERIFY(program.quitFromTray() >= 0);
        QCOMPARE(program.process.exitCode(), 0);
        QVERIFY(program.lines().contains(QStringLiteral("program end")));
    }

    // The store's last checkpoint at the quit takes a little longer than the
    // bound leaves it (its sync slow on a disk busy for other reasons, not
    // held): past the bound the quit lets it end, and the program ends as it
    // always does, every text in the store.
    void aLastCheckpointALittleLongEndsAsAlways() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(copyTree(m_firstRun.path(), home.path()));
        QStringList texts = m_firstTexts;
        Program program;
        QVERIFY(program.start(home.path(), QStringLiteral("close sync late")));
        // The log holds them: the last checkpoint writes them into the file.
        for (int i = 0; i < 3; ++i) {
            texts << push(m_peer, QStringLiteral("late-%1").arg(i));
        }
        QVERIFY(program.waitForTexts(texts));
        const qint64 took = program.quitFromTray(30000);
        qInfo("the quit took %lld ms", took);
        QVERIFY(took >= 0);
        const QStringList lines = program.lines();
        QVERIFY(lines.contains(QStringLiteral("checkpoint past the bound")));
        QVERIFY2(!lines.contains(QStringLiteral("ended by the bound")),
                 "the quit cut a last checkpoint that was about to end");
        QVERIFY(lines.contains(QStringLiteral("program end")));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QDirIterator found(home.path(), {QStringLiteral("Qiro.db")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QVERIFY(found.hasNext());
        const QString storePath = found.next();
        const QStringList kept = storedIds(storePath);
        for (const QString& id : texts) {
            QVERIFY2(kept.contains(id), qPrintable(id));
        }
    }

private:
    CPeerServer m_peer;
    QTemporaryDir m_firstRun;
    QStringList m_firstTexts;

    // A text of the peer to demo, in the server's history and pushed; its id.
    static QString push(CPeerServer& peer, const QString& text) {
        static int serial = 0;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString id = QStringLiteral("stuck-%1-%2").arg(now).arg(++serial);
        const QJsonObject message = CPeerMessages::messageObject(
            id, now, kPeerId, QStringLiteral("李娜"), QStringLiteral("user"), kDemo,
            QStringLiteral("张伟"), MsgTypeText, QJsonObject{{QStringLiteral("txt"), text}});
        peer.messages()->addHistory(message);
        peer.pushTo(kDemo, QStringLiteral("message"), message);
        return id;
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kAsProgram) == 0) {
        qAddPreRoutine(driveProgram);
        char* arguments[] = {argv[0], nullptr};
        return qiroProgramMain(1, arguments);
    }
    QApplication app(argc, argv);
    TestStuckQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stuckquit.moc"
