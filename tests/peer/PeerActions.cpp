/*
 * Turns one request of a client into the reply the server gives, by looking the request's "type"
 * up in a table of handlers. The constructor fills that table, handle() then picks a handler for
 * each request, and the handler writes its envelope and any login result into the CPeerReply it is
 * given. Handlers keep nothing about the connection themselves: a new user or session key takes
 * effect when CPeerConnection delivers the reply. The table and both ports are shared under
 * m_mutex, which is free while a handler runs.
 */
#include "PeerActions.h"

#include "PeerData.h"
#include "PeerScript.h"
#include "PeerSocial.h"
#include "PeerTickets.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUuid>

namespace {

// A missing key or a value that is not a string gives "", so handlers test for empty and not for
// presence.
QString text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

QJsonObject dataOf(const CPeerRequest& request) {
    return request.message.value(QStringLiteral("data")).toObject();
}

}  // namespace

CPeerActions::CPeerActions(CPeerData* data, CPeerTickets* tickets, CPeerScript* script)
    : m_data(data), m_tickets(tickets), m_script(script), m_relay(new CPeerRelay) {
    // The relay already exists here, as the initialiser list made it. The social actions come
    // second, so one of them with a built-in's name would replace that entry.
    registerBuiltIns();
    registerSocialActions(*this);
}

void CPeerActions::setPorts(quint16 httpPort, quint16 linkPort) {
    // Both ports change under one lock. Until this has run they are 0, and listServer and login
    // would hand out 0.
    QMutexLocker lock(&m_mutex);
    m_httpPort = httpPort;
    m_linkPort = linkPort;
}

quint16 CPeerActions::httpPort() const {
    QMutexLocker lock(&m_mutex);
    return m_httpPort;
}

quint16 CPeerActions::linkPort() const {
    QMutexLocker lock(&m_mutex);
    return m_linkPort;
}

void CPeerActions::registerAction(const QString& name, bool needsLogin, Action action) {
    QMutexLocker lock(&m_mutex);
    // Names are stored in lower case because handle() looks them up that way: "listUser" and
    // "LISTUSER" share one entry, and the later registration wins.
    m_actions.insert(name.toLower(), Entry{needsLogin, std::move(action)});
}

QString CPeerActions::newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray CPeerActions::newSessionKey() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray key;
    // Longer than the 8 bytes DES uses, so a client that reads past them is caught.
    for (int i = 0; i < 16; ++i) {
        // sizeof counts the closing zero byte, so 63 - 1 = 62 and the index runs from 0 to 61.
        // Plain letters and digits pass through JSON unchanged, so both ends get the same key
        // bytes.
        key.append(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    }
    return key;
}

QJsonObject CPeerActions::success(const QJsonObject& request, const QJsonObject& data) {
    return QJsonObject{
        {QStringLiteral("type"), request.value(QStringLiteral("type")).toString()},
        {QStringLiteral("action"), QStringLiteral("response")},
        {QStringLiteral("id"), request.value(QStringLiteral("id")).toString()},
        {QStringLiteral("code"), QStringLiteral("0000")},
        {QStringLiteral("msg"), QString()},
        {QStringLiteral("data"), data},
    };
}

QJsonObject CPeerActions::failure(const QJsonObject& request, const QString& code,
                                  const QString& msg) {
    return QJsonObject{
        {QStringLiteral("type"), request.value(QStringLiteral("type")).toString()},
        {QStringLiteral("action"), QStringLiteral("response")},
        {QStringLiteral("id"), request.value(QStringLiteral("id")).toString()},
        {QStringLiteral("code"), code},
        {QStringLiteral("msg"), msg},
    };
}

QJsonObject CPeerActions::pushEnvelope(const QString& type, const QJsonObject& data) {
    // A push is a request from the server's side, so it needs an id of its own and has no "code".
    return QJsonObject{
        {QStringLiteral("type"), type},
        {QStringLiteral("action"), QStringLiteral("request")},
        {QStringLiteral("id"), newId()},
        {QStringLiteral("data"), data},
    };
}

CPeerReply CPeerActions::handle(const CPeerRequest& request) {
    CPeerReply reply;
    const QString type = request.message.value(QStringLiteral("type")).toString();
    // A test's handler goes first and skips the login check, so it can also answer a type that is
    // not in the table. It can set only the answer: user, ticket and delay stay at their defaults.
    if (const CPeerHandler custom = m_script->handlerOf(type)) {
        reply.answer = custom(request.message, request.userId);
        return reply;
    }
    Entry entry;
    {
        // The entry is copied out so that the lock ends with this block. Handlers call httpPort()
        // or linkPort(), which take the same non-recursive mutex and would deadlock if it were
        // still held.
        QMutexLocker lock(&m_mutex);
        auto it = m_actions.constFind(type.toLower());
        if (it == m_actions.constEnd()) {
            reply.answer = failure(request.message, QStringLiteral("0001"),
                                   QStringLiteral("不支持的请求：%1").arg(type));
            return reply;
        }
        entry = it.value();
    }
    if (entry.needsLogin && request.userId.isEmpty()) {
        reply.answer = failure(request.message, QStringLiteral("0001"), QStringLiteral("未登录"));
        return reply;
    }
    entry.action(*this, request, reply);
    return reply;
}

void CPeerActions::registerBuiltIns() {
    registerAction(QStringLiteral("listServer"), false,
                   [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
                       // Both servers are this one; the client connects back to 127.0.0.1.
                       auto server = [&](const QString& id, bool resource) {
                           // Message and resource server differ only in their id and the
                           // "resource" flag; files go over the HTTP port.
                           return QJsonObject{
                               {QStringLiteral("serverId"), id},
                               {QStringLiteral("version"), QStringLiteral("1.0")},
                               {QStringLiteral("ip"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("socketPort"), int(self.linkPort())},
                               {QStringLiteral("websocketPort"), 0},
                               {QStringLiteral("httpPort"), int(self.httpPort())},
                               {QStringLiteral("httpsPort"), 0},
                               {QStringLiteral("filePort"), int(self.httpPort())},
                               {QStringLiteral("streamPort"), 0},
                               {QStringLiteral("count"), 0},
                               {QStringLiteral("resource"), resource},
                           };
                       };
                       reply.answer =
                           success(req.message,
                                   QJsonObject{
                                       {QStringLiteral("message"),
                                        QJsonArray{server(QStringLiteral("peer-message"), false)}},
                                       {QStringLiteral("resource"),
                                        QJsonArray{server(QStringLiteral("peer-resource"), true)}},
                                   });
                   });

    registerAction(QStringLiteral("clientConfig"), false,
                   [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
                       reply.answer = success(req.message, self.data()->clientConfig());
                   });

    registerAction(
        QStringLiteral("encryptKey"), false,
        [](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
            // The link takes the key from the answer once it has been sent.
            reply.answer =
                success(req.message,
                        QJsonObject{{QStringLiteral("key"), QString::fromLatin1(newSessionKey())}});
        });

    registerAction(QStringLiteral("login"), false,
                   [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
                       const QJsonObject data = dataOf(req);
                       QString userId;
                       QString ticket = text(data, "ticket");
                       // A ticket, when given, decides alone: loginId and password are not read,
                       // and an unknown ticket fails without falling back to them. The same ticket
                       // goes back in the answer, while a password login issues a new one.
                       if (!ticket.isEmpty()) {
                           userId = self.tickets()->userOf(ticket);
                           if (userId.isEmpty()) {
                               reply.answer = failure(req.message, QStringLiteral("0001"),
                                                      QStringLiteral("登录已失效，请重新登录"));
                               return;
                           }
                       } else {
                           const QString error = self.data()->checkAccount(
                               text(data, "loginId"), text(data, "password"), &userId);
                           if (!error.isEmpty()) {
                               reply.answer = failure(req.message, QStringLiteral("0001"), error);
                               return;
                           }
                           ticket = self.tickets()->issue(userId);
                       }
                       QJsonObject answer = self.data()->loginData(userId);
                       answer.insert(QStringLiteral("ticket"), ticket);
                       answer.insert(QStringLiteral("appUrl"),
                                     QStringLiteral("http://127.0.0.1:%1/").arg(self.httpPort()));
                       // These two fields are what makes it a login: CPeerConnection::deliver sets
                       // its user from them and binds the ticket to the session key. A failed
                       // login leaves them empty, so the connection keeps the user it had.
                       reply.loggedInUser = userId;
                       reply.ticket = ticket;
                       reply.answer = success(req.message, answer);
                   });

    registerAction(QStringLiteral("ready"), true,
                   [](CPeerActions&, const CPeerRequest& req, CPeerReply& reply) {
                       reply.answer = success(req.message);
                   });

    registerAction(QStringLiteral("listUser"), true,
                   [](CPeerActions& self, const CPeerRequest& req, CPeerReply& reply) {
                       // An empty or missing departmentId ends as a failure too, since the data
                       // never holds a department with an empty id.
                       const QJsonObject level =
                           self.data()->departmentLevel(text(dataOf(req), "departmentId"));
                       reply.answer = level.isEmpty() ? failure(req.message, QStringLiteral("0001"),
                                                                QStringLiteral("部门不存在"))
                                                      : success(req.message, level);
                   });
}
