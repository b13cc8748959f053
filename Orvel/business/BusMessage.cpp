// The message module's outgoing side: filling, storing and sending messages,
// the "message" answer and the reports of the uploads of pictures and files.
#include "BusMessage.h"

#include <QScopeGuard>

#include <algorithm>

#include "BusinessReply.h"
#include "DataManager.h"
#include "JsonMapper.h"
#include "MessageJson.h"
#include "MessageQueue.h"
#include "NotifyTypes.h"
#include "Protocol.h"
#include "StorageHealth.h"
#include "Utility.h"
#include "PictureLoader.h"

const wchar_t* const CBusMessage::kShakeRefused = L"您发送的抖动暂被禁止，请不要频繁发送抖动！";
const wchar_t* const CBusMessage::kUploadFailed = L"上传文件失败";
const wchar_t* const CBusMessage::kNotKept =
    L"；磁盘已满，这条消息未能保存在本机，重新启动后将不再显示";
const wchar_t* const CBusMessage::kWithdrawFailed = L"撤回消息失败";
const wchar_t* const CBusMessage::kSourceFileMissing = L"发送失败，源文件不存在！";
const wchar_t* const CBusMessage::kLoginEnded = L"登录已结束";
const wchar_t* const CBusMessage::kNotStored = L"消息暂未保存到本地";

namespace {

void setContent(CMessage& message, CMsgAttachBase* content) {
    deleteMsgAttach(message.attach);
    message.attach = content;
}

// Picture thumbnails fit this box.
constexpr int kThumbnailWidth = 256;
constexpr int kThumbnailHeight = 128;

}  // namespace

CBusMessage::CBusMessage() {
    m_recoveryObserver =
        CStorageHealth::instance().addRecoveryObserver([this] { queueRecovery(); });
}

CBusMessage::~CBusMessage() {
    CStorageHealth::instance().removeRecoveryObserver(m_recoveryObserver);
    // Pending messages are freed by the list; nothing is sent.
    leaveBus();
    m_readRetry.stopForGood();
}

// ---- Entry points ----

void CBusMessage::sendText(const UnicodeString& conversationId, int type, const UnicodeString& text,
                           CMessage& message) {
    fillMessage(conversationId, type, message);
    auto* content = new CMsgText;
    content->text = text;
    setContent(message, content);
    sendMessage(message);
}

void CBusMessage::sendImage(const UnicodeString& conversationId, int type,
                            const UnicodeString& path, CMessage& message) {
    writeLog(L"001发送图片", path);
    fillMessage(conversationId, type, message);
    auto* content = new CMsgImg;
    content->attachId = newUuidText();
    content->attachExt = fileExtension(path);
    content->length = double(fileSize(path));
    content->attachPath = path;
    setContent(message, content);
    sendMessage(message);
}

void CBusMessage::sendFile(const UnicodeString& conversationId, int type, const UnicodeString& path,
                           CMessage& message) {
    fillMessage(conversationId, type, message);
    auto* content = new CMsgFile;
    content->attachId = newUuidText();
    content->text = fileNameOfPath(path, true);
    content->attachExt = fileExtension(path);
    content->length = double(fileSize(path));
    content->attachPath = path;
    setContent(message, content);
    sendMessage(message);
}

UnicodeString CBusMessage::sendShake(const UnicodeString& conversationId, int type,
                                     CMessage& message) {
    if (!m_shakeLimiter.allow()) {
        return kShakeRefused;
    }
    fillMessage(conversationId, type, message);
    setContent(message, new CMsgShake);
    sendMessage(message);
    return UnicodeString();
}

void CBusMessage::setShakeClock(CRateLimiter::Clock clock) {
    m_shakeLimiter.useClock(std::move(clock));
}

// ---- Common send path ----

void CBusMessage::fillMessage(const UnicodeString& conversationId, int type, CMessage& message) {
    CSession entry;
    CUser user;
    if (CDataManager* data = CDataManager::instance()) {
        data->sessions.getCopy(conversationId, entry);
        data->getCurrentUser(user);
    }
    message.id = newRequestId();
    message.sourceId = user.id;
    message.sourceName = user.name;
    message.targetId = conversationId;
    message.targetName = entry.name;
    setContent(message, nullptr);
    message.status = MessageSending;
    message.belong = type;
    message.time = nowMs();
    message.des = false;
    message.isContinuity = 1;
}

void CBusMessage::updateSession(const CMessage& message, CSession& entry) {
    CSession built;
    sessionFromMessage(message, built);
    CSession listed;
    CDataManager* data = CDataManager::instance();
    if (data && data->sessions.getCopy(built.id, listed)) {
        built.unread = listed.unread;
        built.disturb = listed.disturb;
        built.top = listed.top;
    } else {
        built.unread = 0;
        built.disturb = true;
        built.top = false;
    }
    entry.copyFrom(built);
}

void CBusMessage::touchSession(const CMessage& message) {
    CSession entry;
    updateSession(message, entry);
    if (CDataManager* data = CDataManager::instance()) {
        CSession listed;
        data->sessions.addArrivalToTop(entry, 0, listed);
        entry.copyFrom(listed);
    }
    postUi(NT_SESSION_TO_TOP, NS_SUCCESS, entry.id, UnicodeString(), &entry);
}

void CBusMessage::sendMessage(const CMessage& message) {
    CDataManager* data = CDataManager::instance();
    bool stored = true;
    if (data) {
        // After a gap the store has not filled yet (texts it refused, a
        // failed fetch), the text does not count as continuous: a history
        // page must not read across the gap.
        if (data->sessions.isUnfetched(message.conversationId())) {
            CMessage after;
            after.copyFrom(message);
            after.isContinuity = 0;
            stored = data->saveMessage(after);
        } else {
            stored = data->saveMessage(message);
        }
    }
    touchSession(message);
    appendPending(message);
    if (!stored) {
        // It is sent all the same; its answer stores it again, and the next
        // sync fetches it in any case (the answer may never come).
        {
            std::lock_guard<std::mutex> guard(m_pending.lock);
            m_unstored.insert(message.id);
        }
        markNotStored(message);
    }

    const int msgType = message.attach ? message.attach->msgType : 0;
    switch (msgType) {
        case MsgTypeText:
        case MsgTypeShake:
        case MsgTypeTurnback:
            sendMessageRequest(message);
            break;
        case MsgTypeImage: {
            const UnicodeString chosen = message.attach->attachPath;
            const UnicodeString picture = message.attachLocalPath(false);
            const UnicodeString thumbnail = message.attachLocalPath(true);
            // A failed copy (the target exists, no folder) is not fatal: the
            // upload takes whatever the local picture path holds.
            copyFile(chosen, picture);
            if (toUpper(message.attach->attachExt) == L"GIF") {
                // Scaling would keep only the first frame.
                copyFile(chosen, thumbnail);
            } else {
                saveScaledImage(chosen, thumbnail, kThumbnailWidth, kThumbnailHeight);
            }
            startUpload(message, picture);
            break;
        }
        case MsgTypeFile:
            startUpload(message, message.attach->attachPath);
            break;
        default:
            // Other contents stay stored, listed and pending; nothing is sent.
            break;
    }
}

void CBusMessage::sendMessageRequest(const CMessage& message) {
    QJsonObject request = makeRequest(AT_message, AK_REQUEST);
    // The answer names the message by this id.
    request.insert(QStringLiteral("id"), toQString(message.id));
    QJsonObject data;
    data.insert(QStringLiteral("targetId"), toQString(message.conversationId()));
    data.insert(QStringLiteral("msgType"), message.attach ? message.attach->msgType : 0);
    data.insert(QStringLiteral("type"), toQString(conversationTypeName(message.belong)));
    data.insert(QStringLiteral("message"),
                message.attach ? msgAttachToJson(*message.attach) : QJsonObject());
    request.insert(QStringLiteral("data"), data);
    if (CMessageQueue* queue = CMessageQueue::instance()) {
        queue->push(request);
    } else {
        writeLog(L"message", L"发送队列不存在，消息未发送");
    }
}

// ---- The "message" answer ----

CBusMessage::AnswerOf CBusMessage::readAnswer(const QJsonObject& answer) {
    AnswerOf read;
    read.id = toUnicode(answer.value(QStringLiteral("id")).toString());
    read.failure = checkResponse(answer);
    if (read.failure.empty()) {
        const QJsonObject result = answer.value(QStringLiteral("data")).toObject();
        read.serverId = toUnicode(result.value(QStringLiteral("id")).toString());
        read.time = qint64(result.value(QStringLiteral("time")).toDouble());
    }
    return read;
}

void CBusMessage::onMessageAck(const QJsonObject& answer) {
    CDataManager* data = CDataManager::instance();
    {
        // A text of another user's, sent before a switch of users: not this
        // store's to change.
        CMessage pending;
        if (data &&
            copyPending(toUnicode(answer.value(QStringLiteral("id")).toString()), pending) &&
            pending.sourceId != data->currentUserId()) {
            keepLateAnswer(answer);
            return;
        }
    }
    const AnswerOf read = readAnswer(answer);
    const UnicodeString& id = read.id;
    const UnicodeString& failure = read.failure;
    CMessage message;
    const Answered taken = takePending(id, read.serverId, message);
    // An answer that came after the time-out answer, or twice, finds nothing.
    if (!taken.found) {
        return;
    }
    const auto applied = qScopeGuard([this, &id] { answerApplied(id); });
    const bool unstored = taken.unstored;

    // Deleted by the user while it was on its way: it stays deleted, under
    // the server's id too.
    const bool deleted =
        taken.deleted || (data && data->isMessageDeleted(message.conversationId(), id));
    if (!failure.empty()) {
        message.status = MessageFailed;
        UnicodeString shown = failure;
        if (data && !deleted) {
            if (unstored) {
                // Only here: the server has no copy to fetch.
                if (data->saveOwnText(message) == CDataManager::Outcome::Refused) {
                    shown += kNotKept;
                }
            } else {
                changeId(message, id);
            }
        }
        postUi(NT_MESSAGE_STATE, NS_FAILURE, id, shown, &message);
        return;
    }

    message.time = read.time;
    message.id = read.serverId;
    message.status = MessageSent;
    bool stored = true;
    if (data) {
        if (deleted) {
            // A copy a fetch stored before this answer goes too; a delete the
            // store refuses is kept and done again, as the user's own is.
            if (!data->deleteLocalMessage(message.conversationId(), message.id)) {
                tellNotKept(L"删除消息", L"已删除的消息发送成功后未能从本机删除");
            }
        } else if (unstored) {
            if (data->sessions.isUnfetched(message.conversationId())) {
                message.isContinuity = 0;
            }
            stored = data->saveMessage(message);
        } else {
            // Refused, the row keeps the local id: it is renamed (or dropped
            // for the server's copy) once writes get through, and the text
            // counts as not stored until then.
            stored = changeId(message, id);
        }
    }
    // The user sees it sent: it reached the server.
    postUi(NT_MESSAGE_STATE, NS_SUCCESS, id, UnicodeString(), &message);
    if (data) {
        if (stored) {
            data->sessions.setLastTime(message.time);
        } else {
            // Still not stored: the next sync fetches it from the server.
            markNotStored(message);
        }
    }
}

void CBusMessage::keepLateAnswer(const QJsonObject& answer) {
    const AnswerOf read = readAnswer(answer);
    CMessage message;
    const Answered taken = takePending(read.id, read.serverId, message);
    if (taken.found) {
        answerApplied(read.id);
    }
    // One the store refused has no row to rename: the next sync fetches it.
    if (!taken.found || taken.unstored) {
        return;
    }
    LateAnswer late;
    late.userId = message.sourceId;
    late.conversation = message.conversationId();
    late.change = read.failure.empty()
                      ? CSessionList::IdChange{read.id, read.serverId, read.time, MessageSent}
                      : CSessionList::IdChange{read.id, read.id, message.time, MessageFailed};
    std::lock_guard<std::mutex> guard(m_pending.lock);
    m_lateAnswers.push_back(late);
}

bool CBusMessage::applyIdChange(const UnicodeString& conversation,
                                const CSessionList::IdChange& change) {
    CDataManager* data = CDataManager::instance();
    return !data || data->applyIdChange(conversation, change.oldId, change.newId, change.time,
                                        change.status);
}

bool CBusMessage::changeId(const CMessage& message, const UnicodeString& localId) {
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return true;
    }
    const CSessionList::IdChange change{localId, message.id, message.time, message.status};
    if (applyIdChange(message.conversationId(), change)) {
        return true;
    }
    // Kept in the list file with the mark at once: the user may quit before
    // anything else is written. The disk may refuse that file too: the kept
    // writes' file holds it then.
    markNotStored(message, &change);
    data->keepIdChange(message.conversationId(), localId, change.newId, change.time, change.status);
    return false;
}

void CBusMessage::settleIdChanges() {
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return;
    }
    // The list is the logged-in user's: its changes name rows of this store.
    for (const CSessionList::Unfetched& mark : data->sessions.unfetched()) {
        for (const CSessionList::IdChange& change : mark.idChanges) {
            if (applyIdChange(mark.id, change)) {
                data->sessions.dropIdChange(mark.id, change.oldId);
            }
        }
    }
    const UnicodeString userId = data->currentUserId();
    std::vector<LateAnswer> mine;
    {
        std::lock_guard<std::mutex> guard(m_pending.lock);
        const auto others = std::stable_partition(
            m_lateAnswers.begin(), m_lateAnswers.end(),
            [&userId](const LateAnswer& late) { return late.userId != userId; });
        mine.assign(others, m_lateAnswers.end());
        m_lateAnswers.erase(others, m_lateAnswers.end());
    }
    std::vector<LateAnswer> again;
    for (const LateAnswer& late : mine) {
        if (!applyIdChange(late.conversation, late.change)) {
            again.push_back(late);
        }
    }
    std::lock_guard<std::mutex> guard(m_pending.lock);
    m_lateAnswers.insert(m_lateAnswers.end(), again.begin(), again.end());
}

int CBusMessage::pendingStatus(const UnicodeString& messageId) {
    if (messageId.empty()) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(m_pending.lock);
    for (const CMessage* message : m_pending.elements) {
        if (message->id == messageId) {
            return message->status;
        }
    }
    return m_answering.count(messageId) ? int(MessageSending) : -1;
}

void CBusMessage::answerApplied(const UnicodeString& id) {
    std::lock_guard<std::mutex> guard(m_pending.lock);
    m_answering.erase(id);
}

bool CBusMessage::deleteText(const UnicodeString& conversationId, const UnicodeString& messageId) {
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return false;
    }
    const UnicodeString serverId = deletedByUser(messageId);
    bool deleted = true;
    for (const UnicodeString& id : {messageId, serverId}) {
        // One the store refuses is kept and done again (see CKeptWrites).
        if (!id.empty() && !data->deleteLocalMessage(conversationId, id)) {
            deleted = false;
        }
    }
    if (!deleted) {
        // Refused to the user, the text stays: also once its answer comes.
        std::lock_guard<std::mutex> guard(m_pending.lock);
        m_deletedPending.erase(messageId);
    }
    return deleted;
}

UnicodeString CBusMessage::deletedByUser(const UnicodeString& messageId) {
    if (messageId.empty()) {
        return UnicodeString();
    }
    std::lock_guard<std::mutex> guard(m_pending.lock);
    for (const CMessage* message : m_pending.elements) {
        if (message->id == messageId) {
            m_deletedPending.insert(messageId);
            return UnicodeString();
        }
    }
    const auto answered = m_answeredIds.find(messageId);
    return answered != m_answeredIds.end() ? answered->second : UnicodeString();
}

// ---- Uploads ----

void CBusMessage::startUpload(const CMessage& message, const UnicodeString& path) {
    {
        std::lock_guard<std::mutex> guard(m_pending.lock);
        m_uploads.insert(message.id);
    }
    queueUpload(message, path);
}

bool CBusMessage::copyOwnUpload(const UnicodeString& id, CMessage& out) {
    {
        std::lock_guard<std::mutex> guard(m_pending.lock);
        if (m_uploads.count(id) == 0) {
            return false;
        }
    }
    return copyPending(id, out);
}

void CBusMessage::onUploadResult(const UnicodeString& id, int width, int height) {
    CMessage message;
    if (!copyOwnUpload(id, message) || !message.attach || message.attach->msgType != MsgTypeImage) {
        return;
    }
    auto* image = static_cast<CMsgImg*>(message.attach);
    image->thumbw = width;
    image->thumbh = height;
    replacePending(message);
    if (CDataManager* data = CDataManager::instance()) {
        data->saveMessage(message);
    }
}

void CBusMessage::onFileId(const UnicodeString& id, const UnicodeString& fileId) {
    CMessage message;
    if (!copyOwnUpload(id, message) || !message.attach) {
        return;
    }
    const UnicodeString oldPicture = message.attachLocalPath(false);
    const UnicodeString oldThumbnail = message.attachLocalPath(true);
    message.attach->attachId = fileId;
    // The files are found under the server's id from now on; the stored row
    // keeps the local id, so both names stay. A file message's path is its
    // own (attachPath) and does not change.
    const UnicodeString newPicture = message.attachLocalPath(false);
    if (newPicture != oldPicture) {
        copyFile(oldPicture, newPicture);
    }
    if (message.attach->msgType == MsgTypeImage) {
        copyFile(oldThumbnail, message.attachLocalPath(true));
    }
    replacePending(message);
}

void CBusMessage::onFinished(const UnicodeString& id, int code) {
    CMessage message;
    if (!copyOwnUpload(id, message)) {
        return;
    }
    {
        // The upload has ended: later reports with this id (a download of the
        // message's content) are not ours.
        std::lock_guard<std::mutex> guard(m_pending.lock);
        m_uploads.erase(id);
    }
    if (code == 200 || code == 206) {
        sendMessageRequest(message);
        return;
    }
    message.status = MessageFailed;
    replacePending(message);
    UnicodeString shown = kUploadFailed;
    if (CDataManager* data = CDataManager::instance()) {
        bool unstored = false;
        {
            std::lock_guard<std::mutex> guard(m_pending.lock);
            unstored = m_unstored.count(id) > 0;
        }
        // Never sent, and not stored: nothing else holds the text.
        if (!unstored) {
            data->saveMessage(message);
        } else if (data->saveOwnText(message) == CDataManager::Outcome::Refused) {
            shown += kNotKept;
        }
    }
    postUi(NT_MESSAGE_STATE, NS_FAILURE, id, shown, &message);
}

// ---- Pending list ----

bool CBusMessage::copyPending(const UnicodeString& id, CMessage& out) {
    if (id.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_pending.lock);
    for (const CMessage* message : m_pending.elements) {
        if (message->id == id) {
            out.copyFrom(*message);
            return true;
        }
    }
    return false;
}

bool CBusMessage::replacePending(const CMessage& message) {
    std::lock_guard<std::mutex> guard(m_pending.lock);
    for (CMessage* pending : m_pending.elements) {
        if (pending->id == message.id) {
            pending->copyFrom(message);
            return true;
        }
    }
    return false;
}

void CBusMessage::appendPending(const CMessage& message) {
    auto* copy = new CMessage;
    copy->copyFrom(message);
    std::lock_guard<std::mutex> guard(m_pending.lock);
    m_pending.elements.push_back(copy);
}

CBusMessage::Answered CBusMessage::takePending(const UnicodeString& id,
                                               const UnicodeString& serverId, CMessage& out) {
    Answered taken;
    if (id.empty()) {
        return taken;
    }
    CMessage* removed = nullptr;
    {
        // One hold: a delete of the user's comes either before (noted here)
        // or after (it finds the server's id).
        std::lock_guard<std::mutex> guard(m_pending.lock);
        for (auto it = m_pending.elements.begin(); it != m_pending.elements.end(); ++it) {
            if ((*it)->id == id) {
                removed = *it;
                m_pending.elements.erase(it);
                break;
            }
        }
        if (!removed) {
            return taken;
        }
        taken.found = true;
        m_answering.insert(id);
        taken.unstored = m_unstored.erase(id) > 0;
        taken.deleted = m_deletedPending.erase(id) > 0;
        if (!serverId.empty() && !taken.deleted && m_answeredIds.emplace(id, serverId).second) {
            m_answeredOrder.push_back(id);
            if (m_answeredOrder.size() > kAnsweredKept) {
                m_answeredIds.erase(m_answeredOrder.front());
                m_answeredOrder.pop_front();
            }
        }
    }
    out.copyFrom(*removed);
    delete removed;
    return taken;
}
