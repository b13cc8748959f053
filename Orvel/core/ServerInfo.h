#pragma once
// One server of the server list: where the line connection, the HTTP requests
// and the file service of a message or resource server are reached.
#include "UnicodeString.h"

class CServerInfo {
public:
    CServerInfo() = default;

    void copyFrom(const CServerInfo& source) { *this = source; }

    UnicodeString serverId;
    UnicodeString version;
    UnicodeString ip;
    int socketPort = 0;
    int websocketPort = 0;
    int httpPort = 0;
    int httpsPort = 0;
    int filePort = 0;
    int streamPort = 0;
    // The server's load; the pick keeps the smallest. A new record counts as
    // fully loaded so any real candidate replaces it.
    int count = 9000000;
    bool resource = false;
};
