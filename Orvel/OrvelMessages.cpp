// The facade's message operations: sending, shakes, withdrawal and
// forwarding, all run by the message module on the caller's thread.
#include "Orvel.h"

#include "business/BusMessage.h"
#include "business/BusinessManager.h"

// If ready() refuses, nothing is handed to the message module and message stays as the caller
// passed it. The method returns nothing, so the caller gets no sign of this from the call itself;
// sendImageMessage() and sendFileMessage() behave the same way.
void COrvel::sendTextMessage(const UnicodeString& targetId, int type, const UnicodeString& text,
                             CMessage& message) {
    if (ready("sendTextMessage")) {
        m_businessManager->busMessage()->sendText(targetId, type, text, message);
    }
}

void COrvel::sendImageMessage(const UnicodeString& targetId, int type, const UnicodeString& path,
                              CMessage& message) {
    if (ready("sendImageMessage")) {
        m_businessManager->busMessage()->sendImage(targetId, type, path, message);
    }
}

void COrvel::sendFileMessage(const UnicodeString& targetId, int type, const UnicodeString& path,
                             CMessage& message) {
    if (ready("sendFileMessage")) {
        m_businessManager->busMessage()->sendFile(targetId, type, path, message);
    }
}

// Unlike the three sends above, this one has a result, passed through from the message module. An
// empty string is also what the caller gets when ready() refuses.
UnicodeString COrvel::sendShake(const UnicodeString& targetId, int type, CMessage& message) {
    if (!ready("sendShake")) {
        return UnicodeString();
    }
    return m_businessManager->busMessage()->sendShake(targetId, type, message);
}

void COrvel::withdrawMessage(const UnicodeString& conversationId, int type,
                             const UnicodeString& withdrawnId, CMessage& message) {
    if (ready("withdrawMessage")) {
        m_businessManager->busMessage()->withdrawMessage(conversationId, type, withdrawnId,
                                                         message);
    }
}

// message is taken by non-const reference and handed on that way, so a caller must not count on it
// being unchanged afterwards. When ready() refuses, it is untouched and the result is empty.
UnicodeString COrvel::forwardMessage(CMessage& message, const UnicodeString& targetId, int type) {
    if (!ready("forwardMessage")) {
        return UnicodeString();
    }
    return m_businessManager->busMessage()->forwardMessage(message, targetId, type);
}
