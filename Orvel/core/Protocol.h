#pragma once
// The vocabulary of the server link: action names (the member "type"), action
// kinds (the member "action"), result codes (the member "code") and the kinds of
// notification on the business bus. Nothing else in the program spells an
// action name. Text to index is matched without regard to case, never trimmed.
#include "UnicodeString.h"

// Index of an action name; the enumerators carry the wire names letter for letter.
enum ActionType : int {
    AT_encryptKey = 0,
    AT_newest = 1,
    AT_listServer = 2,
    AT_ping = 3,
    AT_login = 4,
    AT_logout = 5,
    AT_unbing = 6,
    AT_status = 7,
    AT_setting = 8,
    AT_password = 9,
    AT_pushCode = 10,
    AT_quickReply = 11,
    AT_setQuickReply = 12,
    AT_unread = 13,
    AT_listMessage = 14,
    AT_ackMessage = 15,
    AT_getMessage = 16,
    AT_ready = 17,
    AT_read = 18,
    AT_setUnread = 19,
    AT_message = 20,
    AT_file = 21,
    AT_offlineFile = 22,
    AT_removeMessage = 23,
    AT_listUser = 24,
    AT_listOnline = 25,
    AT_unsubscribe = 26,
    AT_listEntrance = 27,
    AT_searchUser = 28,
    AT_getOrganMd5 = 29,
    AT_getUserMd5 = 30,
    AT_getUser = 31,
    AT_setUser = 32,
    AT_modUser = 33,
    AT_modHead = 34,
    AT_modDepartment = 35,
    AT_listLastContact = 36,
    AT_removeLastContact = 37,
    AT_listFreqContact = 38,
    AT_listGroup = 39,
    AT_createGroup = 40,
    AT_queryGroup = 41,
    AT_listGroupFile = 42,
    AT_modGroup = 43,
    AT_setGroup = 44,
    AT_removeGroup = 45,
    AT_quitGroup = 46,
    AT_addGroupMember = 47,
    AT_removeGroupMember = 48,
    AT_addGroupAdmin = 49,
    AT_removeGroupAdmin = 50,
    AT_searchGroupUser = 51,
    AT_acceptGroup = 52,
    AT_refuseGroup = 53,
    AT_listFriend = 54,
    AT_addFriend = 55,
    AT_acceptFriend = 56,
    AT_refuseFriend = 57,
    AT_removeFriend = 58,
    AT_socialCorp = 59,
    AT_socialUser = 60,
    AT_ownCorp = 61,
    AT_cloudFolder = 62,
    AT_listCloudFolder = 63,
    AT_listCloudFile = 64,
    AT_pushCloudFile = 65,
    AT_media = 66,
    AT_inviteMedia = 67,
    AT_acceptMedia = 68,
    AT_refuseMedia = 69,
    AT_closeMedia = 70,
    AT_P2P = 71,
    AT_acceptP2P = 72,
    AT_refuseP2P = 73,
    AT_closeP2P = 74,
    AT_ICEURI = 75,
    AT_ICE = 76,
    AT_suggestion = 77,
    AT_clientConfig = 78,
    AT_heartbeat = 79,
    AT_kick = 80,
    AT_COUNT = 81,
    AT_UNKNOWN = 81,  // a name that is not in the table
};

// The member "action" of every message.
enum ActionKind : int {
    AK_REQUEST = 0,   // a request of the client, or a push that the server started
    AK_RESPONSE = 1,  // an answer
    AK_NONE = 2,      // neither of the two (from text only)
};

// The member "code" of an answer; every code other than "0000" is a failure.
enum ResultCode : int {
    RC_0000 = 0,  // success
    RC_0001 = 1,
    RC_0111 = 2,
    RC_0012 = 3,
    RC_0401 = 4,  // on "queryGroup": the group is no longer available to the user
    RC_0402 = 5,
    RC_9403 = 6,
    RC_9404 = 7,
    RC_9405 = 8,
    RC_RESERVED_9 = 9,  // 9 to 11 are reserved and never produced from a text
    RC_RESERVED_10 = 10,
    RC_RESERVED_11 = 11,
    RC_7788 = 12,     // the request timed out locally
    RC_UNKNOWN = 13,  // a code that is not in the table
    RC_SUCCESS = RC_0000,
    RC_TIMEOUT = RC_7788,
};

// The int that travels with each notification of the business bus. 1 to 8 are unused.
enum BusinessNotifyKind : int {
    BNK_MESSAGE = 0,           // a message received from the server
    BNK_CONNECTED = 9,         // socket state 0
    BNK_CONNECTION_LOST = 10,  // connection failed or lost: socket states 2 and 4
    BNK_SOCKET_STATE = 11,     // any other socket state: 1, 3 and 5
    BNK_TIMEOUT = 12,          // a request timed out
};

// The table name; empty outside 0..80.
UnicodeString actionName(int index);
// The index of the name, or AT_UNKNOWN.
int actionFromName(const UnicodeString& name);
// 0 "request", 1 "response", anything else empty.
UnicodeString actionKindText(int kind);
// 0, 1, or AK_NONE when the text is neither.
int actionKindFromText(const UnicodeString& text);
// The code of the table; empty for 9 to 11 and outside the table.
UnicodeString resultCodeText(int index);
// The index of the code, or RC_UNKNOWN; the reserved indexes never match.
int resultCodeFromText(const UnicodeString& text);
