/*
 * Fills a caller's CMessage from one server object: the plain fields first, then the content,
 * which parseMsgAttachJson builds from the nested object and its numeric type.
 */
#include "MessageJson.h"

#include "DataManager.h"
#include "JsonRead.h"

void parseMessageJson(const QJsonObject& json, CMessage& message) {
    // Stays empty without a data manager; a message with any sender id then counts as received.
    UnicodeString currentUserId;
    if (CDataManager* manager = CDataManager::instance()) {
        currentUserId = manager->currentUserId();
    }

    message.id = jsonText(json.value(QStringLiteral("id")));
    message.time = jsonStamp(json.value(QStringLiteral("time")));
    message.sourceId = jsonText(json.value(QStringLiteral("sourceId")));
    message.sourceName = jsonText(json.value(QStringLiteral("sourceName")));
    message.belong = parseConversationType(jsonText(json.value(QStringLiteral("type"))));
    message.targetId = jsonText(json.value(QStringLiteral("targetId")));
    message.targetName = jsonText(json.value(QStringLiteral("targetName")));
    // Must follow the general target fields, since it overwrites them; a group object lacking
    // groupId does not fall back to targetId.
    if (message.belong == ConversationGroup) {
        message.targetId = jsonText(json.value(QStringLiteral("groupId")));
        message.targetName = jsonText(json.value(QStringLiteral("groupName")));
    }
    if (jsonFlag(json.value(QStringLiteral("read")))) {
        message.status = MessageRead;
    }
    // Compares the sourceId read above, so it has to come after it.
    message.des = message.sourceId != currentUserId;

    CMsgAttachBase* content = parseMsgAttachJson(jsonObject(json.value(QStringLiteral("message"))),
                                                 jsonInt(json.value(QStringLiteral("msgType"))));
    // The message owns its content: one it held before would be lost.
    deleteMsgAttach(message.attach);
    message.attach = content;
}
