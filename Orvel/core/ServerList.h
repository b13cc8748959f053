#pragma once
// Asks the entry address for the server list and picks the least loaded
// message server and resource server. Runs before anything is agreed with the
// server, so the request travels as plain JSON.
#include <QJsonArray>
#include <QJsonObject>

#include "ServerInfo.h"
#include "UnicodeString.h"

class CServerList {
public:
    CServerList() = default;
    ~CServerList() = default;

    // One synchronous request to http://host:port/base/ask.do. True when both
    // servers were chosen; the message server may already be written when the
    // resource pick fails.
    bool fetch(const UnicodeString& host, int port, CServerInfo& messageServer,
               CServerInfo& resourceServer);

    // Fills one record from one server object; members of the wrong JSON type
    // read as empty, 0 or false.
    static void parseServer(const QJsonObject& object, CServerInfo& server);

    // The candidate with the smallest count, the first of equal counts. The
    // record is written only when the result is true.
    static bool pickLeastLoaded(const QJsonArray& servers, CServerInfo& server);

    // The request text: {"action":"request","data":{"v":"1"},"id":...,"type":"listServer"}.
    static UnicodeString requestText();
};
