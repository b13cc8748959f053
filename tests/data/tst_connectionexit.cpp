// A worker thread whose store connection is closed while the process exits:
// its thread-local clean-up may run after the toolkit's list of connections
// and its driver are gone. A child process reproduces that order on purpose
// (the worker is released only by an exit handler that runs after the
// toolkit's statics are destroyed) and must end normally.
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "SqlConnection.h"

namespace {

const char* const kChildFolder = "QIRO_CONNECTION_EXIT_CHILD";

std::mutex g_lock;
std::condition_variable g_changed;
bool g_opened = false;
bool g_released = false;
std::thread* g_worker = nullptr;

// Registered before the toolkit creates its list of connections, so it runs
// after that list is destroyed: only then may the worker end.
void releaseWorker() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_released = true;
    }
    g_changed.notify_all();
    g_worker->join();
    std::puts("worker ended");
    std::fflush(stdout);
}

int runChild(const QString& folder) {
    std::atexit(releaseWorker);
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    {
        std::lock_guard<std::recursive_timed_mutex> hold(CSqlConnection::lock());
        if (!CSqlConnection::switchFile(folder + QStringLiteral("/store.db"))) {
            return 2;
        }
    }
    g_worker = new std::thread([] {
        {
            std::lock_guard<std::recursive_timed_mutex> hold(CSqlConnection::lock());
            QSqlQuery query(CSqlConnection::database());
            query.exec(QStringLiteral("create table if not exists t (x integer)"));
            query.exec(QStringLiteral("insert into t values (1)"));
        }
        std::unique_lock<std::mutex> hold(g_lock);
        g_opened = true;
        g_changed.notify_all();
        g_changed.wait(hold, [] { return g_released; });
        // Returning runs the thread's clean-up, its store connection's too.
    });
    std::unique_lock<std::mutex> hold(g_lock);
    g_changed.wait(hold, [] { return g_opened; });
    return 0;
}

}  // namespace

class TestConnectionExit : public QObject {
    Q_OBJECT

private slots:
    void workerClosingDuringExitEndsNormally() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildFolder, folder.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForFinished(30000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit,
                 qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(output.contains("worker ended"));
    }
};

int main(int argc, char** argv) {
    const QByteArray folder = qgetenv(kChildFolder);
    if (!folder.isEmpty()) {
        return runChild(QString::fromLocal8Bit(folder));
    }
    QCoreApplication app(argc, argv);
    TestConnectionExit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_connectionexit.moc"
