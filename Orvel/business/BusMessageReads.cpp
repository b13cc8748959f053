// The message module's reports of the user's reads: a read the server has
// not taken (refused, unanswered, or the link lost first) is reported again
// until it is, and counts as read meanwhile, also after a restart.
#include <QJsonObject>

#include <algorithm>
#include <mutex>
#include <vector>

#include "BusMessage.h"
#include "BusinessReply.h"
#include "ConversationType.h"
#include "DataManager.h"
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
    for (const auto& moment : data->sessions.readMoments()) {
        if (only && std::find(only->begin(), only->end(), moment.first) == only->end()) {
            continue;
        }
        CSession entry;
        if (!data->sessions.getCopy(moment.first, entry) || entry.unread != 0) {
            continue;
        }
        sendReadRequest(moment.first, entry.belong, moment.second);
    }
}
