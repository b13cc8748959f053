#pragma once
// The link to the message server: the socket client of the one TCP connection
// plus the protocol. One JSON message per line ending "\r\n", encrypted with
// the session key once one is agreed; the server's empty keep-alive lines are
// echoed; every message the server starts is acknowledged at once; every
// received message and every change of the connection goes to the business
// bus. Beside the socket: the HTTP request channel used for history queries.
#include <QJsonObject>
#include <mutex>
#include <vector>
#include <string>

#include "SocketClient.h"
#include "UnicodeString.h"

// What the HTTP request channel needs: the session key, the login's ticket and
// mac, and the message server's host and HTTP port.
struct HttpServerRecord {
    UnicodeString key;
    UnicodeString ticket;
    UnicodeString mac;
    UnicodeString host;
    int httpPort = 0;
    // The login the ticket belongs to (CLoginEpoch); its exchanges end with
    // it. 0: none.
    quint64 login = 0;
};

class CCommunication : public CSocketClient {
public:
    // An incomplete line longer than this drops the connection.
    static constexpr std::size_t kMaxReceiveBuffer = 32u * 1024u * 1024u;

    // The first one constructed becomes the process's link (instance()).
    CCommunication();
    ~CCommunication() override;

    static CCommunication* instance();

    // host: the message server's literal IP address.
    void connectServer(const UnicodeString& host, int socketPort);

    // Sends one message as one line; the empty text sends the bare "\r\n".
    // True when the whole line was written within the write limit.
    bool send(const UnicodeString& text);

    // Sets the session key (and the HTTP record's key); empty switches the
    // cipher off.
    void setKey(const UnicodeString& key);
    UnicodeString key() const;

    // Drops the key, then asks the socket worker to close the connection.
    void stop() override;

    void setServerAddress(const UnicodeString& host, int httpPort);
    // login: the login the ticket was given to (CLoginEpoch).
    void setTicket(const UnicodeString& ticket, const UnicodeString& mac, quint64 login = 0);
    HttpServerRecord serverRecord() const;

    // GET of the ask URL with the request encrypted by the record's key (plain
    // with an empty key); blocks for the whole exchange, never call it on the
    // GUI thread. The exchange ends with the record's login (not sent at all
    // once it has ended). Returns the HTTP client's code (0 success) and the
    // answer.
    static int httpRequest(const HttpServerRecord& record, const UnicodeString& request,
                           UnicodeString& answer);
    // "http://host:port/base/ask.do?ticket=..&mac=..&param=" + param (unchanged).
    static UnicodeString buildAskUrl(const HttpServerRecord& record, const UnicodeString& param);

    // Socket worker hooks.
    void onSocketState(int state) override;
    void onReceive(const std::string& bytes) override;

    // Steps of the receive path; line includes its "\r\n". The message a
    // line carries for the bus is added to received (onReceive hands the
    // messages of one read to the bus together).
    void handleLine(const std::string& line, std::vector<QJsonObject>& received);
    bool answerKeepAlive(const std::string& line);
    void acknowledgeRequest(const QJsonObject& message);

protected:
    void run() override;

private:
    std::string keyUtf8() const;

    mutable std::mutex m_keyLock;
    UnicodeString m_key;
    // The key as the cipher takes it, converted once when it is set rather
    // than for every line.
    std::string m_keyUtf8;
    HttpServerRecord m_record;

    // Touched by the socket worker only.
    std::string m_buffer;
    // Where the search for the next "\r\n" resumes.
    std::size_t m_scanned = 0;
};
