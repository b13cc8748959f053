#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

#include "PeerRelay.h"

class CPeerData;
class CPeerScript;
class CPeerTickets;

// One request as the server got it, from the message link or the HTTP request channel.
struct CPeerRequest {
    QString channel;  // "socket" or "http"
    qint64 connection = 0;
    QString userId;  // the logged-in user, "" before login
    QJsonObject message;
};

// What the server does about one request.
struct CPeerReply {
    QJsonObject answer;    // the answer envelope; empty for none
    QString loggedInUser;  // "login": the connection's user from now on
    QString ticket;        // "login": the ticket the user holds
    int delayMs = 0;       // held back this long on top of the action's scripted delay
    bool held = false;     // kept back as under a hold of the action, until the next release
    // Pushes written on the same connection just before the answer, so the
    // client always sees them first.
    QList<QJsonObject> pushesFirst;
};

// The server's answers, one handler per action name (matched without regard to
// case). A test's handler for an action (CPeerScript) replaces the built-in one.
// New actions are added with registerAction, from the constructor.
class CPeerActions {
public:
    using Action = std::function<void(CPeerActions&, const CPeerRequest&, CPeerReply&)>;

    CPeerActions(CPeerData* data, CPeerTickets* tickets, CPeerScript* script);

    void setPorts(quint16 httpPort, quint16 linkPort);
    quint16 httpPort() const;
    quint16 linkPort() const;

    CPeerReply handle(const CPeerRequest& request);
    void registerAction(const QString& name, bool needsLogin, Action action);

    CPeerData* data() const { return m_data; }
    CPeerTickets* tickets() const { return m_tickets; }
    // The connected sessions and the server's own pushes to them.
    CPeerRelay* relay() const { return m_relay.get(); }

    // Envelopes. An answer echoes the request's "type" and "id".
    static QJsonObject success(const QJsonObject& request, const QJsonObject& data = QJsonObject());
    static QJsonObject failure(const QJsonObject& request, const QString& code, const QString& msg);
    static QJsonObject pushEnvelope(const QString& type, const QJsonObject& data);
    static QString newId();
    static QByteArray newSessionKey();

private:
    struct Entry {
        bool needsLogin = true;
        Action action;
    };

    void registerBuiltIns();

    CPeerData* m_data;
    CPeerTickets* m_tickets;
    CPeerScript* m_script;
    std::unique_ptr<CPeerRelay> m_relay;
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_actions;
    quint16 m_httpPort = 0;
    quint16 m_linkPort = 0;
};
