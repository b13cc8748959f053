/*
 * Maps connections to logged-in users, and turns pushes aimed at users, sessions or subscribers
 * into one sink call per connection. Login, close and kick reports change the map and call the
 * presence listener when a user's first session appears or the last goes. Each method copies what
 * it needs under the lock, then calls listeners and the sink after releasing it. QMutex is not
 * recursive by default, so a callback that asks the relay something would otherwise deadlock.
 */
#include "PeerRelay.h"

#include "PeerActions.h"

#include <QMutexLocker>

#include <algorithm>

void CPeerRelay::setSink(Sink sink) {
    QMutexLocker lock(&m_mutex);
    m_sink = std::move(sink);
}

void CPeerRelay::setPresenceListener(PresenceListener listener) {
    QMutexLocker lock(&m_mutex);
    m_presence = std::move(listener);
}

void CPeerRelay::setLoginListener(LoginListener listener) {
    QMutexLocker lock(&m_mutex);
    m_login = std::move(listener);
}

void CPeerRelay::sessionLoggedIn(qint64 connection, const QString& userId) {
    PresenceListener presence;
    LoginListener login;
    {
        QMutexLocker lock(&m_mutex);
        // A repeated report for the same connection and user ends here, so neither listener hears
        // of it twice.
        if (m_sessions.value(connection) == userId) {
            return;
        }
        // Must be read before the insert below, after which the user would always count as online.
        const bool wasOnline = !m_sessions.keys(userId).isEmpty();
        m_sessions.insert(connection, userId);
        if (!wasOnline) {
            presence = m_presence;
        }
        // Unlike presence, this is taken for a second device too: two sessions of one user give
        // one presence call but two login calls.
        login = m_login;
    }
    if (presence) {
        presence(userId, true);
    }
    if (login) {
        login(connection, userId);
    }
}

void CPeerRelay::sessionClosed(qint64 connection) {
    PresenceListener presence;
    QString userId;
    {
        QMutexLocker lock(&m_mutex);
        m_subscribers.remove(connection);
        // take gives an empty string for a connection that never logged in or was already removed
        // by userKicked, so closing it later reports no second offline.
        userId = m_sessions.take(connection);
        if (!userId.isEmpty() && m_sessions.keys(userId).isEmpty()) {
            presence = m_presence;
        }
    }
    if (presence) {
        presence(userId, false);
    }
}

// Drops all of the user's sessions in one pass and reports offline once, however many there were;
// a user without sessions causes no report.
void CPeerRelay::userKicked(const QString& userId) {
    PresenceListener presence;
    {
        QMutexLocker lock(&m_mutex);
        bool removed = false;
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it.value() == userId) {
                m_subscribers.remove(it.key());
                // erase returns the next entry, so the iterator is advanced only in the other
                // branch.
                it = m_sessions.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        if (removed) {
            presence = m_presence;
        }
    }
    if (presence) {
        presence(userId, false);
    }
}

bool CPeerRelay::isOnline(const QString& userId) const {
    QMutexLocker lock(&m_mutex);
    return !m_sessions.keys(userId).isEmpty();
}

QStringList CPeerRelay::onlineUserIds() const {
    QMutexLocker lock(&m_mutex);
    QStringList users;
    for (const QString& user : m_sessions) {
        if (!users.contains(user)) {
            users.append(user);
        }
    }
    return users;
}

QList<qint64> CPeerRelay::sessionsOf(const QString& userId) const {
    QMutexLocker lock(&m_mutex);
    QList<qint64> connections = m_sessions.keys(userId);
    std::sort(connections.begin(), connections.end());
    return connections;
}

void CPeerRelay::subscribe(qint64 connection) {
    QMutexLocker lock(&m_mutex);
    // Only a logged-in connection may subscribe, which keeps the subscribers a subset of the
    // sessions; closing and kicking remove from both.
    if (m_sessions.contains(connection)) {
        m_subscribers.insert(connection);
    }
}

void CPeerRelay::unsubscribe(qint64 connection) {
    QMutexLocker lock(&m_mutex);
    m_subscribers.remove(connection);
}

int CPeerRelay::pushToUsers(const QStringList& userIds, const QString& action,
                            const QJsonObject& data, qint64 except) {
    QList<qint64> connections;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it) {
            if (it.key() != except && userIds.contains(it.value())) {
                connections.append(it.key());
            }
        }
    }
    // Hash order is arbitrary, so sorting makes the order of delivery repeatable: by connection
    // number.
    std::sort(connections.begin(), connections.end());
    return deliver(connections, action, data);
}

int CPeerRelay::pushToUser(const QString& userId, const QString& action, const QJsonObject& data,
                           qint64 except) {
    return pushToUsers(QStringList{userId}, action, data, except);
}

bool CPeerRelay::pushToSession(qint64 connection, const QString& action, const QJsonObject& data) {
    return deliver(QList<qint64>{connection}, action, data) > 0;
}

int CPeerRelay::pushToSubscribers(const QString& action, const QJsonObject& data) {
    QList<qint64> connections;
    {
        QMutexLocker lock(&m_mutex);
        connections = m_subscribers.values();
    }
    std::sort(connections.begin(), connections.end());
    return deliver(connections, action, data);
}

int CPeerRelay::deliver(const QList<qint64>& connections, const QString& action,
                        const QJsonObject& data) {
    Sink sink;
    {
        QMutexLocker lock(&m_mutex);
        // Works on a copy, so replacing the sink during the loop affects only later pushes.
        sink = m_sink;
    }
    if (!sink) {
        return 0;
    }
    for (qint64 connection : connections) {
        // Each push has its own id, as the client acknowledges each by it.
        sink(connection, CPeerActions::pushEnvelope(action, data));
    }
    // Counts the envelopes handed to the sink, not confirmed arrivals; without a sink the result
    // is 0.
    return connections.size();
}
