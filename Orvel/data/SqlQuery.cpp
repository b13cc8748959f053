#include "SqlQuery.h"

#include <QSqlError>
#include <QSqlRecord>
#include <cmath>

#include "SqlConnection.h"
#include "SqlStatement.h"

namespace {

// The empty text of a value bound as text must reach SQLite as '' and not
// as NULL, which a null QString would become.
QVariant nonNullText(const QVariant& value) {
    if (value.userType() == QMetaType::QString && value.toString().isNull()) {
        return QVariant(QString(QLatin1String("")));
    }
    return value;
}

}  // namespace

// The lock comes first (member order), then the query on this thread's
// connection, and the query is gone before the lock is released.
CSqlQuery::CSqlQuery() : m_hold(CSqlConnection::lock()), m_query(CSqlConnection::database()) {}

// The query member goes before the lock (reverse member order). It must not
// be reset to a default-constructed QSqlQuery: that one is bound to the
// default connection, which belongs to the GUI thread.
CSqlQuery::~CSqlQuery() {
    m_query.finish();
}

bool CSqlQuery::run(const CSqlStatement& statement) {
    m_columns = QSqlRecord();
    QSqlDatabase db = CSqlConnection::database();
    if (!db.isOpen()) {
        CSqlConnection::setLastError(QStringLiteral("database not open: ") +
                                     CSqlConnection::openError());
        return false;
    }
    m_query = QSqlQuery(db);
    m_query.setForwardOnly(true);
    if (!m_query.prepare(toQString(statement.text))) {
        CSqlConnection::setLastError(m_query.lastError().text());
        return false;
    }
    for (const auto& bound : statement.values()) {
        m_query.bindValue(bound.first, nonNullText(bound.second));
    }
    if (!m_query.exec()) {
        CSqlConnection::setLastError(m_query.lastError().text());
        return false;
    }
    m_columns = m_query.record();
    CSqlConnection::setLastError(QString());
    return true;
}

bool CSqlQuery::next() {
    return m_query.isActive() && m_query.next();
}

bool CSqlQuery::hasColumn(const char* column) const {
    return m_columns.indexOf(QLatin1String(column)) >= 0;
}

QVariant CSqlQuery::value(const char* column) const {
    const int index = m_columns.indexOf(QLatin1String(column));
    if (index < 0 || !m_query.isValid()) {
        return QVariant();
    }
    return m_query.value(index);
}

UnicodeString CSqlQuery::text(const char* column) const {
    const QVariant v = value(column);
    if (v.isNull()) {
        return UnicodeString();
    }
    return toUnicode(v.toString());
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
