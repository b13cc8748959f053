// Settings files survive a process killed while it rewrites them: a child
// process is stopped at the write of each kind of file and killed; the file
// then holds the old content, and a child let through holds the new one. A
// change is on disk as soon as it is made. A write the disk refuses part way
// leaves the old file and is reported; a file that cannot be parsed is kept
// beside before the defaults replace it. The conversation list, rewritten
// at every message, is synced to disk at most once a second, at logout and
// at a normal exit, each time after the store's log, so that its last-sync
// time never reaches the disk before the messages it counts.
#include <QTest>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "ClientConfig.h"
#include "ConversationType.h"
#include "DataManager.h"
#include "DeferredFileSync.h"
#include "Logger.h"
#include "QuickReply.h"
#include "GlobalConfig.h"
#include "Session.h"
#include "SessionList.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "fixtures/FileModes.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/ReadFailures.h"
#include "fixtures/TestFiles.h"
#include "fixtures/ThreadGate.h"
#include "UserConfig.h"
#include "Utility.h"

namespace {

const char* kChildKind = "QIRO_CRASHSAFE_KIND";
const char* kChildFolder = "QIRO_CRASHSAFE_FOLDER";
const char* kChildExit = "QIRO_CRASHSAFE_EXIT";
const char* kChildShutdown = "QIRO_CRASHSAFE_SHUTDOWN";
const char* kChildLimit = "QIRO_CRASHSAFE_LIMIT";
const char* kChildUnreadable = "QIRO_CRASHSAFE_UNREADABLE";

// The files the deferred sync made last, in order, and the threads that
// synced them.
std::mutex g_syncedLock;
QStringList g_synced;
std::vector<std::thread::id> g_syncThreads;

void noteSynced(const QString& path) {
    std::lock_guard<std::mutex> hold(g_syncedLock);
    g_synced << path;
    g_syncThreads.push_back(std::this_thread::get_id());
}

std::thread::id lastSyncThread() {
    std::lock_guard<std::mutex> hold(g_syncedLock);
    return g_syncThreads.empty() ? std::thread::id() : g_syncThreads.back();
}

QStringList takeSynced() {
    std::lock_guard<std::mutex> hold(g_syncedLock);
    QStringList synced;
    synced.swap(g_synced);
    g_syncThreads.clear();
    return synced;
}

// Holds the sync's worker right after it synced the store's log, before the
// list may take the time that sync covers, until let go; the end of the
// scope lets it go and waits for the round. Every file synced meanwhile is
// noted (see takeSynced).
struct LogSyncHold {
    explicit LogSyncHold(const QString& path) {
        log() = path;
        gate().arm();
        CDeferredFileSync::setSyncHookForTests(atSync);
    }
    ~LogSyncHold() {
        release();
        nextGate().release();
        CDeferredFileSync::instance().syncNow();
        CDeferredFileSync::setSyncHookForTests(nullptr);
    }
    static void atSync(const QString& path) {
        noteSynced(path);
        if (path == log()) {
            // The next round's gate first: armed while a round is held, it
            // holds the round after that one, not the held one once let go.
            nextGate().pass();
            gate().pass();
        }
    }
    bool isHeld() { return gate().isHeld(); }
    void release() { gate().release(); }
    // While a round is held: the round after it is held at its log's sync
    // too, until the scope ends.
    void holdNextRound() { nextGate().arm(); }

    static ThreadGate& gate() {
        static ThreadGate held;
        return held;
    }
    static ThreadGate& nextGate() {
        static ThreadGate held;
        return held;
    }
    // Set before the hook is installed, read only by it.
    static QString& log() {
        static QString path;
        return path;
    }
};

// A commit in the store, as saving a message makes one.
bool commitToStore(CSqlStore& store) {
    return store.exec(L"create table if not exists Notes (note TEXT)") &&
           store.exec(L"insert into Notes (note) values ('a message')");
}

int syncedCount(const QString& path) {
    std::lock_guard<std::mutex> hold(g_syncedLock);
    return int(g_synced.count(path));
}

void addEntry(CSessionList& sessions, int serial) {
    CSession entry;
    entry.id = toUnicode(QStringLiteral("u%1").arg(serial % 7));
    entry.name = toUnicode(QStringLiteral("同事%1").arg(serial));
    entry.unread = serial;
    sessions.addToTop(entry);
}

// Large enough that a write cut short could not go unseen.
QString oldValue() {
    return "old-" + QString(200000, QLatin1Char('o'));
}
QString newValue() {
    return "new-" + QString(300000, QLatin1Char('n'));
}

// Small enough to sit in the toolkit's write buffer until the last flush.
QString smallOldValue() {
    return "old-" + QString(2000, QLatin1Char('o'));
}
QString smallNewValue() {
    return "new-" + QString(3000, QLatin1Char('n'));
}

// The file of each kind in the folder, and how a process writes a value to it.
QString fileOfKind(const QString& kind, const QString& folder) {
    if (kind == QLatin1String("global") || kind == QLatin1String("user")) {
        return folder + "/config.txt";
    }
    if (kind == QLatin1String("sessions")) {
        return folder + "/sessions.db";
    }
    if (kind == QLatin1String("quickreply")) {
        return folder + "/QuickReply.txt";
    }
    return folder + "/" + kind;  // files written whole by their owner: "sc.db", JSON lists
}

// False when the owner of the file said the write failed (the list says
// nothing).
bool writeValue(const QString& kind, const QString& folder, const QString& value) {
    const UnicodeString path = toUnicode(fileOfKind(kind, folder));
    if (kind == QLatin1String("global")) {
        CGlobalConfig config;
        config.load(path);
        return config.setServer(toUnicode(value), 9000);
    }
    if (kind == QLatin1String("user")) {
        CUserConfig config;
        config.load(path, toUnicode(folder + "/files/"));
        return config.update([&](CUserSettings& values) { values.DBVersion = toUnicode(value); });
    }
    if (kind == QLatin1String("sessions")) {
        CSessionList sessions;
        sessions.load(path);
        CSession entry;
        entry.id = L"conversation";
        entry.name = toUnicode(value);
        sessions.addToTop(entry);
        return true;
    }
    if (kind == QLatin1String("quickreply")) {
        CDataManager data;
        data.config.paths.userDir = toUnicode(folder + "/");
        CQuickReply replies;
        replies.md5 = toUnicode(value);
        replies.values = QStringList{value};
        return data.saveQuickReply(replies);
    }
    QJsonObject object;
    object.insert(QStringLiteral("md5"), value);
    return writeTextFile(path, jsonToText(object));
}

// The value a file of the kind holds, read as the program reads it.
QString readValue(const QString& kind, const QString& folder) {
    const UnicodeString path = toUnicode(fileOfKind(kind, folder));
    if (kind == QLatin1String("global")) {
        CGlobalConfig config;
        config.load(path);
        return toQString(config.host());
    }
    if (kind == QLatin1String("user")) {
        CUserConfig config;
        config.load(path, toUnicode(folder + "/files/"));
        return toQString(config.values().DBVersion);
    }
    if (kind == QLatin1String("sessions")) {
        CSessionList sessions;
        sessions.load(path);
        CSession entry;
        return sessions.getCopy(L"conversation", entry) ? toQString(entry.name) : QString();
    }
    if (kind == QLatin1String("quickreply")) {
        CDataManager data;
        data.config.paths.userDir = toUnicode(folder + "/");
        CQuickReply replies;
        data.getQuickReply(replies);
        return toQString(replies.md5);
    }
    if (kind == QLatin1String("sc.db")) {
        CClientConfig config;
        config.load(path);
        CClientConfigData layout;
        config.copyTo(layout);
        return toQString(layout.md5);
    }
    UnicodeString text;
    readTextFile(path, text);
    return parseJsonObject(text).value(QStringLiteral("md5")).toString();
}

// Child mode: announce the write, then wait, stopped with the new content in
// hand, until the parent kills the process or closes its input.
void holdAtWrite(const QString&) {
    std::printf("writing\n");
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
    }
}

// Child mode of the exit case: a change synced, another one waiting (the
// period is long), then a normal end of the program.
void printSynced(const QString& path) {
    std::printf("synced %s\n", qPrintable(QFileInfo(path).fileName()));
    std::fflush(stdout);
}

int runExitChild() {
    CDeferredFileSync& sync = CDeferredFileSync::instance();
    sync.setPeriodForTests(std::chrono::hours(1));
    CDeferredFileSync::setSyncHookForTests(printSynced);
    const QString folder = QString::fromUtf8(qgetenv(kChildExit));
    CSqlStore store;
    if (!CSqlStore::setup() || !store.open(toUnicode(folder + "/Qiro.db"))) {
        return 1;
    }
    CSessionList sessions;
    sessions.load(toUnicode(folder + "/sessions.db"));
    commitToStore(store);
    addEntry(sessions, 1);
    sync.syncNow();
    commitToStore(store);
    addEntry(sessions, 2);
    std::printf("changed %d\n", sync.pendingCount());
    std::fflush(stdout);
    if (qgetenv(kChildShutdown) == "1") {
        // As the program's shutdown does before main() returns.
        sync.syncAndStop();
        std::printf("stopped, %d threads\n", sync.liveThreads());
        std::fflush(stdout);
    }
    return 0;
}

// A store and a conversation list beside it, as a user's folder has them:
// the list's file says "lasttime" 1000 and is synced (at a first login there
// is no file yet); syncs come only when asked.
struct ListBesideStore {
    QTemporaryDir folder;
    QString storeFile;
    QString path;
    CSqlStore store;
    CSessionList sessions;

    bool open(bool firstLogin = false) {
        if (!CSqlStore::setup() || !folder.isValid()) {
            return false;
        }
        storeFile = QFileInfo(folder.filePath("Qiro.db")).absoluteFilePath();
        path = QFileInfo(folder.filePath("sessions.db")).absoluteFilePath();
        if (!firstLogin && !writeBytes(path, R"({"lasttime":1000,"list":[{"id":"a"}]})")) {
            return false;
        }
        CDeferredFileSync::instance().setPeriodForTests(std::chrono::hours(1));
        CDeferredFileSync::instance().syncNow();
        if (!store.open(toUnicode(storeFile))) {
            return false;
        }
        sessions.load(toUnicode(path));
        return true;
    }
    ~ListBesideStore() {
        store.close();
        CDeferredFileSync::instance().syncNow();
        CDeferredFileSync::instance().setPeriodForTests(std::chrono::seconds(1));
    }
    // -1 when the file cannot be read.
    qint64 timeInFile() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
                   ? qint64(QJsonDocument::fromJson(file.readAll())
                                .object()
                                .value("lasttime")
                                .toDouble())
                   : qint64(-1);
    }
};

int runChild() {
    const QString kind = QString::fromUtf8(qgetenv(kChildKind));
    const QString folder = QString::fromUtf8(qgetenv(kChildFolder));
    if (!qgetenv(kChildUnreadable).isEmpty()) {
        // Loads the file it may not read, then saves a change as the
        // program does.
        if (!obeyFileModes()) {
            return 2;
        }
        const bool written = writeValue(kind, folder, smallNewValue());
        std::printf("written %d\n", written ? 1 : 0);
        std::fflush(stdout);
        return 0;
    }
    bool limited = false;
    const int limit = qEnvironmentVariableIntValue(kChildLimit, &limited);
    if (limited) {
        // Writes past the limit refused, as by a full disk; says what the
        // owner of the file reported.
        FileSizeLimit refused(rlim_t(qMax(0, limit)));
        if (!refused.isSet()) {
            return 2;
        }
        const bool written = writeValue(kind, folder, smallNewValue());
        std::printf("written %d\n", written ? 1 : 0);
        std::fflush(stdout);
        return 0;
    }
    setBeforeReplaceHookForTests(holdAtWrite);
    writeValue(kind, folder, newValue());
    return 0;
}

// The copies kept beside the file of the kind.
QStringList damagedCopies(const QString& kind, const QString& folder) {
    const QFileInfo file(fileOfKind(kind, folder));
    return file.dir().entryList(QStringList{file.fileName() + ".damaged-*"}, QDir::Files);
}

}  // namespace

class TestCrashSafeFiles : public QObject {
    Q_OBJECT

private slots:
    void killedAtTheWrite_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("killed");
        const QStringList kinds{"global", "user", "sessions", "quickreply", "sc.db", "groups.json"};
        for (const QString& kind : kinds) {
            QTest::newRow(qPrintable(kind + " killed")) << kind << true;
            QTest::newRow(qPrintable(kind + " finished")) << kind << false;
        }
    }
    void killedAtTheWrite() {
        QFETCH(QString, kind);
        QFETCH(bool, killed);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        writeValue(kind, folder.path(), oldValue());
        QCOMPARE(readValue(kind, folder.path()), oldValue());

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildKind, kind);
        environment.insert(kChildFolder, folder.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForReadyRead(20000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("writing"));
        if (killed) {
            child.kill();
        } else {
            child.closeWriteChannel();
        }
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);

        QCOMPARE(readValue(kind, folder.path()), killed ? oldValue() : newValue());
    }

    // The disk refuses the new contents part way (a file size limit in a
    // child, as a full disk): the old file stays byte for byte, nothing stays
    // beside it, and the owner of the file reports the failure; with the
    // writes allowed, the new contents. A first save refused leaves no file.
    void refusedAtTheWrite_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("hadFile");
        QTest::addColumn<int>("limit");  // bytes the child may write to a file; -1: any
        for (const QString& kind : QStringList{"global", "user", "quickreply", "sc.db"}) {
            QTest::newRow(qPrintable(kind + " refused part way")) << kind << true << 1000;
            QTest::newRow(qPrintable(kind + " allowed")) << kind << true << -1;
        }
        QTest::newRow("global first save refused") << "global" << false << 1000;
    }
    void refusedAtTheWrite() {
        QFETCH(QString, kind);
        QFETCH(bool, hadFile);
        QFETCH(int, limit);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (hadFile) {
            QVERIFY(writeValue(kind, folder.path(), smallOldValue()));
        }
        const QString path = fileOfKind(kind, folder.path());
        const QByteArray before = readBytes(path);
        const QStringList entries = QDir(folder.path()).entryList(QDir::Files);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildKind, kind);
        environment.insert(kChildFolder, folder.path());
        environment.insert(kChildLimit, QString::number(limit < 0 ? INT_MAX : limit));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QByteArray said = child.readAllStandardOutput().trimmed();

        if (limit < 0) {
            QCOMPARE(said, QByteArray("written 1"));
            QCOMPARE(readValue(kind, folder.path()), smallNewValue());
        } else {
            QCOMPARE(said, QByteArray("written 0"));
            QCOMPARE(QFileInfo::exists(path), hadFile);
            QCOMPARE(readBytes(path), before);
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files), entries);
        }
    }

    // A file that is there but holds no JSON object is copied beside once,
    // for its owner only, with a warning in the log (held until the logger exists: the data
    // root's file is read before it), the defaults are used, and the next
    // save replaces the file but not the copy.
    void damagedFileKeptBeside_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("damage");
        for (const QString& kind : QStringList{"global", "user", "quickreply", "sc.db"}) {
            for (const QString& damage : QStringList{"random bytes", "cut", "empty", "a JSON array"}) {
                QTest::newRow(qPrintable(kind + ": " + damage)) << kind << damage;
            }
        }
    }
    void damagedFileKeptBeside() {
        QFETCH(QString, kind);
        QFETCH(QString, damage);
        QTemporaryDir folder;
        QTemporaryDir missing;
        QVERIFY(folder.isValid() && missing.isValid());
        const QString path = fileOfKind(kind, folder.path());
        QVERIFY(writeValue(kind, folder.path(), smallOldValue()));
        QByteArray damaged;
        if (damage == "random bytes") {
            damaged = QByteArray::fromHex("00ff13fe7b22c3a9") + QByteArray(300, '\x9c');
        } else if (damage == "cut") {
            damaged = readBytes(path).left(readBytes(path).size() / 2);
        } else if (damage == "a JSON array") {
            damaged = "[1,2]\r\n";
        }
        QVERIFY(writeBytes(path, damaged));

        CLogger::setInstance(nullptr);
        QCOMPARE(readValue(kind, folder.path()), readValue(kind, missing.path()));
        QStringList copies = damagedCopies(kind, folder.path());
        QCOMPARE(copies.size(), 1);
        const QString copy = QFileInfo(path).dir().filePath(copies[0]);
        QCOMPARE(readBytes(copy), damaged);
        // The data root's file holds remembered passwords: so may its copy.
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0600);

        // Outlives the row, which may end early.
        static CLogger logger;
        logger.setRoot(toUnicode(folder.path() + "/log/"));
        CLogger::setInstance(&logger);
        const QString log =
            folder.path() + "/log/" + QDate::currentDate().toString("yyyy-MM-dd") + "/warning.log";
        QVERIFY2(QString::fromUtf8(readBytes(log)).contains(copy), readBytes(log).constData());

        // Read again (the next start): kept once.
        QCOMPARE(readValue(kind, folder.path()), readValue(kind, missing.path()));
        QCOMPARE(damagedCopies(kind, folder.path()), copies);

        QVERIFY(writeValue(kind, folder.path(), smallNewValue()));
        CLogger::setInstance(nullptr);
        QCOMPARE(readValue(kind, folder.path()), smallNewValue());
        QCOMPARE(damagedCopies(kind, folder.path()), copies);
        QCOMPARE(readBytes(copy), damaged);
    }

    // A file damaged again later with other bytes of the same size is kept
    // again: each damage has its copy, and the next save loses neither.
    void damagedAgainKeptAgain_data() {
        QTest::addColumn<QString>("kind");
        for (const QString& kind : QStringList{"global", "user", "sessions", "quickreply", "sc.db"}) {
            QTest::newRow(qPrintable(kind)) << kind;
        }
    }
    void damagedAgainKeptAgain() {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        QTemporaryDir missing;
        QVERIFY(folder.isValid() && missing.isValid());
        const QString path = fileOfKind(kind, folder.path());
        const QByteArray first(400, '\x9c');
        QByteArray second = first;
        second[200] = '\x9d';
        // The first damage, kept at an earlier start.
        QVERIFY(writeBytes(path + ".damaged-20240101000000", first));
        QVERIFY(writeBytes(path, second));

        CLogger::setInstance(nullptr);
        QCOMPARE(readValue(kind, folder.path()), readValue(kind, missing.path()));
        const QStringList copies = damagedCopies(kind, folder.path());
        QCOMPARE(copies.size(), 2);
        QList<QByteArray> kept;
        for (const QString& copy : copies) {
            kept << readBytes(QFileInfo(path).dir().filePath(copy));
        }
        QVERIFY(kept.contains(first));
        QVERIFY(kept.contains(second));

        QVERIFY(writeValue(kind, folder.path(), smallNewValue()));
        QCOMPARE(readValue(kind, folder.path()), smallNewValue());
        QCOMPARE(damagedCopies(kind, folder.path()), copies);
    }

    // A file the process may not read (EACCES) cannot be kept beside: it is
    // left as it is (its mode too), the defaults serve in memory, and a change
    // is not saved over it (the owner says so). Readable again, it gives its
    // settings back.
    void unreadableFileLeftAsItIs_data() {
        QTest::addColumn<QString>("kind");
        for (const QString& kind : QStringList{"global", "user", "sessions"}) {
            QTest::newRow(qPrintable(kind)) << kind;
        }
    }
    void unreadableFileLeftAsItIs() {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(writeValue(kind, folder.path(), smallOldValue()));
        const QString path = fileOfKind(kind, folder.path());
        const QByteArray before = readBytes(path);
        const QStringList entries = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildKind, kind);
        environment.insert(kChildFolder, folder.path());
        environment.insert(kChildUnreadable, "1");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QByteArray said = child.readAllStandardOutput().trimmed();
        // The list tells no one.
        QCOMPARE(said, QByteArray(kind == "sessions" ? "written 1" : "written 0"));

        QCOMPARE(readBytes(path), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), entries);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readValue(kind, folder.path()), smallOldValue());
    }

    // A read the disk fails (EIO, at the first byte or part way through the
    // file) is no damage: the file is read again and used when that read
    // gets it whole. One that cannot be read at all is held: the defaults
    // serve in memory, nothing is copied beside it, a change is not saved
    // over it, the tip says a read failed, and read whole again it gives its
    // settings back and the tip goes.
    void readErrorIsNoDamage_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("failures");  // -1: every read
        QTest::addColumn<bool>("partWay");
        for (const QString& kind : QStringList{"global", "user", "sessions", "quickreply", "sc.db"}) {
            QTest::newRow(qPrintable(kind + ": one read fails")) << kind << 1 << false;
            QTest::newRow(qPrintable(kind + ": one read fails part way")) << kind << 1 << true;
            QTest::newRow(qPrintable(kind + ": every read fails")) << kind << -1 << false;
        }
    }
    void readErrorIsNoDamage() {
        QFETCH(QString, kind);
        QFETCH(int, failures);
        QFETCH(bool, partWay);
        QTemporaryDir folder;
        QTemporaryDir missing;
        QVERIFY(folder.isValid() && missing.isValid());
        QVERIFY(writeValue(kind, folder.path(), smallOldValue()));
        const QString path = fileOfKind(kind, folder.path());
        const QByteArray before = readBytes(path);
        const QStringList entries = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        CStorageHealth& health = CStorageHealth::instance();
        health.resetForTests();
        const CStorageHealth::Area area =
            kind == "sessions" ? CStorageHealth::ConversationList : CStorageHealth::Files;

        failReadsOf(QFile::encodeName(QFileInfo(path).fileName()), failures, partWay);
        const QString value = readValue(kind, folder.path());
        const int failed = failedReads();
        if (failures > 0) {
            stopReadFailures();
            QCOMPARE(failed, failures);
            QCOMPARE(value, smallOldValue());
            QVERIFY(!health.failing());
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), entries);
            QVERIFY(writeValue(kind, folder.path(), smallNewValue()));
            QCOMPARE(readValue(kind, folder.path()), smallNewValue());
            return;
        }
        QCOMPARE(value, readValue(kind, missing.path()));
        QVERIFY(failed >= 2);
        QVERIFY(health.failing(area));
        QCOMPARE(health.tip(), QStringLiteral("本地存储读取失败，消息暂未保存到本地"));
        // The list tells no one.
        QCOMPARE(writeValue(kind, folder.path(), smallNewValue()), kind == "sessions");
        stopReadFailures();
        QCOMPARE(readBytes(path), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), entries);
        QCOMPARE(readValue(kind, folder.path()), smallOldValue());
        QVERIFY(!health.failing());
        QVERIFY(writeValue(kind, folder.path(), smallNewValue()));
        QCOMPARE(readValue(kind, folder.path()), smallNewValue());
    }

    // The file holds an unread count as soon as it is set, not only after a
    // later change saves the list again.
    void unreadCountIsOnDiskAtOnce() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const UnicodeString path = toUnicode(folder.filePath("sessions.db"));
        CSessionList sessions;
        sessions.load(path);
        CSession entry;
        entry.id = L"u2";
        entry.name = L"李四";
        sessions.addToTop(entry);
        for (int count : {5, 0, 12}) {
            CSession record;
            QVERIFY(sessions.setUnread(L"u2", count, record));
            CSessionList reread;
            reread.load(path);
            CSession stored;
            QVERIFY(reread.getCopy(L"u2", stored));
            QCOMPARE(stored.unread, count);
        }
    }

    // A burst of changes: each one is in the file at once, whole, with no
    // file beside it; the syncs come at most one a second and the last change
    // is synced within about one.
    void listSyncedAtMostOnceASecond() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = QFileInfo(folder.filePath("sessions.db")).absoluteFilePath();
        CDeferredFileSync::setSyncHookForTests(noteSynced);
        CSessionList sessions;
        sessions.load(toUnicode(path));
        QElapsedTimer clock;
        clock.start();
        int changes = 0;
        while (clock.elapsed() < 1500) {
            addEntry(sessions, ++changes);
            CSessionList reread;
            reread.load(toUnicode(path));
            CSession first;
            QVERIFY(reread.copyAt(0, first));
            QCOMPARE(first.unread, changes);
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"sessions.db"});
        }
        const qint64 seconds = clock.elapsed() / 1000;
        QVERIFY2(
            syncedCount(path) <= seconds + 2,
            qPrintable(QString("%1 syncs for %2 changes").arg(syncedCount(path)).arg(changes)));
        QTRY_COMPARE_WITH_TIMEOUT(CDeferredFileSync::instance().pendingCount(), 0, 30000);
        QVERIFY(syncedCount(path) >= 1);
        CDeferredFileSync::setSyncHookForTests(nullptr);
    }

    // At logout the list is emptied in memory and its file synced at once,
    // however recent the last sync, without the caller waiting for the disk.
    void logoutSyncsTheList() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = QFileInfo(folder.filePath("sessions.db")).absoluteFilePath();
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        CDeferredFileSync::setSyncHookForTests(noteSynced);
        sync.setPeriodForTests(std::chrono::hours(1));
        CSessionList sessions;
        sessions.load(toUnicode(path));
        addEntry(sessions, 1);
        sync.syncNow();
        const int before = syncedCount(path);
        addEntry(sessions, 2);
        QCOMPARE(sync.pendingCount(), 1);
        sessions.clear();
        QCOMPARE(sessions.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(syncedCount(path), before + 1, 30000);
        QCOMPARE(sync.pendingCount(), 0);
        QVERIFY(lastSyncThread() != std::this_thread::get_id());
        sync.setPeriodForTests(std::chrono::seconds(1));
        CDeferredFileSync::setSyncHookForTests(nullptr);
    }

    // Whatever syncs the list, the store's log is synced before it: a message
    // committed before the list's last-sync time moved is on disk before that
    // time is. When the store moved to another file while the list waited,
    // the log the list counted on is synced too.
    void storeSyncedBeforeTheList_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("storeSwitched");
        QTest::newRow("the sync when due") << "due" << false;
        QTest::newRow("logout") << "logout" << false;
        QTest::newRow("logout after the store moved to another file") << "logout" << true;
    }
    void storeSyncedBeforeTheList() {
        QFETCH(QString, trigger);
        QFETCH(bool, storeSwitched);
        QVERIFY(CSqlStore::setup());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString first = QFileInfo(folder.filePath("Qiro.db")).absoluteFilePath();
        const QString second = QFileInfo(folder.filePath("Other.db")).absoluteFilePath();
        const QString path = QFileInfo(folder.filePath("sessions.db")).absoluteFilePath();
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        CDeferredFileSync::setSyncHookForTests(noteSynced);
        sync.setPeriodForTests(trigger == "due" ? std::chrono::milliseconds(1)
                                                : std::chrono::milliseconds(std::chrono::hours(1)));
        sync.syncNow();

        CSqlStore store;
        QVERIFY(store.open(toUnicode(first)));
        QVERIFY(commitToStore(store));
        // The commit sits in the store's log, not yet in its file.
        QVERIFY(QFileInfo(first + "-wal").size() > 0);
        CSessionList sessions;
        sessions.load(toUnicode(path));
        takeSynced();
        sessions.setLastTime(1700000000000);
        QStringList expected{first + "-wal", path};
        if (storeSwitched) {
            QVERIFY(store.open(toUnicode(second)));
            expected.insert(1, second + "-wal");
        }
        if (trigger == "logout") {
            sessions.clear();
        }
        QTRY_COMPARE_WITH_TIMEOUT(syncedCount(path), 1, 30000);
        QCOMPARE(takeSynced(), expected);

        store.close();
        sync.setPeriodForTests(std::chrono::seconds(1));
        CDeferredFileSync::setSyncHookForTests(nullptr);
    }

    // The list file is renamed into place at every change, and the system may
    // put it on disk before anything syncs it: its "lasttime" moves forward
    // only once a sync of the store's log begun after the time was set has
    // ended (a millisecond below an earlier time is written at once). A time
    // set while a round syncs the log waits for the next round; at logout the last time is
    // written once the log's sync covers it, although the list forgot its
    // file: until then the file keeps the time it had, also while the
    // logout's round is syncing the log.
    void lastSyncTimeWaitsForTheStoresLog_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("set before a round") << "before";
        QTest::newRow("set while a round syncs the log") << "during";
        QTest::newRow("set, then logout") << "logout";
        QTest::newRow("set, then logout while the log's sync is held") << "logout held";
        QTest::newRow("moved back") << "back";
    }
    void lastSyncTimeWaitsForTheStoresLog() {
        QFETCH(QString, when);
        ListBesideStore files;
        QVERIFY(files.open());
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        CSqlStore& store = files.store;
        CSessionList& sessions = files.sessions;
        const QString& storeFile = files.storeFile;
        const QString& path = files.path;
        const auto timeInFile = [&files] { return files.timeInFile(); };

        QVERIFY(commitToStore(store));
        if (when == "back") {
            // Below the time at once: texts of that millisecond may be lost
            // with the journal; the time itself once the journal is synced.
            sessions.setLastTime(900);
            QCOMPARE(timeInFile(), qint64(899));
            sync.syncNow();
            QCOMPARE(timeInFile(), qint64(900));
        } else if (when == "during") {
            sessions.setLastTime(2000);
            static CSessionList* g_list = nullptr;
            static QString g_log;
            g_list = &sessions;
            g_log = storeFile + "-wal";
            CDeferredFileSync::setSyncHookForTests([](const QString& synced) {
                if (synced == g_log && g_list) {
                    g_list->setLastTime(3000);
                    g_list = nullptr;
                }
            });
            sync.syncNow();
            CDeferredFileSync::setSyncHookForTests(nullptr);
            QCOMPARE(sessions.lastTime(), qint64(3000));
            QCOMPARE(timeInFile(), qint64(2000));
            QCOMPARE(sync.pendingCount(), 1);
            sync.syncNow();
            QCOMPARE(timeInFile(), qint64(3000));
        } else if (when == "logout held") {
            sessions.setLastTime(2000);
            {
                LogSyncHold hold(storeFile + "-wal");
                sessions.clear();
                QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 30000);
                QVERIFY2(timeInFile() <= 1000, qPrintable(QString::number(timeInFile())));
                hold.release();
                QTRY_COMPARE_WITH_TIMEOUT(timeInFile(), sessions.lastTime(), 30000);
            }
            QCOMPARE(timeInFile(), qint64(2000));
        } else {
            sessions.setLastTime(2000);
            QCOMPARE(sessions.lastTime(), qint64(2000));
            QCOMPARE(timeInFile(), qint64(1000));
            CDeferredFileSync::setSyncHookForTests(noteSynced);
            takeSynced();
            if (when == "logout") {
                sessions.clear();
                QTRY_COMPARE_WITH_TIMEOUT(syncedCount(path), 1, 30000);
            } else {
                sync.syncNow();
            }
            CDeferredFileSync::setSyncHookForTests(nullptr);
            QCOMPARE(takeSynced(), QStringList({storeFile + "-wal", path}));
            QCOMPARE(timeInFile(), qint64(2000));
            // The entries are the file's as they were at logout.
            QCOMPARE(QJsonDocument::fromJson(readBytes(path)).object().value("list").toArray().size(),
                     1);
            // A login again within the process starts from the time set.
            sessions.load(toUnicode(path));
            QCOMPARE(sessions.lastTime(), qint64(2000));
        }
    }

    // Texts share milliseconds: while a round syncs the store's log, the
    // times set after it began (the same millisecond as the time the round
    // covers, an older one, then a newer one) stand for commits that sync does
    // not cover. After that round the file is a millisecond below the oldest
    // of them, at most the time set before the round; after the next round it
    // is the list's time.
    void fileTimeBelowTimesSetDuringARound_data() {
        QTest::addColumn<QList<qint64>>("during");
        QTest::addColumn<qint64>("afterRound");
        QTest::addColumn<qint64>("afterNext");
        QTest::newRow("a later time") << QList<qint64>{3000} << qint64(2000) << qint64(3000);
        QTest::newRow("the same millisecond again")
            << QList<qint64>{2000} << qint64(1999) << qint64(2000);
        QTest::newRow("an older time") << QList<qint64>{1500} << qint64(1499) << qint64(1500);
        QTest::newRow("an older time, then a later one")
            << QList<qint64>{1500, 2500} << qint64(1499) << qint64(2500);
        QTest::newRow("a later time, then the same millisecond again")
            << QList<qint64>{2500, 2000} << qint64(1999) << qint64(2000);
    }
    void fileTimeBelowTimesSetDuringARound() {
        QFETCH(QList<qint64>, during);
        QFETCH(qint64, afterRound);
        QFETCH(qint64, afterNext);
        ListBesideStore files;
        QVERIFY(files.open());
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        CSqlStore& store = files.store;
        CSessionList& sessions = files.sessions;
        const auto timeInFile = [&files] { return files.timeInFile(); };

        QVERIFY(commitToStore(store));
        sessions.setLastTime(2000);
        sync.syncNow();
        QCOMPARE(timeInFile(), qint64(2000));

        // A change waits for the next round: each time comes with a commit
        // that round's sync of the log does not cover (it began before them).
        CSession entry;
        entry.id = L"b";
        sessions.addToTop(entry);
        static CSessionList* g_list = nullptr;
        static CSqlStore* g_store = nullptr;
        static QList<qint64> g_times;
        static QString g_log;
        g_list = &sessions;
        g_store = &store;
        g_times = during;
        g_log = files.storeFile + "-wal";
        CDeferredFileSync::setSyncHookForTests([](const QString& synced) {
            if (synced == g_log && g_list) {
                for (qint64 time : g_times) {
                    commitToStore(*g_store);
                    g_list->setLastTime(time);
                }
                g_list = nullptr;
            }
        });
        sync.syncNow();
        CDeferredFileSync::setSyncHookForTests(nullptr);
        QCOMPARE(sessions.lastTime(), during.last());
        QCOMPARE(timeInFile(), afterRound);
        QCOMPARE(sync.pendingCount(), 1);
        sync.syncNow();
        QCOMPARE(timeInFile(), afterNext);
        // The next login asks from a millisecond before it.
        CSessionList reread;
        reread.load(toUnicode(files.path));
        QCOMPARE(reread.syncFromTime(), afterNext - 1);
    }

    // A conversation's mark of texts the store refused, or an id change it
    // keeps, is what makes the next sync fetch them. The fetch that made it
    // needless committed rows the store's log holds unsynced, so the file
    // keeps the mark as it was (the mark, its anchor and bound, its id
    // changes) until a sync of the log begun after the change has ended;
    // then it leaves, in the same round. A change made while a round syncs
    // the log waits for the next round; at logout the last text waits too.
    void markLeavesTheFileAfterTheStoresLog_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("after");
        QTest::newRow("cleared") << "clear"
                                 << "";
        QTest::newRow("cleared while a round syncs the log") << "clear during"
                                                             << "";
        QTest::newRow("an id change dropped") << "drop"
                                              << "c m-0 1200 0";
        QTest::newRow("cleared, then logout") << "clear logout"
                                              << "";
        QTest::newRow("cleared, then marked again") << "clear mark"
                                                    << "c m-9 1800 0";
    }
    void markLeavesTheFileAfterTheStoresLog() {
        QFETCH(QString, change);
        QFETCH(QString, after);
        ListBesideStore files;
        QVERIFY(files.open());
        CDeferredFileSync& sync = CDeferredFileSync::instance();
        CSessionList& sessions = files.sessions;
        // "<id> <fromId> <refusedTime> <id changes>" for each mark.
        const auto marksInFile = [&files] {
            QStringList marks;
            for (const QJsonValue& item : QJsonDocument::fromJson(readBytes(files.path))
                                              .object()
                                              .value("unfetched")
                                              .toArray()) {
                const QJsonObject mark = item.toObject();
                marks << QStringLiteral("%1 %2 %3 %4")
                             .arg(mark.value("id").toString(), mark.value("fromId").toString())
                             .arg(qint64(mark.value("refusedTime").toDouble()))
                             .arg(mark.value("idChanges").toArray().size());
            }
            return marks.join(QLatin1Char(';'));
        };
        const CSessionList::IdChange idChange{L"local-1", L"s-1", 1500, 2};
        sessions.markRefused(L"c", ConversationUser, L"m-0", 1200,
                             change == "drop" ? &idChange : nullptr);
        sync.syncNow();
        const QString before = change == "drop" ? "c m-0 1200 1" : "c m-0 1200 0";
        QCOMPARE(marksInFile(), before);

        // The fetch back commits its rows; then the mark goes.
        const auto fetchedBack = [](CSqlStore& store, CSessionList& list, const QString& how) {
            QVERIFY(commitToStore(store));
            if (how == "drop") {
                list.dropIdChange(L"c", L"local-1");
            } else {
                list.clearUnfetched(L"c");
            }
            if (how == "clear mark") {
                list.markRefused(L"c", ConversationUser, L"m-9", 1800);
            }
        };
        if (change == "clear during") {
            static CSessionList* g_list = nullptr;
            static CSqlStore* g_store = nullptr;
            static QString g_log;
            g_list = &sessions;
            g_store = &files.store;
            g_log = files.storeFile + "-wal";
            CDeferredFileSync::setSyncHookForTests([](const QString& synced) {
                if (synced == g_log && g_list) {
                    commitToStore(*g_store);
                    g_list->clearUnfetched(L"c");
                    g_list = nullptr;
                }
            });
            sessions.setLastTime(2000);
            sync.syncNow();
            CDeferredFileSync::setSyncHookForTests(nullptr);
            QVERIFY(!sessions.isUnfetched(L"c"));
            QCOMPARE(marksInFile(), before);
            QCOMPARE(sync.pendingCount(), 1);
        } else {
            fetchedBack(files.store, sessions, change);
            if (QTest::currentTestFailed()) {
                return;
            }
            QCOMPARE(marksInFile(), before);
            // A change of the list meanwhile writes the file: still there.
            sessions.setLastTime(2000);
            QCOMPARE(marksInFile(), before);
        }
        if (change == "clear logout") {
            sessions.clear();
            QTRY_COMPARE_WITH_TIMEOUT(marksInFile(), after, 30000);
        } else {
            sync.syncNow();
            QCOMPARE(marksInFile(), after);
        }
        CSessionList reread;
        reread.load(toUnicode(files.path));
        QCOMPARE(reread.isUnfetched(L"c"), !after.isEmpty());
    }

    // A logout, and a login again, while a round syncs the store's log: the
    // commit and the later time that come meanwhile are not covered by that
    // round's sync of the log, so after it the file says at most the time set
    // before it began (a power cut then would lose the texts behind the later
    // time); the logout's last text waits for the next round. A login again
    // before the round ends starts from the last time set, not the file's
    // older one, so its sync asks for no more than it needs; the file takes
    // that time once a round covers it.
    void logoutWhileARoundSyncsTheLog_data() {
        QTest::addColumn<bool>("laterTime");
        QTest::addColumn<bool>("loginAgain");
        QTest::newRow("a commit, a later time, logout") << true << false;
        QTest::newRow("logout, login again") << false << true;
        QTest::newRow("a commit, a later time, logout, login again") << true << true;
    }
    void logoutWhileARoundSyncsTheLog() {
        QFETCH(bool, laterTime);
        QFETCH(bool, loginAgain);
        ListBesideStore files;
        QVERIFY(files.open());
        CSessionList& sessions = files.sessions;
        const qint64 last = laterTime ? 3000 : 2000;

        QVERIFY(commitToStore(files.store));
        // Nothing waits when the hold is armed: the round the time starts is
        // held, however late this thread runs (a round of the worker's own
        // between the time and the hold would leave none to hold).
        CDeferredFileSync::instance().syncNow();
        {
            LogSyncHold hold(files.storeFile + "-wal");
            sessions.setLastTime(2000);
            takeSynced();
            CDeferredFileSync::instance().syncSoon();
            QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 30000);
            if (laterTime) {
                QVERIFY(commitToStore(files.store));
                sessions.setLastTime(3000);
            }
            sessions.clear();
            if (loginAgain) {
                sessions.load(toUnicode(files.path));
                QCOMPARE(sessions.lastTime(), last);
                QCOMPARE(sessions.syncFromTime(), last - 1);
            }
            hold.holdNextRound();
            hold.release();
            // The held round syncs the list's file after the list took what
            // its sync of the log covers; the next round waits at the log.
            QTRY_VERIFY_WITH_TIMEOUT(syncedCount(files.path) > 0, 30000);
            QVERIFY2(files.timeInFile() <= 2000, qPrintable(QString::number(files.timeInFile())));
        }
        QTRY_COMPARE_WITH_TIMEOUT(files.timeInFile(), last, 30000);
    }

    // The store begins again after a logout (a late statement of the ended
    // login found it damaged): whatever the logout's last text had reached,
    // the file says 0 from then on, with the entries it had, so a new process
    // asks the server for every conversation; the store's log syncing
    // afterwards does not bring the old time back.
    void restartAfterALogoutReachesTheFile_data() {
        QTest::addColumn<QString>("logout");
        QTest::newRow("the file took the last time before the logout") << "synced";
        QTest::newRow("the logout's round wrote the last time") << "written";
        QTest::newRow("the logout held at the log's sync") << "held";
    }
    void restartAfterALogoutReachesTheFile() {
        QFETCH(QString, logout);
        ListBesideStore files;
        QVERIFY(files.open());
        CSessionList& sessions = files.sessions;

        QVERIFY(commitToStore(files.store));
        sessions.setLastTime(2000);
        if (logout == "synced") {
            CDeferredFileSync::instance().syncNow();
            QCOMPARE(files.timeInFile(), qint64(2000));
            sessions.clear();
            sessions.restartFromZero();
        } else if (logout == "written") {
            sessions.clear();
            QTRY_COMPARE_WITH_TIMEOUT(files.timeInFile(), qint64(2000), 30000);
            sessions.restartFromZero();
        } else {
            LogSyncHold hold(files.storeFile + "-wal");
            sessions.clear();
            QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 30000);
            sessions.restartFromZero();
            QCOMPARE(files.timeInFile(), qint64(0));
        }
        CDeferredFileSync::instance().syncNow();
        QCOMPARE(files.timeInFile(), qint64(0));
        CSessionList fresh;
        fresh.load(toUnicode(files.path));
        QCOMPARE(fresh.lastTime(), qint64(0));
        QCOMPARE(fresh.count(), 1);
        // The next login in this process asks from 0 as well.
        sessions.load(toUnicode(files.path));
        QCOMPARE(sessions.lastTime(), qint64(0));
        QVERIFY(sessions.isSyncing());
    }

    // The list's file cannot be read for the whole login, so the list starts
    // empty and its marks are unknown; the file stays held past the logout.
    // The logout's last text (its time waited for the store's log) and the
    // store beginning again after the logout would each put what this login
    // knew (its own entries, none of the file's, nor its marks) over the
    // file: neither reaches it. The next load that reads it gives back its
    // entries and marks and asks the next sync from its time; a change then
    // writes the file again.
    void unreadableListKeptAtTheLogout_data() {
        QTest::addColumn<QString>("afterLogout");
        QTest::newRow("the logout's last time written") << "round";
        QTest::newRow("the store begins again") << "restart";
    }
    void unreadableListKeptAtTheLogout() {
        QFETCH(QString, afterLogout);
        ListBesideStore files;
        QVERIFY(files.folder.isValid());
        const QString path = QFileInfo(files.folder.filePath("sessions.db")).absoluteFilePath();
        const QByteArray bytes =
            R"({"lasttime":1000,"list":[{"id":"a","name":"name a"}],)"
            R"("unfetched":[{"id":"g1","belong":"group","fromId":"m-7","refusedTime":900}]})";
        QVERIFY(writeBytes(path, bytes));
        // Another file of the login waits for the next round.
        const QString settings = files.folder.filePath("config.txt");
        QVERIFY(writeBytes(settings, "{}"));

        failReadsOf("sessions.db", -1);
        const bool opened = files.open(true);
        CSessionList& sessions = files.sessions;
        const bool held = sessions.count() == 0 && sessions.marksUnknown();
        // What the login does meanwhile: a text stored, its conversation
        // first, the time moved past it.
        const bool changed = commitToStore(files.store);
        CSession entry;
        entry.id = L"n";
        entry.time = 2000;
        sessions.addToTop(entry);
        sessions.setLastTime(2000);
        sessions.clear();
        if (afterLogout == "round") {
            CDeferredFileSync::instance().markReplaced(settings);
            CDeferredFileSync::instance().syncNow();
        } else {
            sessions.restartFromZero();
        }
        CDeferredFileSync::instance().syncNow();
        stopReadFailures();
        QVERIFY(opened && held && changed);
        QCOMPARE(readBytes(path), bytes);

        // The next start reads it.
        CSessionList next;
        next.load(toUnicode(path));
        QCOMPARE(next.count(), 1);
        QCOMPARE(next.syncFromTime(), qint64(999));
        CSessionList::Unfetched mark;
        QVERIFY(next.markOf(L"g1", mark));
        QCOMPARE(toQString(mark.fromId), QStringLiteral("m-7"));
        QCOMPARE(mark.refusedTime, qint64(900));
        QVERIFY(!next.marksUnknown());

        // The next login of this process: the file's entries and marks, and
        // a change writes it again.
        sessions.load(toUnicode(path));
        QVERIFY(!sessions.marksUnknown());
        QVERIFY(sessions.isUnfetched(L"g1"));
        QCOMPARE(sessions.syncFromTime(), afterLogout == "restart" ? qint64(0) : qint64(999));
        entry.id = L"b";
        sessions.addToTop(entry);
        CSessionList reread;
        reread.load(toUnicode(path));
        QCOMPARE(reread.count(), 2);
        QVERIFY(reread.isUnfetched(L"g1"));
    }

    // A first login whose first fetch fails keeps the time at 0 (the next
    // login lists every conversation): the file says 0, not a millisecond
    // below it, at once (a list loaded after a kill asks from 0) and after
    // the log's sync.
    void timeZeroStaysZeroInTheFile() {
        ListBesideStore files;
        QVERIFY(files.open(true));
        CSessionList& sessions = files.sessions;
        QCOMPARE(sessions.lastTime(), qint64(0));

        // As the sync after a login does when a conversation's fetch fails.
        sessions.beginSync();
        CSession entry;
        entry.id = L"b";
        entry.belong = ConversationUser;
        entry.time = 5000;
        sessions.addToTop(entry);
        sessions.markUnfetched(entry.id, entry.belong, UnicodeString());
        sessions.setSyncedTime(std::min(sessions.lastTime(), entry.time - 1));
        sessions.endSync();
        CSessionList reread;
        reread.load(toUnicode(files.path));
        QCOMPARE(reread.lastTime(), qint64(0));
        QCOMPARE(reread.syncFromTime(), qint64(0));
        QVERIFY(reread.isUnfetched(L"b"));
        QCOMPARE(files.timeInFile(), qint64(0));

        CDeferredFileSync::instance().syncNow();
        QCOMPARE(files.timeInFile(), qint64(0));
    }

    // A program that ends normally syncs the change still waiting, at its
    // shutdown or else when main() returns; the worker is gone after the
    // shutdown.
    void exitSyncsTheList_data() {
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("main() returns")
            << false
            << QList<QByteArray>{"synced Qiro.db-wal", "synced sessions.db", "changed 1",
                                 "synced Qiro.db-wal", "synced sessions.db"};
        QTest::newRow("the program's shutdown, then main() returns")
            << true
            << QList<QByteArray>{"synced Qiro.db-wal", "synced sessions.db", "changed 1",
                                 "synced Qiro.db-wal", "synced sessions.db", "stopped, 0 threads"};
    }
    void exitSyncsTheList() {
        QFETCH(bool, shutdown);
        QFETCH(QList<QByteArray>, lines);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildExit, folder.path());
        environment.insert(kChildShutdown, shutdown ? "1" : "0");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed().split('\n'), lines);
    }

    // A rewritten file keeps the old one's mode.
    void deferredWriteKeepsTheMode() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath("sessions.db");
        QVERIFY(writeTextFile(toUnicode(path), L"{}", FileDurability::Deferred));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(writeTextFile(toUnicode(path), L"{\"a\":1}", FileDurability::Deferred));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0600);
        UnicodeString text;
        QVERIFY(readTextFile(toUnicode(path), text));
        QCOMPARE(toQString(text), QStringLiteral("{\"a\":1}\n"));
    }
};

int main(int argc, char** argv) {
    if (!qgetenv(kChildExit).isEmpty()) {
        QCoreApplication app(argc, argv);
        return runExitChild();
    }
    if (!qgetenv(kChildKind).isEmpty()) {
        QCoreApplication app(argc, argv);
        return runChild();
    }
    QCoreApplication app(argc, argv);
    TestCrashSafeFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashsafefiles.moc"
