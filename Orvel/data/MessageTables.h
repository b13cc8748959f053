#pragma once
// CMessageTables: the message table of each conversation ("Chat_" + the MD5
// of the conversation id), the ids of the messages the user deleted
// (DeletedMessages), and the CMessage records their rows become. It keeps
// no state of a file but which tables have their index (forgetFileCaches):
// every object reaches the same database through the store (CSqlStore).
// The clear of the chat record is the store's (CSqlStore::clearChatTables).
#include <QtGlobal>

#include "SqlQuery.h"
#include "SqlStore.h"
#include "UnicodeString.h"

class CDataList;
class CMessage;

// The store is a private base: the bodies run their statements through
// it; callers open, transact and clear through a CSqlStore of their own.
class CMessageTables : private CSqlStore {
public:
    // conv is a conversation id, id a message id, belong the conversation type
    // put into every message read. List operations add their messages to the
    // list (which owns them), oldest first, and return true when the list is
    // not empty afterwards; the others return whether the statement ran or a
    // row was found.

    // Creates the table of the message's conversation when missing, then
    // replaces the row of the message's id. False for a message without
    // content, and when the row was not written (the message is not stored).
    bool saveMessage(const CMessage& message);
    bool replaceMessageId(const UnicodeString& conv, const UnicodeString& oldId,
                          const UnicodeString& newId, qint64 time, int status);
    bool setMessageAttachPath(const UnicodeString& conv, const UnicodeString& id,
                              const UnicodeString& path);
    bool setMessageContinuity(const UnicodeString& conv, const UnicodeString& id, bool continuity);
    bool setMessageStatus(const UnicodeString& conv, const UnicodeString& id, int status);
    bool deleteMessage(const UnicodeString& conv, const UnicodeString& id);
    // The user's delete: the row goes and the id is remembered, together, so
    // a fetch that brings the message again skips it (isMessageDeleted).
    // False when the id could not be remembered (then the row stays too), or
    // the delete itself failed (a conversation without a table).
    bool deleteLocalMessage(const UnicodeString& conv, const UnicodeString& id);
    // Remembers the id as deleted by the user (the deletions of a store set
    // aside carried over to the new one).
    bool rememberDeletedMessage(const UnicodeString& conv, const UnicodeString& id);
    // Whether the user deleted that message; false for a store that never had
    // a delete.
    bool isMessageDeleted(const UnicodeString& conv, const UnicodeString& id);
    bool messageExists(const UnicodeString& conv, const UnicodeString& id);
    bool getMessage(const UnicodeString& conv, const UnicodeString& id, int belong,
                    CMessage& message);
    // The newest message with status 2 or 3; with continuousOnly, the newest
    // of those whose isContinuity is 1 (every message before it is stored).
    bool getLastMessage(const UnicodeString& conv, int belong, CMessage& message,
                        bool continuousOnly = false);
    // The limit newest messages before id (the newest of all for an empty id),
    // withdraw markers included.
    bool loadMessagesBefore(const UnicodeString& conv, const UnicodeString& id, int belong,
                            int limit, CDataList& list);
    // The limit newest messages from dayStart (seconds) to 24 hours later, of
    // msgType (0: any), without withdraw markers.
    bool loadMessagesOfDay(CDataList& list, const UnicodeString& conv, int belong, qint64 dayStart,
                           int limit, int msgType);
    // The limit newest text messages holding the keyword, and messages whose
    // file or link title holds it. The keyword is matched as written.
    bool searchMessages(CDataList& list, const UnicodeString& conv, int belong,
                        const UnicodeString& keyword, int limit);
    // The nearest image before (previous) or after id.
    bool getAdjacentImage(const UnicodeString& conv, const UnicodeString& id, int belong,
                          bool previous, CMessage& message);
    // count messages just before id (the count oldest for an empty id), of
    // msgType (0: any), without withdraw markers.
    bool loadOlderMessages(CDataList& list, const UnicodeString& conv, int belong,
                           const UnicodeString& id, int count, int msgType);
    // count messages just after id (the count newest for an empty id).
    bool loadNewerMessages(CDataList& list, const UnicodeString& conv, int belong,
                           const UnicodeString& id, int count, int msgType);
    bool loadMessagesBeside(CDataList& list, const UnicodeString& conv, int belong,
                            const UnicodeString& id, bool before, int count, int msgType);
    // total / 2 older messages, the message itself, total / 2 - 1 newer ones.
    bool loadMessagesAround(CDataList& list, const UnicodeString& conv, int belong,
                            const UnicodeString& id, int total);

    // The name of the Users row of the id; empty when there is none.
    UnicodeString userName(const UnicodeString& userId);
    // A stored message column: the sender of "id@name:{...}" and the content
    // JSON text; no sender for a column that is only the content.
    static void splitStoredMessage(const UnicodeString& column, UnicodeString& senderId,
                                   UnicodeString& senderName, UnicodeString& json);
    // Fills the message (its belong already set) from a row of conv's table.
    static void readMessageRow(const CSqlQuery& query, CMessage& message, const UnicodeString& conv,
                               const UnicodeString& conversationName);
    // The (time, mesSvrId) index of a message table, made once per table.
    bool ensureChatIndex(const UnicodeString& table);

    // Drops what the process keeps of the current file (which tables have
    // their index): called when the store begins again at the same path
    // (through CTableHooks, set by TableWiring.cpp).
    static void forgetFileCaches();
};
