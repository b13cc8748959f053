#pragma once
// Base of every business module and of the request time-out table. Being a
// business observer, a module sees every answer, push and connection change
// from the end of its construction to its destruction, in construction order.
// The static helpers build request envelopes and judge answers; they keep no
// state and may be called on any thread.
//
// A module picks what it handles inside its own onResponse/onServerRequest:
// it turns "type" into an action index (actionFromName, any case) and acts on
// its own indices only. Answers are matched by action name, never by request
// id; the answered request is still pending while the handlers run.
#include <QJsonObject>
#include <QJsonValue>
#include <vector>

#include "BusinessObserver.h"
#include "UnicodeString.h"

class CBusinessBase : public CBusinessObserver {
public:
    // "q" and the 32 upper-case hexadecimal digits of a new random UUID.
    static UnicodeString newRequestId();
    // {"type": the action's name, "action": "request" for kind 0, "response"
    // for 1, "" otherwise, "id": a new request id}; the caller adds "data".
    static QJsonObject makeRequest(int actionIndex, int kind);
    // The request envelope (kind 0) with "data" inserted, handed to the send
    // queue; returns its id. Without a send queue nothing is sent (logged).
    static UnicodeString sendRequest(int actionIndex, const QJsonObject& data);
    // The action index of the message's "type" (any case); 81 when it names
    // no action or is no text.
    static int actionOf(const QJsonObject& message);

    // Empty when "code" is exactly "0000"; otherwise "msg", or "未知错误！"
    // when that is empty. Every failure is logged with the whole answer.
    static UnicodeString errorText(const QJsonObject& answer);
    // Whether "data" is a JSON object.
    static bool hasData(const QJsonObject& answer);
    // Empty when the answer is usable; otherwise the text to show:
    // "服务器返回数据为空！！" for {}, the error text, or "服务器返回数据为空！"
    // when "data" is no object. A local time-out gives "请求超时".
    static UnicodeString checkResponse(const QJsonObject& answer);
    // The field of the message's "data" object (undefined when absent); null
    // when "data" is no object.
    static QJsonValue dataValue(const QJsonObject& message, const QString& field);
    // The texts joined with ","; no comma before the first non-empty text.
    static UnicodeString joinIds(const std::vector<UnicodeString>& ids);
    // Whether the answer's "data" carries, for the field, the same text as the
    // request it answers (read back from the pending list). An answer whose
    // request is no longer pending matches only an empty or absent value.
    static bool matchesRequest(const QJsonObject& answer, const QString& field);

protected:
    CBusinessBase() = default;
    ~CBusinessBase() override = default;

    // Stops deliveries to this module. A module whose handlers use its own
    // members calls it first thing in its destructor, so that no delivery
    // reaches a half-destroyed object; waits for a delivery in progress.
    void leaveBus();
};
