// Where the message module hands its transfers to the attachment module.
#include "BusAttach.h"
#include "BusMessage.h"
#include "BusinessManager.h"
#include "Utility.h"

namespace {

CBusAttach* attachModule() {
    CBusinessManager* registry = CBusinessManager::instance();
    return registry ? registry->busAttach() : nullptr;
}

}  // namespace

void CBusMessage::queueUpload(const CMessage& message, const UnicodeString& path) {
    CBusAttach* attach = attachModule();
    if (!attach) {
        // Without the attachment module the upload cannot run: the message
        // fails as a refused upload would.
        writeLog(L"message", L"附件模块不存在，上传未开始：" + path);
        onFinished(message.id, CQiroHttpTransfer::UploadFailed);
        return;
    }
    attach->upload(message.id, message.attach->attachId, message.conversationId(), UploadOffline,
                   path);
}

void CBusMessage::downloadThumbnail(const CMessage& message) {
    if (CBusAttach* attach = attachModule()) {
        attach->downloadAttachment(message, UnicodeString(), true);
    }
}
