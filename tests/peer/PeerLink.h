#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "PeerActions.h"
#include "PeerLog.h"

class CPeerActions;
class CPeerConnection;
class CPeerLog;
class CPeerScript;
class CPeerTickets;
class QTcpServer;

// The message link's listener and its connections. Lives on the server's link
// thread; every call below is made on that thread (CPeerServer sees to it).
// A user id of "" addresses every connection; the calls return how many
// connections they reached.
class CPeerLink : public QObject {
    Q_OBJECT
public:
    CPeerLink(CPeerActions* actions, CPeerTickets* tickets, CPeerScript* script, CPeerLog* log);
    ~CPeerLink() override;

    // Binds 127.0.0.1 only; 0 picks a free port. Returns the port, 0 on failure.
    quint16 listen(quint16 port, QString* error);
    void shutdown();

    int push(const QString& userId, const QJsonObject& envelope);
    // To one connection, by its number; false when it is gone.
    bool pushToConnection(qint64 number, const QJsonObject& envelope);
    int sendLine(const QString& userId, const QByteArray& payload);
    int drop(const QString& userId);
    int keepAlive(const QString& userId);
    void releaseHeld();
    // Handles, in the order they came, the requests taken while their action
    // was handling-held (CPeerServer::holdHandling) whose hold is lifted.
    void handleUnhandled();
    void applyKeepAliveInterval();
    QStringList onlineUsers() const;
    int connectionCount() const;

private slots:
    void onNewConnection();
    void onClosed(CPeerConnection* connection);
    void onTakenUnhandled(CPeerConnection* connection, const CPeerLine& entry,
                          const CPeerRequest& request);

private:
    QList<CPeerConnection*> targets(const QString& userId) const;

    CPeerActions* m_actions;
    CPeerTickets* m_tickets;
    CPeerScript* m_script;
    CPeerLog* m_log;
    QTcpServer* m_server = nullptr;
    QList<CPeerConnection*> m_connections;
    qint64 m_nextNumber = 1;
    struct Unhandled {
        QPointer<CPeerConnection> connection;
        CPeerLine entry;
        CPeerRequest request;
    };
    QList<Unhandled> m_unhandled;
};
