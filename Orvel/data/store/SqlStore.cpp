#include "SqlStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>
#include <sqlite3.h>
#include <utility>

#include "DbSchema.h"
#include "Logger.h"
#include "RefusalHooks.h"
#include "SqlConnection.h"
#include "SqlDamage.h"
#include "StorageHealth.h"
#include "TableHooks.h"
#include "Utility.h"

namespace {

// A new file (or none) must not be switched to under an open transaction of
// this thread: it ends here, keeping what it wrote.
void endOwnTransaction() {
    while (CSqlConnection::ownsTransaction()) {
        QString error;
        CSqlConnection::commit(error);
    }
}

// The tables the store makes at their first write: the organisation, group,
// request and app tables, the messages the user deleted, and each
// conversation's messages.
bool isMadeAtFirstWrite(const QString& table) {
    static const QStringList fixed{
        QStringLiteral("Departments"),  QStringLiteral("Users"),  QStringLiteral("DepartmentUser"),
        QStringLiteral("UserRelation"), QStringLiteral("Groups"), QStringLiteral("Hello"),
        QStringLiteral("App"),          QStringLiteral("DeletedMessages")};
    static const QRegularExpression chat(QStringLiteral("^Chat_[0-9a-f]{32}$"));
    return fixed.contains(table) || chat.match(table).hasMatch();
}

// A read, change or removal of such a table before it is made: the store
// holds nothing of it yet, as an empty table would, so there was nothing to
// find or do. A new user's first start runs many such statements, and logged
// they would bury the failures that matter. A row written to a table not made
// is lost: that failure is still logged.
bool foundNothingYet(const QString& error, const UnicodeString& statement) {
    static const QRegularExpression missing(QStringLiteral("^no such table: (\\w+)"));
    const QRegularExpressionMatch match = missing.match(error);
    if (!match.hasMatch() || !isMadeAtFirstWrite(match.captured(1))) {
        return false;
    }
    const QString verb = toQString(statement).trimmed().section(QLatin1Char(' '), 0, 0).toLower();
    return verb == QLatin1String("select") || verb == QLatin1String("update") ||
           verb == QLatin1String("delete");
}

void logFailure(const QString& error, const UnicodeString& statement) {
    // A full or failing disk is logged once an episode (CStorageHealth), not
    // once a statement.
    if (CSqlConnection::lastFailureWasDisk() || foundNothingYet(error, statement)) {
        return;
    }
    writeLog(L"sql错误-" + toUnicode(error), statement);
}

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
        query.run(index);
    }
    CSqlConnection::setLastError(QString());
}

// Guarded by the store's lock.
std::function<void()>& storeBegunAgain() {
    static std::function<void()> handler;
    return handler;
}
// Files that could not be moved aside: not tried again at every statement.
QSet<QString>& notMovable() {
    static QSet<QString> paths;
    return paths;
}
bool g_settingAside = false;

// A whole check reads every page: only for a store this small.
std::atomic<qint64> g_wholeCheckLimit{4 * 1024 * 1024};

void logWarning(const UnicodeString& text) {
    if (CLogger* logger = CLogger::instance()) {
        logger->warning(text);
    }
}

// A store file that holds nothing: missing, or empty with no log beside.
bool holdsNothing(const QString& path) {
    const QFileInfo file(path);
    const QFileInfo log(path + QStringLiteral("-wal"));
    return !file.exists() || (file.size() == 0 && (!log.exists() || log.size() == 0));
}

const wchar_t* const kSchemaCheck = L"select count(*) from sqlite_master";
const wchar_t* const kWholeCheck = L"PRAGMA quick_check";

QString checkOnce(const wchar_t* text, const QString& path) {
    if (text == kWholeCheck && QFileInfo(path).size() > g_wholeCheckLimit.load()) {
        return QString();
    }
    CSqlQuery query;
    if (!query.run(text)) {
        return CSqlConnection::damageNoted() ? CSqlConnection::lastError() : QString();
    }
    // The whole check gives "ok" or what it found, first of all.
    const QString verdict = text == kWholeCheck && query.next()
                                ? query.value("quick_check").toString()
                                : QStringLiteral("ok");
    return verdict == QLatin1String("ok") ? QString() : verdict.section(QLatin1Char('\n'), 0, 0);
}

// Why SQLite finds the open file damaged; empty when it does not (a failure
// of another kind, a busy or unreadable disk, is no damage). The header and
// the schema are read always (a file that is no database fails there), every
// page only of a small file.
QString damageOf(const QString& path) {
    QString damage;
    for (const wchar_t* text : {kSchemaCheck, kWholeCheck}) {
        damage = checkOnce(text, path);
        // Run once per open: not kept prepared.
        CSqlConnection::dropPreparedStatement(text);
        if (!damage.isEmpty()) {
            break;
        }
    }
    return damage;
}

// The store holds nothing of what it held: the caches of the old file go,
// and whatever says "stored already" is to be fetched again.
void beganAgain() {
    CTableHooks::current().forgetFileCaches();
    if (storeBegunAgain()) {
        storeBegunAgain()();
    }
}

// The texts the user deleted, as remembered in a store file set aside: the
// new store is filled again from the server, which gives the deleted texts
// back too. Read on a connection of its own, read only; rows on a page the
// damage keeps from it are lost, the others carried over.
QVector<QPair<QString, QString>> deletionsIn(const QString& file) {
    QVector<QPair<QString, QString>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select conv, mesSvrId from DeletedMessages", -1, &statement,
                               nullptr) == SQLITE_OK) {
            const auto text = [statement](int column) {
                return QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(statement, column)),
                               sqlite3_column_bytes16(statement, column) / int(sizeof(QChar)));
            };
            while (sqlite3_step(statement) == SQLITE_ROW) {
                rows.append({text(0), text(1)});
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

void carryDeletions(const QVector<QPair<QString, QString>>& rows) {
    if (rows.isEmpty()) {
        return;
    }
    CSqlStore store;
    const bool inOne = store.transaction();
    for (const auto& row : rows) {
        CTableHooks::current().rememberDeletedMessage(toUnicode(row.first), toUnicode(row.second));
    }
    if (inOne) {
        store.commit();
    }
}

// With the lock held and no transaction open.
void setDamagedStoreAside(const QString& why) {
    const QString path = CSqlConnection::currentFile();
    if (path.isEmpty() || g_settingAside || notMovable().contains(path)) {
        return;
    }
    g_settingAside = true;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 1; QFileInfo::exists(aside); ++n) {
        aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    }
    QString error;
    if (!CSqlConnection::setFileAside(aside, error)) {
        notMovable().insert(path);
        logWarning(L"本地消息记录已损坏，无法另存 - " + toUnicode(why) + L" - " + toUnicode(error) +
                   L" - " + toUnicode(path));
        // The store's writes fail on: the user is told as for a refused write.
        CStorageHealth::instance().failed(CStorageHealth::Store, path,
                                          why + QStringLiteral(" - ") + error);
        g_settingAside = false;
        return;
    }
    addMissingIndexes();
    carryDeletions(deletionsIn(aside));
    logWarning(L"本地消息记录已损坏，已另存为 " + toUnicode(aside) + L" 并新建 - " +
               toUnicode(why));
    beganAgain();
    // Kept until a window takes it: at login the main window is not made yet.
    CStorageHealth::instance().notice(QStringLiteral("本地消息记录已损坏，已另存并重新同步"));
    g_settingAside = false;
}

}  // namespace

void CSqlStore::setStoreBegunAgainHandler(std::function<void()> handler) {
    CStoreHold hold(CStoreHold::Wait);
    storeBegunAgain() = std::move(handler);
}

void CSqlStore::writesLost() {
    beganAgain();
}

void CSqlStore::setAsideIfDamaged() {
    if (!CSqlConnection::damageNoted()) {
        return;
    }
    CStoreHold hold;
    if (!hold.held() || g_settingAside || !CSqlConnection::damageNoted() ||
        CSqlConnection::ownsTransaction()) {
        return;
    }
    const QString found = CSqlConnection::damageText();
    QString error;
    // A mend runs away from this thread and logs its outcome itself.
    if (CSqlConnection::mendNotedDamage(error) == CSqlConnection::Mend::SetAside) {
        setDamagedStoreAside(error.isEmpty() || error == found ? found
                                                               : found + QStringLiteral(" - ") + error);
    }
}

void CSqlStore::setWholeCheckLimitForTests(qint64 bytes) {
    g_wholeCheckLimit = bytes;
}

bool CSqlStore::setup() {
    CStoreHold hold(CStoreHold::Wait);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        return false;
    }
    CSqlConnection::registerDefault();
    CSqlConnection::database();
    return true;
}

bool CSqlStore::open(const UnicodeString& path) {
    CStoreHold hold(CStoreHold::Wait);
    endOwnTransaction();
    const QString file = toQString(path);
    CRefusalHooks::current().storeLeaving();
    // A store moved aside by a switch of files stopped midway is back first.
    CSqlConnection::putRightBeside(file);
    const bool beginsAgain = !file.isEmpty() && holdsNothing(file);
    const bool emptyFile = beginsAgain && QFileInfo::exists(file);
    CRefusalHooks::current().storeOpening();
    const bool opened = CSqlConnection::switchFile(file);
    if (opened) {
        notMovable().remove(file);
        const QString damage = beginsAgain ? QString() : damageOf(file);
        // A statement's damage is confirmed already (CSqlConnection::noteDamage);
        // what the check found is confirmed here.
        if (!damage.isEmpty() && !CSqlConnection::damageNoted()) {
            CSqlConnection::confirmFound(damage);
        }
        // Mended when it can be, else set aside (a new store then): the mend
        // runs on a thread of its own, and the store is read meanwhile (its
        // writes refused, as on a full disk).
        setAsideIfDamaged();
        if (!CSqlConnection::damageNoted()) {
            if (emptyFile) {
                // Connections of this process still open on the emptied file
                // keep it in their log mode, locked for a new schema: the new
                // store is a new file.
                QString error;
                CSqlConnection::setFileAside(QString(), error);
            }
            addMissingIndexes();
            if (beginsAgain) {
                beganAgain();
            }
        }
        // What an earlier version kept beside the store during a mend: in
        // the store before anything of this session is written to it.
        CRefusalHooks::current().storeOpened(file);
    } else {
        const UnicodeString error = path.empty() ? UnicodeString(L"no database file given")
                                                 : toUnicode(CSqlConnection::openError());
        if (CLogger* logger = CLogger::instance()) {
            logger->error(L"打开数据失败 - " + error + L" - " + path);
        }
    }
    return opened;
}

void CSqlStore::close() {
    CStoreHold hold(CStoreHold::Wait);
    endOwnTransaction();
    CRefusalHooks::current().storeLeaving();
    CRefusalHooks::current().storeOpening();
    CSqlConnection::switchFile(QString());
}

bool CSqlStore::transaction() {
    setAsideIfDamaged();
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

void CSqlStore::bindText(CSqlStatement& statement, const UnicodeString& name,
                         const UnicodeString& value) {
    statement.setValue(name, QVariant(toQString(value)));
}

void CSqlStore::bindInt(CSqlStatement& statement, const UnicodeString& name, int value) {
    statement.setValue(name, QVariant(value));
}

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

bool CSqlStore::createDeletedMessagesTable() {
    return exec(DbSchema::createDeletedMessages);
}

UnicodeString CSqlStore::chatTableName(const UnicodeString& conversationId) {
    return L"Chat_" + md5OfText(conversationId);
}

bool CSqlStore::createChatTable(const UnicodeString& table) {
    return exec(L"create table IF NOT EXISTS " + table + DbSchema::chatColumns);
}
