#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

class QTcpSocket;

// A small scripted client of the message link for tests: blocking calls with
// time-outs, its own cipher (CPeerCipher), one object per thread.
class CPeerLineClient {
public:
    explicit CPeerLineClient(int timeoutMs = 5000);
    ~CPeerLineClient();

    bool connectTo(quint16 port);
    void close();
    bool waitForDisconnected(int timeoutMs);

    void setKey(const QByteArray& key) { m_key = key; }
    QByteArray key() const { return m_key; }

    // One line: the JSON, encrypted when a key is set.
    bool send(const QJsonObject& message);
    // `payload` as it is, then CR LF.
    bool sendRaw(const QByteArray& payload);
    // The next line without its CR LF; "" is a keep-alive.
    bool readLine(QByteArray* line);
    // The next line that is not a keep-alive, decrypted and parsed; pushes
    // that request() passed over come first.
    bool readMessage(QJsonObject* message);
    // The next server push (action "request") of this type, any case; other
    // pushes read on the way are kept for later reads, answers are dropped.
    // timeoutMs > 0 waits that long for it instead of the client's time-out
    // (a window test's server may take long under a checked build).
    bool readPush(const QString& type, QJsonObject* push, int timeoutMs = 0);

    static QJsonObject makeRequest(const QString& type, const QJsonObject& data = QJsonObject(),
                                   bool withData = true);
    // Sends a request and reads its answer; pushes that come before it are
    // kept for readMessage and readPush.
    QJsonObject request(const QString& type, const QJsonObject& data = QJsonObject(),
                        bool withData = true);

    // "clientConfig" and "encryptKey" in plain JSON; installs the answered key.
    bool handshake();
    // The full login with name and password, or with a ticket when one is given.
    QJsonObject login(const QString& loginId, const QString& password,
                      const QString& ticket = QString());

private:
    bool readFromSocket(QJsonObject* message);

    int m_timeoutMs;
    QList<QJsonObject> m_pushes;
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QByteArray m_key;
};
