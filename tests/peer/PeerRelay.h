#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Who is connected, and the road of the server's own pushes to them: what
// makes the test server pass messages, presence, friend requests and group
// changes between accounts. The link reports logged-in sessions and closed
// ones; the actions push to users (every session of the account, a second
// device included) or to one session. Shared by the link thread, the HTTP
// workers and the test thread, so every call takes the lock; pushes are handed
// to the sink outside it.
class CPeerRelay {
public:
    // Delivers one envelope to one connection; set by the server while the
    // link runs (it queues the write on the link's thread).
    using Sink = std::function<void(qint64 connection, const QJsonObject& envelope)>;
    // Told about every change of a user's presence (first session in, last out).
    using PresenceListener = std::function<void(const QString& userId, bool online)>;

    // Told about every session that has logged in, after its answer went out.
    using LoginListener = std::function<void(qint64 connection, const QString& userId)>;

    void setSink(Sink sink);
    void setPresenceListener(PresenceListener listener);
    void setLoginListener(LoginListener listener);

    // The link's reports. A kicked account no longer counts as online, even
    // while its connections stay open until they are dropped.
    void sessionLoggedIn(qint64 connection, const QString& userId);
    void sessionClosed(qint64 connection);
    void userKicked(const QString& userId);

    bool isOnline(const QString& userId) const;
    QStringList onlineUserIds() const;
    QList<qint64> sessionsOf(const QString& userId) const;

    // "listOnline" subscribes the session to "status" pushes until "unsubscribe"
    // or until it closes.
    void subscribe(qint64 connection);
    void unsubscribe(qint64 connection);

    // A push of the action to every session of each user, but never to the
    // connection `except` (the one whose request caused it). Returns the
    // sessions reached.
    int pushToUsers(const QStringList& userIds, const QString& action, const QJsonObject& data,
                    qint64 except = 0);
    int pushToUser(const QString& userId, const QString& action, const QJsonObject& data,
                   qint64 except = 0);
    bool pushToSession(qint64 connection, const QString& action, const QJsonObject& data);
    // A "status" push to every subscribed session.
    int pushToSubscribers(const QString& action, const QJsonObject& data);

private:
    int deliver(const QList<qint64>& connections, const QString& action, const QJsonObject& data);

    mutable QMutex m_mutex;
    Sink m_sink;
    PresenceListener m_presence;
    LoginListener m_login;
    QHash<qint64, QString> m_sessions;  // connection -> user, logged in and not kicked
    QSet<qint64> m_subscribers;
};
