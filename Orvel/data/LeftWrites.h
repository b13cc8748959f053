#pragma once
// CLeftWrites: the writes an earlier version of the client kept beside the
// store ("<store>-pending", a small SQLite file of entries, each a write or
// a transaction's writes) while a mend of the store ran, and reported done.
// A stop before that version wrote them into the store left them there;
// this version writes them in once, in one transaction, at the store's next
// open, and removes the file. A client of that version still running keeps
// its lock on the file beside it and writes them itself.
#include <QString>

class CLeftWrites {
public:
    // Called with the store's lock held, once the store at path is open and
    // sound, before it is used. Entries the store took already (its mark of
    // that file's token) are passed over; when the disk or damage refuses
    // the transaction, the file waits for the next open. What a damaged
    // file does not give is fetched again (CSqlStore::writesLost).
    static void takeUp(const QString& path);
};
