/*
 * Translates between the wire texts of the protocol and the indexes of Protocol.h, in both
 * directions, over three constant tables. Index to text is a range check followed by a table
 * access, with an empty text for an index outside the table. Text to index upper-cases the text
 * and compares it with the upper-cased entries one by one. The order of each table is therefore
 * the mapping itself and must follow its enum.
 */
#include "Protocol.h"

#include <vector>

#include "Utility.h"

namespace {

// The position is the enumerator's value: "login" is entry 4 because AT_login is 4. A new name
// goes to the same place as its enumerator. A surplus name fails to compile, but one too few
// leaves a null pointer at the end.
const wchar_t* const kActionNames[AT_COUNT] = {
    L"encryptKey",
    L"newest",
    L"listServer",
    L"ping",
    L"login",
    L"logout",
    L"unbing",
    L"status",
    L"setting",
    L"password",
    L"pushCode",
    L"quickReply",
    L"setQuickReply",
    L"unread",
    L"listMessage",
    L"ackMessage",
    L"getMessage",
    L"ready",
    L"read",
    L"setUnread",
    L"message",
    L"file",
    L"offlineFile",
    L"removeMessage",
    L"listUser",
    L"listOnline",
    L"unsubscribe",
    L"listEntrance",
    L"searchUser",
    L"getOrganMd5",
    L"getUserMd5",
    L"getUser",
    L"setUser",
    L"modUser",
    L"modHead",
    L"modDepartment",
    L"listLastContact",
    L"removeLastContact",
    L"listFreqContact",
    L"listGroup",
    L"createGroup",
    L"queryGroup",
    L"listGroupFile",
    L"modGroup",
    L"setGroup",
    L"removeGroup",
    L"quitGroup",
    L"addGroupMember",
    L"removeGroupMember",
    L"addGroupAdmin",
    L"removeGroupAdmin",
    L"searchGroupUser",
    L"acceptGroup",
    L"refuseGroup",
    L"listFriend",
    L"addFriend",
    L"acceptFriend",
    L"refuseFriend",
    L"removeFriend",
    L"socialCorp",
    L"socialUser",
    L"ownCorp",
    L"cloudFolder",
    L"listCloudFolder",
    L"listCloudFile",
    L"pushCloudFile",
    L"media",
    L"inviteMedia",
    L"acceptMedia",
    L"refuseMedia",
    L"closeMedia",
    L"P2P",
    L"acceptP2P",
    L"refuseP2P",
    L"closeP2P",
    L"ICEURI",
    L"ICE",
    L"suggestion",
    L"clientConfig",
    L"heartbeat",
    L"kick",
};

const wchar_t* const kActionKinds[] = {L"request", L"response"};

// Indexed by ResultCode: the three empty texts fill 9 to 11 so that "7788" lands on RC_7788, which
// is 12.
const wchar_t* const kResultCodes[RC_UNKNOWN] = {
    L"0000", L"0001", L"0111", L"0012", L"0401", L"0402", L"9403",
    L"9404", L"9405", L"",     L"",     L"",     L"7788",
};

}  // namespace

UnicodeString actionName(int index) {
    if (index < 0 || index >= AT_COUNT) {
        return UnicodeString();
    }
    return kActionNames[index];
}

int actionFromName(const UnicodeString& name) {
    // Every received message is looked up: the table is upper-cased once.
    // It is never destroyed: a worker may still dispatch a late answer
    // while the process exits.
    static const std::vector<UnicodeString>* const upperNames = [] {
        auto* names = new std::vector<UnicodeString>;
        names->reserve(AT_COUNT);
        for (const wchar_t* entry : kActionNames) {
            // Pushed in table order, so a position in this list is also the ActionType value the
            // search returns.
            names->push_back(toUpper(entry));
        }
        return names;
    }();
    const UnicodeString wanted = toUpper(name);
    for (int i = 0; i < AT_COUNT; ++i) {
        if ((*upperNames)[size_t(i)] == wanted) {
            return i;
        }
    }
    return AT_UNKNOWN;
}

UnicodeString actionKindText(int kind) {
    // AK_NONE is 2, one past the end of the table, so it has to fail this test.
    if (kind == AK_REQUEST || kind == AK_RESPONSE) {
        return kActionKinds[kind];
    }
    return UnicodeString();
}

int actionKindFromText(const UnicodeString& text) {
    // Every message is sorted by its action: the kinds are upper-cased once.
    static const UnicodeString upperKinds[] = {toUpper(kActionKinds[AK_REQUEST]),
                                               toUpper(kActionKinds[AK_RESPONSE])};
    const UnicodeString wanted = toUpper(text);
    // The loop variable is both array position and result, which relies on the two kinds being 0
    // and 1.
    for (int i = AK_REQUEST; i <= AK_RESPONSE; ++i) {
        if (upperKinds[i] == wanted) {
            return i;
        }
    }
    return AK_NONE;
}

UnicodeString resultCodeText(int index) {
    if (index < 0 || index >= RC_UNKNOWN) {
        return UnicodeString();
    }
    return kResultCodes[index];
}

int resultCodeFromText(const UnicodeString& text) {
    const UnicodeString wanted = toUpper(text);
    // The reserved indexes hold empty texts and must never match.
    static const int kSearched[] = {RC_0000, RC_0001, RC_0111, RC_0012, RC_0401,
                                    RC_0402, RC_9403, RC_9404, RC_9405, RC_7788};
    // The result is the table index, not the place in kSearched: "7788" stands tenth there and
    // gives 12.
    for (int index : kSearched) {
        if (toUpper(kResultCodes[index]) == wanted) {
            return index;
        }
    }
    return RC_UNKNOWN;
}
