#include "SqlQuery.h"

#include <QByteArray>
#include <QSqlField>
#include <atomic>
#include <cmath>
#include <functional>
#include <sqlite3.h>

#include "RefusalHooks.h"
#include "SqlConnection.h"
#include "SqlStatement.h"
#include "Utf8Text.h"
#include "Utility.h"

namespace {

// Binds one value as the toolkit's SQLite driver binds it: NULL for a null
// value, whole numbers and doubles as numbers, bytes as a blob, anything
// else as its text. The empty text of a value bound as text reaches SQLite
// as '' and not as NULL, which a null QString would become.
int bindValue(sqlite3_stmt* statement, int index, const QVariant& value) {
    if (value.userType() == QMetaType::QString) {
        // As UTF-8, the file's own encoding: SQLite's conversion from UTF-16
        // is slower than the toolkit's.
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(statement, index, text.isNull() ? "" : text.constData(),
                                 text.size(), SQLITE_TRANSIENT);
    }
    if (value.isNull()) {
        return sqlite3_bind_null(statement, index);
    }
    switch (value.userType()) {
        case QMetaType::Int:
        case QMetaType::Bool:
            return sqlite3_bind_int(statement, index, value.toInt());
        case QMetaType::UInt:
        case QMetaType::LongLong:
            return sqlite3_bind_int64(statement, index, value.toLongLong());
        case QMetaType::Double:
            return sqlite3_bind_double(statement, index, value.toDouble());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return sqlite3_bind_blob(statement, index, bytes.constData(), bytes.size(),
                                     SQLITE_TRANSIENT);
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            return sqlite3_bind_text(statement, index, text.isNull() ? "" : text.constData(),
                                     text.size(), SQLITE_TRANSIENT);
        }
    }
}

// A text column as the toolkit's driver reads it (through SQLite's UTF-16).
QString textThroughUtf16(sqlite3_stmt* statement, int index) {
    const void* data = sqlite3_column_text16(statement, index);
    const int bytes = sqlite3_column_bytes16(statement, index);
    return QString(reinterpret_cast<const QChar*>(data), bytes / int(sizeof(QChar)));
}

// Whether a statement is a write, by its text (also one that does not
// prepare).
bool looksLikeWrite(const UnicodeString& text) {
    const QString start = toQString(text.substr(0, 16)).trimmed();
    return !start.startsWith(QLatin1String("select"), Qt::CaseInsensitive) &&
           !start.startsWith(QLatin1String("pragma"), Qt::CaseInsensitive) &&
           !start.startsWith(QLatin1String("explain"), Qt::CaseInsensitive);
}

// See setBeforeEachStatement.
std::atomic<void (*)()> g_beforeEachStatement{nullptr};

}  // namespace

void CSqlQuery::setBeforeEachStatement(void (*hook)()) {
    g_beforeEachStatement.store(hook);
}

// The lock comes first (member order) and is released after the statement
// is handed back (the destructor's body). A read of the window's thread does
// not wait for a switch of the store's files to a copy that holds what they
// hold: it reads them as they were (see CStoreHold::Read).
CSqlQuery::CSqlQuery() : m_hold(CStoreHold::Read) {}

CSqlQuery::~CSqlQuery() {
    release();
}

void CSqlQuery::release() {
    if (m_prepared) {
        // Reset, so a kept statement holds no read snapshot of the file.
        sqlite3_reset(m_prepared->statement);
        m_prepared->rowWaiting = false;
        m_prepared->onRow = false;
        m_prepared->done = false;
        if (!m_prepared->own) {
            m_prepared->busy = false;
        }
        m_prepared.reset();
    }
}

bool CSqlQuery::run(const CSqlStatement& statement) {
    release();
    if (!m_hold.held()) {
        // The window's thread gave up waiting for a switch of files.
        CStoreHold::refuse();
        return false;
    }
    if (CStoreHold::readingPastSwitch()) {
        // A write waits for the switch as any other hold of the window's
        // thread waits for it (a moment at most).
        std::shared_ptr<CPreparedStatement> probe =
            CSqlConnection::preparedStatement(statement.text);
        const bool writes =
            probe ? !sqlite3_stmt_readonly(probe->statement) : looksLikeWrite(statement.text);
        probe.reset();
        if (writes && !m_hold.leaveSwitch()) {
            return false;
        }
    }
    // Past a switch the store's state is the switch's until it ends: a
    // read goes on the files it had, and nothing else is done.
    const bool pastSwitch = CStoreHold::readingPastSwitch();
    // A file a statement found damaged is set aside before the next one.
    if (void (*hook)() = g_beforeEachStatement.load(); hook && !pastSwitch) {
        hook();
    }
    m_columns = QSqlRecord();
    m_lookedUp.clear();
    QSqlDatabase db = CSqlConnection::database();
    if (!db.isOpen()) {
        CSqlConnection::setLastError(QStringLiteral("database not open: ") +
                                     CSqlConnection::openError());
        return false;
    }
    std::shared_ptr<CPreparedStatement> prepared =
        CSqlConnection::preparedStatement(statement.text);
    // While a mend runs the store refuses writes as a full disk does, and
    // while the writes an earlier version kept beside it are not in it.
    if ((prepared ? !sqlite3_stmt_readonly(prepared->statement) : looksLikeWrite(statement.text)) &&
        (CSqlConnection::refuseWriteForMend() ||
         CRefusalHooks::current().leftWritesRefuseWrite())) {
        return false;
    }
    if (!prepared) {
        return false;
    }
    if (prepared->busy) {
        // The same text runs again while its rows are being read: this run
        // gets a statement of its own.
        prepared = CSqlConnection::freshStatement(statement.text);
        if (!prepared) {
            return false;
        }
        prepared->own = true;
    } else {
        prepared->busy = true;
    }
    m_prepared = prepared;
    sqlite3_stmt* s = prepared->statement;
    // Every placeholder gets this run's value, or NULL when the statement
    // gives none, as on a freshly prepared statement.
    const auto& values = statement.values();
    const int count = int(values.size());
    for (int p = 0; p < prepared->placeholders.size(); ++p) {
        const QString& placeholder = prepared->placeholders.at(p);
        int& hint = prepared->valueHints[size_t(p)];
        const QVariant* value = nullptr;
        for (int tried = 0; tried < count; ++tried) {
            const int at = (hint + tried) % count;
            if (values[size_t(at)].first == placeholder) {
                value = &values[size_t(at)].second;
                hint = at;
                break;
            }
        }
        const int bound =
            value ? bindValue(s, p + 1, *value) : sqlite3_bind_null(s, p + 1);
        if (bound != SQLITE_OK) {
            CSqlConnection::setLastError(
                QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))), false, bound);
            const bool kept = !prepared->own;
            release();
            if (kept) {
                CSqlConnection::dropPreparedStatement(statement.text);
            }
            return false;
        }
    }
    // The first step runs the statement; a row it yields waits for next().
    sqlite3* const handle = sqlite3_db_handle(s);
    const bool writes = !sqlite3_stmt_readonly(s);
    const int changesBefore = writes ? sqlite3_total_changes(handle) : 0;
    const int stepped = sqlite3_step(s);
    // A write that got through (it changed rows, or its transaction holds
    // the file's write lock) ends the fast failure of a lock met before: the
    // next write that meets one (a short step of another client's) waits for
    // it again. A write that needed no lock (a "create ... IF NOT EXISTS" of
    // what exists) proves nothing.
    if (writes && (stepped == SQLITE_ROW || stepped == SQLITE_DONE) &&
        (sqlite3_total_changes(handle) != changesBefore ||
         sqlite3_txn_state(handle, "main") == SQLITE_TXN_WRITE)) {
        CSqlConnection::noteLockTaken();
    }
    if (stepped == SQLITE_ROW) {
        prepared->rowWaiting = true;
    } else if (stepped == SQLITE_DONE) {
        prepared->done = true;
    } else {
        // With the v2 interface the step's own code tells what failed.
        CSqlConnection::setLastError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))),
                                     false, stepped);
        CSqlConnection::noteFailure(sqlite3_db_handle(s));
        CSqlConnection::noteDamage(stepped);
        const bool kept = !prepared->own;
        release();
        if (kept) {
            CSqlConnection::dropPreparedStatement(statement.text);
        }
        return false;
    }
    // The result's names, taken once per run: looked up as the toolkit's
    // record looks them up.
    const int columns = sqlite3_column_count(s);
    for (int c = 0; c < columns; ++c) {
        QString name = QString::fromUtf8(sqlite3_column_name(s, c));
        m_columns.append(QSqlField(name.remove(QLatin1Char('"'))));
    }
    CSqlConnection::setLastError(QString());
    return true;
}

bool CSqlQuery::next() {
    if (!m_prepared) {
        return false;
    }
    CPreparedStatement& run = *m_prepared;
    if (run.rowWaiting) {
        run.rowWaiting = false;
        run.onRow = true;
        return true;
    }
    run.onRow = false;
    if (run.done || !run.statement) {
        // Done, or finalized when its connection closed.
        run.done = true;
        return false;
    }
    const int stepped = sqlite3_step(run.statement);
    if (stepped == SQLITE_ROW) {
        run.onRow = true;
        return true;
    }
    run.done = true;
    if (stepped != SQLITE_DONE) {
        CSqlConnection::setLastError(
            QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(run.statement))), false, stepped);
        CSqlConnection::noteDamage(stepped);
    }
    return false;
}

int CSqlQuery::columnIndex(const char* column) const {
    for (const LookedUp& known : m_lookedUp) {
        if (known.address == column && known.name == column) {
            return known.index;
        }
    }
    const int index = m_columns.indexOf(QLatin1String(column));
    m_lookedUp.push_back({column, column, index});
    return index;
}

bool CSqlQuery::hasColumn(const char* column) const {
    return columnIndex(column) >= 0;
}

QVariant CSqlQuery::value(const char* column) const {
    const int index = columnIndex(column);
    if (index < 0 || !m_prepared || !m_prepared->onRow) {
        return QVariant();
    }
    sqlite3_stmt* s = m_prepared->statement;
    switch (sqlite3_column_type(s, index)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(s, index)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(s, index));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(s, index)),
                                       sqlite3_column_bytes(s, index)));
        case SQLITE_NULL:
            // A NULL reads as a null text, as through the toolkit's driver.
            return QVariant(QVariant::String);
        default: {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, index));
            const int size = sqlite3_column_bytes(s, index);
            if (isPlainUtf8(bytes, size_t(size))) {
                return QVariant(QString::fromUtf8(bytes, size));
            }
            return QVariant(textThroughUtf16(s, index));
        }
    }
}

UnicodeString CSqlQuery::text(const char* column) const {
    const int index = columnIndex(column);
    if (index < 0 || !m_prepared || !m_prepared->onRow) {
        return UnicodeString();
    }
    sqlite3_stmt* s = m_prepared->statement;
    const int type = sqlite3_column_type(s, index);
    if (type == SQLITE_NULL) {
        return UnicodeString();
    }
    if (type == SQLITE_TEXT) {
        const auto* bytes = sqlite3_column_text(s, index);
        const int size = sqlite3_column_bytes(s, index);
        if (isPlainUtf8(reinterpret_cast<const char*>(bytes), size_t(size))) {
            return wideFromPlainUtf8(reinterpret_cast<const char*>(bytes), size_t(size));
        }
        return toUnicode(textThroughUtf16(s, index));
    }
    return toUnicode(value(column).toString());
}

int CSqlQuery::toInt(const char* column) const {
    bool ok = false;
    const qlonglong number = value(column).toLongLong(&ok);
    if (!ok || number < INT_MIN || number > INT_MAX) {
        return 0;
    }
    return int(number);
}

qint64 CSqlQuery::toInt64(const char* column) const {
    const QVariant v = value(column);
    if (v.isNull()) {
        return 0;
    }
    // Whole numbers come back exactly; others are cut toward zero.
    if (v.userType() == QMetaType::LongLong || v.userType() == QMetaType::Int) {
        return v.toLongLong();
    }
    bool ok = false;
    const double number = std::trunc(v.toDouble(&ok));
    if (!ok || !(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) {
        return 0;
    }
    return qint64(number);
}

double CSqlQuery::toDouble(const char* column) const {
    bool ok = false;
    const double number = value(column).toDouble(&ok);
    return ok ? number : 0;
}

bool CSqlQuery::toBool(const char* column) const {
    return value(column).toBool();
}

bool CSqlQuery::isNonZero(const char* column) const {
    bool ok = false;
    const double number = value(column).toDouble(&ok);
    return ok && number != 0;
}

bool CSqlQuery::isOne(const char* column) const {
    bool ok = false;
    const double number = value(column).toDouble(&ok);
    return ok && number == 1;
}
