#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

// Login tickets the server issued, and for each the session key of the
// connection that last logged in with it: the HTTP request channel encrypts
// its parameter with that key. Tickets live as long as the server.
class CPeerTickets {
public:
    QString issue(const QString& userId);
    QString userOf(const QString& ticket) const;
    void bindKey(const QString& ticket, const QByteArray& key);
    QByteArray keyOf(const QString& ticket) const;

private:
    struct Entry {
        QString userId;
        QByteArray key;
    };
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_tickets;
};
