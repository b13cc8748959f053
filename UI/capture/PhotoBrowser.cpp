#include "PhotoBrowser.h"

#include "Orvel/Orvel.h"
#include "Orvel/data/Message.h"
#include "Orvel/transfer/QiroHttpTransfer.h"
#include "UI/Core/WindowHelpers.h"

CPhotoBrowser::CPhotoBrowser(QWidget* parent, Qt::WindowFlags flags)
    : CPhotoViewWin(parent, flags), CTransferObserver() {
    connect(this, &CPhotoViewWin::next_picture, this, &CPhotoBrowser::next);
    connect(this, &CPhotoViewWin::before_picture, this, &CPhotoBrowser::previous);
    setWindowTitle(tr("图片查看器"));
}

CPhotoBrowser::~CPhotoBrowser() {
    // Only a download this window waits for is ours to stop: the picture of
    // an own message being sent is on disk, and its upload has the same id.
    if (loadState() == 1 && !shownMessageId.empty()) {
        orvel()->cancelTransfer(shownMessageId);
    }
}

void CPhotoBrowser::showImageMessage(CMessage* message) {
    if (!message) {
        return;
    }
    const bool another = message->id != shownMessageId;
    shownMessageId = message->id;
    // The main window hands in messages of any conversation; stepping stays
    // within the conversation of the one shown last.
    const UnicodeString conversation = message->conversationId();
    if (!conversation.empty()) {
        shownConversationId = conversation;
        shownConversationType = message->belong;
    }
    if (m_unusable.count(shownMessageId)) {
        // Fetched again it would be the same.
        setLoadState(2);
        return;
    }
    const QString path = toQString(
        orvel()->getOriginalImagePath(shownConversationId, shownMessageId, shownConversationType));
    if (pathExists(path)) {
        setLoadState(0);
        // Decoded by the loader; a file that is no picture, or too large a
        // one, then shows as failed. A picture still on its way for the
        // message shown before is not shown any more.
        showPicture(path);
        return;
    }
    CMessage stored;
    if (!orvel()->getMessage(stored, shownConversationId, shownMessageId, shownConversationType)) {
        // Nothing was started for it: waiting would never end.
        setLoadState(2);
        return;
    }
    if (loadState() == 1 && another) {
        // The percentage shown was another picture's.
        setProgress(0);
    }
    setLoadState(1);
}

void CPhotoBrowser::reloadMessage(const UnicodeString& messageId) {
    CMessage message;
    if (orvel()->getMessage(message, shownConversationId, messageId, shownConversationType)) {
        showImageMessage(&message);
    }
}

void CPhotoBrowser::next() {
    step(false);
}

void CPhotoBrowser::previous() {
    step(true);
}

void CPhotoBrowser::step(bool older) {
    CMessage found;
    if (orvel()->getImageNeighbours(found, shownConversationId, shownMessageId,
                                    shownConversationType, older)) {
        showImageMessage(&found);
    }
}

void CPhotoBrowser::onTransferProgress(const UnicodeString& transferId, int percent) {
    // Only while waiting: an upload of an own picture shares the message's id.
    if (loadState() == 1 && transferId == shownMessageId) {
        setProgress(percent);
    }
}

void CPhotoBrowser::onTransferFinished(const UnicodeString& transferId, int code) {
    if (loadState() != 1 || transferId != shownMessageId) {
        return;
    }
    if (code == 200 || code == 206) {
        reloadMessage(shownMessageId);
    } else {
        if (code == CQiroHttpTransfer::PictureFailed) {
            m_unusable.insert(shownMessageId);
        }
        setLoadState(2);
    }
}
