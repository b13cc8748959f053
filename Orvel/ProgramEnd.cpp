#include "ProgramEnd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "core/DeferredFileSync.h"
#include "core/Logger.h"
#include "data/store/SqlConnection.h"

namespace {

struct Watch {
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    int code = 0;
    std::thread thread;
};

Watch& watch() {
    // Never destroyed: the watch may still hold it as the process ends.
    static Watch* const made = new Watch;
    return *made;
}

std::atomic<void (*)(bool)> g_endHook{nullptr};
std::atomic<void (*)(bool)> g_lookHook{nullptr};
std::atomic<std::chrono::steady_clock::time_point (*)()> g_clock{nullptr};

std::chrono::steady_clock::time_point now() {
    if (auto clock = g_clock.load()) {
        return clock();
    }
    return std::chrono::steady_clock::now();
}

// A flush that may meet the held disk: its thread is left behind.
struct Flush {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

// why: the log's line, on what held the end.
[[noreturn]] void endNow(int code, const wchar_t* why) {
    if (void (*hook)(bool) = g_endHook.load()) {
        hook(false);
    }
    auto flush = std::make_shared<Flush>();
    std::thread([flush, why] {
        if (CLogger* logger = CLogger::instance()) {
            logger->warning(why);
        }
        // The kept writes' file, the conversation list and the store's log.
        CDeferredFileSync::instance().syncNow();
        std::lock_guard<std::mutex> hold(flush->lock);
        flush->done = true;
        flush->ended.notify_all();
    }).detach();
    {
        std::unique_lock<std::mutex> hold(flush->lock);
        flush->ended.wait_for(hold, CProgramEnd::kFlushBound, [&flush] { return flush->done; });
    }
    if (void (*hook)(bool) = g_endHook.load()) {
        hook(true);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

const wchar_t kStoreHeld[] = L"退出时本地消息记录的文件仍被磁盘挡住，进程直接结束";

void watchTheQuit() {
    Watch& w = watch();
    std::unique_lock<std::mutex> hold(w.lock);
    w.wake.wait_for(hold, CProgramEnd::kBound, [&w] { return w.finished; });
    // Looked at again after the bound: a wait for the store's lock (a
    // window's job, a worker) may come before the store's work stops, and a
    // thread held then still is at work.
    // Work that ends within kGrace (the store's last checkpoint on a quit
    // slow for other reasons) is let end.
    auto going = std::chrono::steady_clock::time_point();
    while (!w.finished) {
        const auto at = now();
        const bool workGoing = CSqlConnection::fileWorkGoing();
        if (!workGoing) {
            going = std::chrono::steady_clock::time_point();
        } else if (going == std::chrono::steady_clock::time_point()) {
            going = at;
        } else if (at - going >= CProgramEnd::kGrace) {
            // With the lock held: finish() does not get past it.
            endNow(w.code, kStoreHeld);
        }
        if (void (*hook)(bool) = g_lookHook.load()) {
            hook(workGoing);
        }
        w.wake.wait_for(hold, std::chrono::milliseconds(20), [&w] { return w.finished; });
    }
}

}  // namespace

void CProgramEnd::begin(int code) {
    Watch& w = watch();
    std::lock_guard<std::mutex> hold(w.lock);
    if (w.thread.joinable() || w.finished) {
        return;
    }
    w.code = code;
    w.thread = std::thread(watchTheQuit);
    // Before anything waits for a thread that writes the store's files (the
    // window's jobs first, a clear's wipe among them): they stop at their
    // next check, and none starts.
    CSqlConnection::stopFileWork();
}

void CProgramEnd::finish() {
    // Under the watch still: a disk that holds the checkpoint's sync ends
    // the process as it ends any store work.
    CSqlConnection::lastCheckpoint();
    Watch& w = watch();
    std::thread watching;
    int code = 0;
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.finished = true;
        watching = std::move(w.thread);
        code = w.code;
    }
    w.wake.notify_all();
    if (watching.joinable()) {
        watching.join();
    }
    if (CSqlConnection::fileWorkGoing()) {
        endNow(code, kStoreHeld);
    }
}

void CProgramEnd::endPastHeldThread() {
    int code = 0;
    {
        Watch& w = watch();
        std::lock_guard<std::mutex> hold(w.lock);
        code = w.code;
    }
    endNow(code, L"退出时声音输出无响应，进程直接结束");
}

void CProgramEnd::setEndHookForTests(void (*hook)(bool flushed)) {
    g_endHook.store(hook);
}

void CProgramEnd::setLookHookForTests(void (*hook)(bool going)) {
    g_lookHook.store(hook);
}

void CProgramEnd::setClockForTests(std::chrono::steady_clock::time_point (*clock)()) {
    g_clock.store(clock);
}
