#pragma once
// CStoreLocks: the locks by which the processes that have the store open keep
// out of each other's way. Every process holds the store's folder, and a file
// beside the store when it can be made (older clients know only the file),
// locked shared while the store is open; setting the store aside needs them
// alone. Neither touches SQLite's own locks of the store, which closing a
// descriptor of the store file itself would drop.
#include <QString>

// Milliseconds a connection to the store waits for a file lock held by
// another connection before a statement fails.
constexpr int kStoreBusyTimeoutMs = 5000;

class CStoreLocks {
public:
    CStoreLocks() = default;
    ~CStoreLocks();
    CStoreLocks(const CStoreLocks&) = delete;
    CStoreLocks& operator=(const CStoreLocks&) = delete;

    // The file beside the store that older clients lock.
    static QString lockPath(const QString& storePath);

    // Holds the locks of the store at path shared (those of another store
    // held before are let go; an empty path holds none). Waits only for
    // another process that sets the store aside right now.
    void hold(const QString& path);
    // Whether no other process has the store at path open; when so, none
    // opens it until letGo. False also when path's locks are not held.
    bool takeAlone(const QString& path);
    // After takeAlone: the other processes may open the store again.
    void letGo();

private:
    void release();

    // The store's folder and the file beside it, each held shared while the
    // store is open (-1: not held).
    int m_folderFd = -1;
    int m_lockFd = -1;
    QString m_lockedFile;
};
