/*
 * Fetches the server list over HTTP and chooses one message server and one resource server from
 * it. The request is a small JSON object carried in the query of a GET. The answer's "data" member
 * holds two arrays, and each goes through the same pick, which parses its elements one by one and
 * keeps the best so far. The resource pick runs only after the message pick has succeeded.
 */
#include "ServerList.h"

#include <QJsonValue>

#include "HttpClient.h"
#include "JsonRead.h"
#include "Utility.h"

UnicodeString CServerList::requestText() {
    QJsonObject data;
    data.insert(QStringLiteral("v"), QStringLiteral("1"));
    QJsonObject request;
    request.insert(QStringLiteral("id"), toQString(newUuidText()));
    request.insert(QStringLiteral("type"), QStringLiteral("listServer"));
    request.insert(QStringLiteral("action"), QStringLiteral("request"));
    request.insert(QStringLiteral("data"), data);
    return jsonToText(request);
}

bool CServerList::fetch(const UnicodeString& host, int port, CServerInfo& messageServer,
                        CServerInfo& resourceServer) {
    // The request is JSON, full of quotes and braces, so it is percent-encoded to fit into one
    // query parameter.
    const UnicodeString url = L"http://" + host + L":" + numberToText(port) +
                              L"/base/ask.do?param=" + percentEncode(requestText());

    CHttpClient client;
    UnicodeString answer;
    const int result = client.get(url, answer);
    // Logged before the result is checked, so a failed request leaves a trace too.
    writeLog(L"获取服务列表", logExcerpt(answer));
    if (result != 0 || answer.empty())
        return false;

    // A missing or mistyped member reads as empty, and an empty list picks nothing.
    const QJsonObject data = jsonObject(parseJsonObject(answer).value(QStringLiteral("data")));
    if (!pickLeastLoaded(jsonArray(data.value(QStringLiteral("message"))), messageServer))
        return false;
    return pickLeastLoaded(jsonArray(data.value(QStringLiteral("resource"))), resourceServer);
}

void CServerList::parseServer(const QJsonObject& object, CServerInfo& server) {
    server.serverId = jsonText(object.value(QStringLiteral("serverId")));
    server.socketPort = jsonInt(object.value(QStringLiteral("socketPort")));
    server.httpPort = jsonInt(object.value(QStringLiteral("httpPort")));
    server.httpsPort = jsonInt(object.value(QStringLiteral("httpsPort")));
    server.filePort = jsonInt(object.value(QStringLiteral("filePort")));
    server.ip = jsonText(object.value(QStringLiteral("ip")));
    server.streamPort = jsonInt(object.value(QStringLiteral("streamPort")));
    server.version = jsonText(object.value(QStringLiteral("version")));
    server.websocketPort = jsonInt(object.value(QStringLiteral("websocketPort")));
    server.count = jsonInt(object.value(QStringLiteral("count")));
    server.resource = jsonFlag(object.value(QStringLiteral("resource")));
}

bool CServerList::pickLeastLoaded(const QJsonArray& servers, CServerInfo& server) {
    // Starts with an empty ip and a count of 9000000, so the first candidate is taken whatever its
    // load.
    CServerInfo best;
    for (const QJsonValue& element : servers) {
        CServerInfo candidate;
        parseServer(element.toObject(), candidate);
        // An empty best ip never stays chosen while a candidate follows.
        if (candidate.count < best.count || best.ip.empty())
            best = candidate;
    }
    // An empty array never enters the loop and ends here, with the caller's record untouched.
    if (best.ip.empty())
        return false;
    server.copyFrom(best);
    return true;
}
