// The message module's history pages, withdrawal and forwarding.
#include "BusMessage.h"
#include "DataList.h"
#include "BusinessReply.h"
#include "DataManager.h"
#include "JsonRead.h"
#include "LoginEpoch.h"
#include "NotifyTypes.h"
#include "Protocol.h"
#include "Utility.h"

namespace {

CMsgTurnback* newTurnback(const UnicodeString& withdrawnId) {
    auto* content = new CMsgTurnback;
    content->id = withdrawnId;
    return content;
}

}  // namespace

// ---- Pages of earlier messages ----

CMessage* CBusMessage::loadLocalPage(const UnicodeString& conversationId, int type,
                                     const UnicodeString& messageId, int limit, CDataList& list) {
    CDataList loaded;
    if (CDataManager* data = CDataManager::instance()) {
        data->loadMessagesBefore(conversationId, messageId, type, limit, loaded);
    }
    CMessage* gap = nullptr;
    // Newest to oldest, each to the front: the caller's list ends oldest
    // first. The elements change owner.
    for (auto it = loaded.elements.rbegin(); it != loaded.elements.rend(); ++it) {
        auto* message = static_cast<CMessage*>(*it);
        list.elements.push_front(message);
        if (!gap && message->isContinuity != 1) {
            gap = message;
        }
    }
    loaded.elements.clear();
    return gap;
}

void CBusMessage::loadHistoryPage(const UnicodeString& conversationId, int type,
                                  const UnicodeString& messageId) {
    // The oldest message shown may itself follow a gap (the end of a full
    // fetched page, or a message pushed while the sync after a login ran):
    // then the messages before it come from the server, and the stored older
    // ones wait for the next page.
    // A page asked for before a logout is not stored or shown after it.
    const quint64 login = CLoginEpoch::current();
    CMessage anchor;
    CDataManager* data = CDataManager::instance();
    const bool anchorAfterGap = !messageId.empty() && data &&
                                data->getMessage(conversationId, messageId, type, anchor) &&
                                anchor.isContinuity != 1;
    CDataList local;
    const CMessage* gap =
        anchorAfterGap ? nullptr : loadLocalPage(conversationId, type, messageId, kPageSize, local);
    if (!anchorAfterGap && !gap && !local.elements.empty()) {
        postUi(NT_EARLIER_MESSAGES, NS_SUCCESS, conversationId, UnicodeString(), &local);
        return;
    }

    const UnicodeString toId = anchorAfterGap ? messageId : gap ? gap->id : messageId;
    CDataList page;
    PageEnd end;
    // The user's own look: what the server has is shown (and stored), as
    // for a conversation with nothing stored, whatever a clear dropped.
    UnicodeString failure = fetchForLogin(login, conversationId, type, UnicodeString(), toId,
                                          kPageSize, page, &end, true);
    // A full page of texts the user deleted shows nothing: the page before
    // them, until one keeps a text or the server has no more.
    UnicodeString pageTo = toId;
    while (failure.empty() && page.elements.empty() && end.size >= kPageSize &&
           !end.oldestId.empty() && end.oldestId != pageTo) {
        pageTo = end.oldestId;
        failure = fetchForLogin(login, conversationId, type, UnicodeString(), pageTo, kPageSize,
                                page, &end, true);
    }
    if (failure == kLoginEnded) {
        return;
    }
    if (!failure.empty()) {
        postUi(NT_EARLIER_MESSAGES, NS_FAILURE, conversationId, failure);
        return;
    }
    // The local messages from the gap on; older ones belong to the next page.
    bool fromGap = false;
    for (const CDataBase* element : local.elements) {
        fromGap = fromGap || element->id == toId;
        if (fromGap) {
            page.upsert(*element);
        }
    }
    postUi(NT_EARLIER_MESSAGES, NS_SUCCESS, conversationId, UnicodeString(), &page);
}

// ---- Withdrawal ----

void CBusMessage::withdrawMessage(const UnicodeString& conversationId, int type,
                                  const UnicodeString& withdrawnId, CMessage& message) {
    // The marker is only for the caller to show: not stored, listed or pending.
    fillMessage(conversationId, type, message);
    message.attach = newTurnback(withdrawnId);

    QJsonObject request;
    request.insert(QStringLiteral("id"), toQString(withdrawnId));
    request.insert(QStringLiteral("withdraw"), true);
    request.insert(QStringLiteral("chatId"), toQString(conversationId));
    request.insert(QStringLiteral("belong"), toQString(conversationTypeName(type)));
    sendRequest(AT_removeMessage, request);
}

void CBusMessage::onWithdraw(const QJsonObject& answer) {
    const UnicodeString requestId = jsonText(answer.value(QStringLiteral("id")));
    // The request holds what was withdrawn where. An answer that came after
    // its time-out answer finds it gone and changes nothing.
    const QJsonObject request = pendingRequestOf(answer);
    if (request.isEmpty()) {
        return;
    }
    const UnicodeString failure = checkResponse(answer);
    if (!failure.empty()) {
        postUi(NT_SHOW_MESSAGE, NS_SUCCESS, kWithdrawFailed, failure);
        return;
    }
    const QJsonObject result = answer.value(QStringLiteral("data")).toObject();
    const UnicodeString withdrawnId = requestText(request, QStringLiteral("id"));
    const UnicodeString chatId = requestText(request, QStringLiteral("chatId"));
    const int type = parseConversationType(requestText(request, QStringLiteral("belong")));

    CMessage marker;
    fillMessage(chatId, type, marker);
    marker.id = jsonText(result.value(QStringLiteral("id")));
    marker.time = qint64(result.value(QStringLiteral("time")).toDouble());
    marker.status = MessageSent;
    marker.attach = newTurnback(withdrawnId);
    if (CDataManager* data = CDataManager::instance()) {
        // After a gap the store has not filled yet (texts it refused), the
        // marker does not count as continuous, as a text sent then: were it
        // the newest in order, the gap's fetch would start after it.
        if (data->sessions.isUnfetched(chatId)) {
            marker.isContinuity = 0;
        }
        // The marker takes the withdrawn message's place in its conversation
        // (kept when the store refuses it: the server has it no more).
        if (!data->saveWithdrawal(marker)) {
            tellNotKept(L"撤回消息", L"消息已撤回，但本机的聊天记录未能更新");
        }
    }
    postUi(NT_MESSAGE_STATE, NS_SUCCESS, requestId, UnicodeString(), &marker);
}

// ---- Forwarding ----

UnicodeString CBusMessage::forwardMessage(CMessage& message, const UnicodeString& targetId,
                                          int type) {
    CDataManager* data = CDataManager::instance();
    UnicodeString targetName;
    CUser user;
    if (data) {
        if (type == ConversationGroup) {
            CGroup group;
            if (data->getGroup(targetId, group)) {
                targetName = group.name;
            }
        } else {
            CUser target;
            if (data->getUser(targetId, target)) {
                targetName = target.name;
            }
        }
        data->getCurrentUser(user);
    }

    CMessage copy;
    copy.copyFrom(message);
    copy.id = newRequestId();
    copy.targetId = targetId;
    copy.targetName = targetName;
    copy.sourceId = user.id;
    copy.sourceName = user.name;
    copy.des = false;
    copy.belong = type;
    copy.time = nowMs();
    // Nothing shows as sent before the server has accepted it.
    copy.status = MessageSending;

    const qint64 age = msecsBetween(message.time, nowMs());
    if (age > kForwardReuploadAgeMs) {
        // The server may no longer hold the file: upload it again.
        const UnicodeString path = message.attachLocalPath(false);
        if (!path.empty() && !fileExists(path)) {
            return kSourceFileMissing;
        }
        message.copyFrom(copy);
        sendMessage(message);
        return UnicodeString();
    }

    message.copyFrom(copy);
    if (data) {
        data->saveMessage(message);
    }
    touchSession(message);
    appendPending(message);
    // The content as it was: an attachment keeps its server file id.
    sendMessageRequest(message);
    return UnicodeString();
}
