// The clear of the chat record. Deleting its rows would put every page they
// fill into the log (and, with secure_delete, overwrite each freed page once
// more): a log as large as the record, which the full disk a user clears it
// for cannot take. Instead each conversation's table is dropped and made
// again, the texts after the clear's bound copied over, with the freed pages
// not overwritten: the log then takes the pages of the free-page list and
// the schema, about one page for every 4 MB of record. The freed pages still
// hold the texts: before the clear says done they are given back to the disk
// in small steps, the store's lock let go between them (CStoreCompaction),
// which moves the pages after them into them and cuts the file. Without room
// for that the free pages wait for the next try that can succeed.

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "ConversationType.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "SqlStore.h"
#include "SqlTransaction.h"
#include "StoreCompaction.h"

namespace {

// The names of the conversations' tables.
bool chatTables(CSqlStore& store, std::vector<UnicodeString>& tables) {
    CSqlQuery query;
    if (!store.exec(CSqlStatement(L"select name from sqlite_master where type='table' and name "
                                  L"like 'Chat\\_%' escape '\\'"),
                    &query)) {
        return false;
    }
    while (query.next()) {
        // Only names this store makes ("Chat_" and 32 hex digits) go into
        // a statement: a table name cannot be a bound value.
        const QString name = toQString(query.text("name"));
        bool plain = name.size() == 37;
        for (int i = 5; plain && i < name.size(); ++i) {
            plain = name.at(i).unicode() < 128 && isxdigit(name.at(i).unicode()) != 0;
        }
        if (plain) {
            tables.push_back(toUnicode(name));
        }
    }
    return true;
}

// The number a pragma of that name gives (its column has the same name);
// -1 when it cannot be read.
qint64 pragmaNumber(CSqlStore& store, const char* pragma) {
    CSqlQuery query;
    if (!store.exec(CSqlStatement(L"PRAGMA " + toUnicode(QString::fromLatin1(pragma))), &query) ||
        !query.next()) {
        return -1;
    }
    return query.toInt64(pragma);
}

// Pages freed while it lives are left as they are (see above), but a page
// taken from the free ones (the tables made again) is zeroed whole before
// use, so none of its old texts stays in a page of the store (FAST: no write
// more than the page's own); the connection's own setting comes back after.
class FreedPagesLeft {
public:
    explicit FreedPagesLeft(CSqlStore& store)
        : m_store(store), m_before(pragmaNumber(store, "secure_delete")) {
        m_store.exec(CSqlStatement(L"PRAGMA secure_delete=FAST"));
    }
    ~FreedPagesLeft() {
        if (m_before >= 0) {
            m_store.exec(
                CSqlStatement(L"PRAGMA secure_delete=" + toUnicode(QString::number(m_before))));
        }
    }
    FreedPagesLeft(const FreedPagesLeft&) = delete;
    FreedPagesLeft& operator=(const FreedPagesLeft&) = delete;

private:
    CSqlStore& m_store;
    qint64 m_before;
};

// The rows a clear up to those bounds keeps: a text of the server's time
// after upTo, and an own text not sent yet (stamped with this machine's
// clock) after ownUpTo.
UnicodeString keptRows() {
    return L" where (des=1 or status>=" + toUnicode(QString::number(MessageSent)) +
           L") and time>:upTo or des=0 and status<" + toUnicode(QString::number(MessageSent)) +
           L" and time>:ownUpTo";
}

// The rows a clear up to those bounds takes.
UnicodeString clearedRows() {
    return L" where (des=1 or status>=" + toUnicode(QString::number(MessageSent)) +
           L") and time<=:upTo or des=0 and status<" + toUnicode(QString::number(MessageSent)) +
           L" and time<=:ownUpTo";
}

// Whether the table holds a row of those (a clear's bounds bound); false
// when it cannot be read.
bool holdsRows(CSqlStore& store, const UnicodeString& table, const UnicodeString& rows, qint64 upTo,
               qint64 ownUpTo, bool& holds) {
    CSqlStatement any(L"select 1 as held from " + table + rows + L" LIMIT 1");
    CSqlStore::bindInt64(any, L"upTo", upTo);
    CSqlStore::bindInt64(any, L"ownUpTo", ownUpTo);
    CSqlQuery query;
    if (!store.exec(any, &query)) {
        return false;
    }
    holds = query.next();
    return true;
}

bool makeTable(CSqlStore& store, const UnicodeString& table) {
    return store.createChatTable(table) && store.exec(L"create index IF NOT EXISTS " + table +
                                                      L"_time on " + table + L" (time,mesSvrId)");
}

bool clearTable(CSqlStore& store, const UnicodeString& table, qint64 upTo, qint64 ownUpTo) {
    bool keepsRows = false;
    if (upTo >= 0 && !holdsRows(store, table, keptRows(), upTo, ownUpTo, keepsRows)) {
        return false;
    }
    if (!keepsRows) {
        return store.exec(L"drop table " + table) && makeTable(store, table);
    }
    CSqlStatement keep(L"create temp table ClearedTableKept as select * from " + table +
                       keptRows());
    CSqlStore::bindInt64(keep, L"upTo", upTo);
    CSqlStore::bindInt64(keep, L"ownUpTo", ownUpTo);
    return store.exec(keep) && store.exec(L"drop table " + table) && makeTable(store, table) &&
           store.exec(L"insert into " + table + L" select * from temp.ClearedTableKept") &&
           store.exec(CSqlStatement(L"drop table temp.ClearedTableKept"));
}

}  // namespace

bool CSqlStore::clearChatTables(qint64 upTo, qint64 ownUpTo,
                                const std::map<UnicodeString, qint64>* tables, bool onlyBelow,
                                bool wipeHere) {
    bool wiped = false;
    {
        // A transaction of many writes, whose commit a slow disk can hold
        // for seconds: the quit's bound covers it, and it stops (nothing of
        // it done) at the program's end; the bounds kept beside the store
        // do it again at the next start.
        CSqlConnection::FileWork work;
        if (CSqlDamage::mendsStopped()) {
            return false;
        }
        CStoreHold hold;
        if (!hold.held()) {
            return false;
        }
        FreedPagesLeft left(*this);
        CSqlTransaction transaction(*this);
        std::vector<UnicodeString> names;
        if (!chatTables(*this, names)) {
            return false;
        }
        bool cleared = false;
        for (const UnicodeString& table : names) {
            if (CSqlDamage::mendsStopped()) {
                return false;
            }
            qint64 tableUpTo = upTo;
            if (tables) {
                const auto bound = tables->find(table);
                tableUpTo = bound != tables->end() ? std::max(upTo, bound->second) : upTo;
            }
            const qint64 tableOwnUpTo = ownUpTo < 0 ? tableUpTo : ownUpTo;
            bool holds = true;
            if (onlyBelow &&
                !holdsRows(*this, table, clearedRows(), tableUpTo, tableOwnUpTo, holds)) {
                return false;
            }
            if (!holds) {
                continue;
            }
            if (!clearTable(*this, table, tableUpTo, tableOwnUpTo)) {
                return false;
            }
            cleared = true;
        }
        wiped = cleared || !onlyBelow;
        // The wish to wipe goes into the file with the clear: a compaction
        // that cannot end now (no room, another client, the program's end)
        // ends at a later try, after a restart too.
        const qint64 version = wiped ? pragmaNumber(*this, "user_version") : 0;
        if (wiped && (version < 0 ||
                      !exec(CSqlStatement(
                          L"PRAGMA user_version=" +
                          toUnicode(QString::number(version | CStoreCompaction::kWipeMark)))) ||
                      !transaction.commit())) {
            return false;
        }
    }
    // Off the store's lock between steps: the window reads meanwhile. With
    // nothing cleared now, what an earlier clear left to wipe (its wish in
    // the file) goes, once there is room for it.
    if (wipeHere) {
        CStoreCompaction::compact(wiped, 0);
    }
    // What could not be given back yet (a log another client reads) is
    // tried again by the worker.
    CStoreCompaction::instance().request();
    return true;
}

bool CSqlStore::giveBackFreePages() {
    CStoreCompaction::instance().request();
    return true;
}

bool CSqlStore::newestChatTimes(std::map<UnicodeString, qint64>& times) {
    CStoreHold hold;
    if (!hold.held()) {
        return false;
    }
    std::vector<UnicodeString> tables;
    if (!chatTables(*this, tables)) {
        return false;
    }
    for (const UnicodeString& table : tables) {
        // An own text not sent yet carries this machine's clock, not the
        // server's.
        CSqlQuery query;
        CSqlStatement newest(L"select max(time) as newest from " + table +
                             L" where des=1 or status>=:sent");
        bindInt(newest, L"sent", MessageSent);
        if (!exec(newest, &query)) {
            return false;
        }
        if (query.next() && query.toInt64("newest") > 0) {
            times[table] = query.toInt64("newest");
        }
    }
    return true;
}
