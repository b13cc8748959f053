#pragma once
// CMessage: one chat message in every layer. It owns its content (`attach`);
// messages cross layers and threads as copies (copyFrom).
#include <QtGlobal>

#include "ConversationType.h"
#include "DataBase.h"
#include "MsgAttach.h"

class CAppPaths;

class CMessage : public CDataBase {
public:
    // Empty texts, time 0, belong 4, isContinuity 0, no content, des false,
    // status 0.
    CMessage();
    ~CMessage() override;
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    // Replaces this message by a deep copy of another message: the own content
    // is freed, the other's content is cloned. Copying onto itself does nothing.
    void copyFrom(const CBasicData& source) override;
    // Frees the content; the other fields stay.
    void clear() override;

    // The conversation the message belongs to: the sender for a message
    // received outside a group, otherwise the receiver.
    UnicodeString conversationId() const;
    UnicodeString conversationName() const;

    // The local file of the content, in the current user's folders (see
    // setUserFolders); empty without content, for types without a local file,
    // and while no user folders are known.
    UnicodeString attachLocalPath(bool thumbnail) const;
    // The same in the given folders.
    UnicodeString attachLocalPath(const CAppPaths& folders, bool thumbnail) const;

    // The folders attachLocalPath(bool) uses: the configuration service's, set
    // once at start-up; they must outlive every message.
    static void setUserFolders(const CAppPaths* folders);

    // id (from CBasicData): the server's message id, or the request id while
    // the message is being sent. name and value are not used.
    UnicodeString sourceId;
    UnicodeString sourceName;
    UnicodeString targetId;  // the group for a group conversation, else the receiving user
    UnicodeString targetName;
    qint64 time = 0;   // milliseconds since 1970-01-01 UTC
    bool des = false;  // received: the current user is not the sender
    int status = MessageFailed;
    int belong = ConversationNone;
    int isContinuity = 0;  // 1: the message before it on the server is stored too
    CMsgAttachBase* attach = nullptr;
};
