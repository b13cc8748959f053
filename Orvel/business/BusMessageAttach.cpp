// Where the message module hands its transfers to the attachment module.
#include "BusMessage.h"

#include "Utility.h"

void CBusMessage::queueUpload(const CMessage& message, const UnicodeString& path) {
    // The attachment module is not part of the build yet: the upload cannot
    // run, so the message fails as a refused upload would.
    writeLog(L"message", L"附件模块不存在，上传未开始：" + path);
    onFinished(message.id, 99);
}

void CBusMessage::downloadThumbnail(const CMessage& message) {
    writeLog(L"message", L"附件模块不存在，缩略图未下载：" + message.id);
}
