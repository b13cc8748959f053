#pragma once
// CSqlDamage: how damage of the store's file is proven and how it is mended.
//
// Proof: SQLite reports a read the disk refused (EIO) as a malformed file as
// well, so a file is found damaged only by its own checks on a fresh,
// read-only connection: a file that is no database, or a check that ends and
// reports damage of pages it could read. A read that failed during the check
// proves nothing.
//
// Mends: only what loses nothing is mended in place. An index that lacks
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
// The mend reads and writes the whole file (seconds on a large store), so it
// runs on a thread of its own with a connection of its own, never on the
// window's thread and never holding the store-wide lock (see
// CSqlConnection::mendNotedDamage).
#include <QString>
#include <QStringList>
#include <functional>

class CSqlDamage {
public:
    enum class Verdict { Sound, Damaged, Unreadable };
    // Checks the file on a connection of its own (read only): Damaged only
    // when it is no database, or when SQLite's check ends and reports damage
    // (found: the first thing it reports; findings: each, one a line);
    // Unreadable when a read failed or the check could not end. The quick
    // check sees every page; whole also compares each index with its table.
    static Verdict checkFile(const QString& path, QString& found, QStringList* findings = nullptr,
                             bool whole = false);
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

    // Mended: nothing lost and the file passes the whole check. Busy: another
    // connection kept the file locked; to be tried again. Kept: the disk
    // refused the work (reported to CStorageHealth); the file stays as it is.
    // SetAside: the mend would lose rows, or did not mend. Stopped: the
    // process ends (stopMends); the file stays as it was, or as the mend
    // left it whole, and is looked at again at its next open.
    enum class Outcome { Mended, Busy, Kept, SetAside, Stopped };
    // Runs the plan on the file through a connection of its own; error says
    // why it is not Mended. Call on a thread of its own: not the window's.
    static Outcome mend(const QString& path, const Plan& plan, QString& error);

    // The process ends: the mend that runs now stops at once (its
    // statement is interrupted; a VACUUM is one transaction, so the file
    // stays as it was) and none starts from now on. Any thread.
    static void stopMends();
    static bool mendsStopped();

    // Whether the calling thread is the window's (the application's main
    // thread).
    static bool onWindowThread();

    // Tests only: called on the thread that runs each statement of a mend
    // (its check and counts included), before it runs (running false) and
    // once while it runs (running true).
    using MendHook = std::function<void(const QString& statement, bool running)>;
    static void setMendHookForTests(MendHook hook);
};
