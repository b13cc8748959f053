#pragma once
// CSqlDamage: how damage of the store's file is proven and how it is mended.
//
// Proof: SQLite reports a read the disk refused (EIO) as a malformed file as
// well, so a file is found damaged only by its own checks on a fresh,
// read-only connection: a file that is no database, or a check that ends and
// reports damage of pages it could read. A read that failed during the check
// proves nothing.
//
// Mends: only what loses nothing is mended. An index that lacks
// entries of its table, or holds entries of the wrong key, is built again
// from the table; a list of free pages that is wrong (its count in the
// header, its leaves) goes when the file is written anew from its tables.
// Everything else, a page that no table reaches ("never used": its rows have
// left their table) above all, is damage that only a set-aside keeps: the
// damaged file stays as it was and the server gives the texts back. Before a
// mend no index may hold more entries than its table has rows (rows left the
// table), and after it the whole check must pass and every index count its
// table's rows, or the store is set aside after all.
//
// A mend that must write the file anew (its free pages miscounted) writes a
// mended copy beside the store (VACUUM INTO, under a read transaction of the
// store; the indexes of the plan built again on the copy, since VACUUM
// copies an index as it is) and checks the copy, which then takes the
// store's place in one step (see CStoreMend). A mend of indexes alone builds
// them again in the store itself, in one transaction that is checked before
// it commits, with no copy. Either reads the whole file (a minute on a slow
// disk), so it runs on a thread of its own with connections of its own,
// never on the window's thread and never holding the store-wide lock, and
// every step of it stops at once when it is told to.
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

struct sqlite3;

class CSqlDamage {
public:
    enum class Verdict { Sound, Damaged, Unreadable };
    // Checks the file on a connection of its own (read only): Damaged only
    // when it is no database, or when SQLite's check ends and reports damage
    // (found: the first thing it reports; findings: each, one a line);
    // Unreadable when a read failed or the check could not end (it ends at
    // once when its walk of the trees met a page it could not read, before
    // its second read of every table). The quick check sees every page;
    // whole also compares each index with its table.
    // unread: the pages the check could not read (Unreadable), for a
    // later look at them alone.
    static Verdict checkFile(const QString& path, QString& found, QStringList* findings = nullptr,
                             bool whole = false, QList<quint32>* unread = nullptr);
    // Whether the disk gives each of the pages of the file at path now (a
    // page past its end counts as given); a few pages read, not the file.
    static bool pagesRead(const QString& path, const QList<quint32>& pages);
    // Checks run by checkFile since the process started (tests).
    static int fileChecksForTests();

    // What mends the findings of a check in place, with nothing lost.
    struct Plan {
        // Indexes to build again from their tables.
        QStringList indexes;
        // The file written anew (its free pages are miscounted).
        bool rebuild = false;
        bool possible() const { return rebuild || !indexes.isEmpty(); }
    };
    // Nothing possible when a finding is about anything but an index or the
    // list of free pages, and when the findings reach the check's limit: the
    // check stopped there, and what it did not report (a page no table
    // reaches) may lie behind them.
    static Plan planFor(const QStringList& findings);
    // The most findings SQLite's checks report (their default limit).
    static constexpr int kFindingsLimit = 100;

    // Stops one mend from any thread: the statement it runs is interrupted
    // and it runs no other.
    class Stop {
    public:
        void stop();
        bool stopped() const;
        // The mend's connections, interrupted by stop while open.
        void attach(sqlite3* db);
        void detach(sqlite3* db);

    private:
        std::atomic<bool> m_stopped{false};
        std::mutex m_lock;
        std::vector<sqlite3*> m_open;
    };

    // Mended: the copy holds every row, passes the whole check and every
    // index counts its table's rows. Busy: another connection kept the file
    // locked; to be tried again. Kept: the disk refused the work (reported
    // to CStorageHealth). SetAside: the mend would lose rows, or did not
    // mend. Stopped: told to stop. The store itself is never written.
    enum class Outcome { Mended, Busy, Kept, SetAside, Stopped };
    // Writes the mended copy of the file at path into copyPath (an empty
    // file or none) through connections of its own; error says why it is
    // not Mended. Call on a thread of its own: not the window's.
    static Outcome mend(const QString& path, const Plan& plan, const QString& copyPath, Stop& stop,
                        QString& error);
    // Builds the plan's indexes again in the file at path itself (a plan
    // with no rebuild), in one transaction committed only once the whole
    // check and the counts pass; a stop or a failure leaves the file as it
    // was. Outcomes as above (Busy: another client kept its write lock).
    static Outcome mendInPlace(const QString& path, const Plan& plan, Stop& stop, QString& error);

    // The process ends: no mend starts from now on, and a step of one that
    // runs still ends (see CStoreMend::stopAll). Any thread.
    static void stopMends();
    static bool mendsStopped();

    // Whether the calling thread is the window's (the application's main
    // thread).
    static bool onWindowThread();

    // The first column of the statement's first row on db (a pragma's
    // number); -1 when it gives none.
    static qint64 firstNumber(sqlite3* db, const char* text);

    // Tests only: called on the thread that runs each statement of a mend
    // (its check and counts included), before it runs (running false) and
    // once while it runs (running true).
    using MendHook = std::function<void(const QString& statement, bool running)>;
    static void setMendHookForTests(MendHook hook);

    // How a mend reports what the disk refused: a read that failed, and a
    // failure of a statement on a connection (the connection's, which sits
    // above; set once when the program starts, see EngineWiring.cpp).
    using UnreadableReport = void (*)(const QString& error, const QString& file);
    using FailureReport = void (*)(sqlite3* db, const QString& file);
    static void setDiskReports(UnreadableReport unreadable, FailureReport failure);
};
