#pragma once
// One queued request of the history loader: the earlier messages of a
// conversation, older than an anchor message.
#include "core/BasicData.h"
#include "core/UnicodeString.h"

class RequestMessageInfo : public CBasicData {
public:
    RequestMessageInfo() = default;
    RequestMessageInfo(const UnicodeString& conversationId, const UnicodeString& messageId,
                       int kind);

    // Copies the base fields and the three fields below.
    void copyFrom(const CBasicData& source) override;

    UnicodeString conversationId;
    // Messages older than this one are wanted; empty: the newest ones.
    UnicodeString messageId;
    // Conversation type: 0 user, 1 group, 2 system, 3 work-assistant notices.
    int kind = 0;
};
