// The message module's reports of the user's reads: a read the server has
// not taken (refused, unanswered, or the link lost first) is reported again
// until it is, and counts as read meanwhile, also after a restart.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <mutex>
#include <vector>

#include "BusMessage.h"
#include "BusinessReply.h"
#include "ConversationType.h"
#include "DataManager.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "LoginEpoch.h"
#include "MessageQueue.h"
#include "NotifyTypes.h"
#include "Protocol.h"
#include "Session.h"
#include "Utility.h"

void CBusMessage::sendRead(const UnicodeString& conversationId, int type) {
    CSession entry;
    qint64 moment = 0;
    if (CDataManager* data = CDataManager::instance()) {
        // One neither the list's file nor the kept writes' can hold leaves
        // its count: the user sees it unread still (logged). Noted before
        // the report goes, so that its answer finds the moment.
        data->markRead(conversationId, entry);
        moment = data->sessions.readMoment(conversationId);
    }
    sendReadRequest(conversationId, type, moment);
    postUi(NT_SESSION_UPDATED, NS_SUCCESS, conversationId, UnicodeString(), &entry);
}

void CBusMessage::sendReadRequest(const UnicodeString& conversationId, int type, qint64 moment) {
    QJsonObject request = makeRequest(AT_read, AK_REQUEST);
    request.insert(QStringLiteral("data"),
                   QJsonObject{{QStringLiteral("id"), toQString(conversationId)},
                               {QStringLiteral("type"), toQString(conversationTypeName(type))}});
    if (moment > 0) {
        // Before the push: the answer may be handled before push returns.
        std::lock_guard<std::mutex> guard(m_readsLock);
        m_readReports[jsonText(request.value(QStringLiteral("id")))] =
            ReadReport{conversationId, moment};
    }
    if (CMessageQueue* queue = CMessageQueue::instance()) {
        queue->push(request);
    } else {
        writeLog(actionName(AT_read), L"请求队列不存在，请求未发送");
    }
}

void CBusMessage::onReadAnswer(const QJsonObject& answer) {
    ReadReport report;
    {
        std::lock_guard<std::mutex> guard(m_readsLock);
        const auto found = m_readReports.find(jsonText(answer.value(QStringLiteral("id"))));
        if (found == m_readReports.end()) {
            return;
        }
        report = found->second;
        m_readReports.erase(found);
    }
    if (!errorText(answer).empty()) {
        m_readRetry.failed(report.conversation);
        return;
    }
    m_readRetry.succeeded(report.conversation);
    if (CDataManager* data = CDataManager::instance()) {
        data->sessions.dropReadMomentUpTo(report.conversation, report.moment);
    }
}

void CBusMessage::resendPendingReads(const std::vector<UnicodeString>* only) {
    CDataManager* data = CDataManager::instance();
    // The next login reports them; the list is not the user's meanwhile.
    if (!data || CLoginEpoch::current() == 0) {
        return;
    }
    std::vector<ReadCheck> checks;
    qint64 from = 0;
    for (const auto& moment : data->sessions.readMoments()) {
        if (only && std::find(only->begin(), only->end(), moment.first) == only->end()) {
            continue;
        }
        CSession entry;
        if (!data->sessions.getCopy(moment.first, entry) || entry.unread != 0) {
            continue;
        }
        checks.push_back(ReadCheck{moment.first, entry.belong, moment.second});
        from = from == 0 ? moment.second : std::min(from, moment.second);
    }
    if (checks.empty()) {
        return;
    }
    // The conversations with a text newer than the oldest of the reads.
    QJsonObject request = makeRequest(AT_listLastContact, AK_REQUEST);
    request.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("fromTime"), double(from)}});
    {
        // Before the push: the answer may be handled before push returns.
        std::lock_guard<std::mutex> guard(m_readsLock);
        m_readChecks[jsonText(request.value(QStringLiteral("id")))] = std::move(checks);
    }
    if (CMessageQueue* queue = CMessageQueue::instance()) {
        queue->push(request);
    } else {
        writeLog(actionName(AT_listLastContact), L"请求队列不存在，请求未发送");
    }
}

bool CBusMessage::onReadCheck(const QJsonObject& answer) {
    std::vector<ReadCheck> checks;
    {
        std::lock_guard<std::mutex> guard(m_readsLock);
        const auto found = m_readChecks.find(jsonText(answer.value(QStringLiteral("id"))));
        if (found == m_readChecks.end()) {
            return false;
        }
        checks = std::move(found->second);
        m_readChecks.erase(found);
    }
    CLoginEpoch::Step step(CLoginEpoch::current());
    CDataManager* data = CDataManager::instance();
    if (!step || !data) {
        return true;
    }
    if (!checkResponse(answer).empty()) {
        // Unknown whether the server holds a newer text: asked again later.
        for (const ReadCheck& check : checks) {
            m_readRetry.failed(check.conversation);
        }
        return true;
    }
    // The conversations asked about that have a text newer than their read
    // from someone else.
    const UnicodeString userId = data->currentUserId();
    std::vector<UnicodeString> newer;
    for (const QJsonValue& element :
         answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("list")).toArray()) {
        CSession listed;
        parseSessionJson(element.toObject(), listed);
        const auto asked = std::find_if(
            checks.begin(), checks.end(),
            [&listed](const ReadCheck& check) { return check.conversation == listed.id; });
        const UnicodeString source = jsonText(element.toObject()
                                                  .value(QStringLiteral("lastMessage"))
                                                  .toObject()
                                                  .value(QStringLiteral("sourceId")));
        if (asked != checks.end() && listed.time > asked->moment && source != userId) {
            newer.push_back(listed.id);
        }
    }
    for (const ReadCheck& check : checks) {
        // Still the read asked about, with nothing unread since.
        CSession now;
        if (data->sessions.readMoment(check.conversation) != check.moment ||
            !data->sessions.getCopy(check.conversation, now) || now.unread != 0) {
            continue;
        }
        if (std::find(newer.begin(), newer.end(), check.conversation) != newer.end()) {
            // A text the user has not seen: the report would take it as read.
            writeLog(actionName(AT_read), L"会话有更新的消息，已读不再补报：" + check.conversation);
            continue;
        }
        sendReadRequest(check.conversation, check.belong, check.moment);
    }
    return true;
}
