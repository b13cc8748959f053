#include "FreedPages.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// From this size on a buffer has pages of its own: the frames of a row's
// animation at its size (255 × 127) and a head at its size (140²) included.
constexpr int kOwnPagesFrom = 64 * 1024;
// Free space kept at a heap's top before it is returned.
constexpr int kKeptAtTop = 1024 * 1024;

std::mutex g_lock;
qint64 g_letGo = 0;
bool g_queued = false;
std::atomic<int> g_handBacks{0};

}  // namespace

void CFreedPages::setUp() {
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__)
        // Fixed values also end glibc's raising of them.
        mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
        mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
#endif
    });
}

void CFreedPages::noteLetGo(qint64 bytes) {
    if (bytes <= 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_letGo += bytes;
        if (g_letGo < kLetGoBeforeHandBack || g_queued) {
            return;
        }
        g_letGo = 0;
        g_queued = true;
    }
    // The holder frees its pictures after it told the budget: the pages are
    // handed back on the application's next turn, once the present one (of
    // the window's thread, which most holders live on) is over.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application, [] { handBack(); }, Qt::QueuedConnection);
    } else {
        handBack();
    }
}

void CFreedPages::handBack() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_queued = false;
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    ++g_handBacks;
}

int CFreedPages::handBacks() {
    return g_handBacks.load();
}
