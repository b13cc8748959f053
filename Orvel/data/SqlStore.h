#pragma once
// CSqlStore: reads and writes the user's SQLite database "Qiro.db". It keeps no
// state of its own: every store object reaches the same database, from any
// thread (each thread through a connection of its own, one statement at a
// time; see SqlConnection.h).
//
// A statement is a text with named placeholders (":id") whose values are given
// with the bind functions and bound as parameters when the statement runs.
// Every statement runs through exec, which logs a failure under "sql错误-".
#include <QtGlobal>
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
    bool open(const UnicodeString& path);
    // No database afterwards: statements fail until the next open.
    void close();

    // Begins a transaction. The calling thread keeps the store to itself until
    // it commits: statements of other threads wait for the commit. A failed
    // statement inside does not end it. Begin and commit nest; the outermost
    // pair makes the transaction.
    bool transaction();
    // Commits the calling thread's transaction. False when it has none, or
    // when the commit fails (then nothing of it is kept and the next
    // transaction can begin).
    bool commit();

    // Runs the statement on the query, whose rows the caller then reads, or,
    // without one, on a query discarded at once. A failure is logged with
    // the title "sql错误-" and the error text, and the statement with its
    // values filled in as the text.
    bool exec(const CSqlStatement& statement, CSqlQuery* query = nullptr);

    // Give the placeholder ":name" its value (see CSqlStatement::setValue).
    static void bindText(CSqlStatement& statement, const UnicodeString& name,
                         const UnicodeString& value);
    // Booleans are passed as 0 or 1.
    static void bindInt(CSqlStatement& statement, const UnicodeString& name, int value);
    static void bindLong(CSqlStatement& statement, const UnicodeString& name, int value);
    // Time stamps in milliseconds and sizes.
    static void bindInt64(CSqlStatement& statement, const UnicodeString& name, qint64 value);

    // The error text of the calling thread's last failed statement; empty
    // after a statement that ran.
    static UnicodeString lastError();

    // A list column: entries separated by ";", fields by "@", empty parts
    // kept (the empty text is one entry with one empty field).
    static std::vector<std::vector<UnicodeString>> splitListColumn(const UnicodeString& text);

    // ---- Tables ----
    bool createDepartmentsTable();
    bool createUsersTable();
    bool createDepartmentUserTable();
    bool createUserRelationTable();
    bool createGroupsTable();
    bool createHelloTable();
    bool createAppTable();

    // "Chat_" + the lower-case hex MD5 of the conversation id's UTF-8 bytes.
    static UnicodeString chatTableName(const UnicodeString& conversationId);
    bool createChatTable(const UnicodeString& table);
};
