/*
 * Gives a chat message its deep copy, its conversation and the path of its local file. Content has
 * one owner throughout: copying clones it, and clearing or destroying the message frees it. Paths
 * are built from folders that all messages share through one pointer.
 */
#include "Message.h"

#include <atomic>

#include "AppPaths.h"
#include "FileComponent.h"

namespace {
// Not owned. Atomic, so messages on several threads can read it while it is being set.
std::atomic<const CAppPaths*> g_userFolders{nullptr};
[[maybe_unused]] const bool g_registered = registerRecordType<CMessage>(DataType::Message);
}  // namespace

CMessage::CMessage() {
    typeCode = DataType::Message;
}

CMessage::~CMessage() {
    deleteMsgAttach(attach);
}

void CMessage::copyFrom(const CBasicData& source) {
    if (&source == this) {
        return;
    }
    clear();
    CDataBase::copyFrom(source);
    const auto* other = dynamic_cast<const CMessage*>(&source);
    if (!other) {
        return;
    }
    // Cloned because each destructor frees its own content; a shared pointer would be freed twice.
    attach = cloneMsgAttach(other->attach);
    sourceId = other->sourceId;
    sourceName = other->sourceName;
    targetId = other->targetId;
    targetName = other->targetName;
    time = other->time;
    des = other->des;
    status = other->status;
    belong = other->belong;
    isContinuity = other->isContinuity;
}

void CMessage::clear() {
    deleteMsgAttach(attach);
    // Keeps the destructor or a second clear() from freeing the same content again.
    attach = nullptr;
}

UnicodeString CMessage::conversationId() const {
    // The condition covers both tests: a received one-to-one message (des true, belong 0) gives
    // its sender, a received group message (belong 1) the group in targetId.
    return des && belong != ConversationGroup ? sourceId : targetId;
}

UnicodeString CMessage::conversationName() const {
    return des && belong != ConversationGroup ? sourceName : targetName;
}

void CMessage::setUserFolders(const CAppPaths* folders) {
    g_userFolders.store(folders);
}

UnicodeString CMessage::attachLocalPath(bool thumbnail) const {
    const CAppPaths* folders = g_userFolders.load();
    if (!folders) {
        return UnicodeString();
    }
    return attachLocalPath(*folders, thumbnail);
}

UnicodeString CMessage::attachLocalPath(const CAppPaths& folders, bool thumbnail) const {
    if (!attach) {
        return UnicodeString();
    }
    // Id "12" with extension "jpg" gives "12.jpg".
    const UnicodeString name = attach->attachId + L"." + attach->attachExt;
    switch (attach->msgType) {
        case MsgTypeImage:
            return fileInFolder(thumbnail ? folders.imgThumbnailDir : folders.imgDir, name);
        case MsgTypeAudio:
            return fileInFolder(folders.audioDir, name);
        case MsgTypePosition:
            // The map picture of the position, named after the message.
            return fileInFolder(folders.imgDir, id + L".png");
        case MsgTypeFile:
            return attach->attachPath;
        case MsgTypeVideo:
            return fileInFolder(folders.videoDir, name);
        default:
            return UnicodeString();
    }
}
