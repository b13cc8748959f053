#pragma once
// CMendFiles: the file system a mend's own connections use (the store read
// only, its copy written). Every call goes to the process's default file
// system, as that one is when the file opens; but while a thread runs a mend
// that was stopped, its next write, sync or truncation through it fails at
// once, as a disk fails it. A stopped mend so ends at its next call of the
// disk, also inside a commit, where no interrupt of SQLite reaches: a small
// store's copy is written all at its commit, a page a call, and on a slow
// disk the quit would wait for every page of it. What the mend wrote is its
// own copy, dropped as any stopped mend's.
#include <functional>

class CMendFiles {
public:
    // Its name, for sqlite3_open_v2; registered at the first call, not as
    // the default.
    static const char* vfsName();

    // While one lives, the calling thread's writes, syncs and truncations
    // through it fail once stopped() says so.
    class Stopping {
    public:
        explicit Stopping(std::function<bool()> stopped);
        ~Stopping();
        Stopping(const Stopping&) = delete;
        Stopping& operator=(const Stopping&) = delete;

    private:
        std::function<bool()> m_before;
    };
};
