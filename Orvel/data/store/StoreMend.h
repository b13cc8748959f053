#pragma once
// CStoreMend: the mend of a damaged store. Nothing waits for a mend, and any
// stop leaves it harmless.
//
// A mend of indexes alone builds them again in the store itself, in one
// transaction (CSqlDamage::mendInPlace). A mend that writes the file anew
// writes a mended copy beside the store (CSqlDamage::mend) and never writes
// the store itself; the copy then takes the store's place in one step,
// under the store's lock (CSqlConnection::putMendedFile). Either runs on a
// thread of its own; the store's readers go on reading it as it is.
//
// While a mend of the current file runs, the store refuses every write of
// this client exactly as a full disk refuses them (see refusingWrites): the
// writers' own refusal path keeps what the store refused and has it done
// again when the refusal ends. It ends when the mended file is in place,
// the mend is given up or stopped, and each end that leaves the store in use
// tells CStorageHealth (writableAgain), which has the refused work done
// again at once. A quit, a logout or a switch to another user's store stops
// the mend at once; the copy is dropped and the store stays as it was.
//
// The refusal is kept short: no mend starts without room for its copy, nor
// while another client (another process of the same user) has the store
// open, which would keep the copy from taking its place. A client that
// opens the store meanwhile writes into it directly; a copy the store was
// written past (as SQLite's data version of a connection open since before
// it shows) never takes the store's place: the mend runs again, three
// copies at most, then it is given up and the store used as it is, its
// damage looked at again later in the session (once the other client let
// the store go, or after a wait: see CStoreProbe) or at its next open.
//
// Everything but stopAll, stopUntilReopened, heldUntilReopened, running,
// switching and refusingWrites is called with the store's lock held.
#include <QString>
#include <QtGlobal>

#include "SqlDamage.h"

class CStoreMend {
public:
    // Starts the mend of the current file (path, of the store's file
    // generation) on a thread of its own. Kept at once (the damage looked at
    // again at the next open) when the disk has no room for a copy or
    // another client has the file open.
    // once: a copy the store was written past is not made again (the damage
    // was kept before and is looked at again: the next look makes the next).
    static void start(const QString& path, quint64 generation, const CSqlDamage::Plan& plan,
                      bool once = false);
    // Whether the disk of the store at path has room for a mended copy of it.
    static bool roomFor(const QString& path);
    // Whether a mend of that generation of the file runs (0: of any).
    static bool running(quint64 generation = 0);
    // Whether a mend's thread may still touch the process: from its start
    // until its last step, a stopped one included (any thread).
    static bool threadsWorking();
    // Whether the store refuses writes now: a mend of the current file runs
    // and was not told to stop (cheap while none runs; any thread).
    static bool refusingWrites();

    // Before SQLite opens path, no other process having it open: what a
    // stop left of a mend (a copy, a switch of files ended midway) is put
    // right.
    static void tidyBeside(const QString& path);
    // The store has moved to another file: a mend of the file before stops.
    static void fileChanged();

    // The user logs out: the mend of the current file stops at once and none
    // starts until the store is opened or closed (the same file again
    // included). The store's own moves of its file (a mend's switch, a
    // set-aside) end no such stop.
    static void stopUntilReopened();
    static bool heldUntilReopened();
    // The store is opened or closed (CSqlStore): a stop above ends.
    static void storeOpening();

    // The process ends: every mend stops, none starts from now on, and this
    // returns once their threads have ended (a switch of files, which no
    // stop ends, is waited for; a thread the disk holds for good is bounded
    // by the program's end, which then ends the process without its
    // statics). Without the store's lock.
    static void stopAll();
};
