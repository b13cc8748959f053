// Failed local writes told once: a burst of failures from several threads
// gives one warning and one tip for the windows, the areas clear separately
// and the episode ends with one "writes succeed again", the tip's text by the
// error, and notices kept for a window that comes later.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Orvel/core/Logger.h"
#include "Orvel/core/StorageHealth.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/core/UIObserverManager.h"
#include "fixtures/TestFiles.h"

namespace {

const QString kDiskFull = QStringLiteral("磁盘空间不足，消息暂未保存到本地");
const QString kWriteFailed = QStringLiteral("本地存储写入失败，消息暂未保存到本地");
const QString kReadFailed = QStringLiteral("本地存储读取失败，消息暂未保存到本地");

// The storage events the windows get, as "status:text".
class StorageEvents : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString, UnicodeString text2,
                CDataBase*) override {
        if (type == NT_LOCAL_STORAGE) {
            seen << QStringLiteral("%1:%2").arg(int(status)).arg(toQString(text2));
        }
    }
    QStringList take() {
        CUIObserverManager::instance()->dispatch();
        QStringList taken;
        taken.swap(seen);
        return taken;
    }
    QStringList seen;
};

// Runs body(thread index) on that many threads at once and waits for all.
template <class Body>
void onThreads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(body, i);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace

class TestStorageHealth : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CUIObserverManager> m_bus;
    std::unique_ptr<StorageEvents> m_events;
    std::unique_ptr<QTemporaryDir> m_logDir;
    CLogger m_logger;
    CLogger* m_previousLogger = nullptr;

    QString dayFolder() const {
        return m_logDir->path() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + "/";
    }
    // The lines of one of the day's log files.
    QStringList logLines(const QString& file) const {
        return QString::fromUtf8(readBytes(dayFolder() + file)).split("\r\n", Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase() {
        m_bus = std::make_unique<CUIObserverManager>();
        m_events = std::make_unique<StorageEvents>();
        m_previousLogger = CLogger::instance();
        CLogger::setInstance(&m_logger);
    }
    void cleanupTestCase() {
        CStorageHealth::instance().resetForTests();
        CLogger::setInstance(m_previousLogger);
        m_events.reset();
        m_bus.reset();
    }
    void init() {
        CStorageHealth::instance().resetForTests();
        m_logDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_logDir->isValid());
        m_logger.setRoot(toUnicode(m_logDir->path() + "/"));
        m_events->take();
    }

    // Before any test sets a quiet time of its own: the one the program
    // runs with holds the tip of a lock that another program takes every
    // few seconds, so writes that get through right after its refusal
    // leave the tip where it is.
    void theProgramsQuietTimeHoldsTheTip() {
        CStorageHealth& health = CStorageHealth::instance();
        health.refusedByAnotherClient("/d/Qiro.db", "database is locked");
        health.succeeded(CStorageHealth::Store);
        QVERIFY(!health.failing());
        QVERIFY2(health.tipHeld(), "the tip went with the first write after the lock");
        QCOMPARE(health.tip(), kWriteFailed);
        health.succeeded(CStorageHealth::Store);
        QVERIFY(health.tipHeld());
        QCOMPARE(m_events->take(), QStringList{"0:" + kWriteFailed});
    }

    void burstFromThreadsToldOnce() {
        // The first failure's warning waits at a pipe in place of the log
        // file until every thread has reported one: the others all come
        // while the first is being told, every time.
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        QVERIFY(QDir().mkpath(dayFolder()));
        const QByteArray pipe = QFile::encodeName(dayFolder() + "warning.log");
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        const int threads = 8;
        const int perThread = 50;
        CStorageHealth& health = CStorageHealth::instance();
        std::thread burst([&] {
            onThreads(threads, [&](int t) {
                for (int i = 0; i < perThread; ++i) {
                    health.failed(CStorageHealth::Store, QStringLiteral("/data/u%1/Qiro.db").arg(t),
                                  QStringLiteral("write: No space left on device"), ENOSPC);
                }
            });
        });
        // Each thread counts its first failure before it waits for the first.
        const bool allCame =
            QTest::qWaitFor([&] { return health.failureCount() >= threads; }, 30000);
        // Opening the reader lets the held writer (and any later one) go.
        const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        burst.join();
        QVERIFY(reader >= 0);
        QByteArray logged;
        char chunk[4096];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) {
            logged.append(chunk, int(n));
        }
        ::close(reader);
        if (QDate::currentDate().toString("yyyy-MM-dd") != today) {
            QSKIP("The day changed during the test; the log went to a new folder");
        }
        QVERIFY(allCame);

        const QStringList warnings = QString::fromUtf8(logged).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains("[WARNING]") && warnings[0].contains("/Qiro.db") &&
                     warnings[0].contains("No space left on device"),
                 qPrintable(warnings[0]));
        QCOMPARE(m_events->take(), QStringList{"0:" + kDiskFull});
        QVERIFY(health.failing(CStorageHealth::Store));
        QCOMPARE(health.tip(), kDiskFull);

        // Writes get through again on every thread: told once too.
        onThreads(threads, [&](int) {
            for (int i = 0; i < perThread; ++i) {
                health.succeeded(CStorageHealth::Store);
            }
        });
        QCOMPARE(m_events->take(), QStringList{"2:"});
        QVERIFY(!health.failing());
        QCOMPARE(health.tip(), QString());
        const QStringList infos = logLines("info.log");
        QCOMPARE(infos.size(), 1);
        QVERIFY(infos[0].contains("store writes succeed again"));
    }

    // Another client's lock that comes back: one tip from its first refusal
    // until it stays away, one warning and one "succeed again" for it all,
    // while what was refused is done again at each write that gets through
    // meanwhile. Once the lock stayed away, a write of the store ends the
    // tip; one of another area does not. A disk's failure after it ends as
    // any other, the lock's refusal lately or not.
    void aLockThatComesBackKeepsOneTip() {
        CStorageHealth& health = CStorageHealth::instance();
        int recoveries = 0;
        const int key = health.addRecoveryObserver([&recoveries] { ++recoveries; });
        const std::shared_ptr<void> restoring(nullptr, [key](void*) {
            CStorageHealth::instance().removeRecoveryObserver(key);
            CStorageHealth::setLockQuietForTests(CStorageHealth::kLockQuiet);
        });
        CStorageHealth::setLockQuietForTests(std::chrono::hours(1));
        for (int comes = 0; comes < 3; ++comes) {
            health.refusedByAnotherClient("/d/Qiro.db", "database is locked");
            health.refusedByAnotherClient("/d/Qiro.db", "database is locked");
            QVERIFY(health.failing(CStorageHealth::Store));
            health.succeeded(CStorageHealth::Store);
            QVERIFY(!health.failing());
            QVERIFY(health.tipHeld());
            QCOMPARE(health.tip(), kWriteFailed);
        }
        QCOMPARE(recoveries, 3);
        QCOMPARE(m_events->take(), QStringList{"0:" + kWriteFailed});
        QCOMPARE(logLines("warning.log").size(), 1);
        QVERIFY(logLines("warning.log")[0].contains("another client holds the store's lock"));
        QVERIFY(logLines("info.log").isEmpty());

        CStorageHealth::setLockQuietForTests(std::chrono::milliseconds(0));
        health.succeeded(CStorageHealth::Files);
        QVERIFY(health.tipHeld());
        QCOMPARE(m_events->take(), QStringList());
        health.succeeded(CStorageHealth::Store);
        QVERIFY(!health.tipHeld());
        QCOMPARE(health.tip(), QString());
        QCOMPARE(m_events->take(), QStringList{"2:"});
        QCOMPARE(logLines("info.log").size(), 1);
        QVERIFY(logLines("info.log")[0].contains("store writes succeed again"));
        QCOMPARE(recoveries, 3);

        CStorageHealth::setLockQuietForTests(std::chrono::hours(1));
        health.refusedByAnotherClient("/d/Qiro.db", "database is locked");
        health.succeeded(CStorageHealth::Store);
        QVERIFY(health.tipHeld());
        health.failed(CStorageHealth::Store, "/d/Qiro.db", "database or disk is full", ENOSPC);
        QVERIFY(!health.tipHeld());
        QCOMPARE(health.tip(), kDiskFull);
        health.succeeded(CStorageHealth::Store);
        QVERIFY(!health.tipHeld());
        QCOMPARE(health.tip(), QString());
        QCOMPARE(m_events->take(),
                 QStringList({"0:" + kWriteFailed, "0:" + kDiskFull, QStringLiteral("2:")}));
        QCOMPARE(logLines("warning.log").size(), 3);
    }

    void areasClearSeparately() {
        CStorageHealth& health = CStorageHealth::instance();
        health.failed(CStorageHealth::Store, "/d/Qiro.db", "database or disk is full", ENOSPC);
        health.failed(CStorageHealth::ConversationList, "/d/sessions.db", "write: I/O error", EIO);
        health.failed(CStorageHealth::ConversationList, "/d/sessions.db", "write: I/O error", EIO);
        // One tip per episode, the first failure's; one warning per area.
        QCOMPARE(m_events->take(), QStringList{"0:" + kDiskFull});
        QCOMPARE(logLines("warning.log").size(), 2);
        QVERIFY(logLines("warning.log")[1].contains("/d/sessions.db"));

        // An area that never failed, and one of two that did, end nothing.
        health.succeeded(CStorageHealth::Files);
        health.succeeded(CStorageHealth::Store);
        QCOMPARE(m_events->take(), QStringList{});
        QVERIFY(health.failing());
        QVERIFY(!health.failing(CStorageHealth::Store));
        QVERIFY(health.failing(CStorageHealth::ConversationList));
        QCOMPARE(health.tip(), kDiskFull);

        health.succeeded(CStorageHealth::ConversationList);
        health.succeeded(CStorageHealth::ConversationList);
        QCOMPARE(m_events->take(), QStringList{"2:"});
        QVERIFY(!health.failing());

        // A new episode is told again, with its own error's text.
        health.failed(CStorageHealth::Files, "/d/config.txt", "open: Not a directory", ENOTDIR);
        QCOMPARE(m_events->take(), QStringList{"0:" + kWriteFailed});
        QCOMPARE(health.tip(), kWriteFailed);
        QCOMPARE(logLines("warning.log").size(), 3);
        QCOMPARE(health.failureCount(), 4);
    }

    void tipForError_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QString>("tip");
        QTest::newRow("disk full") << ENOSPC << false << kDiskFull;
        QTest::newRow("quota") << EDQUOT << false << kDiskFull;
        QTest::newRow("file size limit") << EFBIG << false << kDiskFull;
        QTest::newRow("I/O error") << EIO << false << kWriteFailed;
        QTest::newRow("read-only filesystem") << EROFS << false << kWriteFailed;
        QTest::newRow("not a folder") << ENOTDIR << false << kWriteFailed;
        QTest::newRow("unknown") << 0 << false << kWriteFailed;
        QTest::newRow("read: I/O error") << EIO << true << kReadFailed;
        QTest::newRow("read: unknown") << 0 << true << kReadFailed;
    }
    void tipForError() {
        QFETCH(int, code);
        QFETCH(bool, reading);
        QFETCH(QString, tip);
        QCOMPARE(CStorageHealth::tipFor(code, reading ? CStorageHealth::Reading
                                                      : CStorageHealth::Writing),
                 tip);
    }

    // A failed read opens its episode with the read tip and logs it as a read.
    void readFailureSaysSo() {
        CStorageHealth& health = CStorageHealth::instance();
        health.failed(CStorageHealth::ConversationList, "/d/sessions.db", "read: I/O error", EIO,
                      CStorageHealth::Reading);
        QCOMPARE(m_events->take(), QStringList{"0:" + kReadFailed});
        QCOMPARE(health.tip(), kReadFailed);
        health.succeeded(CStorageHealth::ConversationList);
        QCOMPARE(m_events->take(), QStringList{"2:"});
        QVERIFY(logLines("warning.log").join('\n').contains("conversation list read failed"));
        QVERIFY(logLines("info.log").join('\n').contains("conversation list reads succeed again"));
    }

    // While the failure's warning waits for a slow log disk (a pipe nobody
    // reads yet), the tip is there for the window and the windows are told.
    void tipNotHeldUpByTheLog() {
        QVERIFY(QDir().mkpath(dayFolder()));
        const QByteArray pipe = QFile::encodeName(dayFolder() + "warning.log");
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        CStorageHealth& health = CStorageHealth::instance();
        std::thread failing([&] {
            health.failed(CStorageHealth::Store, QStringLiteral("/data/Qiro.db"),
                          QStringLiteral("write: No space left on device"), ENOSPC);
        });
        // The window's thread asks for the tip as it paints.
        std::atomic<bool> shown{false};
        std::thread window([&] {
            while (health.tip().isEmpty()) {
                std::this_thread::yield();
            }
            shown = true;
        });
        QStringList told;
        const bool tipShown = QTest::qWaitFor(
            [&] {
                told << m_events->take();
                return shown.load() && !told.isEmpty();
            },
            30000);
        const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        failing.join();
        window.join();
        if (reader >= 0) {
            ::close(reader);
        }
        QVERIFY2(tipShown, "the tip waited for the log");
        QCOMPARE(told, QStringList{"0:" + kDiskFull});
    }

    // The recovery observers are called when an area that failed writes
    // again, and at the first write of another area after an area began to
    // fail; never again for an area that fails while still failing. Steps: f
    // or s (failed, succeeded) and the area (S store, L list, F files).
    void recoveryCalledOncePerBeginning_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("calls");
        QTest::newRow("nothing failed") << "sS sF" << 0;
        QTest::newRow("a failure, then writes get through") << "fS sS sS sF" << 1;
        QTest::newRow("a burst of failures of one area") << "fS fS fS sS sS" << 1;
        QTest::newRow("two areas write again") << "fS fF sS sF sS" << 2;
        QTest::newRow("another area's write gets through") << "fF sS sS" << 1;
        QTest::newRow("another area's write, then the failed one's") << "fS sL sL sS sS" << 2;
        QTest::newRow("failing again after the call") << "fS sS fS sS" << 2;
        QTest::newRow("an area still failing fails again") << "fS sL fS sL sL" << 1;
    }
    void recoveryCalledOncePerBeginning() {
        QFETCH(QString, steps);
        QFETCH(int, calls);
        CStorageHealth& health = CStorageHealth::instance();
        int called = 0;
        const int key = health.addRecoveryObserver([&called] { ++called; });
        for (const QString& step : steps.split(' ')) {
            const CStorageHealth::Area area = step[1] == 'S'   ? CStorageHealth::Store
                                              : step[1] == 'L' ? CStorageHealth::ConversationList
                                                               : CStorageHealth::Files;
            if (step[0] == 'f') {
                health.failed(area, "/d/file", "write: No space left on device", ENOSPC);
            } else {
                health.succeeded(area);
            }
        }
        health.removeRecoveryObserver(key);
        health.failed(CStorageHealth::Store, "/d/file", "write: No space left on device", ENOSPC);
        health.succeeded(CStorageHealth::Store);
        QCOMPARE(called, calls);
    }

    void noticesWaitForAWindow() {
        CStorageHealth& health = CStorageHealth::instance();
        const QString damaged = QStringLiteral("本地消息记录已损坏，已另存并重新同步");
        health.notice(damaged);
        health.notice(QString());
        // Told at once to the windows there are, and kept once for a later one.
        health.notice(damaged);
        QCOMPARE(m_events->take(), (QStringList{"1:" + damaged, "1:" + damaged}));
        QCOMPARE(health.takeNotices(), QStringList{damaged});
        QCOMPARE(health.takeNotices(), QStringList{});
        // A notice is no failure.
        QVERIFY(!health.failing());
        QCOMPARE(health.tip(), QString());
    }
};

QTEST_MAIN(TestStorageHealth)
#include "tst_storagehealth.moc"
