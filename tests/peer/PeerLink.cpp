#include "PeerLink.h"

#include "PeerConnection.h"
#include "PeerScript.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Tests open a handful of connections; more than this means a runaway client.
constexpr int kMaxConnections = 64;

}  // namespace

CPeerLink::CPeerLink(CPeerActions* actions, CPeerTickets* tickets, CPeerScript* script,
                     CPeerLog* log)
    : m_actions(actions), m_tickets(tickets), m_script(script), m_log(log) {}

CPeerLink::~CPeerLink() {
    shutdown();
}

quint16 CPeerLink::listen(quint16 port, QString* error) {
    if (!m_server) {
        m_server = new QTcpServer(this);
        m_server->setMaxPendingConnections(kMaxConnections);
        connect(m_server, &QTcpServer::newConnection, this, &CPeerLink::onNewConnection);
    }
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        *error = m_server->errorString();
        return 0;
    }
    return m_server->serverPort();
}

void CPeerLink::shutdown() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    const QList<CPeerConnection*> connections = m_connections;
    m_connections.clear();
    for (CPeerConnection* c : connections) {
        disconnect(c, nullptr, this, nullptr);
        c->abort();
        delete c;
    }
}

void CPeerLink::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* c = new CPeerConnection(m_nextNumber++, socket, m_actions, m_tickets, m_script, m_log,
                                      this);
        connect(c, &CPeerConnection::closed, this, &CPeerLink::onClosed);
        connect(c, &CPeerConnection::takenUnhandled, this, &CPeerLink::onTakenUnhandled);
        m_connections.append(c);
    }
}

void CPeerLink::onClosed(CPeerConnection* connection) {
    m_connections.removeAll(connection);
    connection->deleteLater();
}

QList<CPeerConnection*> CPeerLink::targets(const QString& userId) const {
    QList<CPeerConnection*> list;
    for (CPeerConnection* c : m_connections) {
        if (userId.isEmpty() || c->userId() == userId) {
            list.append(c);
        }
    }
    return list;
}

int CPeerLink::push(const QString& userId, const QJsonObject& envelope) {
    int reached = 0;
    for (CPeerConnection* c : targets(userId)) {
        reached += c->sendMessage(envelope) ? 1 : 0;
    }
    return reached;
}

bool CPeerLink::pushToConnection(qint64 number, const QJsonObject& envelope) {
    for (CPeerConnection* c : m_connections) {
        if (c->number() == number) {
            return c->sendMessage(envelope);
        }
    }
    return false;
}

int CPeerLink::sendLine(const QString& userId, const QByteArray& payload) {
    int reached = 0;
    for (CPeerConnection* c : targets(userId)) {
        reached += c->sendLine(payload) ? 1 : 0;
    }
    return reached;
}

int CPeerLink::drop(const QString& userId) {
    const QList<CPeerConnection*> list = targets(userId);
    for (CPeerConnection* c : list) {
        c->abort();
    }
    return list.size();
}

int CPeerLink::keepAlive(const QString& userId) {
    int reached = 0;
    for (CPeerConnection* c : targets(userId)) {
        reached += c->sendKeepAlive() ? 1 : 0;
    }
    return reached;
}

void CPeerLink::releaseHeld() {
    for (CPeerConnection* c : m_connections) {
        c->releaseHeld();
    }
}

void CPeerLink::onTakenUnhandled(CPeerConnection* connection, const CPeerLine& entry,
                                 const CPeerRequest& request) {
    m_script->noteHeld(entry.type, 1);
    m_unhandled.append(Unhandled{connection, entry, request});
}

void CPeerLink::handleUnhandled() {
    QList<Unhandled> waiting;
    waiting.swap(m_unhandled);
    for (Unhandled& item : waiting) {
        if (m_script->isHandlingHeld(item.entry.type)) {
            m_unhandled.append(item);
            continue;
        }
        m_script->noteHeld(item.entry.type, -1);
        if (item.connection) {
            item.connection->handleRequest(item.entry, item.request);
            continue;
        }
        // Its connection is gone: the effect without an answer.
        const CPeerReply reply = m_actions->handle(item.request);
        item.entry.answerCode = reply.answer.value(QStringLiteral("code")).toString();
        item.entry.userId = item.request.userId;
        m_log->append(item.entry);
    }
}

void CPeerLink::applyKeepAliveInterval() {
    for (CPeerConnection* c : m_connections) {
        c->applyKeepAliveInterval();
    }
}

QStringList CPeerLink::onlineUsers() const {
    QStringList users;
    for (CPeerConnection* c : m_connections) {
        if (!c->userId().isEmpty() && !users.contains(c->userId())) {
            users.append(c->userId());
        }
    }
    return users;
}

int CPeerLink::connectionCount() const {
    return m_connections.size();
}
