#pragma once
// Event ids and results of the UI notification bus.

// What happened.
enum NOTIFY_TYPE : int {
    NT_LOGIN = 0,                       // login progress
    NT_FORCED_OFFLINE = 1,              // forced offline
    NT_USER_CHANGED = 2,                // a user changed
    NT_ORGANIZATION_LOADED = 3,         // organisation loaded
    NT_FRIEND_LIST = 4,                 // friend list
    NT_GROUP_LIST = 5,                  // group list
    NT_GROUP_DETAILS = 6,               // group details
    NT_SESSION_TO_TOP = 7,              // conversation put at the head of the list (text2 "open"
                                        // when the user opened it)
    NT_SESSION_UPDATED = 8,             // conversation updated
    NT_SESSION_REMOVED = 9,             // conversation removed
    NT_EARLIER_MESSAGES = 10,           // page of earlier messages
    NT_RECENT_MESSAGES = 11,            // recent messages of a conversation
    NT_NEW_MESSAGE = 12,                // new message
    NT_MESSAGE_STATE = 13,              // state of a sent or withdrawn message
    NT_GROUP_CREATED = 14,              // group created
    NT_GROUP_CHANGED = 15,              // group changed
    NT_GROUP_SETTINGS_SET = 16,         // group settings set
    NT_SHOW_MESSAGE = 17,               // message to show (text1 title, text2 text)
    NT_GROUP_REMOVED = 18,              // group dissolved or removed
    NT_GROUP_LEFT = 19,                 // group left
    NT_GROUP_FILE_LIST = 20,            // group file list
    NT_GROUP_FILE_TRANSFER = 21,        // group file transfer state
    NT_MEMBERS_ADDED = 22,              // members added
    NT_MEMBERS_REMOVED = 23,            // members removed
    NT_ADMINS_ADDED = 24,               // administrators added
    NT_ADMINS_REMOVED = 25,             // administrators removed
    NT_GROUP_MEMBER_SEARCH = 26,        // group member search result
    NT_FRIEND_REQUEST = 27,             // friend request received
    NT_FRIEND_REFUSED_OR_REMOVED = 28,  // friend request refused or friend removed
    NT_FRIEND_ADDED = 29,               // friend added
    NT_STATES_LOADED = 30,              // online states loaded
    NT_STATE_CHANGED = 31,              // one user's online state changed
    NT_PARTNER_COMPANIES = 32,          // partner companies
    NT_PARTNER_USERS = 33,              // partner company users
    NT_USER_SEARCH = 34,                // user search result
    NT_OWN_PROFILE_CHANGED = 35,        // own profile changed
    NT_CONTACT_TOP = 36,                // contact pinned or unpinned
    NT_HEAD_IMAGE_READY = 37,           // head image or app icon ready (text1 the id)
    NT_NEW_VERSION = 38,                // new version available
    NT_QUICK_REPLY_SAVED = 39,          // quick replies saved
    NT_GROUP_FILE_DELETED = 40,         // group file deleted
    NT_CLIENT_CONFIG_CHANGED = 41,      // client configuration changed
    NT_APP_LIST = 42,                   // company app list
    NT_WEB_APP_DATA = 43,               // web app data
    NT_LOCAL_STORAGE = 44,              // local writes failing (NS_FAILURE, text2 the tip to
                                        // show) or getting through again (NS_SUCCESS); a
                                        // one-time notice (NS_STARTED, text2 its text)
};

// How it went.
enum NOTIFY_STATUS : int {
    NS_FAILURE = 0,
    NS_STARTED = 1,
    NS_SUCCESS = 2,
};
