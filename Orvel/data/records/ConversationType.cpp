/*
 * Translates conversation types to their words and back through one table, which both directions
 * share.
 */
#include "ConversationType.h"

#include "Utility.h"

namespace {
// Indexed by the type's value: the order must follow the enum, 0 to 3.
const wchar_t* const kTypeNames[] = {L"user", L"group", L"system", L"appremind"};
}

UnicodeString conversationTypeName(int type) {
    if (type < ConversationUser || type > ConversationAppRemind) {
        return UnicodeString();
    }
    return kTypeNames[type];
}

int parseConversationType(const UnicodeString& text) {
    const UnicodeString upper = toUpper(text);
    for (int type = ConversationUser; type <= ConversationAppRemind; ++type) {
        if (upper == toUpper(kTypeNames[type])) {
            return type;
        }
    }
    return ConversationNone;
}
