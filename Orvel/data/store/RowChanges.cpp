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

void rowWritten(void*, int, const char* database, const char* table, sqlite3_int64 row) {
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
    rows.insert(row);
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
        sqlite3_update_hook(db, &rowWritten, nullptr);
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
