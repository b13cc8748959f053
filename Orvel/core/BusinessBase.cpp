/*
 * Builds request envelopes for the server and judges the answers that come back. sendRequest()
 * wraps its data with makeRequest() and pushes the result to the send queue. On the way back
 * checkResponse() turns an answer into an error text, where empty means usable, and
 * matchesRequest() finds the request again through the answer's id.
 */
#include "BusinessBase.h"

#include "BusinessObserverManager.h"
#include "JsonRead.h"
#include "MessageQueue.h"
#include "Protocol.h"
#include "Utility.h"

UnicodeString CBusinessBase::newRequestId() {
    return L"q" + toUpper(replaceAll(newUuidText(), L"-", UnicodeString()));
}

QJsonObject CBusinessBase::makeRequest(int actionIndex, int kind) {
    QJsonObject request;
    request.insert(QStringLiteral("type"), toQString(actionName(actionIndex)));
    request.insert(QStringLiteral("action"), toQString(actionKindText(kind)));
    request.insert(QStringLiteral("id"), toQString(newRequestId()));
    return request;
}

UnicodeString CBusinessBase::sendRequest(int actionIndex, const QJsonObject& data) {
    QJsonObject request = makeRequest(actionIndex, AK_REQUEST);
    request.insert(QStringLiteral("data"), data);
    if (CMessageQueue* queue = CMessageQueue::instance()) {
        queue->push(request);
    } else {
        writeLog(actionName(actionIndex), L"请求队列不存在，请求未发送");
    }
    // The id comes back even when there was no queue, so having one does not prove that anything
    // was queued.
    return jsonText(request.value(QStringLiteral("id")));
}

int CBusinessBase::actionOf(const QJsonObject& message) {
    return actionFromName(jsonText(message.value(QStringLiteral("type"))));
}

UnicodeString CBusinessBase::errorText(const QJsonObject& answer) {
    if (jsonText(answer.value(QStringLiteral("code"))) == L"0000") {
        return UnicodeString();
    }
    UnicodeString text = jsonText(answer.value(QStringLiteral("msg")));
    if (text.empty()) {
        text = L"未知错误！";
    }
    writeLog(text, maskSecrets(jsonToText(answer)));
    return text;
}

bool CBusinessBase::hasData(const QJsonObject& answer) {
    return answer.value(QStringLiteral("data")).isObject();
}

UnicodeString CBusinessBase::checkResponse(const QJsonObject& answer) {
    // Tested first, because errorText() would find no code in an empty answer and log it as an
    // unknown error.
    if (answer.isEmpty()) {
        return L"服务器返回数据为空！！";
    }
    UnicodeString error = errorText(answer);
    if (!error.empty()) {
        return error;
    }
    if (!hasData(answer)) {
        return L"服务器返回数据为空！";
    }
    return UnicodeString();
}

QJsonValue CBusinessBase::dataValue(const QJsonObject& message, const QString& field) {
    const QJsonValue data = message.value(QStringLiteral("data"));
    if (!data.isObject()) {
        return QJsonValue(QJsonValue::Null);
    }
    return data.toObject().value(field);
}

UnicodeString CBusinessBase::joinIds(const std::vector<UnicodeString>& ids) {
    UnicodeString joined;
    for (const UnicodeString& id : ids) {
        // {"", "a", "b"} gives "a,b", but {"a", "", "b"} gives "a,,b".
        if (!joined.empty()) {
            joined += L',';
        }
        joined += id;
    }
    return joined;
}

bool CBusinessBase::matchesRequest(const QJsonObject& answer, const QString& field) {
    const UnicodeString answered = jsonText(dataValue(answer, field));
    QJsonObject request;
    // Without a queue the request stays an empty object, so its field is read as null.
    if (CMessageQueue* queue = CMessageQueue::instance()) {
        request = queue->findPending(jsonText(answer.value(QStringLiteral("id"))));
    }
    const UnicodeString asked = jsonText(dataValue(request, field));
    return answered == asked;
}

// Removal takes the bus's observer lock, which is held during deliveries; calling this from a
// handler would lock that mutex twice on one thread.
void CBusinessBase::leaveBus() {
    if (CBusinessObserverManager* bus = CBusinessObserverManager::instance()) {
        bus->removeObserver(this);
    }
}
