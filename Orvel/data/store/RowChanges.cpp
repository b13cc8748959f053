// The pre-update hook's interface is declared only with this (Debian's
// library is built with it, as SQLite's own session extension needs it).
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "RowChanges.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> g_recording{false};
std::mutex g_lock;
CRowChanges::Taken g_taken;

void noteWhole(const char* table) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_recording.load()) {
        g_taken.whole.insert(QByteArray(table));
    }
}

// Every row a statement inserts, changes or removes, before it does: a row
// another one's key replaces (ON CONFLICT REPLACE, "replace into") and the
// rows of a delete without a condition too, which SQLite's update hook never
// reports. An update that changes a row's id names both ids.
void rowChanging(void*, sqlite3*, int op, const char* database, const char* table,
                 sqlite3_int64 before, sqlite3_int64 after) {
    if (!g_recording.load(std::memory_order_relaxed) || !database || !table ||
        std::strcmp(database, "main") != 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_recording.load()) {
        return;
    }
    const QByteArray name(table);
    if (g_taken.whole.count(name)) {
        return;
    }
    std::set<qint64>& rows = g_taken.rows[name];
    if (op != SQLITE_INSERT) {
        rows.insert(before);
    }
    if (op != SQLITE_DELETE) {
        rows.insert(after);
    }
    if (rows.size() > CRowChanges::kMostRows) {
        g_taken.rows.erase(name);
        g_taken.whole.insert(name);
    }
}

// Asked as a statement is prepared (again after any change of the schema,
// so a drop is seen however its statement was kept).
int authorize(void*, int action, const char* first, const char*, const char* database,
              const char*) {
    if (action == SQLITE_DROP_TABLE && g_recording.load(std::memory_order_relaxed) && first &&
        database && std::strcmp(database, "main") == 0) {
        noteWhole(first);
    }
    return SQLITE_OK;
}

}  // namespace

size_t CRowChanges::Taken::rowCount() const {
    size_t count = 0;
    for (const auto& table : rows) {
        count += table.second.size();
    }
    return count;
}

void CRowChanges::Taken::merge(const Taken& other) {
    whole.insert(other.whole.begin(), other.whole.end());
    for (const auto& table : other.rows) {
        if (!whole.count(table.first)) {
            rows[table.first].insert(table.second.begin(), table.second.end());
        }
    }
    for (const QByteArray& table : whole) {
        rows.erase(table);
    }
}

void CRowChanges::watch(sqlite3* db) {
    if (db) {
        sqlite3_preupdate_hook(db, &rowChanging, nullptr);
        sqlite3_set_authorizer(db, &authorize, nullptr);
    }
}

void CRowChanges::begin() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_taken = Taken();
    g_recording = true;
}

CRowChanges::Taken CRowChanges::take() {
    std::lock_guard<std::mutex> hold(g_lock);
    Taken taken;
    std::swap(taken, g_taken);
    return taken;
}

void CRowChanges::end() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_recording = false;
    g_taken = Taken();
}
