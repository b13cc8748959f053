// Messages of worker threads while a test runs: QtTest's handler is not safe
// off the main thread (it reads the current function and data row while the
// main thread moves on), so the test programs' qExec routes them around it
// (tests/fixtures/WorkerThreadLog.cpp). A child run of a small test, with a
// thread logging without pause through many rows and with no cap on
// QtTest's messages, must end normally, with the main thread's messages in
// QtTest's log and the workers' on standard error only.
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

const char* const kChildRun = "QIRO_WORKER_LOG_CHILD";
const int kRows = 2000;
// Bounds the flood's output if the main thread is slow.
const int kFloodLimit = 500000;

}  // namespace

// The child's test: the flood runs from the first function to the last.
class WorkerLogRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_flood.reset(QThread::create([this] {
            for (int i = 0; i < kFloodLimit; ++i) {
                qDebug("worker flood %d", i);
                if (m_stop.load()) {
                    break;
                }
            }
        }));
        m_flood->setObjectName(QStringLiteral("flood"));
        m_flood->start();
    }

    void rows_data() {
        QTest::addColumn<int>("row");
        for (int row = 0; row < kRows; ++row) {
            QTest::addRow("row %d of the run while the worker logs", row) << row;
        }
    }

    void rows() {
        QFETCH(int, row);
        QVERIFY(row >= 0);
    }

    void markers() {
        qDebug("main marker");
        std::unique_ptr<QThread> worker(QThread::create([] { qDebug("worker marker"); }));
        worker->setObjectName(QStringLiteral("marker"));
        worker->start();
        QVERIFY(worker->wait(60000));
    }

    void cleanupTestCase() {
        m_stop.store(true);
        QVERIFY(m_flood->wait(60000));
    }

private:
    std::unique_ptr<QThread> m_flood;
    std::atomic<bool> m_stop{false};
};

class TestWorkerLog : public QObject {
    Q_OBJECT

private slots:
    void workerMessagesStayOutOfTheTestLog() {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildRun, QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // Without a cap every message would reach QtTest's logger; a crash
        // ends the child at once instead of starting a debugger.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("-maxwarnings"), QStringLiteral("0"),
                     QStringLiteral("-nocrashhandler")});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForFinished(90000));
        const QByteArray log = child.readAllStandardOutput();
        const QByteArray errors = child.readAllStandardError();
        const QByteArray end = log.mid(log.lastIndexOf('\n', -2) + 1).trimmed();
        QVERIFY2(
            child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
            qPrintable(QStringLiteral("child %1 with code %2 after: %3")
                           .arg(child.exitStatus() == QProcess::CrashExit ? "crashed" : "exited")
                           .arg(child.exitCode())
                           .arg(QString::fromLocal8Bit(end))));
        QVERIFY2(log.contains("Totals: " + QByteArray::number(kRows + 3) + " passed, 0 failed"),
                 end.constData());
        // The main thread's messages keep QtTest's form and place.
        QVERIFY(log.contains("QDEBUG : WorkerLogRun::markers() main marker"));
        QVERIFY2(!log.contains("worker marker"), "a worker's message reached QtTest's handler");
        QVERIFY2(!log.contains("worker flood"), "a worker's message reached QtTest's handler");
        const QString written = QString::fromLocal8Bit(errors);
        const auto wrote = [&](const char* pattern) {
            return QRegularExpression(QLatin1String(pattern)).match(written).hasMatch();
        };
        QVERIFY(wrote("QDEBUG : \\[thread \\d+ marker\\] worker marker\n"));
        QVERIFY(wrote("QDEBUG : \\[thread \\d+ flood\\] worker flood 0\n"));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty(kChildRun)) {
        WorkerLogRun run;
        return QTest::qExec(&run, argc, argv);
    }
    TestWorkerLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_workerlog.moc"
