// QSemaphore::release as the program links it: the toolkit's libraries call
// it, it writes nothing of the semaphore once its tokens are out (the waiter
// may have destroyed it by then, as the toolkit's image conversions do with
// theirs on the caller's stack), and every kind of waiter still wakes.
#include <QImage>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Orvel/core/SemaphoreRelease.h"

static_assert(sizeof(QSemaphore) == sizeof(quint64), "the toolkit's 64-bit semaphore word");

namespace {

constexpr quint64 kWakeAllBit = quint64(1) << 63;
constexpr quint64 kOneWaiter = quint64(1) << 32;

quint64 wordOf(const QSemaphore& semaphore) {
    quint64 word = 0;
    std::memcpy(&word, static_cast<const void*>(&semaphore), sizeof word);
    return word;
}

void setWord(QSemaphore& semaphore, quint64 word) {
    std::memcpy(static_cast<void*>(&semaphore), &word, sizeof word);
}

// What the hook saw, then what it left in the semaphore's place: the bytes
// of whatever came after it on a waiter's stack.
// Only the test's own semaphore: the toolkit's threads release theirs too.
std::atomic<QSemaphore*> g_watched{nullptr};
std::atomic<quint64> g_wordWhenTokensOut{0};
constexpr unsigned char kReused = 0xA5;

void takeThePlace(QSemaphore* semaphore) {
    if (semaphore != g_watched.load()) {
        return;
    }
    g_wordWhenTokensOut = wordOf(*semaphore);
    std::memset(static_cast<void*>(semaphore), kReused, sizeof(QSemaphore));
}

}  // namespace

class TestSemaphoreRelease : public QObject {
    Q_OBJECT
private slots:
    void toolkitCallsThisRelease();
    void nothingWrittenOnceTheTokensAreOut_data();
    void nothingWrittenOnceTheTokensAreOut();
    void waitersWake_data();
    void waitersWake();
    void timedOutWaiterLeavesItUsable();
    void toolkitParallelConversionsFinish();
};

// The definition the dynamic linker gives every library is the program's
// own, not the one in the toolkit's core library.
void TestSemaphoreRelease::toolkitCallsThisRelease() {
    void* const found = dlsym(RTLD_DEFAULT, "_ZN10QSemaphore7releaseEi");
    QVERIFY(found);
    Dl_info where{};
    QVERIFY(dladdr(found, &where) != 0);
    Dl_info self{};
    QVERIFY(dladdr(reinterpret_cast<void*>(&wordOf), &self) != 0);
    QCOMPARE(QString::fromLocal8Bit(where.dli_fname), QString::fromLocal8Bit(self.dli_fname));
}

// The semaphore's word before the release (tokens in the low half; tokens
// again, waiters and the wake-all bit in the high half), the tokens
// released, and the word the waiters find.
void TestSemaphoreRelease::nothingWrittenOnceTheTokensAreOut_data() {
    QTest::addColumn<quint64>("before");
    QTest::addColumn<int>("released");
    QTest::addColumn<quint64>("after");
    QTest::newRow("a waiter for three tokens asleep")
        << (kWakeAllBit + kOneWaiter) << 3 << ((quint64(3) << 32) + kOneWaiter + 3);
    QTest::newRow("two waiters for one token each")
        << (2 * kOneWaiter) << 1 << ((quint64(1) << 32) + 2 * kOneWaiter + 1);
    QTest::newRow("no waiter, tokens left")
        << ((quint64(2) << 32) + 2) << 4 << ((quint64(6) << 32) + 6);
    QTest::newRow("no waiter, none left") << quint64(0) << 1 << ((quint64(1) << 32) + 1);
}

void TestSemaphoreRelease::nothingWrittenOnceTheTokensAreOut() {
    QFETCH(quint64, before);
    QFETCH(int, released);
    QFETCH(quint64, after);
    auto semaphore = std::make_unique<QSemaphore>(0);
    setWord(*semaphore, before);
    g_watched = semaphore.get();
    SemaphoreRelease::setTokensOutHook(&takeThePlace);
    semaphore->release(released);
    SemaphoreRelease::setTokensOutHook(nullptr);
    QCOMPARE(g_wordWhenTokensOut.load(), after);
    unsigned char left[sizeof(QSemaphore)];
    std::memcpy(left, static_cast<const void*>(semaphore.get()), sizeof left);
    for (const unsigned char byte : left) {
        QCOMPARE(int(byte), int(kReused));
    }
    setWord(*semaphore, 0);
}

// Waiters asleep (or about to be) wake for the tokens released, whoever
// releases them and however many at a time.
void TestSemaphoreRelease::waitersWake_data() {
    QTest::addColumn<int>("waiters");
    QTest::addColumn<int>("tokensEach");
    QTest::addColumn<int>("releases");  // by as many threads, together all tokens
    QTest::addColumn<bool>("timed");
    QTest::newRow("one waiter for one token") << 1 << 1 << 1 << false;
    QTest::newRow("three waiters for one token, released one at a time") << 3 << 1 << 3 << false;
    QTest::newRow("a waiter for five tokens, released one at a time") << 1 << 5 << 5 << false;
    QTest::newRow("two waiters for three tokens, released at once") << 2 << 3 << 1 << false;
    QTest::newRow("timed waiters for two tokens, released one at a time") << 2 << 2 << 4 << true;
}

void TestSemaphoreRelease::waitersWake() {
    QFETCH(int, waiters);
    QFETCH(int, tokensEach);
    QFETCH(int, releases);
    QFETCH(bool, timed);
    QSemaphore semaphore(0);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.emplace_back([&] {
            if (timed) {
                // Long enough never to end before the release on a slow machine.
                if (semaphore.tryAcquire(tokensEach, 600000)) {
                    ++woken;
                }
            } else {
                semaphore.acquire(tokensEach);
                ++woken;
            }
        });
    }
    // Every waiter counted in the word: each is asleep or on its way, and a
    // release must reach it either way.
    QTRY_COMPARE_WITH_TIMEOUT(int(wordOf(semaphore) >> 32 & 0x7FFFFFFF), waiters, 30000);
    const int total = waiters * tokensEach;
    for (int i = 0; i < releases; ++i) {
        const int tokens = total / releases + (i < total % releases ? 1 : 0);
        threads.emplace_back([&semaphore, tokens] { semaphore.release(tokens); });
    }
    QTRY_COMPARE_WITH_TIMEOUT(woken.load(), waiters, 60000);
    for (std::thread& thread : threads) {
        thread.join();
    }
    // No token and no waiter left (a waiter may leave the wake-all bit set,
    // as the toolkit's own acquire does; the next release clears it).
    QCOMPARE(wordOf(semaphore) & ~kWakeAllBit, quint64(0));
}

// A waiter that gave up leaves its count behind it, and a later release
// still serves the next.
void TestSemaphoreRelease::timedOutWaiterLeavesItUsable() {
    QSemaphore semaphore(1);
    QVERIFY(!semaphore.tryAcquire(3, 20));
    semaphore.release(2);
    QCOMPARE(semaphore.available(), 3);
    QVERIFY(semaphore.tryAcquire(3, 0));
    QCOMPARE(semaphore.available(), 0);
}

// The toolkit converts and scales a large picture in slices on its pool and
// waits for them on a semaphore of its own: each finishes, with the pixels
// it should have, as often as it is done.
void TestSemaphoreRelease::toolkitParallelConversionsFinish() {
    QVERIFY(QThreadPool::globalInstance()->maxThreadCount() >= 1);
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    for (int round = 0; round < 20; ++round) {
        const QImage converted = picture.convertToFormat(QImage::Format_RGB888);
        QCOMPARE(converted.pixel(1599, 1199), qRgb(10, 200, 30));
        const QImage scaled =
            picture.scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(scaled.pixel(0, 0), qRgb(10, 200, 30));
    }
}

QTEST_GUILESS_MAIN(TestSemaphoreRelease)
#include "tst_semaphorerelease.moc"
