#pragma once
// What the transfer tests and the transfer benchmark share: a data manager
// pointed at the test server's file service, and the HTTP requests the server
// received for one path. No QtTest here, so the benchmark can use it too.
#include <QList>
#include <QString>

#include "Orvel/core/ServerInfo.h"
#include "Orvel/data/DataManager.h"
#include "PeerServer.h"

// Message and resource server on the peer's HTTP port, a ticket of the demo
// user u1001. Returns the ticket.
inline QString pointAtFileService(CDataManager& data, CPeerServer& peer) {
    CServerInfo server;
    server.ip = L"127.0.0.1";
    server.httpPort = peer.httpPort();
    data.setServers(server, server);
    const QString ticket = peer.issueTicket(QStringLiteral("u1001"));
    data.setTicket(toUnicode(ticket));
    return ticket;
}

// The HTTP requests of a path ("base/download.do") received at or after from.
inline QList<CPeerLine> httpRequests(const CPeerServer& peer, const QString& path, int from = 0) {
    QList<CPeerLine> out;
    for (const CPeerLine& line : peer.receivedLines()) {
        if (line.index >= from && line.channel == QLatin1String("http") && line.type == path) {
            out << line;
        }
    }
    return out;
}
