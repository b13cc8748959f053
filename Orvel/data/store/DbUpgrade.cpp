#include "DbUpgrade.h"

#include <vector>

#include "SqlQuery.h"
#include "SqlStatement.h"
#include "SqlStore.h"
#include "SqlTransaction.h"
#include "Utility.h"

namespace {

// One change of the schema: the statement, the table it changes and the
// column it adds (null: it adds none).
struct UpgradeStatement {
    const wchar_t* table;
    const wchar_t* column;
    const wchar_t* sql;
};

struct UpgradeStep {
    const wchar_t* version;
    std::vector<UpgradeStatement> statements;
};

const std::vector<UpgradeStep>& upgradeSteps() {
    static const std::vector<UpgradeStep> steps = {
        {L"2.0.1.2",
         {{L"Users", L"qq", L"alter table Users add qq TEXT"},
          {L"Users", L"weiXin", L"alter table Users add weiXin TEXT"},
          {L"Users", L"idNumber", L"alter table Users add idNumber TEXT"}}},
        // Every department level counts as not loaded and is fetched again.
        {L"2.0.1.3", {{L"Departments", nullptr, L"update Departments set md5=''"}}},
        {L"2.0.1.6",
         {{L"Users", L"talk1", L"alter table Users add talk1 INTEGER DEFAULT 1"},
          {L"Users", L"right1", L"alter table Users add right1 INTEGER DEFAULT 1"},
          {L"Users", L"open1", L"alter table Users add open1 INTEGER DEFAULT 1"},
          {L"Users", L"group1", L"alter table Users add group1 INTEGER DEFAULT 1"}}},
        {L"2.0.1.7", {{L"Users", L"room", L"alter table Users add room TEXT"}}},
    };
    return steps;
}

// Whether the statement finds a row; false, with failed set, when it fails
// (logged).
bool findsRow(CSqlStore& store, const CSqlStatement& statement, bool& failed) {
    CSqlQuery query;
    failed = !store.exec(statement, &query);
    return !failed && query.next();
}

// Whether the statement still has something to do; false, with failed set,
// when that cannot be told. A table that does not exist yet (a new user's
// store) is created with every current column, and a column that is there
// (an upgrade cut short, a settings file that lost its version) needs
// nothing: asked first, neither logs a failed statement.
bool isNeeded(CSqlStore& store, const UpgradeStatement& statement, bool& failed) {
    CSqlStatement hasTable(
        L"select name from sqlite_master where type in ('table','view') and "
        L"name=:table collate nocase");
    CSqlStore::bindText(hasTable, L"table", statement.table);
    if (!findsRow(store, hasTable, failed)) {
        return false;
    }
    if (!statement.column) {
        return true;
    }
    CSqlStatement hasColumn(
        L"select name from pragma_table_info(:table) where name=:column collate nocase");
    CSqlStore::bindText(hasColumn, L"table", statement.table);
    CSqlStore::bindText(hasColumn, L"column", statement.column);
    return !findsRow(store, hasColumn, failed) && !failed;
}

}  // namespace

bool CDbUpgrade::execSql(const UnicodeString& statement) {
    CSqlStore store;
    return store.exec(statement);
}

bool CDbUpgrade::upgrade(const UnicodeString& storedVersion) {
    // All steps stand or fall together: a statement that really fails rolls
    // back every step, so nothing is half done (above all, the levels are not
    // marked as not loaded again at every login while the version stays).
    std::vector<const UpgradeStep*> due;
    for (const UpgradeStep& step : upgradeSteps()) {
        if (isNewerVersion(step.version, storedVersion)) {
            due.push_back(&step);
        }
    }
    if (due.empty()) {
        return true;
    }
    CSqlStore store;
    CSqlTransaction transaction(store);
    if (!transaction.isActive()) {
        return false;
    }
    for (const UpgradeStep* step : due) {
        for (const UpgradeStatement& statement : step->statements) {
            bool failed = false;
            if (isNeeded(store, statement, failed)) {
                failed = !execSql(statement.sql);
            }
            if (failed) {
                writeLog(L"数据库升级", L"升级失败，已回滚: " + UnicodeString(step->version));
                return false;
            }
        }
    }
    return transaction.commit();
}
