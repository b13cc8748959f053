#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <utility>
#include <vector>

#include "PeerActions.h"
#include "PeerLog.h"

class CPeerActions;
class CPeerLog;
class CPeerScript;
class CPeerTickets;
class QTcpSocket;
class QTimer;
struct CPeerReply;
struct CPeerLine;

// One client connection of the message link. Lives on the link's thread.
// Lines are CR LF terminated; plain JSON until the "encryptKey" answer has gone
// out, then Base64 of DES-ECB with the connection's key, both ways. A bare CR LF
// is a keep-alive (the server sends them on a timer; the client echoes them).
class CPeerConnection : public QObject {
    Q_OBJECT
public:
    CPeerConnection(qint64 number, QTcpSocket* socket, CPeerActions* actions, CPeerTickets* tickets,
                    CPeerScript* script, CPeerLog* log, QObject* parent = nullptr);
    ~CPeerConnection() override;

    qint64 number() const { return m_number; }
    QString userId() const { return m_userId; }
    QByteArray key() const { return m_key; }

    // Encrypted when the connection has a key.
    bool sendMessage(const QJsonObject& message);
    // `payload` as it is, followed by CR LF.
    bool sendLine(const QByteArray& payload);
    bool sendKeepAlive();
    void applyKeepAliveInterval();
    void abort();
    // Sends the answers a hold kept back, in the order they were made.
    void releaseHeld();

    // The server's reply to a request taken from this connection: answered
    // now, after a scripted delay or at the release of a hold.
    void handleRequest(CPeerLine entry, const CPeerRequest& request);

signals:
    void closed(CPeerConnection* connection);
    // A request whose action's handling is held; the link keeps it.
    void takenUnhandled(CPeerConnection* connection, const CPeerLine& entry,
                        const CPeerRequest& request);

private slots:
    void onReadyRead();
    void onDisconnected();

private:
    void handleLine(const QByteArray& line);
    void deliver(CPeerLine entry, const CPeerReply& reply);

    qint64 m_number;
    QTcpSocket* m_socket;
    CPeerActions* m_actions;
    CPeerTickets* m_tickets;
    CPeerScript* m_script;
    CPeerLog* m_log;
    QTimer* m_keepAlive;
    QByteArray m_buffer;
    QByteArray m_key;
    QString m_userId;
    QString m_ticket;
    bool m_closed = false;
    std::vector<std::pair<CPeerLine, CPeerReply>> m_held;
};
