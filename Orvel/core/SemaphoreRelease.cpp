// The toolkit's QSemaphore::release (Qt 5.15, 64-bit) adds the tokens to the
// semaphore's word and only then, in a second write, clears the word's
// "wake every waiter" bit. Between the two the waiting thread may take the
// tokens and destroy the semaphore, which the class allows; the late write
// then clears the top bit of whatever took its place. The toolkit's image
// conversions and smooth scaling wait so for their slices, run on its
// thread pool, on a semaphore on the caller's stack: on a busy machine a
// stack guard or a value of the caller's next call lost its top bit, and the
// program aborted ("stack smashing detected") or went on with it changed.
//
// This definition is linked into every program (the library's LINKED
// source), so the toolkit's libraries call it instead: tokens and bit change
// in one atomic step, and after it only wakes are asked of the kernel, which
// read and write nothing of the semaphore. The word keeps the toolkit's own
// layout, so its acquire and tryAcquire work with it unchanged: the tokens
// in the low 31 bits, where single-token waiters sleep; the tokens again and
// the count of waiters in the high half, where waiters for more tokens
// sleep; its top bit set while one of those sleeps.
#include "SemaphoreRelease.h"

#include <QSemaphore>
#include <QtGlobal>

#include <atomic>

namespace {

std::atomic<SemaphoreRelease::TokensOutHook> g_tokensOutHook{nullptr};

}  // namespace

void SemaphoreRelease::setTokensOutHook(TokensOutHook hook) {
    g_tokensOutHook.store(hook);
}

#if defined(Q_OS_LINUX) && QT_POINTER_SIZE == 8 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN && \
    QT_VERSION >= QT_VERSION_CHECK(5, 15, 0) && QT_VERSION < QT_VERSION_CHECK(6, 0, 0)

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace {

constexpr quintptr kWakeAllBit = quintptr(1) << 63;

void wakeWaiters(void* half, int count) {
    syscall(SYS_futex, half, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

void QSemaphore::release(int n) {
    Q_ASSERT_X(n >= 0, "QSemaphore::release", "parameter 'n' must be non-negative");
    const quintptr added = quintptr(unsigned(n)) | quintptr(unsigned(n)) << 32;
    // Only the address is kept: once the tokens are out, nothing of the
    // semaphore is read or written.
    char* const low = reinterpret_cast<char*>(&u);
    char* const high = low + 4;
    quintptr before = u.loadRelaxed();
    while (!u.testAndSetRelease(before, (before + added) & ~kWakeAllBit, before)) {
    }
    if (const auto hook = g_tokensOutHook.load(std::memory_order_relaxed)) {
        hook(this);
    }
    // Any bit from 31 up: tokens or waiters were there (the toolkit's own
    // test). Waiters for more than one token set the top bit before they
    // sleep, and it stays set until a release wakes them all.
    if ((before >> 31) != 0) {
        wakeWaiters(low, n);
        if ((before & kWakeAllBit) != 0) {
            wakeWaiters(high, INT_MAX);
        }
    }
}

#endif
