// The store file between processes: a client that sets a damaged store aside
// never moves it while another client process has it open, and a set-aside
// cut short by a crash at any step leaves either the old store with its log
// or a new store without the old one's log. The other process is this test's
// own program started as a child.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "SqlConnection.h"
#include "SqlStore.h"
#include "StorageHealth.h"
#include "StoreTestSupport.h"
#include "fixtures/ChildProgram.h"
#include "fixtures/TestFiles.h"

namespace {

// "crash <step> <store>" or "hold <store>".
const char* const kChild = "QIRO_STORE_PROCESS_CHILD";
const int kCrashed = 3;
const int kLoggedRows = 50;

const int kNoLog = 4;
int g_crashStep = -1;
QString g_crashStore;

void crashAtStep(int step) {
    // The rows must still be in the log when the set-aside begins.
    if (step == 0 && QFileInfo(g_crashStore + "-wal").size() == 0) {
        ::_exit(kNoLog);
    }
    if (step == g_crashStep) {
        ::_exit(kCrashed);
    }
}

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

// Writes rows that stay in the log (another connection keeps the file open,
// so closing this thread's connection writes no checkpoint), then sets the
// store aside and ends the process at the step.
int crashChild(int step, const QString& path) {
    CSqlStore store;
    if (!store.open(toUnicode(path)) || !store.exec(L"create table T (a TEXT)")) {
        return 2;
    }
    for (int i = 0; i < kLoggedRows; ++i) {
        if (!store.exec(L"insert into T values ('logged')")) {
            return 2;
        }
    }
    sqlite3* other = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(other, "select count(*) from T", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return 2;
    }
    g_crashStep = step;
    g_crashStore = path;
    CSqlConnection::setAsideStepHookForTests(&crashAtStep);
    std::lock_guard<std::recursive_timed_mutex> hold(CSqlConnection::lock());
    QString error;
    return CSqlConnection::setFileAside(path + QStringLiteral(".damaged-20260101000000"), error)
               ? 0
               : 2;
}

// Keeps the store open until a line arrives on standard input.
int holdChild(const QString& path) {
    CSqlStore store;
    if (!store.open(toUnicode(path)) || !store.exec(L"select count(*) from sqlite_master")) {
        return 2;
    }
    say("open");
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

int runChild(const QString& spec, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!CSqlStore::setup()) {
        return 2;
    }
    const QStringList words = spec.split(QLatin1Char(' '));
    if (words.value(0) == QLatin1String("crash")) {
        return crashChild(words.value(1).toInt(), words.value(2));
    }
    return holdChild(words.value(1));
}

// Rows of T in the file, read with its log, through a connection of its own;
// -1 when it cannot be read.
int rowsOf(const QString& path) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from T", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            rows = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// Every file of the folder whose name begins with the store's, but the
// store and its lock.
QStringList besideOf(const QString& path) {
    const QFileInfo store(path);
    QStringList names = QDir(store.path()).entryList({store.fileName() + "*"}, QDir::Files);
    names.removeAll(store.fileName());
    names.removeAll(QFileInfo(CSqlConnection::lockPath(path)).fileName());
    return names;
}

}  // namespace

class TestStoreProcesses : public QObject {
    Q_OBJECT

private:
    DatabaseFiles m_files{"shared"};
    CSqlStore m_store;

private slots:
    void initTestCase() {
        QVERIFY(m_files.isValid());
        QVERIFY(CSqlStore::setup());
    }

    void cleanup() {
        m_store.close();
        CStorageHealth::instance().resetForTests();
    }

    // Another client process has the store open when this one finds it
    // damaged: the file is not moved (the failure is reported instead), and
    // is set aside once this process has it alone. Also when the lock file
    // beside the store cannot be made (a folder in its place, a link into a
    // folder that does not exist, as a file of another user would be to this
    // one): the store's folder is locked instead. The child made its lock
    // file before it went; this process can make none.
    void aStoreAnotherProcessHoldsIsNotMoved_data() {
        QTest::addColumn<QString>("lockPath");
        QTest::newRow("the lock file") << "";
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("a link into a missing folder") << "link";
    }
    void aStoreAnotherProcessHoldsIsNotMoved() {
        QFETCH(QString, lockPath);
        const QString path = m_files.next();
        QVERIFY(m_store.open(toUnicode(path)));
        QVERIFY(m_store.exec(L"create table T (a TEXT)"));
        QVERIFY(m_store.exec(L"PRAGMA wal_checkpoint(TRUNCATE)"));
        m_store.close();

        QProcess child;
        QVERIFY(startChildProgram(child, kChild, "hold " + path));
        QByteArray said;
        while (!said.contains("open\n") && child.waitForReadyRead(30000)) {
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.contains("open\n"), child.readAllStandardError().constData());

        QVERIFY(overwriteBytes(path, 0, QByteArray(100, 'x')));
        const QByteArray damaged = readBytes(path);
        const QString lock = CSqlConnection::lockPath(path);
        if (!lockPath.isEmpty()) {
            QVERIFY(QFile::remove(lock));
            QVERIFY(lockPath == "folder" ? QDir().mkdir(lock)
                                         : QFile::link(m_files.path("missing/Qiro.db.lock"), lock));
            QVERIFY(!QFile(lock).open(QIODevice::ReadWrite));
        }
        {
            LogCapture log;
            QVERIFY(m_store.open(toUnicode(path)));
            QCOMPARE(besideOf(path).filter(".damaged-"), QStringList());
            QCOMPARE(readBytes(path), damaged);
            QVERIFY(CStorageHealth::instance().failing(CStorageHealth::Store));
            QVERIFY(log.text("warning.log").contains(QString::fromUtf8("无法另存")));
            m_store.close();
        }

        child.write("exit\n");
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(m_store.open(toUnicode(path)));
        QCOMPARE(besideOf(path).filter(QRegularExpression("damaged-[0-9]+$")).size(), 1);
        QVERIFY(m_store.exec(L"create table N (a TEXT)"));
    }

    // A child writes rows that are only in the store's log and is ended at
    // a step of the set-aside; then this process opens the store.
    void aSetAsideCutShortLeavesNoForeignLog_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("moved");
        QTest::newRow("before the log moves") << 0 << false;
        QTest::newRow("after the log moved") << 1 << false;
        QTest::newRow("after the shared memory moved") << 2 << false;
        QTest::newRow("after the store moved") << 3 << true;
    }
    void aSetAsideCutShortLeavesNoForeignLog() {
        QFETCH(int, step);
        QFETCH(bool, moved);
        const QString path = m_files.next();
        const QString aside = path + ".damaged-20260101000000";
        QProcess child;
        QVERIFY(startChildProgram(child, kChild, QString("crash %1 %2").arg(step).arg(path)));
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(child.exitCode() == kCrashed, child.readAllStandardError().constData());

        QVERIFY(m_store.open(toUnicode(path)));
        if (moved) {
            // A new store: none of the old one's rows came with a log.
            CSqlQuery query;
            QVERIFY(
                m_store.exec(L"select count(*) as n from sqlite_master where name='T'", &query) &&
                query.next());
            QCOMPARE(query.toInt("n"), 0);
            m_store.close();
            QCOMPARE(rowsOf(aside), kLoggedRows);
        } else {
            // The old store with its log; nothing of it is left aside.
            m_store.close();
            QCOMPARE(rowsOf(path), kLoggedRows);
            QCOMPARE(besideOf(path).filter(".damaged-"), QStringList());
        }
    }
};

QIRO_TEST_MAIN_WITH_CHILD(TestStoreProcesses, kChild, runChild)

#include "tst_storeprocesses.moc"
