/*
 * Keeps a table from ticket to user and key under one mutex: a ticket starts with an empty key,
 * and a key bound later can be read back.
 */
#include "PeerTickets.h"

#include <QMutexLocker>
#include <QUuid>

QString CPeerTickets::issue(const QString& userId) {
    const QString ticket = QUuid::createUuid().toString(QUuid::Id128);
    QMutexLocker lock(&m_mutex);
    m_tickets.insert(ticket, Entry{userId, QByteArray()});
    return ticket;
}

QString CPeerTickets::userOf(const QString& ticket) const {
    if (ticket.isEmpty()) {
        return QString();
    }
    QMutexLocker lock(&m_mutex);
    return m_tickets.value(ticket).userId;
}

void CPeerTickets::bindKey(const QString& ticket, const QByteArray& key) {
    QMutexLocker lock(&m_mutex);
    auto it = m_tickets.find(ticket);
    // An unknown ticket is ignored, so binding a key never creates an entry.
    if (it != m_tickets.end()) {
        it->key = key;
    }
}

QByteArray CPeerTickets::keyOf(const QString& ticket) const {
    QMutexLocker lock(&m_mutex);
    return m_tickets.value(ticket).key;
}
