#include "LeftWrites.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "Logger.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "SqlStatement.h"
#include "SqlStore.h"
#include "SqlTransaction.h"
#include "Utility.h"

namespace {

void removeFile(const QString& path) {
    std::remove(QFile::encodeName(path).constData());
}

void logWarning(const QString& text) {
    if (CLogger* logger = CSqlConnection::processEnding() ? nullptr : CLogger::instance()) {
        logger->warning(toUnicode(text));
    }
}

QString leftWritesPath(const QString& store) {
    return store + QStringLiteral("-pending");
}

// One statement of an entry, as that version wrote it.
CSqlStatement readStatement(QDataStream& in) {
    QString text;
    quint32 values = 0;
    in >> text >> values;
    CSqlStatement statement(toUnicode(text));
    for (quint32 v = 0; v < values && in.status() == QDataStream::Ok; ++v) {
        QString placeholder;
        QVariant value;
        in >> placeholder >> value;
        // Kept with its colon; setValue adds one.
        statement.setValue(toUnicode(placeholder.mid(1)), value);
    }
    return statement;
}

// The statements of the entries after the last one the store took, in
// order; whole is false when the file ended on damage before its last entry.
std::vector<CSqlStatement> leftStatements(sqlite3* db, qint64 last, bool& whole) {
    std::vector<CSqlStatement> statements;
    sqlite3_stmt* read = nullptr;
    int code = sqlite3_prepare_v2(db, "select entry from Entries where n>?1 order by n", -1,
                                  &read, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_bind_int64(read, 1, last);
        while ((code = sqlite3_step(read)) == SQLITE_ROW) {
            QDataStream in(QByteArray(static_cast<const char*>(sqlite3_column_blob(read, 0)),
                                      sqlite3_column_bytes(read, 0)));
            quint32 count = 0;
            in >> count;
            for (quint32 s = 0; s < count && in.status() == QDataStream::Ok; ++s) {
                statements.push_back(readStatement(in));
            }
        }
    }
    sqlite3_finalize(read);
    whole = code == SQLITE_DONE || code == SQLITE_OK;
    return statements;
}

QString textOf(sqlite3* db, const char* sql) {
    sqlite3_stmt* read = nullptr;
    QString text;
    if (sqlite3_prepare_v2(db, sql, -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
    }
    sqlite3_finalize(read);
    return text;
}

}  // namespace

void CLeftWrites::takeUp(const QString& path) {
    const QString file = leftWritesPath(path);
    if (path.isEmpty() || !QFileInfo::exists(file)) {
        return;
    }
    // A client of that version still running keeps its lock on this file and
    // writes them itself.
    const int owner = ::open(QFile::encodeName(file + QStringLiteral(".owner")).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (owner >= 0 && ::flock(owner, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(owner);
        return;
    }
    sqlite3* db = nullptr;
    std::vector<CSqlStatement> statements;
    bool whole = false;
    QString token;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, CSqlConnection::kBusyTimeoutMs);
        token = textOf(db, "select token from Token");
    }
    CSqlStore store;
    qint64 last = 0;
    bool marks = false;
    {
        CSqlQuery query;
        marks = query.run(CSqlStatement(L"select name from sqlite_master where type='table' and "
                                        L"name='PendingWritesDone'")) &&
                query.next();
    }
    if (marks) {
        CSqlStatement read(L"select last from PendingWritesDone where journal=:journal");
        CSqlStore::bindText(read, L"journal", toUnicode(token));
        CSqlQuery query;
        if (query.run(read) && query.next()) {
            last = query.toInt64("last");
        }
    }
    if (db) {
        statements = leftStatements(db, last, whole);
    }
    sqlite3_close(db);
    bool written = false;
    {
        // In one transaction: a kill or a refusal leaves the file for the
        // next open, none of it written twice.
        CSqlTransaction transaction(store);
        bool refused = !transaction.isActive();
        for (const CSqlStatement& statement : statements) {
            if (refused) {
                break;
            }
            // One that would have failed anyway (a constraint) failed then
            // too; the disk or damage refuses the whole.
            refused = !store.exec(statement) &&
                      (CSqlConnection::lastFailureWasDisk() || CSqlConnection::damageNoted());
        }
        if (!refused && marks) {
            refused = !store.exec(CSqlStatement(L"drop table PendingWritesDone"));
        }
        written = !refused && transaction.commit();
    }
    if (written) {
        for (const char* suffix : {"-wal", "-shm", "", ".owner"}) {
            removeFile(file + QLatin1String(suffix));
        }
        if (!whole || !db) {
            // What could not be read was reported done: it is fetched again.
            CSqlStore::writesLost();
            logWarning(QStringLiteral("修复期间的写入记录已损坏，未读出的写入已放弃 - ") + file);
        }
    }
    if (owner >= 0) {
        ::close(owner);
    }
}
