#pragma once

#include "PeerActions.h"
#include "PeerLog.h"
#include "PeerScript.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CPeerData;
class CPeerFileStore;
class CPeerHttp;
class CPeerLink;
class CPeerMessages;
class CPeerRateLimit;
class CPeerServices;
class CPeerTickets;
class CPeerTransfers;
class QThread;

// The test server: plays the company server on 127.0.0.1 for tests and demos.
// A test owns one, starts it, points the client at httpPort() and scripts it.
// What a test does not script works between every account connected to it:
// messages, reads and withdrawals, presence, friend requests, group changes,
// profiles, heads and group files are applied to its data and pushed to the
// other sessions (CPeerRelay; an account with two sessions gets both).
// The demo data (tests/peer/demo.json) has the accounts "demo"/"demo123"
// (u1001, 张伟) and "test"/"test123" (u1002, 李娜).
//
//   CPeerServer peer;
//   QVERIFY(peer.start());                        // demo data, free ports
//   ... client logs in to 127.0.0.1:peer.httpPort() as "demo"/"demo123" ...
//   QVERIFY(peer.waitForLogin("u1001", 10000));
//   peer.pushTo("u1001", "message", {...});       // a server push
//   peer.silence("listGroup");                    // never answer: client times out
//   QVERIFY(peer.waitForRequest("ready", 5000));
//
// HTTP runs on cpp-httplib's threads, the message link on a thread of its own;
// the destructor stops both and joins them. Call the methods from the thread
// that owns the object (the test's), never from a handler.
class CPeerServer : public QObject {
    Q_OBJECT
public:
    explicit CPeerServer(QObject* parent = nullptr);
    ~CPeerServer() override;

    static QString defaultDataPath();

    // The friend requests of the data file wait for their users (pushed at
    // each login until answered) only when this is on before start(): the
    // program turns it on; a test that logs in as demo gets no push it did
    // not ask for. Requests made while the server runs are always held.
    void holdDataFriendRequests(bool on) { m_holdDataRequests = on; }

    // HTTP on `httpPort`, the message link on `linkPort`; 0 picks free ports.
    bool start(const QString& dataPath = defaultDataPath(), quint16 httpPort = 0,
               quint16 linkPort = 0);
    void stop();
    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

    quint16 httpPort() const { return m_httpPort; }
    quint16 linkPort() const { return m_linkPort; }

    // The demo data as loaded, and answers built from it.
    QJsonObject demoData() const;
    CPeerData* data() const { return m_data.get(); }
    // Conversation histories and the message actions' script.
    CPeerMessages* messages() const { return m_messages.get(); }
    // Partner companies, quick replies, group files, the update and the company apps.
    CPeerServices* services() const { return m_services.get(); }
    // The connected sessions and the pushes the server makes between them.
    CPeerRelay* relay() const { return m_actions->relay(); }
    // A ticket for HTTP tests that skip the link's login.
    QString issueTicket(const QString& userId);

    // Files of the file service.
    // type: the upload type ("offline" when empty; "group" for a group's file).
    QString addFile(const QByteArray& content, const QString& fileName,
                    const QString& ownerId = QString(), const QString& type = QString());
    QString filePath(const QString& fileId) const;
    // CPeerFileStore::replaceContent: the file changes under its id (its
    // ETag with it).
    bool replaceFile(const QString& fileId, const QByteArray& content);
    qint64 heldBytes(const QString& fileId) const;
    // Upload records, download counts and switches of the file service.
    CPeerTransfers* transfers() const;
    // Transfer rates per path of the file service.
    CPeerRateLimit* rateLimit() const;

    // --- The message link. A user id of "" means every connection. Each call
    // returns how many connections it reached (or the push's id).
    QString pushTo(const QString& userId, const QString& action, const QJsonObject& data,
                   int* reached = nullptr);
    int pushEnvelope(const QString& userId, const QJsonObject& envelope);
    // One push of the action per data object, all in one turn of the link
    // thread (bursts for benchmarks); returns the pushes that reached someone.
    int pushBatch(const QString& userId, const QString& action, const QList<QJsonObject>& datas);
    int sendLine(const QString& userId, const QByteArray& payload);
    int kick(const QString& userId);
    int dropConnection(const QString& userId = QString());
    int sendKeepAlive(const QString& userId = QString());
    void setKeepAliveInterval(int ms);
    QStringList onlineUsers() const;
    int connectionCount() const;

    void silence(const QString& action, bool silent = true);
    // Link answers of the action wait while held; lifting the hold (or
    // clearScript) sends those still waiting, on connections still open.
    // Answers on the HTTP request channel ("listMessage") and downloads
    // ("base/download.do", "base/head.do") wait too, each counted by
    // heldRequests(action) until it goes.
    void hold(const QString& action, bool held = true);
    // Link requests of the action are taken off their connection but not
    // handled (no effect, no answer, no line in receivedLines()) while held:
    // a request still on its way, which requests sent after it, on other
    // connections or of other actions, overtake. Lifting the hold (or
    // clearScript) handles them in the order they came, also those whose
    // connection has closed since (their answers go nowhere). Counted by
    // heldRequests(action) until handled.
    void holdHandling(const QString& action, bool held = true);
    void delay(const QString& action, int ms);
    void setHandler(const QString& action, const CPeerHandler& handler);
    // HTTP: delay answers to paths containing `path`; break the next upload or download.
    void delayHttp(const QString& path, int ms);
    // Requests of this action (link) or HTTP path ("base/head.do") that the
    // server has taken and still holds back through a delay or a transfer
    // rate, or through a hold on the HTTP request channel, so their answers
    // are certainly on their way.
    int heldRequests(const QString& actionOrPath) const;
    void cutNextUpload(qint64 bytes);
    void cutNextDownload(qint64 bytes);
    // Every download of a file cut after that many bytes of its body, until
    // switched off (negative) or clearScript (CPeerScript::cutDownloads).
    void cutDownloads(qint64 bytes);
    // The next download sends `bytes` bytes of its body, then waits until the
    // hold of kDownloadMidway is lifted (hold(), counted by heldRequests).
    void pauseNextDownload(qint64 bytes);
    // The first `answers` requests of each download (a file at one size,
    // a user's head) fail as `how` says (CPeerDownloadFailure); held answers are counted
    // by heldRequests(kDownloadStalled).
    void failDownloads(CPeerDownloadFailure how, int answers = 1);
    // CPeerScript::setKindFailure and kindRequests.
    void failKind(CPeerRequestKind kind, CPeerDownloadFailure how,
                  const QString& retryAfter = QString());
    int kindRequests(CPeerRequestKind kind) const;
    void clearScript();

    // --- What the server received.
    QList<CPeerLine> receivedLines() const;
    int receivedCount() const;
    bool waitFor(const CPeerLog::Match& match, int timeoutMs, CPeerLine* found = nullptr,
                 int fromIndex = 0) const;
    // A request of this action ("type", any case) on the link or the HTTP channel,
    // or an HTTP path such as "base/download.do".
    bool waitForRequest(const QString& type, int timeoutMs, CPeerLine* found = nullptr,
                        int fromIndex = 0) const;
    // The client's acknowledgement of a push.
    bool waitForAck(const QString& pushId, int timeoutMs) const;
    // An accepted "login" of this user on the link.
    bool waitForLogin(const QString& userId, int timeoutMs) const;

signals:
    // Emitted on the owner's thread for every received line or HTTP request.
    void lineReceived(const QString& channel, const QString& type, const QString& userId,
                      const QJsonObject& message);

private:
    void inLink(const std::function<void()>& call) const;

    std::unique_ptr<CPeerData> m_data;
    std::unique_ptr<CPeerTickets> m_tickets;
    std::unique_ptr<CPeerScript> m_script;
    std::unique_ptr<CPeerLog> m_log;
    std::unique_ptr<CPeerFileStore> m_files;
    std::unique_ptr<CPeerServices> m_services;
    std::unique_ptr<CPeerActions> m_actions;
    std::unique_ptr<CPeerMessages> m_messages;
    std::unique_ptr<CPeerHttp> m_http;
    CPeerLink* m_link = nullptr;
    QThread* m_thread = nullptr;
    quint16 m_httpPort = 0;
    quint16 m_linkPort = 0;
    bool m_running = false;
    bool m_holdDataRequests = false;
    QString m_error;
};
