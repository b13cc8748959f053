/*
 * Runs the server's side of one client socket: bytes are gathered into lines, decrypted if a key
 * is set, parsed, and the requests among them passed to CPeerActions::handle. The script decides
 * on the way whether a request is ignored, kept unhandled, or answered late. Answers leave through
 * deliver(), which also applies what they change: key, user and ticket. m_closed is set once, and
 * after it nothing more is sent.
 */
#include "PeerConnection.h"

#include "PeerActions.h"
#include "PeerCipher.h"
#include "PeerLog.h"
#include "PeerRelay.h"
#include "PeerScript.h"
#include "PeerTickets.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace {

// A client that sends this much without a line end is broken; the connection is dropped.
constexpr int kMaxLineBytes = 16 * 1024 * 1024;

}  // namespace

CPeerConnection::CPeerConnection(qint64 number, QTcpSocket* socket, CPeerActions* actions,
                                 CPeerTickets* tickets, CPeerScript* script, CPeerLog* log,
                                 QObject* parent)
    : QObject(parent),
      m_number(number),
      m_socket(socket),
      m_actions(actions),
      m_tickets(tickets),
      m_script(script),
      m_log(log),
      m_keepAlive(new QTimer(this)) {
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &CPeerConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &CPeerConnection::onDisconnected);
    connect(m_keepAlive, &QTimer::timeout, this, &CPeerConnection::sendKeepAlive);
    applyKeepAliveInterval();
}

CPeerConnection::~CPeerConnection() {
    m_keepAlive->stop();
}

void CPeerConnection::applyKeepAliveInterval() {
    const int ms = m_script->keepAliveInterval();
    if (ms > 0) {
        m_keepAlive->start(ms);
    } else {
        m_keepAlive->stop();
    }
}

bool CPeerConnection::sendLine(const QByteArray& payload) {
    if (m_closed || m_socket->state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    const QByteArray line = payload + "\r\n";
    // True means the socket took all the bytes into its buffer, not that the client has them. A
    // 10-byte payload must count as 12 with its line end.
    return m_socket->write(line) == line.size();
}

bool CPeerConnection::sendMessage(const QJsonObject& message) {
    // Compact JSON has no line breaks, and those inside strings are escaped, so one message stays
    // one line.
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return sendLine(m_key.isEmpty() ? json : CPeerCipher::encryptLine(json, m_key));
}

bool CPeerConnection::sendKeepAlive() {
    return sendLine(QByteArray());
}

void CPeerConnection::abort() {
    if (!m_closed) {
        // abort() on the socket can emit disconnected at once and so run onDisconnected already;
        // the direct call covers the case where it does not, and m_closed keeps a second run from
        // doing anything.
        m_socket->abort();
        onDisconnected();
    }
}

void CPeerConnection::onDisconnected() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_keepAlive->stop();
    m_actions->relay()->sessionClosed(m_number);
    emit closed(this);
}

void CPeerConnection::onReadyRead() {
    // A read can end in the middle of a line. From "ab", CR LF, "cd" the loop handles "ab", start
    // becomes 4, and "cd" waits in the buffer for the next read.
    m_buffer.append(m_socket->readAll());
    int start = 0;
    // Each pass consumes one line, so the loop ends with the buffer.
    while (!m_closed) {
        const int end = m_buffer.indexOf("\r\n", start);
        if (end < 0) {
            break;
        }
        const QByteArray line = m_buffer.mid(start, end - start);
        start = end + 2;
        handleLine(line);
    }
    m_buffer.remove(0, start);
    if (m_buffer.size() > kMaxLineBytes) {
        abort();
    }
}

void CPeerConnection::handleLine(const QByteArray& line) {
    CPeerLine entry;
    entry.channel = QStringLiteral("socket");
    entry.connection = m_number;
    entry.raw = line;
    entry.encrypted = !m_key.isEmpty();
    if (line.isEmpty()) {
        entry.keepAlive = true;
        entry.userId = m_userId;
        m_log->append(entry);
        return;
    }
    QByteArray json = line;
    if (!m_key.isEmpty() && !CPeerCipher::decryptLine(line, m_key, &json)) {
        // The client's own rule: with a key, a line that does not decrypt is dropped.
        entry.readable = false;
        entry.userId = m_userId;
        m_log->append(entry);
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject()) {
        entry.readable = false;
        entry.userId = m_userId;
        m_log->append(entry);
        return;
    }
    const QJsonObject message = doc.object();
    entry.message = message;
    entry.type = message.value(QStringLiteral("type")).toString();
    entry.action = message.value(QStringLiteral("action")).toString();
    entry.id = message.value(QStringLiteral("id")).toString();

    // Only requests get answers; a "response" is the client acknowledging a push.
    if (entry.action != QLatin1String("request")) {
        entry.userId = m_userId;
        m_log->append(entry);
        return;
    }
    // Dropped before handle() runs, so a silenced request changes nothing on the server, but it is
    // logged.
    if (m_script->isSilent(entry.type)) {
        entry.silenced = true;
        entry.userId = m_userId;
        m_log->append(entry);
        return;
    }

    CPeerRequest request;
    request.channel = entry.channel;
    request.connection = m_number;
    request.userId = m_userId;
    request.message = message;
    entry.receivedMs = QDateTime::currentMSecsSinceEpoch();
    if (m_script->isHandlingHeld(entry.type)) {
        // Not logged here: the line is logged by deliver(), once handleRequest has been called
        // with it.
        emit takenUnhandled(this, entry, request);
        return;
    }
    handleRequest(entry, request);
}

void CPeerConnection::handleRequest(CPeerLine entry, const CPeerRequest& request) {
    // The action runs now even if its answer is held or delayed, so a ticket is already issued
    // while the client still waits.
    const CPeerReply reply = m_actions->handle(request);
    entry.answerCode = reply.answer.value(QStringLiteral("code")).toString();
    const int delay = m_script->delayOf(entry.type) + reply.delayMs;
    // A hold wins over a delay, and at its release the answer goes without waiting. Otherwise the
    // delays add up: 100 ms scripted and 50 from the reply make 150.
    if (m_script->isHeld(entry.type) || reply.held) {
        m_held.emplace_back(entry, reply);
    } else if (delay > 0) {
        // Counted as held until the answer goes, or is dropped with the
        // connection (the context object cancels it then).
        CPeerScript* script = m_script;
        const QString type = entry.type;
        script->noteHeld(type, 1);
        // A shared_ptr runs its deleter even for a null pointer. The copy in the timer's lambda is
        // the last one, so the count drops once, whether the lambda ran or was destroyed unrun.
        // The deleter captures script and not `this`, which may be gone by then.
        const std::shared_ptr<void> held(nullptr,
                                         [script, type](void*) { script->noteHeld(type, -1); });
        QTimer::singleShot(delay, this, [this, entry, reply, held] { deliver(entry, reply); });
    } else {
        deliver(entry, reply);
    }
}

void CPeerConnection::releaseHeld() {
    std::vector<std::pair<CPeerLine, CPeerReply>> held;
    // Emptied first, so a hold that starts during a delivery goes into a fresh list and not into
    // the one being walked.
    held.swap(m_held);
    for (const auto& [entry, reply] : held) {
        deliver(entry, reply);
    }
}

void CPeerConnection::deliver(CPeerLine entry, const CPeerReply& reply) {
    for (const QJsonObject& push : reply.pushesFirst) {
        if (!m_closed) {
            sendMessage(push);
        }
    }
    if (!m_closed && !reply.answer.isEmpty()) {
        sendMessage(reply.answer);
    }
    // The key answer itself goes out plain; everything after it is encrypted.
    // Taking the key from the answer also covers a test's own "encryptKey" handler.
    if (!m_closed && entry.type.compare(QLatin1String("encryptKey"), Qt::CaseInsensitive) == 0 &&
        reply.answer.value(QStringLiteral("code")).toString() == QLatin1String("0000")) {
        // A later key request is answered under the key in force, and the new one applies from the
        // next line on.
        m_key = reply.answer.value(QStringLiteral("data"))
                    .toObject()
                    .value(QStringLiteral("key"))
                    .toString()
                    .toUtf8();
    }
    if (!m_closed && !reply.loggedInUser.isEmpty()) {
        m_userId = reply.loggedInUser;
        m_ticket = reply.ticket;
        m_tickets->bindKey(m_ticket, m_key);
    }
    // Logged once handled, so a test that sees the line also sees its effects.
    entry.userId = m_userId;
    m_log->append(entry);
    // After the answer: what the login starts (presence, held requests) is
    // pushed behind it.
    if (!m_closed && !reply.loggedInUser.isEmpty()) {
        m_actions->relay()->sessionLoggedIn(m_number, m_userId);
    }
}
