#pragma once
// Conversation types and message states shared by messages, the conversation
// list and the message tables.
#include "UnicodeString.h"

// The int kept in `belong` of a message or conversation-list entry.
enum ConversationType : int {
    ConversationUser = 0,       // one-to-one; the conversation id is the peer's user id
    ConversationGroup = 1,      // the conversation id is the group id
    ConversationSystem = 2,     // system notices
    ConversationAppRemind = 3,  // work-assistant notices
    ConversationNone = 4,       // not set or not recognised
};

// The int kept in `status` of a message.
enum MessageStatus : int {
    MessageFailed = 0,   // the send failed or timed out
    MessageSending = 1,  // being sent
    MessageSent = 2,     // acknowledged by the server, or received or fetched
    MessageRead = 3,     // read; in the store, a work-assistant notice the user opened
    MessageUnopened = 4  // a work-assistant notice with content not opened yet
};

// "user", "group", "system", "appremind"; the empty text for any other value.
UnicodeString conversationTypeName(int type);
// 0 to 3 for those four words in any mix of cases; 4 for anything else,
// the empty text included.
int parseConversationType(const UnicodeString& text);
