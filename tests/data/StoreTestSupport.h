#pragma once
// Helpers for the store's tests: a private log to look for failure entries,
// a database file of its own for every test, a statement's rows as texts, and
// the sqlite3 tool's view of a database file.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "Logger.h"
#include "SqlStore.h"

// Sends the program's log into a folder of its own while it exists.
class LogCapture {
public:
    LogCapture() : m_previous(CLogger::instance()) {
        m_logger.setRoot(toUnicode(m_dir.path() + "/"));
        CLogger::setInstance(&m_logger);
    }
    ~LogCapture() { CLogger::setInstance(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written to the log files of the given name ("info.log").
    QString text(const QString& fileName) const {
        QString all;
        QDirIterator it(m_dir.path(), {fileName}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                all += QString::fromUtf8(file.readAll());
            }
        }
        return all;
    }

private:
    QTemporaryDir m_dir;
    CLogger m_logger;
    CLogger* m_previous;
};

// Database files in a temporary folder of their own: stem1.db, stem2.db, ...
// so that every test can start on an empty database.
class DatabaseFiles {
public:
    explicit DatabaseFiles(const QString& stem) : m_stem(stem) {}

    bool isValid() const { return m_dir.isValid(); }
    // The path of a file not handed out before.
    QString next() { return m_dir.filePath(m_stem + QString::number(++m_number) + ".db"); }
    // The path of a named entry of the folder.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_stem;
    int m_number = 0;
};

// One text per row of the statement's single column "r", in result order;
// "<failed>" alone when the statement does not run.
inline QStringList rows(CSqlStore& store, const UnicodeString& sql) {
    QStringList result;
    CSqlQuery query;
    if (!store.exec(sql, &query)) {
        result << "<failed>";
        return result;
    }
    while (query.next()) {
        result << toQString(query.text("r"));
    }
    return result;
}

inline bool haveSqliteTool() {
    return !QStandardPaths::findExecutable("sqlite3").isEmpty();
}

// The sqlite3 tool's output for one command on the file (one line per row,
// fields separated by "|").
inline QString sqliteTool(const QString& database, const QString& command) {
    QProcess tool;
    tool.start(QStandardPaths::findExecutable("sqlite3"), {database, command});
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}
