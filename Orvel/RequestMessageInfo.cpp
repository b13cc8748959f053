/*
 * Builds and copies a history request; copyFrom() checks the source's real type, so another kind
 * of CBasicData leaves the three request fields as they were.
 */
#include "RequestMessageInfo.h"

RequestMessageInfo::RequestMessageInfo(const UnicodeString& conversationId,
                                       const UnicodeString& messageId, int kind)
    : conversationId(conversationId), messageId(messageId), kind(kind) {}

void RequestMessageInfo::copyFrom(const CBasicData& source) {
    CBasicData::copyFrom(source);
    if (const auto* other = dynamic_cast<const RequestMessageInfo*>(&source)) {
        conversationId = other->conversationId;
        messageId = other->messageId;
        kind = other->kind;
    }
}
