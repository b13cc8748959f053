// The user quits from the tray while a mend of the store is held by a disk
// that stops answering: a write of the mended copy, or a rename of its
// switch into the store's place (which holds the store's lock), never
// returns. The program is a child process logged in to its own test server;
// its store's header counts more free pages than the file has, so a pushed
// text that needs a page meets the damage and starts the mend.
//
// The process ends within 3 s of the quit, with exit code 0, and nothing of
// the program's end (the application's destruction, atexit handlers, static
// destructors) runs while the mend's thread is still at work: an atexit
// handler of the child says so if it runs at all. The next start puts right
// what the stop left beside the store and has every text once.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <sqlite3.h>

#include "Orvel/Orvel.h"
#include "Orvel/ProgramEnd.h"
#include "Orvel/core/DataList.h"
#include "Orvel/core/GlobalConfig.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/data/DataManager.h"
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
#include "fixtures/ChildProgram.h"
#include "fixtures/Sanitized.h"
#include "fixtures/TestFiles.h"

#define main qiroProgramMain
#include "../../main/main.cpp"
#undef main

namespace {

const char kAsProgram[] = "--as-program";
// Set in the child: where the mend's thread is held for good ("write" or
// "rename"); unset, nothing holds it.
const char kStuckAt[] = "QIRO_STUCK_MEND_AT";
const QString kDemo = QStringLiteral("u1001");
const QString kPeerId = QStringLiteral("u1002");
// Far longer than the test waits for anything.
const int kStuckMs = 600000;
const int kStepMs = 120000;

// ---- The child: the program, with a small command reader beside it ----

std::atomic<bool> g_released{false};

// The mend's thread, as a disk that stops answering holds it: no stop ends it.
void holdForGood() {
    sayLine(QStringLiteral("stuck"));
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < kStuckMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void sayProgramEnd() {
    // The program's end runs: it must not while a mend's thread still works.
    sayLine(CSqlConnection::mendThreadsWorking() ? QStringLiteral("program end under a mend")
                                                 : QStringLiteral("program end"));
}

// "write": the mend's write of its copy never returns. "rename": the mend
// waits in its copy until "release", then the rename at step 1 of its
// switch never returns.
void holdMends(const QString& where) {
    // The damage is met by a write, not by the check at open.
    CSqlStore::setWholeCheckLimitForTests(0);
    const bool write = where == QLatin1String("write");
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
    if (!write) {
        CSqlConnection::setAsideStepHookForTests([](int step) {
            if (step == 1) {
                holdForGood();
            }
        });
    }
}

// "quit tray", "release" (the mend goes on from its copy), "ids
// <conversation>" (the stored messages' ids, oldest first), "settled" (no
// mend runs, the store takes writes and nothing it refused waits to be
// fetched again).
void runCommand(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '));
    if (line == QLatin1String("quit tray")) {
        CBaseQiroMainWin* window = CBaseQiroMainWin::instance();
        for (QAction* action : window ? window->trayMenu()->actions() : QList<QAction*>()) {
            if (action->text() == QStringLiteral("退出")) {
                sayLine(QStringLiteral("quitting"));
                action->trigger();
            }
        }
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
    CProgramEnd::setEndHookForTests([] { sayLine(QStringLiteral("ended by the bound")); });
    const QString where = qEnvironmentVariable(kStuckAt);
    if (!where.isEmpty()) {
        holdMends(where);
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
    bool start(const QString& home, const QString& stuckAt) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=false"));
        env.remove(QLatin1String(kStuckAt));
        if (!stuckAt.isEmpty()) {
            env.insert(QLatin1String(kStuckAt), stuckAt);
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(home + QStringLiteral("/stderr.txt"), QIODevice::Append);
        output.clear();
        process.start(QCoreApplication::applicationFilePath(), {QString(kAsProgram)});
        return process.waitForStarted(10000) &&
               !next(QStringLiteral("main window shown")).isEmpty();
    }
    QString next(const QString& prefix, int timeoutMs = kStepMs) {
        return nextLineOf(process, output, prefix, timeoutMs);
    }
    QString ask(const QString& command, const QString& prefix) {
        process.write((command + QLatin1Char('\n')).toUtf8());
        return next(prefix);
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
        output += process.readAllStandardOutput();
        return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

}  // namespace

class TestStuckQuit : public QObject {
    Q_OBJECT

private slots:
    void quitPastAMendTheDiskHolds_data() {
        QTest::addColumn<QString>("stuckAt");
        QTest::newRow("a write of the mended copy never returns") << "write";
        QTest::newRow("the rename of its switch never returns (the store's lock held)") << "rename";
    }
    void quitPastAMendTheDiskHolds() {
        QFETCH(QString, stuckAt);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        CPeerServer peer;
        QVERIFY(peer.start());
        const QString root = home.path() + QLatin1Char('/') +
                             QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QDir().mkpath(root);
        {
            CGlobalConfig config;
            config.load(toUnicode(root + QStringLiteral("/config.txt")));
            config.setServer(L"127.0.0.1", peer.httpPort());
            config.addAccount(L"demo", L"demo123", true);
        }

        // A first run stores texts.
        QStringList texts;
        {
            Program program;
            QVERIFY(program.start(home.path(), QString()));
            for (int i = 0; i < 5; ++i) {
                texts << push(peer, QStringLiteral("before-%1").arg(i));
            }
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QStringList stored = program.ids();
                    return std::all_of(texts.begin(), texts.end(), [&stored](const QString& id) {
                        return stored.contains(id);
                    });
                },
                kStepMs));
            QVERIFY(program.quitFromTray() >= 0);
            QCOMPARE(program.process.exitCode(), 0);
            QVERIFY(program.lines().contains(QStringLiteral("program end")));
        }
        QDirIterator found(root, {QStringLiteral("Qiro.db")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QVERIFY(found.hasNext());
        const QString store = found.next();
        QVERIFY(miscountFreePages(store));

        // The mend the next text starts is held by the disk; the user quits.
        {
            Program program;
            QVERIFY(program.start(home.path(), stuckAt));
            texts << push(peer, QStringLiteral("long ") + QString(6000, QLatin1Char('x')));
            if (stuckAt == QLatin1String("rename")) {
                QVERIFY(!program.next(QStringLiteral("mending")).isEmpty());
                QVERIFY(
                    !program.ask(QStringLiteral("release"), QStringLiteral("released")).isEmpty());
            }
            QVERIFY(!program.next(QStringLiteral("stuck")).isEmpty());
            const qint64 took = program.quitFromTray();
            qInfo("the quit took %lld ms", took);
            QVERIFY2(took >= 0, "the quit waited for the mend the disk holds");
            const QStringList lines = program.lines();
            QVERIFY2(!lines.contains(QStringLiteral("program end under a mend")),
                     "the program's end ran while the mend's thread worked");
            QVERIFY2(!lines.contains(QStringLiteral("program end")),
                     "the program's end ran while the mend's thread worked");
            QVERIFY(lines.contains(QStringLiteral("ended by the bound")));
            QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.process.exitCode(), 0);
            // The bound, with room for a busy machine's scheduling (the
            // sanitizers slow the flush before the end too).
            const qint64 limit = kSanitized ? 6000 : 3000;
            QVERIFY2(took < limit, qPrintable(QStringLiteral("%1 ms").arg(took)));
        }

        // The next start puts right what the stop left and has every text
        // once.
        {
            Program program;
            QVERIFY(program.start(home.path(), QString()));
            QVERIFY2(program.settled(), "the store did not settle");
            QStringList stored = program.ids();
            for (const QString& id : texts) {
                QVERIFY2(stored.count(id) == 1,
                         qPrintable(id + QStringLiteral(": ") + stored.join(QLatin1Char(','))));
            }
            const QString name = QFileInfo(store).fileName();
            const QStringList left = QFileInfo(store).dir().entryList(
                {name + QStringLiteral(".mending-*"), name + QStringLiteral(".mended*"),
                 name + QStringLiteral(".premend*")},
                QDir::Files | QDir::Hidden);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
            QVERIFY(program.quitFromTray() >= 0);
            QCOMPARE(program.process.exitCode(), 0);
            QVERIFY(program.lines().contains(QStringLiteral("program end")));
        }
    }

private:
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
