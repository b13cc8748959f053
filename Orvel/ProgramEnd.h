#pragma once
// The program's end, bounded. The quit ends every worker of the core and
// waits for them (COrvel::shutdown), and with them every thread that writes
// the store's files beyond a statement of the store (a mend, a compaction, a
// clear's wipe, the store's last checkpoint: CSqlConnection::FileWork). Such
// a thread that the disk holds inside a call no stop ends (a write, a sync
// or a rename on a disk or mount that stops answering) would hold the quit,
// and the process with the store's locks, for as long as the disk does. So
// once the quit has begun, such work found going kBound later, and still
// going kGrace on, ends the process right there: what waits for its sync is
// synced (kFlushBound at most: the same disk may hold that too), then the
// process ends with the quit's exit code, without its static destructors,
// atexit handlers, the core's teardown or the application's destruction,
// none of which may run under a thread still at work. What the stop left
// beside the store is put right at the next start, as after a kill. A quit
// whose store work ends in time ends as it always did.
#include <chrono>

class CProgramEnd {
public:
    static constexpr std::chrono::milliseconds kBound{2000};
    static constexpr std::chrono::milliseconds kFlushBound{500};
    // Past the bound, store work seen going this long ends the process.
    static constexpr std::chrono::milliseconds kGrace{200};

    // In the GUI thread as the quit begins, before anything waits for the
    // core or the window's jobs: the bound runs from here, and the store's
    // work stops at its next check (CSqlConnection::stopFileWork). code:
    // the process's exit code.
    static void begin(int code);
    // In the GUI thread once the core has stopped, before anything of the
    // program's end runs: the watch ends; when the store's work still goes
    // on (a wait that returned early), the process ends here as above and
    // this never returns.
    static void finish();
    // In the GUI thread after finish(), when a thread of the program's end
    // that no stop ends was left behind (the sound thread, in a call of its
    // output that the sound server holds): the process ends here as above,
    // since nothing of the program's end may run under it; never returns.
    [[noreturn]] static void endPastHeldThread();

    // Tests: called as the process ends through the bound, before the
    // flush (flushed false) and right before the end (true), on the thread
    // that ends it (null: nothing).
    static void setEndHookForTests(void (*hook)(bool flushed));
    // Tests: called on the watch's thread after each look past the bound,
    // with whether it found the store's work going, unless that look ended
    // the process (null: nothing).
    static void setLookHookForTests(void (*hook)(bool going));
    // Tests: the clock the grace is measured by (null: the steady clock).
    static void setClockForTests(std::chrono::steady_clock::time_point (*clock)());
};
