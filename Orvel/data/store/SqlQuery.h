#pragma once
// CSqlQuery: a query on the calling thread's connection of the store. While it
// exists the thread holds the store-wide lock, so no statement of another
// thread runs between a statement and the reading of its rows (a read of the
// window's thread during a switch to a copy that holds what the store holds
// reads the store's files without it: CStoreHold::Read). Keep it for the
// length of one operation only, and use it in the thread that made it.
//
// Columns are read by name. A NULL column, or one the result does not have,
// reads as the empty text, 0 or false.
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SqlConnection.h"
#include "UnicodeString.h"

class CSqlStatement;
struct CPreparedStatement;

class CSqlQuery {
public:
    CSqlQuery();
    ~CSqlQuery();
    CSqlQuery(const CSqlQuery&) = delete;
    CSqlQuery& operator=(const CSqlQuery&) = delete;

    // Runs the statement with its values bound, on the thread's prepared
    // statement of its text (prepared on first use). Nothing is
    // logged; CSqlStore::exec is the logged way. False on failure, with the
    // reason in CSqlStore::lastError.
    bool run(const CSqlStatement& statement);

    // Steps to the next result row; false after the last.
    bool next();

    // The column's value; invalid when the result has no such column.
    QVariant value(const char* column) const;
    bool hasColumn(const char* column) const;

    UnicodeString text(const char* column) const;
    // A 32-bit integer; 0 when the value is not a number or does not fit.
    int toInt(const char* column) const;
    // Time stamps and sizes: the number cut toward zero to 64 bits.
    qint64 toInt64(const char* column) const;
    double toDouble(const char* column) const;
    // The toolkit's boolean conversion: 0 (or "0", "false", empty) is false.
    bool toBool(const char* column) const;
    // True when the stored number is not 0.
    bool isNonZero(const char* column) const;
    // True only when the stored number is 1.
    bool isOne(const char* column) const;

    // Runs before each statement (the store's: a file a statement found
    // damaged is set aside before the next one). The store sits above and
    // sets it once when the program starts (see EngineWiring.cpp).
    static void setBeforeEachStatement(void (*hook)());

private:
    int columnIndex(const char* column) const;
    // Hands the prepared statement back to the connection's cache.
    void release();

    CStoreHold m_hold;
    // The statement that ran: the connection's prepared one while held here,
    // or one of this query's own when that one was in use already.
    std::shared_ptr<CPreparedStatement> m_prepared;
    // The result's columns, taken once per statement: looking them up by
    // name then costs no new record per value.
    QSqlRecord m_columns;
    // Column names already looked up, found by the address of the caller's
    // name (readers pass literals) and checked by text, so a row of many
    // columns is not matched against every column name for every value.
    struct LookedUp {
        const char* address;
        std::string name;
        int index;
    };
    mutable std::vector<LookedUp> m_lookedUp;
};
