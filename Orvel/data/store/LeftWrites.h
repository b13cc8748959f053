#pragma once
// CLeftWrites: the writes an earlier version of the client kept beside the
// store ("<store>-pending", a small SQLite file of entries, each a write or
// a transaction's writes) while a mend of the store ran, and reported done.
// A stop before that version wrote them into the store left them there;
// this version writes them in once, in one transaction, and removes the
// file. A client of that version still running keeps its lock on the file
// beside it and writes them itself.
//
// They are older than anything this session writes, so they go into the
// store first: from the store's open until they are in it, the store
// refuses every other write of this client as a full disk refuses it (the
// writers keep what was refused and do it again when the refusal ends).
// They are taken up at the open, by the store's probe once a period while
// they wait (CStoreProbe) and at the end of a mend's refusal: never by a
// write, which may come from the window's thread, and only when the store's
// disk has the room they need (else refused as by a full disk: the tip
// shows until they are in). The file is read one entry at a time, never
// held whole. A full disk, a store that cannot be read or a mend thus keeps
// the file beside the store and this session's writes out of it until the
// store takes writes again, and no entry of the file is ever written over a
// newer write of its row. The file leaves only once its entries are in the
// store, or once it is proven damaged (what it did not give is then fetched
// again, CSqlStore::writesLost); a read of it that failed proves nothing
// and leaves it for the next try.
//
// Each takes the store's lock (a thread may hold it already).
#include <QString>

class CLeftWrites {
public:
    // The store at path was opened and its damage looked at: the file beside
    // it, when there is one, waits to be taken up and is taken up now
    // unless a mend of the store refuses writes.
    static void storeOpened(const QString& path);
    // The store leaves its file (an open of one, a close): nothing waits
    // until storeOpened.
    static void storeLeaving();
    // The store may take writes now (the probe's write got through, a
    // mend's refusal ends): a waiting file is taken up when the disk has its
    // room, unless the calling thread has a transaction open (it would
    // become part of it) or a mend refuses writes. Never on the window's
    // thread.
    static void takeUpWaiting();
    // Whether a file waits beside the current store (its writes refused).
    static bool waits();
    // A write of the calling thread is about to run: true, with the write
    // refused as on a full disk, while a file waits. Cheap: nothing is
    // taken up here.
    static bool refusesWrite();
};
