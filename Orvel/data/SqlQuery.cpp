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

// The lock comes first (member order) and is released after the queries
// are gone (reverse member order).
CSqlQuery::CSqlQuery() : m_hold(CSqlConnection::lock()) {}

CSqlQuery::~CSqlQuery() {
    release();
}

void CSqlQuery::release() {
    if (m_prepared) {
        // Finished, so a kept statement holds no read snapshot of the file.
        m_prepared->query.finish();
        m_prepared->busy = false;
        m_prepared.reset();
    }
    // Made on this thread's connection when needed: a default-constructed
    // QSqlQuery would belong to the default connection, the GUI thread's.
    m_own.reset();
    m_query = nullptr;
}

bool CSqlQuery::run(const CSqlStatement& statement) {
    release();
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
    if (!prepared) {
        return false;
    }
    if (prepared->busy) {
        // The same text runs again while its rows are being read: this run
        // gets a statement of its own.
        m_own = std::make_unique<QSqlQuery>(db);
        m_query = m_own.get();
        m_query->setForwardOnly(true);
        if (!m_query->prepare(toQString(statement.text))) {
            CSqlConnection::setLastError(m_query->lastError().text());
            return false;
        }
        for (const auto& bound : statement.values()) {
            m_query->bindValue(bound.first, nonNullText(bound.second));
        }
    } else {
        prepared->busy = true;
        m_prepared = prepared;
        m_query = &prepared->query;
        // Every placeholder gets this run's value, or NULL when the
        // statement gives none, as on a freshly prepared statement.
        const auto& values = statement.values();
        const int count = int(values.size());
        for (int p = 0; p < prepared->placeholders.size(); ++p) {
            const QString& placeholder = prepared->placeholders.at(p);
            int& hint = prepared->valueHints[size_t(p)];
            QVariant value;
            for (int tried = 0; tried < count; ++tried) {
                const int at = (hint + tried) % count;
                if (values[size_t(at)].first == placeholder) {
                    value = nonNullText(values[size_t(at)].second);
                    hint = at;
                    break;
                }
            }
            m_query->bindValue(placeholder, value);
        }
    }
    if (!m_query->exec()) {
        CSqlConnection::setLastError(m_query->lastError().text());
        if (m_prepared) {
            release();
            CSqlConnection::dropPreparedStatement(statement.text);
        }
        return false;
    }
    // Only a result with rows has columns worth looking up.
    if (m_query->isSelect()) {
        m_columns = m_query->record();
    }
    CSqlConnection::setLastError(QString());
    return true;
}

bool CSqlQuery::next() {
    return m_query && m_query->isActive() && m_query->next();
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
    if (index < 0 || !m_query || !m_query->isValid()) {
        return QVariant();
    }
    return m_query->value(index);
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
