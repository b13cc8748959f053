#pragma once
// The store's connections. SQLite connections of the toolkit may only be used
// in the thread that made them, so every thread that reaches the store gets a
// connection of its own on the current database file. One store-wide lock
// keeps the threads apart: a thread holds it for each statement and the
// reading of its rows, and from the beginning of a transaction to its commit.
// The lock is recursive, so an operation may run further statements while it
// holds it. Nothing waits for another lock while holding this one, except the
// logger's.
#include <QSqlDatabase>
#include <QString>
#include <mutex>

class CSqlConnection {
public:
    // The store-wide lock.
    static std::recursive_mutex& lock();

    // Registers the calling thread's connection (not open) under the
    // toolkit's default connection name. Call with the lock held.
    static void registerDefault();

    // The calling thread's connection, open on the current file when one is
    // set and it could be opened. Call with the lock held.
    static QSqlDatabase database();
    // Why the calling thread's connection is not open (empty when it is).
    static QString openError();

    // Sets the file every connection is to use (empty: none) and opens the
    // calling thread's connection on it; the other threads' connections follow
    // at their next use. Call with the lock held. False when the calling
    // thread's connection did not open.
    static bool switchFile(const QString& path);
    static QString currentFile();

    // Transactions, with the lock held for their whole length (see CSqlStore).
    static bool begin(QString& error);
    // Commits at the outermost level; false (and rolled back) when an inner
    // level was rolled back.
    static bool commit(QString& error);
    // Rolls back at the outermost level; an inner level marks the whole
    // transaction for rollback.
    static bool rollback(QString& error);
    static bool ownsTransaction();

    // The error text of the calling thread's last failed statement.
    static void setLastError(const QString& text);
    static QString lastError();

    // Milliseconds a connection waits for a file lock held by another
    // connection before a statement fails.
    static constexpr int kBusyTimeoutMs = 5000;

private:
    static bool end(bool rollback, QString& error);
};
