#pragma once
// The store's connections. SQLite connections of the toolkit may only be used
// in the thread that made them, so every thread that reaches the store gets a
// connection of its own on the current database file. One store-wide lock
// keeps the threads apart: a thread holds it for each statement and the
// reading of its rows, and from the beginning of a transaction to its commit.
// The lock is recursive, so an operation may run further statements while it
// holds it. Nothing waits for another lock while holding this one, except the
// logger's, the locks of the store's folder and of the file beside the store
// at a switch of file or a set-aside (another process sets the store aside
// or adds its lock right then), and, once a damaged file is set aside, the
// conversation list's, the user settings' and the windows' queue's (see
// CSqlStore::setAsideIfDamaged). A mend of the file never holds it while it
// runs, and nothing waits for a mend: the store refuses writes meanwhile, as
// a full disk does (see CStoreMend).
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SqlDamage.h"
#include "StoreLocks.h"
#include "UnicodeString.h"

struct sqlite3;
struct sqlite3_stmt;

// A statement prepared once on a thread's connection and run again with new
// values (see CSqlConnection::preparedStatement). It is run through SQLite
// itself: the toolkit's query would turn every column of every row into a
// variant, wanted or not.
struct CPreparedStatement {
    CPreparedStatement() = default;
    ~CPreparedStatement();
    CPreparedStatement(const CPreparedStatement&) = delete;
    CPreparedStatement& operator=(const CPreparedStatement&) = delete;
    // Finalized with this object, which must go before its connection closes.
    sqlite3_stmt* statement = nullptr;
    // Every placeholder of the text (":name"), in SQLite's order of the
    // parameters, so each run can give all of them a value and none keeps
    // the previous run's.
    QStringList placeholders;
    // For each placeholder, where its value stood among the statement's values
    // in the last run: callers give their values in the same order every
    // time, so the search usually ends at the first look.
    std::vector<int> valueHints;
    // Held by a CSqlQuery now: a nested run of the same text gets a
    // statement of its own.
    bool busy = false;
    // Made for one run only, not kept by the connection.
    bool own = false;
    // Where the run of the query holding it stands: the run stepped to the
    // first row already and next() hands it out; a row is current; the
    // rows are over.
    bool rowWaiting = false;
    bool onRow = false;
    bool done = false;
};

// Holds the store-wide lock for its life. No thread waits for a mend here:
// while one runs, reads go on on the file as it is and writes are refused
// (see CStoreMend).
//
// Nor does the window's thread wait for a switch of the store's files (a
// mended or compacted copy taking the store's place, a set-aside) past
// kWindowWait, and not again for the same switch: a disk that stalls the
// switch's rename or sync would hold the window as long. The hold gives up then (held() is false), and so does
// every hold and transaction the thread takes inside it: what it was to do
// fails as a write refused for a mend fails (lastFailureWasDisk), so a write
// is kept by its writer and done again once the switch has ended, and a
// read finds nothing this time. A transaction begun so has each statement
// fail and its commit fail the same way.
//
// A switch to a copy that holds what a sound store holds (a compaction's,
// not a mend's of a damaged file) leaves its files as they are until the copy takes
// their place, and the thread's connection keeps them open after: a hold
// for reads (Read) of the window's thread does not wait for such a switch
// at all, nor give up. It holds no lock then (readingPastSwitch): the
// thread's statements read the files its connection has, a statement that
// would write waits for the switch as a plain hold waits (leaveSwitch), and
// any other hold taken inside it gives up at once.
class CStoreHold {
public:
    static constexpr std::chrono::milliseconds kWindowWait{250};

    CStoreHold();
    // Waits whatever holds the lock, on the window's thread too: for what
    // must not be left undone (a store's open or close, what follows a
    // file's change).
    enum Waiting { Wait };
    explicit CStoreHold(Waiting);
    // For statements of the store (CSqlQuery) and reads made of them only:
    // nothing else guarded by the store's lock may be touched under it.
    enum Reading { Read };
    explicit CStoreHold(Reading);
    ~CStoreHold();
    CStoreHold(const CStoreHold&) = delete;
    CStoreHold& operator=(const CStoreHold&) = delete;

    // False when it gave up (see above): nothing guarded by the store's lock
    // may be touched then.
    bool held() const { return m_got != GaveUp; }
    // Sets the calling thread's error as a hold that gave up sets it.
    static void refuse();
    // Whether the calling thread reads past a switch now (see above).
    static bool readingPastSwitch();
    // A hold for reads that reads past a switch is to write after all: it
    // takes the lock as a plain hold does (waiting a moment at most on the
    // window's thread), and gives up at once inside another such hold.
    // Whether it holds the lock now.
    bool leaveSwitch();

    enum Got { Lock, PastSwitch, GaveUp };

private:
    Got m_got;
};

class CSqlConnection {
public:
    // The store-wide lock.
    static std::recursive_timed_mutex& lock();
    // Registers the calling thread's connection (not open) under the
    // toolkit's default connection name. Call with the lock held.
    static void registerDefault();

    // The calling thread's connection, open on the current file when one is
    // set and it could be opened. Call with the lock held.
    static QSqlDatabase database();
    // Why the calling thread's connection is not open (empty when it is).
    static QString openError();

    // Sets the file every connection is to use (empty: none) and opens the
    // calling thread's connection on it; the other threads' connections follow
    // at their next use. Call with the lock held. False when the calling
    // thread's connection did not open.
    static bool switchFile(const QString& path);
    // Before anything makes, opens or looks at the store's file at path:
    // what a crash or a kill left beside it (a set-aside or a switch of files
    // ended midway) is put right, when no other process has it open. Its
    // locks are held from here on, as switchFile holds them.
    static void putRightBeside(const QString& path);
    static QString currentFile();

    // Transactions, with the lock held for their whole length (see CSqlStore).
    static bool begin(QString& error);
    // Commits at the outermost level; false (and rolled back) when an inner
    // level was rolled back.
    static bool commit(QString& error);
    // Rolls back at the outermost level; an inner level marks the whole
    // transaction for rollback.
    static bool rollback(QString& error);
    static bool ownsTransaction();
    // A write of the calling thread is about to run: true, with the write
    // failed as on a full disk (lastFailureWasDisk; a transaction it belongs
    // to fails at its commit), while a mend of the current file makes the
    // store refuse writes. Call with the lock held.
    static bool refuseWriteForMend();
    // A write of the calling thread that is about to run is refused the
    // same way, for the reason given (see CLeftWrites). Call with the lock
    // held.
    static void refuseWrite(const QString& why);

    // The calling thread's prepared statement of the text, made on first use
    // and kept until the connection closes or moves to another file (a user
    // switch, a reopen, close). Null when the text does not prepare, with the
    // reason in lastError. Call with the lock held.
    static std::shared_ptr<CPreparedStatement> preparedStatement(const UnicodeString& text);
    // A statement of the text that is not kept: for a run of a text whose
    // kept statement is in use. Null as above.
    static std::shared_ptr<CPreparedStatement> freshStatement(const UnicodeString& text);
    // Forgets the calling thread's prepared statement of the text (one whose
    // run failed is prepared afresh next time).
    static void dropPreparedStatement(const UnicodeString& text);
    // How many statements the calling thread's connection keeps prepared.
    static int preparedStatementCount();
    // More statements than this and the idle ones are dropped (every
    // conversation table has texts of its own).
    static constexpr int kMaxPreparedStatements = 256;

    // The error text of the calling thread's last failed statement.
    // disk: the failure was the disk's (see noteFailure); code: SQLite's
    // code of it (0 when SQLite did not report it).
    static void setLastError(const QString& text, bool disk = false, int code = 0);
    static QString lastError();
    // SQLite's code of the calling thread's last failed statement (0: the
    // failure was not SQLite's own, as a write refused for a mend).
    static int lastErrorCode();

    // A statement or commit of the calling thread's connection failed: a
    // failure of the disk (full, an I/O error, read-only) is reported to
    // CStorageHealth (its Store area). Call with the lock held, or name the
    // file (a connection of its own that does not take the lock).
    static void noteFailure(sqlite3* db, const QString& file = QString());
    // The SQLite handle under an open connection of the toolkit's driver
    // (null when it gives none).
    static sqlite3* sqliteHandle(const QSqlDatabase& db);
    // The calling thread's connection, when SQLite opened it read only (its
    // files could not be written then) or refused a write of it as read
    // only, is opened again; when it opens writable, every other such
    // connection opens again at its next use. A file made writable again
    // then takes writes with no restart. Call with the lock held, outside a
    // transaction of the calling thread.
    static void reopenIfReadOnly();
    // Whether the calling thread's last failure was such a failure of the
    // disk (reported, and logged once an episode, by CStorageHealth).
    static bool lastFailureWasDisk();
    // A write reached the file (a commit, or a write outside a transaction):
    // the Store area writes again.
    static void noteWritten();

    // Tests only: from its next use on, every connection refuses to add
    // pages to the file (SQLITE_FULL, as on a full disk) while refuseGrowth
    // is set, and fails every commit (SQLite turns it into a rollback) while
    // failCommits is.
    static void setStoreFaultsForTests(bool refuseGrowth, bool failCommits = false);

    // A statement of the calling thread failed with SQLite's code. SQLite
    // reports a read the disk refused (EIO) as a malformed file as well, so
    // a file it finds damaged or not a database is checked again on a fresh
    // connection (CSqlDamage::checkFile): damage found there is noted for
    // the store to mend or set aside (see CSqlStore) once no transaction is
    // open; anything else is a failure of the disk, reported to
    // CStorageHealth, and the file stays in use. A malformed file that the
    // quick check finds sound may have indexes that disagree with their
    // tables, which only the whole check sees: that check reads every row,
    // so it runs on a thread of its own while the store goes on, and what it
    // finds is noted the same way. One check (and at most one whole check)
    // an episode: until a write gets through after it, further failures are
    // read failures.
    static void noteDamage(int code);
    // A check on the store's own connection reported damage (found): a fresh
    // check notes the damage it confirms, and a failure of the disk (a read
    // failed, or the fresh check finds the file sound) otherwise.
    static void confirmFound(const QString& found);
    // A read or check of the current file failed without proof of damage:
    // reported to CStorageHealth like a refused write. file: as for
    // noteFailure.
    static void noteUnreadable(const QString& error, const QString& file = QString());
    // What the last check of the current file could not read, read again
    // alone (a few pages, not the file): Unknown when no check named a page
    // it could not read. version: changes with the pages remembered.
    enum class Unread { Unknown, StillFails, ReadsAgain };
    static Unread readWhatFailed(quint64& version);
    // A check of the file of generation (see fileGeneration) could not read
    // these pages (none: it read everything it read).
    static void rememberUnread(quint64 generation, const QList<quint32>& pages);
    // Whether the current file was found damaged since it was opened (to be
    // mended or set aside), and SQLite's text of what was found.
    static bool damageNoted();
    static QString damageText();
    // The damage noted, when CSqlDamage can mend it with nothing lost, is
    // mended on a thread of its own (see CStoreMend), never on the calling
    // one: Later, it runs now and takes in its outcome itself (the mended
    // file put in place; the damage kept when the disk refused the work).
    // SetAside: it cannot be mended (error: why the mend did not), and
    // damageNoted() stays true. Call with the lock held.
    enum class Mend { Nothing, Later, SetAside };
    static Mend mendNotedDamage(QString& error);
    // The mend's thread, with the lock held: how the mend of the file's
    // generation ended (Mended: its file is in place already).
    // wantOfRoom: kept, as it did not start for want of room for its copy.
    static void takeMendOutcome(quint64 generation, CSqlDamage::Outcome outcome,
                                const QString& error, bool wantOfRoom = false);
    // Whether the current file's damage was kept: its mend was given up
    // (another client kept writing the store or held it open, the disk
    // refused the work) or not started (no room for its copy), and the
    // store is used as it is, refusing the writes that meet the damage.
    static bool damageKept();
    // Looks at kept damage again: the file is checked whole on a thread of
    // its own (the store goes on meanwhile) and its mend started when the
    // check confirms it. The mend refuses writes and ends as any mend does,
    // but makes one copy at most (given up then, the damage is kept again:
    // a client that writes the store past each copy costs one copy a look).
    // False, nothing started,
    // when nothing is kept or a whole check runs already.
    static bool mendKeptDamage();
    // Whether the damage kept is kept as its mend did not start for want of
    // room for its copy, and whether the disk has that room now.
    static bool damageKeptForRoom();
    static bool roomForMend();
    // Whether no other process has the current file open now.
    static bool aloneOnFile();
    // Whether a mend runs now.
    static bool mendRunning();
    // Whether the store refuses writes now for a mend of its file (cheap).
    static bool writesWaitForMend();
    // Whether a mend's thread may still touch the process (a stopped one
    // too, until it ends; any thread, without the store's lock).
    static bool mendThreadsWorking();
    // The program's end answers for every thread that writes the store's
    // files beyond a statement of the store: a mend, a compaction (a clear's
    // wipe too), the store's last checkpoint at the quit. Such a thread
    // holds a FileWork while it may write them; a quit that still finds one
    // at work past its bound ends the process without waiting for it
    // (CProgramEnd), and the next open puts right what it left, as after a
    // kill. Any thread, without the store's lock.
    class FileWork {
    public:
        FileWork() { beginFileWork(); }
        ~FileWork() { endFileWork(); }
        FileWork(const FileWork&) = delete;
        FileWork& operator=(const FileWork&) = delete;
    };
    static void beginFileWork();
    static void endFileWork();
    static bool fileWorkGoing();
    // The program ends: every such work stops at its next check (a mend, a
    // compaction, a clear's wipe) and none starts; returns at once, without
    // waiting for any (stopMends waits for the mends).
    static void stopFileWork();
    // The core has stopped at the program's end: what the store's log holds
    // goes into the store's file now, as the close of its last connection
    // would do it in the exit, where nothing answers to the program's end
    // any longer; that close then finds nothing to write. As file work.
    static void lastCheckpoint();
    // The process ends: every mend stops (the store stays as it was) and
    // none starts; returns once their threads ended (a thread the disk
    // holds keeps it waiting: the program's end bounds that, CProgramEnd).
    // Call before anything a mend reports to goes (the storage health, the
    // logger), and without the store's lock.
    static void stopMends();
    // The user logs out: the mend of the current file stops at once (the
    // refusal of writes with it) and none starts until the store is opened
    // or closed (CSqlStore). Any thread, without the store's lock.
    static void stopMendUntilReopened();
    // Tests only: called on each write refused for a mend.
    static void setMendWaitHookForTests(void (*hook)());

    // The generation of the current file: it changes whenever the store
    // moves to a file (another, or a new one at the same path).
    static quint64 fileGeneration();
    // Whether the process is in its exit (nothing of the toolkit may run).
    static bool processEnding();
    // Moves the current file with its log and shared-memory file aside
    // (asidePath, asidePath + "-wal", asidePath + "-shm"; an empty asidePath
    // removes them) and begins a new file at its path. The log goes first
    // and the file itself last, so a crash in between leaves the old file
    // whole (its log is brought back at the next open) or a new one with no
    // log of the old beside it. Never done while another process has the
    // file open (see CStoreLocks). The other threads' connections keep the
    // moved files until their next use. Call with the lock held and no
    // transaction open. False, with the reason, when the file stays where
    // it was; the new file is open either way when it can be.
    static bool setFileAside(const QString& asidePath, QString& error);
    // The file beside the store that every process locks (see CStoreLocks).
    static QString lockPath(const QString& storePath);
    // Runs work while no other process has the current file open (none
    // opens it meanwhile); false, work not run, when another has it open.
    // Call with the lock held.
    static bool whileAlone(const std::function<void()>& work);
    // Tests only: called before each step of setFileAside (0: the log,
    // 1: the shared-memory file, 2: the file itself) and after the last (3).
    static void setAsideStepHookForTests(void (*hook)(int step));
    // The mend's thread: the mended copy takes the current file's place.
    // The copy is renamed beside the store, the store's log, shared-memory
    // file and the file itself move aside in that order (as setFileAside
    // moves them) and the copy takes the store's name in one rename; a stop
    // anywhere is put right at the next open (CStoreMend::tidyBeside). The
    // connections move to it as at setFileAside. Call with the lock held and
    // no transaction open. False, with the reason, when the store stays as
    // it was (another client has the file open, a rename failed).
    // unchanged is asked once no other process has the file open, before
    // anything moves: false (with why) when the store took writes the copy
    // lacks, and the store then stays as it was. damaged: the copy mends
    // damage (logged so), else it only gives free pages back.
    static bool putMendedFile(const QString& copyPath, QString& error,
                              const std::function<bool(QString& why)>& unchanged = {},
                              bool damaged = true);
    // The renames in the folder of the file at path reach the disk.
    static void syncFolder(const QString& path);

    // Milliseconds a connection of the store's own (not a thread's: the
    // mend's, a check's) waits for a file lock held by another connection
    // before a statement fails.
    static constexpr int kBusyTimeoutMs = kStoreBusyTimeoutMs;
    // Milliseconds a statement of a thread's connection waits for another
    // client's lock: it waits under the store's lock, so every thread of the
    // client (the window's too) may wait behind it. Once such a lock refused
    // a write, the statements that meet it fail at once until a write gets
    // through (noteLockTaken, noteWritten) or the store moves to another
    // file.
    static constexpr int kLockWaitMs = 250;
    // Gives the handle that wait (SQLite's busy handler).
    static void waitForOtherClients(sqlite3* db);
    // A write statement of the calling thread ran: it held the file's write
    // lock, so no other client's lock stands in the way any more (whatever
    // the disk then makes of its commit).
    static void noteLockTaken();
    // Whether another client's lock refused a write since the last write
    // that got through.
    static bool lockRefused();
    // Tests only: called as a statement begins to wait for another's lock.
    static void setLockWaitHookForTests(void (*hook)());
    // Bytes the store's log keeps at most once a checkpoint has reset it.
    static constexpr qint64 kJournalSizeLimit = 4 * 1024 * 1024;

private:
    static bool end(bool rollback, QString& error);
};
