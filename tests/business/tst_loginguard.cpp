// The duplicate-login guard: the segment's key and exact bytes, refusal of a
// second client, login/logout cycles, changing accounts, and the leftover of
// a client that was killed while logged in.
#include <QTest>

#include <QDir>
#include <QProcess>
#include <QSharedMemory>
#include <QSystemSemaphore>
#include <QUuid>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "Orvel/business/LoginGuard.h"
#include "Orvel/core/Utility.h"

namespace {

const char* kChildVariable = "QIRO_GUARD_CHILD_KEY";

// A name no other test run uses, so runs on one machine never meet.
UnicodeString uniqueName() {
    return toUnicode(QStringLiteral("guard-") +
                     QUuid::createUuid().toString(QUuid::WithoutBraces).left(13));
}

// The segment's bytes as another process sees them; empty when there is none.
// Stays attached while `keep` lives, which keeps the segment alive.
QByteArray segmentBytes(const UnicodeString& key, std::unique_ptr<QSharedMemory>* keep = nullptr) {
    auto segment = std::make_unique<QSharedMemory>(toQString(key));
    if (!segment->attach(QSharedMemory::ReadOnly)) {
        return QByteArray();
    }
    segment->lock();
    const QByteArray bytes(static_cast<const char*>(segment->constData()), segment->size());
    segment->unlock();
    if (keep) {
        *keep = std::move(segment);
    }
    return bytes;
}

const QByteArray kMarkerBytes = QByteArray::fromHex("000000 08 767B 5F55 6210 529F");
const QByteArray kEmptyBytes = QByteArray::fromHex("00000000");

// Child mode: log in with the guard, say so, then wait to be killed.
const char* kChildLeaksVariable = "QIRO_GUARD_CHILD_LEAKS";

int runChild(const QByteArray& name) {
    // Like the real client, whose core is never torn down, the child may keep
    // its guard until the process ends.
    const bool leaks = !qgetenv(kChildLeaksVariable).isEmpty();
    CLoginGuard local;
    // Held by a static pointer: still reachable at exit, as the core's is.
    static CLoginGuard* const kept = leaks ? new CLoginGuard : nullptr;
    CLoginGuard& guard = kept ? *kept : local;
    const UnicodeString refused =
        guard.check(toUnicode(QString::fromUtf8(name)), L"127.0.0.1", 8080);
    if (!refused.empty() || !guard.markLoggedIn()) {
        const QString reason = !refused.empty() ? toQString(refused) : guard.segment().errorString();
        std::printf("failed: %s\n", reason.toUtf8().constData());
        std::fflush(stdout);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
    }
    return 0;
}

// Child mode: create the toolkit's semaphore of the key at 0, as a process
// killed between its two steps leaves it, then wait to be killed.
const char* kChildSemaphoreVariable = "QIRO_GUARD_CHILD_SEMAPHORE";

int runSemaphoreChild(const QByteArray& key) {
    QSystemSemaphore semaphore(QString::fromUtf8(key), 0, QSystemSemaphore::Create);
    std::printf(semaphore.error() == QSystemSemaphore::NoError ? "ready\n" : "failed\n");
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
    }
    return 0;
}

// Starts this program as a child in the mode the variable names and waits
// until it says it is ready.
bool startReadyChild(QProcess& child, const char* variable, const QString& value) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForStarted(10000) || !child.waitForReadyRead(10000)) {
        return false;
    }
    const QByteArray line = child.readLine().trimmed();
    if (line != "ready") {
        qWarning() << "the child said" << line << child.readAllStandardError();
        return false;
    }
    return true;
}

}  // namespace

class TestLoginGuard : public QObject {
    Q_OBJECT

private slots:
    void keyAndRefusalText() {
        QCOMPARE(toQString(CLoginGuard::makeKey(L"a", L"h", 8080)), QStringLiteral("a_h_8080"));
        QCOMPARE(toQString(CLoginGuard::makeKey(L"Zhang San", L"im.example.com", 443)),
                 QStringLiteral("Zhang San_im.example.com_443"));
        QCOMPARE(toQString(CLoginGuard::refusalText(L"alice")),
                 QString::fromUtf8("你已登录alice，不能重复登录！"));
    }

    void textSerialisation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("marker") << QString::fromUtf8("登录成功") << kMarkerBytes;
        QTest::newRow("empty") << QString() << kEmptyBytes;
        QTest::newRow("ascii") << "ab" << QByteArray::fromHex("00000004 0061 0062");
    }
    void textSerialisation() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QSharedMemory segment(QStringLiteral("guard-serial-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY(writeSharedText(segment, toUnicode(text)));
        QVERIFY(segment.isAttached());
        // Created exactly as large as the text's form.
        QCOMPARE(segment.size(), bytes.size());
        QCOMPARE(segmentBytes(toUnicode(segment.key())), bytes);
        QCOMPARE(toQString(readSharedText(segment)), text);
        // Reading detached, and this object was the only holder.
        QVERIFY(!segment.isAttached());
        QCOMPARE(toQString(readSharedText(segment)), QString());
    }

    void missingSegmentReadsEmpty() {
        QSharedMemory segment(QStringLiteral("guard-none-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces));
        QCOMPARE(toQString(readSharedText(segment)), QString());
        QVERIFY(!segment.isAttached());
    }

    void bytesAfterLoginAndLogout() {
        const UnicodeString name = uniqueName();
        const UnicodeString key = CLoginGuard::makeKey(name, L"127.0.0.1", 8080);
        CLoginGuard guard;
        QCOMPARE(toQString(guard.check(name, L"127.0.0.1", 8080)), QString());
        QCOMPARE(toQString(guard.key()), toQString(key));
        QCOMPARE(segmentBytes(key), QByteArray());

        QVERIFY(guard.markLoggedIn());
        QCOMPARE(segmentBytes(key), kMarkerBytes);

        QVERIFY(guard.markLoggedOut());
        QCOMPARE(segmentBytes(key), kEmptyBytes);
    }

    void secondClientRefused() {
        const UnicodeString name = uniqueName();
        CLoginGuard first;
        QCOMPARE(toQString(first.check(name, L"10.0.0.1", 8080)), QString());
        QVERIFY(first.markLoggedIn());

        CLoginGuard second;
        const UnicodeString read = second.check(name, L"10.0.0.1", 8080);
        QCOMPARE(toQString(read), QString::fromUtf8("登录成功"));
        // What the login module shows for it.
        QCOMPARE(toQString(CLoginGuard::refusalText(name)),
                 QString::fromUtf8("你已登录") + toQString(name) +
                     QString::fromUtf8("，不能重复登录！"));
        // The refused check leaves the first client's marker in place.
        QCOMPARE(segmentBytes(first.key()), kMarkerBytes);

        // Same name against another port or host, or the name in other case:
        // another account.
        CLoginGuard otherPort;
        QCOMPARE(toQString(otherPort.check(name, L"10.0.0.1", 8081)), QString());
        CLoginGuard otherHost;
        QCOMPARE(toQString(otherHost.check(name, L"10.0.0.2", 8080)), QString());
        CLoginGuard otherCase;
        QCOMPARE(toQString(otherCase.check(toUpper(name), L"10.0.0.1", 8080)), QString());

        QVERIFY(first.markLoggedOut());
        QCOMPARE(toQString(second.check(name, L"10.0.0.1", 8080)), QString());
    }

    void loginLogoutLoginAgain() {
        const UnicodeString name = uniqueName();
        CLoginGuard guard;
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(toQString(guard.check(name, L"127.0.0.1", 8080)), QString());
            QVERIFY(guard.markLoggedIn());
            QCOMPARE(segmentBytes(guard.key()), kMarkerBytes);
            QVERIFY(guard.markLoggedOut());
        }
    }

    // A client that logged out still holds the empty segment: a second
    // client may log in, but cannot create its own marker meanwhile.
    void loggedOutClientStillHoldsTheSegment() {
        const UnicodeString name = uniqueName();
        auto first = std::make_unique<CLoginGuard>();
        first->check(name, L"127.0.0.1", 8080);
        QVERIFY(first->markLoggedIn());
        QVERIFY(first->markLoggedOut());

        CLoginGuard second;
        QCOMPARE(toQString(second.check(name, L"127.0.0.1", 8080)), QString());
        QVERIFY(!second.markLoggedIn());
        QCOMPARE(segmentBytes(second.key()), kEmptyBytes);

        // Once the first client has ended, the segment goes with it.
        first.reset();
        QCOMPARE(toQString(second.check(name, L"127.0.0.1", 8080)), QString());
        QVERIFY(second.markLoggedIn());
        QCOMPARE(segmentBytes(second.key()), kMarkerBytes);
        QVERIFY(second.markLoggedOut());
    }

    void secondAccountAfterLogout() {
        const UnicodeString first = uniqueName();
        const UnicodeString second = uniqueName();
        CLoginGuard guard;
        guard.check(first, L"127.0.0.1", 8080);
        QVERIFY(guard.markLoggedIn());
        QVERIFY(guard.markLoggedOut());
        const UnicodeString firstKey = guard.key();
        QCOMPARE(segmentBytes(firstKey), kEmptyBytes);

        // The new key detaches from the first account's segment.
        QCOMPARE(toQString(guard.check(second, L"127.0.0.1", 8080)), QString());
        QCOMPARE(segmentBytes(firstKey), QByteArray());
        QVERIFY(guard.markLoggedIn());
        QCOMPARE(segmentBytes(guard.key()), kMarkerBytes);
        QVERIFY(guard.markLoggedOut());
    }

    // A client that ends normally while still logged in (its guard is never
    // destroyed) leaves no segment behind.
    void segmentGoneAfterNormalExit() {
        const UnicodeString name = uniqueName();
        const UnicodeString key = CLoginGuard::makeKey(name, L"127.0.0.1", 8080);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), toQString(name));
        environment.insert(QString::fromLatin1(kChildLeaksVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));

        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(segmentBytes(key), QByteArray());
    }

    // The system key comes from the key file's inode, so another name's
    // segment can stand on ours: left by an ended process it gives way, held
    // by a live one it stays untouched and the write fails. Both for the
    // guard's marker and for a segment named by its key.
    void segmentOnTheSameSystemKey_data() {
        QTest::addColumn<bool>("guard");
        QTest::addColumn<bool>("held");
        QTest::newRow("marker, left by an ended process") << true << false;
        QTest::newRow("marker, held by a live process") << true << true;
        QTest::newRow("keyed, left by an ended process") << false << false;
        QTest::newRow("keyed, held by a live process") << false << true;
    }
    void segmentOnTheSameSystemKey() {
        QFETCH(bool, guard);
        QFETCH(bool, held);
        // The system keys are the machine's: one of another program (or of a
        // killed test run) may already stand on a name's key. The case takes
        // the first name whose key is free.
        UnicodeString name;
        std::unique_ptr<CLoginGuard> guarded;
        std::unique_ptr<QSharedMemory> keyedMemory;
        int other = -1;
        for (int attempt = 0; attempt < 50 && other == -1; ++attempt) {
            name = uniqueName();
            guarded = std::make_unique<CLoginGuard>();
            keyedMemory = std::make_unique<QSharedMemory>(toQString(name));
            if (guard) {
                QCOMPARE(toQString(guarded->check(name, L"127.0.0.1", 8080)), QString());
            }
            const QString keyFile =
                guard ? guarded->segment().nativeKey() : keyedMemory->nativeKey();
            QFile touch(keyFile);
            QVERIFY(touch.open(QIODevice::WriteOnly));
            touch.close();
            const key_t systemKey = ::ftok(QFile::encodeName(keyFile).constData(), 'Q');
            QVERIFY(systemKey != -1);
            other = ::shmget(systemKey, 64, IPC_CREAT | IPC_EXCL | 0600);
        }
        QVERIFY2(other != -1, "no free system key in 50 names");
        CLoginGuard& login = *guarded;
        QSharedMemory& keyed = *keyedMemory;
        void* holding = held ? ::shmat(other, nullptr, SHM_RDONLY) : nullptr;
        QVERIFY(!held || holding != reinterpret_cast<void*>(-1));

        const bool written = guard ? login.markLoggedIn() : writeSharedText(keyed, L"ab");
        QCOMPARE(written, !held);
        struct shmid_ds state;
        const bool otherStands = ::shmctl(other, IPC_STAT, &state) == 0;
        QCOMPARE(otherStands, held);
        if (held) {
            QCOMPARE(int(state.shm_segsz), 64);
            ::shmdt(holding);
            ::shmctl(other, IPC_RMID, nullptr);
        } else if (guard) {
            QCOMPARE(segmentBytes(CLoginGuard::makeKey(name, L"127.0.0.1", 8080)), kMarkerBytes);
            QVERIFY(login.markLoggedOut());
        } else {
            QCOMPARE(segmentBytes(name), QByteArray::fromHex("00000004 0061 0062"));
        }
    }

    void leftoverOfKilledClientCleared_data() {
        QTest::addColumn<bool>("othersAttached");
        QTest::addColumn<bool>("lockFileGone");
        QTest::newRow("nobody attached") << false << false;
        // The segment survives the read; the marker is still known stale.
        QTest::newRow("another reader attached") << true << false;
        // The temporary folder was emptied since: nobody can hold the lock.
        QTest::newRow("holder-lock file gone") << false << true;
    }
    void leftoverOfKilledClientCleared() {
        QFETCH(bool, othersAttached);
        QFETCH(bool, lockFileGone);
        const UnicodeString name = uniqueName();
        const UnicodeString key = CLoginGuard::makeKey(name, L"127.0.0.1", 8080);

        QProcess child;
        QVERIFY(startReadyChild(child, kChildVariable, toQString(name)));
        // Both sides use one temporary folder, so one key file and lock file.
        QVERIFY(QFile::exists(CLoginGuard::lockFilePath(key)));

        // While it runs, its login holds.
        {
            CLoginGuard probe;
            QCOMPARE(toQString(probe.check(name, L"127.0.0.1", 8080)),
                     QString::fromUtf8("登录成功"));
        }

        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        if (lockFileGone) {
            QVERIFY(QFile::remove(CLoginGuard::lockFilePath(key)));
        }

        // The killed client's marker outlived it. (Looking at it without
        // staying attached would remove it, so only the second row looks.)
        std::unique_ptr<QSharedMemory> reader;
        if (othersAttached) {
            QCOMPARE(segmentBytes(key, &reader), kMarkerBytes);
        }

        CLoginGuard guard;
        QCOMPARE(toQString(guard.check(name, L"127.0.0.1", 8080)), QString());
        if (othersAttached) {
            reader.reset();
        }
        QVERIFY(guard.markLoggedIn());
        QCOMPARE(segmentBytes(key), kMarkerBytes);
        QVERIFY(guard.markLoggedOut());
    }

    // A semaphore left at 0 by a killed process must not make a login wait.
    void semaphoreLeftLockedByKilledChild() {
        const UnicodeString name = uniqueName();
        const UnicodeString key = CLoginGuard::makeKey(name, L"127.0.0.1", 8080);

        QProcess child;
        QVERIFY(startReadyChild(child, kChildSemaphoreVariable, toQString(key)));
        child.kill();
        QVERIFY(child.waitForFinished(10000));

        // The guard's steps run apart, so a wait for ever fails the test
        // instead of hanging it; the thread is then left behind on purpose.
        auto steps = std::make_shared<std::packaged_task<QString()>>([name] {
            CLoginGuard first;
            QString result = toQString(first.check(name, L"127.0.0.1", 8080));
            result += first.markLoggedIn() ? "in," : "not in,";
            CLoginGuard second;
            result += toQString(second.check(name, L"127.0.0.1", 8080)) + ",";
            result += first.markLoggedOut() ? "out" : "not out";
            return result;
        });
        std::future<QString> done = steps->get_future();
        std::thread([steps] { (*steps)(); }).detach();
        QVERIFY2(done.wait_for(std::chrono::seconds(20)) == std::future_status::ready,
                 "the guard waits on the locked semaphore");
        QCOMPARE(done.get(), QString::fromUtf8("in,登录成功,out"));

        // Remove the leftover semaphore (created anew at 1, removed by its owner).
        QSystemSemaphore cleanup(toQString(key), 1, QSystemSemaphore::Create);
    }
};

int main(int argc, char** argv) {
    // The holder-lock files and the toolkit's key files go to the temporary
    // folder; keep this run's inside its own test root.
    const QByteArray testRoot = qgetenv("QIRO_TEST_ROOT");
    if (!testRoot.isEmpty() && qgetenv(kChildVariable).isEmpty() &&
        qgetenv(kChildSemaphoreVariable).isEmpty()) {
        const QByteArray tmp = testRoot + "/tmp";
        QDir().mkpath(QString::fromLocal8Bit(tmp));
        qputenv("TMPDIR", tmp);
    }
    const QByteArray semaphoreKey = qgetenv(kChildSemaphoreVariable);
    if (!semaphoreKey.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runSemaphoreChild(semaphoreKey);
    }
    const QByteArray childName = qgetenv(kChildVariable);
    if (!childName.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runChild(childName);
    }
    QCoreApplication app(argc, argv);
    TestLoginGuard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_loginguard.moc"
