/*
 * Speaks a line protocol with a server on the local host, blocking until each step is done or
 * times out. Every message is one JSON object ended by CR LF, in plain text until the handshake
 * has fetched a key and encrypted from then on. Incoming bytes gather in one buffer, from which
 * lines are cut, decrypted and parsed. Server pushes can arrive between a request and its answer,
 * so they are queued for later reads. The expected order is connect, handshake, login, then
 * requests and pushes.
 */
#include "PeerLineClient.h"

#include "PeerCipher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUuid>

// The timeout bounds one connect, one send or the wait for one line, so a call that reads several
// messages can take longer in total.
CPeerLineClient::CPeerLineClient(int timeoutMs)
    : m_timeoutMs(timeoutMs), m_socket(new QTcpSocket) {}

CPeerLineClient::~CPeerLineClient() {
    close();
}

// Clears what a previous connection left, above all the key: a new session starts in plain text
// until its own handshake. The socket must be unconnected, which close() ensures.
bool CPeerLineClient::connectTo(quint16 port) {
    m_buffer.clear();
    m_pushes.clear();
    m_key.clear();
    m_socket->connectToHost(QHostAddress::LocalHost, port);
    return m_socket->waitForConnected(m_timeoutMs);
}

// Aborting drops unsent bytes at once. Lines already in m_buffer and queued pushes stay readable
// until the next connectTo().
void CPeerLineClient::close() {
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->abort();
    }
}

bool CPeerLineClient::waitForDisconnected(int timeoutMs) {
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        return true;
    }
    QDeadlineTimer deadline(timeoutMs);
    // Reading drains what is still buffered and lets the socket see the close.
    while (!deadline.hasExpired()) {
        // Kept rather than thrown away, so lines sent just before the close can still be read
        // afterwards.
        m_buffer.append(m_socket->readAll());
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            return true;
        }
        m_socket->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
    }
    return m_socket->state() == QAbstractSocket::UnconnectedState;
}

// True means that the bytes have left the socket's write buffer, not that the server has read
// them.
bool CPeerLineClient::sendRaw(const QByteArray& payload) {
    const QByteArray line = payload + "\r\n";
    if (m_socket->write(line) != line.size()) {
        return false;
    }
    QDeadlineTimer deadline(m_timeoutMs);
    while (m_socket->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_socket->waitForBytesWritten(int(deadline.remainingTime()))) {
            return false;
        }
    }
    return m_socket->bytesToWrite() == 0;
}

// Compact JSON has no line breaks and escapes those inside strings, so CR LF can only end the
// message.
bool CPeerLineClient::send(const QJsonObject& message) {
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return sendRaw(m_key.isEmpty() ? json : CPeerCipher::encryptLine(json, m_key));
}

// Cuts one line off the buffer without its CR LF. With "ab\r\ncd" buffered, end is 2, "ab" is
// returned and four bytes go, leaving "cd" for the next call. An incomplete line also stays
// buffered after a timeout.
bool CPeerLineClient::readLine(QByteArray* line) {
    QDeadlineTimer deadline(m_timeoutMs);
    while (true) {
        const int end = m_buffer.indexOf("\r\n");
        if (end >= 0) {
            *line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // In the GUI thread the wait is cut into slices with the event loop
        // run between them: a client in the same process may need its GUI
        // thread before the server answers or pushes what is awaited here.
        const bool guiThread = QCoreApplication::instance() &&
                               QThread::currentThread() == QCoreApplication::instance()->thread();
        const int slice = int(qMax<qint64>(1, guiThread ? qMin<qint64>(deadline.remainingTime(), 20)
                                                        : deadline.remainingTime()));
        // A failed wait is not yet a failure: the slice may just have run out, or the peer may
        // have closed after a last line. So the remaining bytes are checked before giving up.
        if (!m_socket->waitForReadyRead(slice)) {
            m_buffer.append(m_socket->readAll());
            if (m_buffer.indexOf("\r\n") >= 0) {
                continue;
            }
            if (m_socket->state() != QAbstractSocket::ConnectedState || deadline.hasExpired()) {
                return false;
            }
            if (guiThread) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            continue;
        }
        m_buffer.append(m_socket->readAll());
    }
}

// Queued pushes come first, which keeps them in order of arrival. Unlike readPush(), this also
// hands out answers.
bool CPeerLineClient::readMessage(QJsonObject* message) {
    if (!m_pushes.isEmpty()) {
        *message = m_pushes.takeFirst();
        return true;
    }
    return readFromSocket(message);
}

bool CPeerLineClient::readPush(const QString& type, QJsonObject* push, int timeoutMs) {
    // The other timeout is swapped in for one nested call and then restored, since the reading
    // methods take their limit from m_timeoutMs.
    if (timeoutMs > 0 && timeoutMs != m_timeoutMs) {
        const int kept = m_timeoutMs;
        m_timeoutMs = timeoutMs;
        const bool found = readPush(type, push);
        m_timeoutMs = kept;
        return found;
    }
    for (int i = 0; i < m_pushes.size(); ++i) {
        if (m_pushes.at(i)
                .value(QStringLiteral("type"))
                .toString()
                .compare(type, Qt::CaseInsensitive) == 0) {
            *push = m_pushes.takeAt(i);
            return true;
        }
    }
    QJsonObject message;
    while (readFromSocket(&message)) {
        // Only messages with the action "request" are pushes; an answer read here is dropped.
        if (message.value(QStringLiteral("action")).toString() != QLatin1String("request")) {
            continue;
        }
        if (message.value(QStringLiteral("type")).toString().compare(type, Qt::CaseInsensitive) ==
            0) {
            *push = message;
            return true;
        }
        // Pushes of other types are kept for a later readPush() or readMessage().
        m_pushes.append(message);
    }
    return false;
}

// False stands for a timeout, a closed connection, a failed decryption or a line that is no JSON
// object. In the last two cases the line is already consumed.
bool CPeerLineClient::readFromSocket(QJsonObject* message) {
    QByteArray line;
    QDeadlineTimer deadline(m_timeoutMs);
    // Empty lines carry no message and are skipped while time remains.
    do {
        if (!readLine(&line)) {
            return false;
        }
    } while (line.isEmpty() && !deadline.hasExpired());
    if (line.isEmpty()) {
        return false;
    }
    QByteArray json = line;
    if (!m_key.isEmpty() && !CPeerCipher::decryptLine(line, m_key, &json)) {
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) {
        return false;
    }
    *message = doc.object();
    return true;
}

QJsonObject CPeerLineClient::makeRequest(const QString& type, const QJsonObject& data,
                                         bool withData) {
    QJsonObject message{
        {QStringLiteral("type"), type},
        {QStringLiteral("action"), QStringLiteral("request")},
        {QStringLiteral("id"),
         QLatin1Char('q') + QUuid::createUuid().toString(QUuid::Id128).toUpper()},
    };
    // Without data the key is left out altogether, which differs from sending an empty object.
    if (withData) {
        message.insert(QStringLiteral("data"), data);
    }
    return message;
}

// Takes the first message that is not a push as the answer, without comparing ids, so requests
// must go one at a time. An empty object means failure.
QJsonObject CPeerLineClient::request(const QString& type, const QJsonObject& data, bool withData) {
    const QJsonObject sent = makeRequest(type, data, withData);
    if (!send(sent)) {
        return QJsonObject();
    }
    QJsonObject message;
    while (readFromSocket(&message)) {
        if (message.value(QStringLiteral("action")).toString() == QLatin1String("request")) {
            m_pushes.append(message);
            continue;
        }
        return message;
    }
    return QJsonObject();
}

bool CPeerLineClient::handshake() {
    const QJsonObject config =
        request(QStringLiteral("clientConfig"),
                QJsonObject{{QStringLiteral("terminal"), QStringLiteral("pc")},
                            {QStringLiteral("md5"), QString()}});
    if (config.value(QStringLiteral("code")).toString() != QLatin1String("0000")) {
        return false;
    }
    const QJsonObject key = request(QStringLiteral("encryptKey"), QJsonObject(), false);
    if (key.value(QStringLiteral("code")).toString() != QLatin1String("0000")) {
        return false;
    }
    // Set only once the answer is parsed, because that answer still arrives in plain text. The key
    // is the text's UTF-8 bytes, with no further decoding.
    m_key = key.value(QStringLiteral("data"))
                .toObject()
                .value(QStringLiteral("key"))
                .toString()
                .toUtf8();
    return !m_key.isEmpty();
}

QJsonObject CPeerLineClient::login(const QString& loginId, const QString& password,
                                   const QString& ticket) {
    QJsonObject data{{QStringLiteral("mac"), QStringLiteral("test-mac")}};
    // A ticket replaces the credentials: loginId and password are then ignored, and only the mac
    // goes along.
    if (!ticket.isEmpty()) {
        data.insert(QStringLiteral("ticket"), ticket);
    } else {
        data.insert(QStringLiteral("deviceName"), QStringLiteral("test"));
        data.insert(QStringLiteral("deviceType"), QStringLiteral("pc-windows"));
        data.insert(QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
        data.insert(QStringLiteral("os"), QStringLiteral("windows"));
        data.insert(QStringLiteral("loginId"), loginId);
        data.insert(QStringLiteral("password"), password);
        data.insert(QStringLiteral("version"), QStringLiteral("2.0.2.2"));
    }
    return request(QStringLiteral("login"), data);
}
