#pragma once
// CSqlStore: reads and writes the user's SQLite database "Qiro.db". It keeps no
// state of its own: every store object reaches the same database, from any
// thread (each thread through a connection of its own, one statement at a
// time; see SqlConnection.h).
//
// It is the engine's face: the open and close, statements, transactions, the
// schema's tables and the clear of the chat record. The rows of each family
// of tables and the records they become are the data layer's table classes
// (Orvel/data: CMessageTables, COrganisationTables, CGroupTables), which run
// their statements through it; what the store asks of them it asks through
// CTableHooks (TableHooks.h).
//
// A statement is a text with named placeholders (":id") whose values are given
// with the bind functions and bound as parameters when the statement runs.
// Every statement runs through exec, which logs a failure under "sql错误-";
// a failure of the disk (full, an I/O error) is reported to CStorageHealth
// instead, which logs it once an episode. A table is made by its first writer:
// a read, change or removal of one not made yet fails without a log entry
// (there was nothing to find), a row written to it is logged.
#include <QtGlobal>
#include <functional>
#include <map>
#include <type_traits>
#include <vector>

#include "SqlQuery.h"
#include "SqlStatement.h"
#include "UnicodeString.h"

class CSqlStore {
public:
    // Start-up: checks that the SQLite driver is there and registers the
    // calling thread's connection under the toolkit's default connection
    // name, without opening a file. Statements fail (and are logged) until
    // open.
    static bool setup();

    // Makes path the database of every thread and opens it for the calling
    // thread; the file is created when missing. On failure writes
    // "打开数据失败 - " + error + " - " + path to the error log and returns false.
    // A file SQLite finds damaged or not a database (checked whole when it is
    // small, else by its first statements), and a fresh check confirms it,
    // is mended when nothing is lost that way (see setAsideIfDamaged; open
    // does not wait for the mend), else set aside and a new one begun; a new
    // one, or an empty file, starts the store again as well. The writes an
    // earlier version kept beside the store during a mend are written now,
    // or once the store takes writes and its disk has their room, before any
    // other (see CLeftWrites).
    bool open(const UnicodeString& path);
    // Runs when the store begins again without what it held (a damaged file
    // set aside, a missing or empty file at open), with the store's lock
    // held: what claims to be stored is to be fetched again.
    static void setStoreBegunAgainHandler(std::function<void()> handler);
    // Writes reported done are lost (the damaged file of writes an earlier
    // version kept during a mend): as when the store begins again, the caches
    // of the file go and what claims to be stored is fetched again. Call
    // with the store's lock held.
    static void writesLost();
    // Called with the lock held before a statement or a transaction begins:
    // once a statement or a check found the file damaged, and no transaction
    // is open, a mend is started on a thread of its own when CStoreMend can
    // mend the damage with nothing lost (an index built again from its
    // table, the file written anew when only its list of free pages is
    // wrong); the store goes on meanwhile. Else, or when the mend did not
    // mend it, the file is set aside here, and the user told once.
    static void setAsideIfDamaged();
    // Files larger than this are checked at open by their schema only
    // (tests: 0 leaves every file to its statements).
    static void setWholeCheckLimitForTests(qint64 bytes);
    // No database afterwards: statements fail until the next open.
    void close();

    // Begins a transaction. The calling thread keeps the store to itself until
    // it commits or rolls back: statements of other threads wait for the end.
    // A failed statement inside does not end it. Begin and end nest; the
    // outermost pair makes the transaction. Prefer CSqlTransaction, which
    // rolls back on every path that does not commit.
    bool transaction();
    // Commits the calling thread's transaction. False when it has none, or
    // when the commit fails or an inner level was rolled back (then nothing
    // of it is kept and the next transaction can begin).
    bool commit();
    // Ends the calling thread's transaction, keeping nothing of it (an inner
    // level: the outermost end then rolls back). False when it has none.
    bool rollback();

    // Runs the statement on the query, whose rows the caller then reads, or,
    // without one, on a query discarded at once. A failure is logged with
    // the title "sql错误-" and the error text, and the statement with its
    // values filled in as the text (one of the disk: see above).
    bool exec(const CSqlStatement& statement, CSqlQuery* query = nullptr);

    // Give the placeholder ":name" its value (see CSqlStatement::setValue).
    static void bindText(CSqlStatement& statement, const UnicodeString& name,
                         const UnicodeString& value);
    // Booleans are passed as 0 or 1.
    static void bindInt(CSqlStatement& statement, const UnicodeString& name, int value);
    static void bindLong(CSqlStatement& statement, const UnicodeString& name, int value);
    // Time stamps in milliseconds and sizes.
    static void bindInt64(CSqlStatement& statement, const UnicodeString& name, qint64 value);
    // The same with a name written in the code (see CSqlStatement::setValue).
    static void bindText(CSqlStatement& statement, const wchar_t* name, const UnicodeString& value);
    static void bindInt(CSqlStatement& statement, const wchar_t* name, int value);
    static void bindLong(CSqlStatement& statement, const wchar_t* name, int value);
    static void bindInt64(CSqlStatement& statement, const wchar_t* name, qint64 value);

    // The error text of the calling thread's last failed statement; empty
    // after a statement that ran.
    static UnicodeString lastError();

    // The text with "\\", "%" and "_" escaped by "\\", to be matched as written
    // by LIKE ... ESCAPE '\\'.
    static UnicodeString escapeLike(const UnicodeString& text);

    // A list column: entries separated by ";", fields by "@", empty parts
    // kept (the empty text is one entry with one empty field).
    static std::vector<std::vector<UnicodeString>> splitListColumn(const UnicodeString& text);
    // The list column of the entries (the reverse of splitListColumn; no
    // entries give the empty text).
    static UnicodeString joinListColumn(const std::vector<std::vector<UnicodeString>>& entries);

    // ---- The schema's tables (DbSchema.h), made by their first writer ----
    bool createDepartmentsTable();
    bool createUsersTable();
    bool createDepartmentUserTable();
    bool createUserRelationTable();
    bool createGroupsTable();
    bool createHelloTable();
    bool createAppTable();
    bool createDeletedMessagesTable();

    // "Chat_" + the lower-case hex MD5 of the conversation id's UTF-8 bytes.
    static UnicodeString chatTableName(const UnicodeString& conversationId);
    bool createChatTable(const UnicodeString& table);

    // ---- The chat record (ChatRecordClear.cpp) ----
    // Empties every conversation's message table, in one transaction that
    // needs a small room whatever the record's size; the tables stay (made
    // again). False when a statement failed (nothing is deleted then). With
    // upTo (not negative), only the messages of that server time and older
    // go, and the own texts not sent yet (stamped with this machine's
    // clock) of ownUpTo and older (negative: upTo). Before it returns, the
    // pages the texts took go back to the disk in steps (none of them
    // readable in the store's files after), when the disk has room for a
    // step (see CStoreCompaction); else at a later try, after a restart too
    // (the wish is kept in the file with the clear). Not on the window's
    // thread. A table named in tables has the later of its bound and upTo.
    // onlyBelow: only the tables that hold a message the bounds take are
    // made again (none: nothing is written). Without wipeHere the pages go
    // back on the compaction's worker (a start does a clear cut short so).
    // At the program's end it stops, nothing done (false); its commit counts
    // as the store's work the quit's bound covers (CSqlConnection::FileWork).
    bool clearChatTables(qint64 upTo = -1, qint64 ownUpTo = -1,
                         const std::map<UnicodeString, qint64>* tables = nullptr,
                         bool onlyBelow = false, bool wipeHere = true);
    // Asks the compaction's worker to give the room of the free pages back
    // when they are a quarter of the file (returns at once; see
    // CStoreCompaction). True.
    bool giveBackFreePages();
    // The time of the newest message of the server's time of each
    // conversation's table that holds one, by table name: own texts not
    // sent yet are left out.
    bool newestChatTimes(std::map<UnicodeString, qint64>& times);

protected:
    // Runs the statement and hands its first row to read (the table
    // classes' readers). False when the statement failed or found no row;
    // else true, or what read returns when it returns a bool (a row it
    // refuses).
    template <typename ReadRow>
    bool readFirstRow(const CSqlStatement& statement, ReadRow&& read);
};

template <typename ReadRow>
bool CSqlStore::readFirstRow(const CSqlStatement& statement, ReadRow&& read) {
    CSqlQuery query;
    if (!exec(statement, &query) || !query.next()) {
        return false;
    }
    const CSqlQuery& row = query;
    if constexpr (std::is_same_v<decltype(read(row)), bool>) {
        return read(row);
    } else {
        read(row);
        return true;
    }
}
