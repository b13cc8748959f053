#include "DbUpgrade.h"

#include <QString>
#include <vector>

#include "SqlStore.h"
#include "SqlTransaction.h"
#include "Utility.h"

namespace {

struct UpgradeStep {
    const wchar_t* version;
    std::vector<const wchar_t*> statements;
};

const std::vector<UpgradeStep>& upgradeSteps() {
    static const std::vector<UpgradeStep> steps = {
        {L"2.0.1.2",
         {L"alter table Users add qq TEXT", L"alter table Users add weiXin TEXT",
          L"alter table Users add idNumber TEXT"}},
        // Every department level counts as not loaded and is fetched again.
        {L"2.0.1.3", {L"update Departments set md5=''"}},
        {L"2.0.1.6",
         {L"alter table Users add talk1 INTEGER DEFAULT 1",
          L"alter table Users add right1 INTEGER DEFAULT 1",
          L"alter table Users add open1 INTEGER DEFAULT 1",
          L"alter table Users add group1 INTEGER DEFAULT 1"}},
        {L"2.0.1.7", {L"alter table Users add room TEXT"}},
    };
    return steps;
}

// Failures that leave the database as the step wants it: the column was added
// before, or the table will be created with every current column.
bool isAlreadyDone(const UnicodeString& error) {
    const QString text = toQString(error);
    return text.contains(QLatin1String("duplicate column name")) ||
           text.contains(QLatin1String("no such table"));
}

}  // namespace

bool CDbUpgrade::execSql(const UnicodeString& statement) {
    CSqlStore store;
    return store.exec(statement);
}

bool CDbUpgrade::runStatement(const UnicodeString& statement) {
    return execSql(statement) || isAlreadyDone(CSqlStore::lastError());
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
        for (const wchar_t* statement : step->statements) {
            if (!runStatement(statement)) {
                writeLog(L"数据库升级", L"升级失败，已回滚: " + UnicodeString(step->version));
                return false;
            }
        }
    }
    return transaction.commit();
}
