// The message content JSON: a server message object read into a message,
// its content written back and read again as every message type.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Message.h"
#include "MessageJson.h"
#include "MsgAttach.h"
#include "Utility.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceToolkitMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QJsonObject json = parseJsonObject(text);
    CMessage message;
    parseMessageJson(json, message);
    if (message.attach) {
        const QJsonObject written = msgAttachToJson(*message.attach);
        CMsgAttachBase* again = parseMsgAttachJson(written, message.attach->msgType);
        deleteMsgAttach(again);
        CMessage copy;
        copy.copyFrom(message);
    }
    const QJsonObject content = json.value(QStringLiteral("message")).toObject();
    for (int msgType = 0; msgType <= 11; ++msgType) {
        CMsgAttachBase* attach = parseMsgAttachJson(content, msgType);
        msgAttachToJson(*attach);
        deleteMsgAttach(attach);
    }
    return 0;
}
