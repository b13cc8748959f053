#pragma once
// What the store's connections share, for the files that make up
// CSqlConnection: the connections and transactions (SqlConnection.cpp), the
// store's lock and its holds (StoreHold.cpp), the damage of the store's file
// (SqlConnectionDamage.cpp) and the moves of the store's files
// (SqlFileSwitch.cpp). Nothing else uses it.
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

#include "SqlDamage.h"
#include "StoreLocks.h"

namespace SqlConnectionState {

struct SharedState {
    std::recursive_timed_mutex lock;
    // A switch of the store's files holds the lock (see CStoreHold).
    std::atomic<bool> switching{false};
    // Counts the switches.
    std::atomic<quint64> switchSerial{0};
    // While a switch to a copy that holds what the store holds runs: the
    // generation of the files it replaces, which the window's thread may
    // read meanwhile without the lock (0: none; see CStoreHold).
    std::atomic<quint64> readsPastSwitch{0};
    // Guarded by lock.
    QString file;
    quint64 generation = 1;
    std::thread::id transactionOwner;
    int transactionDepth = 0;
    // An inner level was rolled back: the outermost end rolls back too.
    bool rollbackOnly = false;
    // The generation whose file was found damaged (0: none), SQLite's code
    // and text of it, and what mends it in place (nothing: it is set aside).
    quint64 damagedGeneration = 0;
    int damageCode = 0;
    QString damageFound;
    CSqlDamage::Plan mendPlan;
    // Why the mend of the damage did not mend it (set aside then).
    QString mendError;
    // Set with it: statements look at this before they take a closer look.
    std::atomic<bool> damageSeen{false};
    // The generation whose failure was checked without proof of damage: the
    // episode's later failures are not checked again (see noteDamage). The
    // flag lets a write that gets through end the episode without the lock.
    quint64 suspectGeneration = 0;
    std::atomic<bool> suspectOpen{false};
    // The pages of the file of unreadGeneration that the last check of it
    // could not read (see CSqlConnection::readWhatFailed); the version
    // changes with them.
    quint64 unreadGeneration = 0;
    QList<quint32> unreadPages;
    quint64 unreadVersion = 0;
    // The generation of the file whose damage was kept (its mend not started
    // or given up): used as it is, so a write that gets through does not end
    // the episode, and the next write that meets the damage starts no check
    // and no mend (no refusal) of its own; its mend is tried again later
    // (see CSqlConnection::mendKeptDamage).
    std::atomic<quint64> keptGeneration{0};
    // The kept damage's mend did not start for want of room for its copy.
    std::atomic<bool> keptForRoom{false};
    // The damage noted was kept before and looked at again: its mend makes
    // one copy at most (see CStoreProbe).
    bool mendOnce = false;
    // The whole check runs on its thread now.
    bool wholeCheckRunning = false;
    std::atomic<quint64> nextConnection{1};
    // The locks of the open file shared with other processes.
    CStoreLocks locks;
    // A write of the transaction open now was refused for a mend: its
    // commit fails as on a full disk.
    bool transactionRefused = false;
};

// Guarded by its own lock; never destroyed.
SharedState& shared();

// A switch of the store's files holds the lock from beginSwitch to
// endSwitch: the window's thread gives up its holds past a moment then.
// afterSwitch, once the lock is let go: what those holds refused is done
// again.
// sameCopy: the files that take the store's place hold what it holds, so
// the window's thread reads the store's files meanwhile.
void beginSwitch(bool sameCopy = false);
void endSwitch();
void afterSwitch();
// Whether the calling thread's connection is open on the file of that
// generation.
bool connectionOn(quint64 generation);
// The store moved to a file: the window's thread's connection, when it has
// none open, opens on it soon (queued to that thread), not only at its
// first read, so that a switch's reads find it open on the store's files
// (see CStoreHold::Read). One open on an earlier file is left to its next
// use: closed right after a switch, it would meet the moved files' names.
void windowFollowsFile();
// The calling thread's connection opens on the current file unless one of
// it is open.
void openUnlessOpen();
// A transaction's begin takes the store's lock as CStoreHold does; false
// when it gave up: the transaction is then one whose writes are all refused,
// until endRefusedTransaction (true for such a one) ends it.
bool holdForTransaction();
bool endRefusedTransaction();
// The calling thread is inside a transaction begun so.
bool inRefusedTransaction();
// The calling thread's connection follows the current file (none) now.
void followFile();
// What was found of the file before: its episode is over. Lock held.
void forgetDamage(SharedState& state);
// With the lock held: the check confirmed damage of the current file. What
// can be mended is mended at once unless a transaction is open (then at the
// next statement after it, see mendNotedDamage).
// once: looked at again after it was kept (one copy at most).
void noteFound(SharedState& state, int code, const QString& found, const QStringList& findings,
               bool once = false);
// With the lock held: what a check of the file of generation could not
// read (none: it read everything it read).
void rememberUnread(SharedState& state, quint64 generation, const QList<quint32>& pages);
// The calling thread's last failure was the disk's (see
// CSqlConnection::lastFailureWasDisk).
void markDiskFailure();
// A warning in the log, unless the process ends (the logger may be gone).
void logWarning(const QString& text);

}  // namespace SqlConnectionState
