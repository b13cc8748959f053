#pragma once
// CStoreMend: the mend of a damaged store and the journal of the writes made
// while it runs. Nothing waits for a mend, and any stop leaves it harmless.
//
// The mend (CSqlDamage::mend) writes a mended copy beside the store on a
// thread of its own and never writes the store itself: the store's readers
// go on reading it as it is. The copy then takes the store's place in one
// step, under the store's lock (CSqlConnection::putMendedFile). A quit, a
// logout or a switch to another user's store stops the mend at once; the
// copy is dropped and the store stays as it was.
//
// While a mend of the current file runs, every write of every thread goes
// into the store's journal ("<store>-pending", a small SQLite file beside
// it) instead, each write or transaction one entry committed there before it
// is reported done, so a kill loses none; its log is synced with the store's
// (CDeferredFileSync), so a power cut loses no more of it than of the store.
// The journal is replayed in order into the store once the mended file is in
// place, and at the store's next open for whatever a stop left, on a thread
// of its own in short steps that let the store's lock go: nobody waits for a
// replay. Each step replays its entries in one transaction of the store with
// the number of the last, so none is replayed twice. Until the journal is
// replayed whole, writes go on into it, behind what waits. A step the disk
// refuses (full) keeps the journal and is tried again a second later.
// A journal whose file is damaged (a disk fault) gives what can still be read
// of it, into a new journal or into the store, and is set aside; the rest is
// given up, and logged.
//
// Other clients of the store (other processes of the same user) write into
// it directly. The journal is its client's alone: another client neither
// writes into it nor replays it while that client lives (a lock beside it
// that the system lets go when the process ends), and does not mend the
// store meanwhile. A copy the store was written past (another client wrote
// after it was taken, as SQLite's data version of a connection open since
// before it shows) never takes the store's place: the mend runs again, a
// few times at most. When the copy cannot take its place (another client
// has the store open, a rename failed), the switch is given up: the journal
// is replayed into the store as it is and writes go there again; what its
// damage refuses waits in the journal for the next open.
//
// A mend whose copy the disk had no room for waits until it has (the copy
// gone), writes going into the journal meanwhile, and then runs again; a
// stop ends the wait, and the next open finds the damage again.
//
// Everything but stopAll, stopUntilReopened, heldUntilReopened, replaying
// and running is called with the store's lock held.
#include <QString>
#include <QtGlobal>
#include <vector>

#include "SqlDamage.h"

class CSqlStatement;

class CStoreMend {
public:
    // Starts the mend of the current file (path, of the store's file
    // generation) on a thread of its own; kept (CSqlDamage::Outcome::Kept)
    // when another client's journal is in use.
    static void start(const QString& path, quint64 generation, const CSqlDamage::Plan& plan);
    // Whether a mend of that generation of the file runs (0: of any).
    static bool running(quint64 generation = 0);

    // Before SQLite opens path, no other process having it open: what a
    // stop left of a mend (a copy, a switch of files ended midway) is put
    // right.
    static void tidyBeside(const QString& path);
    // The store has moved to path (empty: none): a mend of the file before
    // stops (its journal stays for that file's next open), and path's
    // journal is taken up.
    static void fileChanged(const QString& path);

    // The user logs out: the mend and the replay of the current file stop at
    // once and none starts until the store is opened or closed (the same
    // file again included); its journal waits for that open. The store's own
    // moves of its file (a mend's switch, a set-aside) end no such stop.
    static void stopUntilReopened();
    static bool heldUntilReopened();
    // The store is opened or closed (CSqlStore): a stop above ends.
    static void storeOpening();

    // The process ends: every mend stops, none starts from now on, and this
    // returns once their threads have ended or are in their switch of files
    // (which a slow disk may hold, and no stop ends), or after two seconds
    // (the store as a kill would leave it). Without the store's lock.
    static void stopAll();

    // Whether a write now goes into the journal: a mend of the current file
    // runs, or the journal still holds writes that could not be replayed
    // (replay them first, when no transaction is open: see replay).
    static bool writesGoToJournal();
    // Whether writes go into a journal now (cheap, any thread; tests).
    static bool journalInUse();
    // One write outside a transaction, as an entry of its own. False, with
    // the reason, when the journal refused it (reported as a failed write).
    static bool journal(const CSqlStatement& statement, QString& error);
    // A transaction whose writes go into the journal: they are gathered and
    // become one entry at its commit.
    static void beginEntry();
    static void addToEntry(const CSqlStatement& statement);
    static bool commitEntry(QString& error);
    static void dropEntry();
    // Has what the journal holds replayed into the current file on the
    // replay's thread, if anything waits there (cheap otherwise), no mend of
    // it runs and its damage is not waiting for one. The store may move to
    // another file meanwhile (the damaged one set aside).
    static void replay();
    // Whether the replay's thread runs (any thread).
    static bool replaying();
    // Steps the replays of this process have ended (each holds the store's
    // lock once): a wait for the lock spans how many of them.
    static quint64 replaySteps();

    // Whether the journal (or the transaction gathering for it) holds the
    // statement with the same values: a write made during a mend that the
    // store's reads do not see yet (the user's delete of a text, which a
    // fetch meanwhile must not bring back).
    static bool holds(const CSqlStatement& statement);

    // Tests only: called on each write that goes into the journal.
    static void setJournalHookForTests(void (*hook)());
};
