/*
 * Opens and closes the store's file and runs statements and transactions on the calling thread's
 * connection. A caller fills a CSqlStatement through the bind functions and hands it to exec,
 * which runs it through a CSqlQuery; a failure leaves its text in lastError and is logged unless
 * the disk caused it. Opening and closing hold the store-wide lock and end this thread's
 * transaction before the file changes. The rest makes the tables and packs lists into text
 * columns.
 */
#include "SqlStore.h"

#include <QSqlDatabase>
#include <QStringList>

#include "DbSchema.h"
#include "Logger.h"
#include "SqlConnection.h"
#include "Utility.h"

namespace {

// A new file (or none) must not be switched to under an open transaction of
// this thread: it ends here, keeping what it wrote.
void endOwnTransaction() {
    // Each pass ends one level, so a transaction begun twice takes two commits. If an inner level
    // was rolled back, the outermost commit rolls everything back instead.
    while (CSqlConnection::ownsTransaction()) {
        QString error;
        CSqlConnection::commit(error);
    }
}

void logFailure(const QString& error, const UnicodeString& statement) {
    // A full or failing disk is logged once an episode (CStorageHealth), not
    // once a statement.
    if (CSqlConnection::lastFailureWasDisk()) {
        return;
    }
    writeLog(L"sql错误-" + toUnicode(error), statement);
}

// Stores the error before logging it and hands the disk flag back in with it, because logFailure
// reads that flag to decide whether to write anything.
bool endTransaction(bool (*end)(QString&), const wchar_t* statement) {
    QString error;
    if (end(error)) {
        return true;
    }
    // The commit's failure was noted (and reported) where it happened.
    CSqlConnection::setLastError(error, CSqlConnection::lastFailureWasDisk());
    logFailure(error, statement);
    return false;
}

// A database written before the organisation indexes existed gains them. A
// table not made yet gets its index when it is made, so "no such table" is
// no failure here and is not logged.
void addMissingIndexes() {
    for (const wchar_t* index : {DbSchema::indexDepartmentsParent, DbSchema::indexDepartmentUser}) {
        CSqlQuery query;
        // Run directly and not through exec, which would log the failure.
        query.run(index);
    }
    // Otherwise a missing table would still show in lastError after a successful open.
    CSqlConnection::setLastError(QString());
}

}  // namespace

bool CSqlStore::setup() {
    std::lock_guard<std::recursive_mutex> hold(CSqlConnection::lock());
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        return false;
    }
    CSqlConnection::registerDefault();
    // Called to set up this thread's connection; its result is not looked at, so true means that
    // the driver exists, not that a file is open.
    CSqlConnection::database();
    return true;
}

bool CSqlStore::open(const UnicodeString& path) {
    std::lock_guard<std::recursive_mutex> hold(CSqlConnection::lock());
    endOwnTransaction();
    const bool opened = CSqlConnection::switchFile(toQString(path));
    if (opened) {
        addMissingIndexes();
    } else {
        // An empty path means no file, so there is no open error to report and the log gets a text
        // of its own.
        const UnicodeString error = path.empty() ? UnicodeString(L"no database file given")
                                                 : toUnicode(CSqlConnection::openError());
        if (CLogger* logger = CLogger::instance()) {
            logger->error(L"打开数据失败 - " + error + L" - " + path);
        }
    }
    return opened;
}

void CSqlStore::close() {
    std::lock_guard<std::recursive_mutex> hold(CSqlConnection::lock());
    endOwnTransaction();
    // The result is ignored: with no file, no connection is expected to open.
    CSqlConnection::switchFile(QString());
}

// After true the store-wide lock stays held until the matching commit or rollback, and other
// threads wait for it, so every successful call needs exactly one of the two.
bool CSqlStore::transaction() {
    QString error;
    if (CSqlConnection::begin(error)) {
        return true;
    }
    CSqlConnection::setLastError(error);
    logFailure(error, L"BEGIN");
    return false;
}

bool CSqlStore::commit() {
    return endTransaction(&CSqlConnection::commit, L"COMMIT");
}

// Puts a backslash before the LIKE wildcards and before the backslash itself: 50%_a becomes
// 50\%\_a. SQLite has no escape character by default, so the statement must say ESCAPE '\'.
UnicodeString CSqlStore::escapeLike(const UnicodeString& text) {
    UnicodeString escaped;
    escaped.reserve(text.size());
    for (const wchar_t ch : text) {
        if (ch == L'\\' || ch == L'%' || ch == L'_') {
            escaped += L'\\';
        }
        escaped += ch;
    }
    return escaped;
}

bool CSqlStore::rollback() {
    return endTransaction(&CSqlConnection::rollback, L"ROLLBACK");
}

// With a query, the rows stay readable after the call, and the query holds the store-wide lock
// until it is destroyed. Without one, the scratch query is gone before the failure is logged.
bool CSqlStore::exec(const CSqlStatement& statement, CSqlQuery* query) {
    bool ok = false;
    if (query) {
        ok = query->run(statement);
    } else {
        CSqlQuery scratch;
        ok = scratch.run(statement);
    }
    if (!ok) {
        logFailure(CSqlConnection::lastError(), statement.filledText());
    }
    return ok;
}

// The name comes without its colon, which setValue adds. Empty text reaches SQLite as '' and not
// as NULL, as CSqlQuery::run sees to that.
void CSqlStore::bindText(CSqlStatement& statement, const UnicodeString& name,
                         const UnicodeString& value) {
    statement.setValue(name, QVariant(toQString(value)));
}

void CSqlStore::bindInt(CSqlStatement& statement, const UnicodeString& name, int value) {
    statement.setValue(name, QVariant(value));
}

// Takes an int, so its range is that of bindInt; larger numbers need bindInt64.
void CSqlStore::bindLong(CSqlStatement& statement, const UnicodeString& name, int value) {
    statement.setValue(name, QVariant(value));
}

void CSqlStore::bindInt64(CSqlStatement& statement, const UnicodeString& name, qint64 value) {
    statement.setValue(name, QVariant(qlonglong(value)));
}

void CSqlStore::bindText(CSqlStatement& statement, const wchar_t* name,
                         const UnicodeString& value) {
    statement.setValue(name, QVariant(toQString(value)));
}

void CSqlStore::bindInt(CSqlStatement& statement, const wchar_t* name, int value) {
    statement.setValue(name, QVariant(value));
}

void CSqlStore::bindLong(CSqlStatement& statement, const wchar_t* name, int value) {
    statement.setValue(name, QVariant(value));
}

void CSqlStore::bindInt64(CSqlStatement& statement, const wchar_t* name, qint64 value) {
    statement.setValue(name, QVariant(qlonglong(value)));
}

UnicodeString CSqlStore::lastError() {
    return toUnicode(CSqlConnection::lastError());
}

// Entries are parted by ; and their fields by @, so a@1;b@2 gives {a, 1} and {b, 2}. Empty parts
// are kept: empty text gives one entry with one empty field, not an empty list.
std::vector<std::vector<UnicodeString>> CSqlStore::splitListColumn(const UnicodeString& text) {
    std::vector<std::vector<UnicodeString>> entries;
    const QStringList parts = toQString(text).split(QLatin1Char(';'), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        std::vector<UnicodeString> fields;
        for (const QString& field : part.split(QLatin1Char('@'), Qt::KeepEmptyParts)) {
            fields.push_back(toUnicode(field));
        }
        entries.push_back(std::move(fields));
    }
    return entries;
}

// Nothing is escaped, so a field must hold neither ; nor @ if splitListColumn is to give the same
// entries back.
UnicodeString CSqlStore::joinListColumn(const std::vector<std::vector<UnicodeString>>& entries) {
    UnicodeString text;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            text += L";";
        }
        for (size_t j = 0; j < entries[i].size(); ++j) {
            if (j > 0) {
                text += L"@";
            }
            text += entries[i][j];
        }
    }
    return text;
}

bool CSqlStore::createDepartmentsTable() {
    // The index needs its table, so it is tried only once the table statement succeeded.
    return exec(DbSchema::createDepartments) && exec(DbSchema::indexDepartmentsParent);
}

bool CSqlStore::createUsersTable() {
    return exec(DbSchema::createUsers);
}

bool CSqlStore::createDepartmentUserTable() {
    return exec(DbSchema::createDepartmentUser) && exec(DbSchema::indexDepartmentUser);
}

bool CSqlStore::createUserRelationTable() {
    return exec(DbSchema::createUserRelation);
}

bool CSqlStore::createGroupsTable() {
    return exec(DbSchema::createGroups);
}

bool CSqlStore::createHelloTable() {
    return exec(DbSchema::createHello);
}

bool CSqlStore::createAppTable() {
    return exec(DbSchema::createApp);
}

UnicodeString CSqlStore::chatTableName(const UnicodeString& conversationId) {
    // The id goes in hashed, so its own characters never reach the SQL text that the table name is
    // joined into.
    return L"Chat_" + md5OfText(conversationId);
}

bool CSqlStore::createChatTable(const UnicodeString& table) {
    // A table name cannot be bound as a value, so it is joined in unquoted and must be a plain
    // name such as chatTableName gives. A table that exists already is left as it is, whatever its
    // columns.
    return exec(L"create table IF NOT EXISTS " + table + DbSchema::chatColumns);
}
