#pragma once

#include <QString>

#include <memory>

class CPeerActions;
class CPeerFileStore;
class CPeerData;
class CPeerLog;
class CPeerScript;
class CPeerTickets;
class CPeerTransfers;

// The server's HTTP side (cpp-httplib), on 127.0.0.1 only, with its own threads:
//  - "base/ask.do": the server list (plain "listServer") and the HTTP request
//    channel (a ticket, and the request DES-encrypted with that ticket's session key);
//  - the file service: "base/upload/status.do", "base/upload/add.do",
//    "base/upload/breakpoint.do" (multipart, resumable), "base/download.do"
//    (with Range), "base/head.do", "base/remove.do".
// Answers are plain JSON ("code" "0000" for success), files are raw bytes.
class CPeerHttp {
public:
    CPeerHttp(CPeerActions* actions, CPeerTickets* tickets, CPeerFileStore* files,
              CPeerScript* script, CPeerLog* log, CPeerData* data);
    ~CPeerHttp();

    // 0 picks a free port. Returns the bound port, 0 on failure.
    quint16 start(quint16 port, QString* error);
    void stop();

    // Upload records, the whole-file switch, download counts, "staticimage".
    CPeerTransfers* transfers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
