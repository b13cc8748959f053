#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

class CPeerActions;
class CPeerFileStore;
class CPeerData;
class CPeerLog;
class CPeerScript;
class CPeerTickets;
class CPeerTransfers;
namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// The server's HTTP side (cpp-httplib), on 127.0.0.1 only, with its own threads:
//  - "base/ask.do": the server list (plain "listServer") and the HTTP request
//    channel (a ticket, and the request DES-encrypted with that ticket's session key);
//  - the file service: "base/upload/status.do", "base/upload/add.do",
//    "base/upload/breakpoint.do" (multipart, resumable), "base/download.do"
//    (with Range), "base/head.do", "base/remove.do".
// Answers are plain JSON ("code" "0000" for success), files are raw bytes.
class CPeerRateLimit;
struct CPeerFile;

// What other services do with the file service's files.
struct CPeerFileHooks {
    // A file complete after an upload, with the type, target and owner that
    // upload named (a file the server already held counts as uploaded again).
    std::function<void(const CPeerFile& file)> uploaded;
    // "" when the user may remove the file, else the text of the refusal.
    std::function<QString(const QString& fileId, const QString& userId)> removalRefusal;
    // The picture "base/head.do" serves for a user; empty for none (404).
    std::function<QByteArray(const QString& userId)> head;
};

class CPeerHttp {
public:
    CPeerHttp(CPeerActions* actions, CPeerTickets* tickets, CPeerFileStore* files,
              CPeerScript* script, CPeerLog* log, CPeerData* data);
    ~CPeerHttp();

    // Routes of other services, added after the built-in ones at every start.
    void setExtraRoutes(std::function<void(httplib::Server&)> routes);
    void setFileHooks(CPeerFileHooks hooks);

    // 0 picks a free port. Returns the bound port, 0 on failure.
    quint16 start(quint16 port, QString* error);
    void stop();
    // Wakes the request-channel answers that wait for a held action
    // (CPeerScript::isHeld), so those no longer held go out.
    void releaseHeld();

    // Upload records, the whole-file switch, download counts, "staticimage".
    CPeerTransfers* transfers() const;
    // Transfer rates per path ("base/download.do", "base/upload/breakpoint.do").
    CPeerRateLimit* rateLimit() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Helpers of every HTTP route of the server.
// The query parameters as a JSON object of texts (the first of a repeated key).
QJsonObject httpParamsJson(const httplib::Request& req);
void sendHttpJson(httplib::Response& res, const QJsonObject& body);
QByteArray pngBytes(const QImage& image);
// Fails the answer to a request of that kind as the script's setKindFailure
// says (a held one returns once its hold ends); false when it is to be
// served. answerCode: what the request is logged with.
enum class CPeerRequestKind;
bool failRequestOfKind(CPeerScript* script, CPeerRequestKind kind, httplib::Response& res,
                       QString* answerCode);
// Logs the request: channel "http", the type (the path, or a name of the
// route's own), its target, the message and the answer's code.
void recordHttpRequest(CPeerLog* log, const QString& type, const httplib::Request& req,
                       const QJsonObject& message, const QString& userId, const QString& answerCode,
                       bool readable = true);
