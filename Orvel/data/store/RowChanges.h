#pragma once
// CRowChanges: the rows this process writes into the store while a copy of
// it is made off the store's lock (an earlier client's store written anew),
// so that the copy is brought up to the store before it takes the store's
// place, instead of being thrown away because the store was written
// meanwhile. Every thread's connection reports, before it writes, each row
// a statement inserts, changes or removes, by its table and row id (SQLite's
// pre-update hook: a row that a REPLACE of its key removes, the rows of a
// delete without a condition and both ids of a row whose id changes are
// reported too, which its update hook leaves out), and the tables it drops
// (its authorizer); while nothing records, a report costs an atomic load. A
// table made, changed or dropped meanwhile is seen by the copy's schema; a
// table dropped and made again by its report.
#include <QByteArray>
#include <QtGlobal>
#include <map>
#include <set>

struct sqlite3;

class CRowChanges {
public:
    // The connection reports its writes from now on (with its open).
    static void watch(sqlite3* db);

    // What was recorded: the rows written, by table, and the tables to be
    // copied whole (dropped, or more rows written than are recorded).
    struct Taken {
        std::map<QByteArray, std::set<qint64>> rows;
        std::set<QByteArray> whole;
        bool empty() const { return rows.empty() && whole.empty(); }
        size_t rowCount() const;
        // Adds what other holds.
        void merge(const Taken& other);
    };
    // Recording begins, with nothing recorded. With the store's lock held
    // and no transaction open, so that every write it misses is done.
    static void begin();
    // What was recorded since begin or the last take (recording goes on).
    // With the store's lock held: every write recorded is then done or
    // rolled back.
    static Taken take();
    // Recording ends.
    static void end();

    // Rows of a table recorded at most: past them, the table is copied
    // whole (memory stays bounded whatever is written).
    static constexpr size_t kMostRows = 50000;
};
