#pragma once
// Hands the pages freed pictures leave back to the system. glibc keeps what
// a freed buffer leaves in its heaps, one heap per thread that allocated, and
// after each large buffer it freed it raises the size from which buffers get
// pages of their own (up to 32 MB) and the free space it keeps at a heap's
// top (twice that): after the frames of a chat and the viewer's picture had
// been let go, the process held some 50 MB more than anything used.
//
// So every buffer from 64 KB on (a frame of a row, a head, a decoded
// picture) gets pages of its own, returned when it is freed; heap tops past
// 1 MB are returned; and once the kept pictures have let go of a large
// share of the budget, the free pages inside every heap are returned too.
#include <QtGlobal>

class CFreedPages {
public:
    // What the kept pictures let go of before the heaps are handed back: a
    // quarter of their budget (KeptPictures.cpp holds the two together).
    static constexpr qint64 kLetGoBeforeHandBack = 64LL * 1024 * 1024;

    // The allocator's thresholds, fixed once; the budget of kept pictures
    // sets them when it is made.
    static void setUp();
    // Kept pictures let go of that many bytes: past a quarter of the budget
    // since the last time, the heaps' free pages are handed back on the
    // application's next turn (so that what the window's thread lets go in
    // this turn is freed by then), or at once without an application.
    static void noteLetGo(qint64 bytes);
    // Hands the heaps' free pages back now.
    static void handBack();
    // How many times they were handed back (for tests and figures).
    static int handBacks();
};
