#include "PhotoBrowser.h"

#include <QTimer>

#include "Orvel/Orvel.h"
#include "Orvel/data/records/Message.h"
#include "Orvel/transfer/QiroHttpTransfer.h"
#include "UI/Core/WindowHelpers.h"

namespace {
int g_settleMsForTests = 0;
int settleMs() {
    return g_settleMsForTests > 0 ? g_settleMsForTests : CPhotoBrowser::kSettleMs;
}
}  // namespace

void CPhotoBrowser::setSettleMsForTests(int ms) {
    g_settleMsForTests = ms;
}

CPhotoBrowser::CPhotoBrowser(QWidget* parent, Qt::WindowFlags flags)
    : CPhotoViewWin(parent, flags), CTransferObserver() {
    connect(this, &CPhotoViewWin::next_picture, this, &CPhotoBrowser::next);
    connect(this, &CPhotoViewWin::before_picture, this, &CPhotoBrowser::previous);
    setWindowTitle(tr("图片查看器"));
    m_askTimer = new QTimer(this);
    m_askTimer->setSingleShot(true);
    m_askTimer->setInterval(settleMs());
    connect(m_askTimer, &QTimer::timeout, this, &CPhotoBrowser::askForShown);
}

CPhotoBrowser::~CPhotoBrowser() {
    // Only a download this window waits for is ours to stop: the picture of
    // an own message being sent is on disk, and its upload has the same id.
    if (loadState() == 1 && !shownMessageId.empty()) {
        orvel()->dropDownload(shownMessageId);
    }
}

void CPhotoBrowser::showImageMessage(CMessage* message) {
    present(message, false);
}

void CPhotoBrowser::present(CMessage* message, bool askLater) {
    if (!message) {
        return;
    }
    const bool another = message->id != shownMessageId;
    shownMessageId = message->id;
    m_sinceShown.restart();
    if (another) {
        m_askTimer->stop();
        dropAsked();
    }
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
    // Asked for at once unless passed over on the way, or a download of it
    // this window stopped has not ended yet (its end asks): one look-up then
    // both finds the file and starts the download.
    const bool askNow = !askLater && !m_endsToCome.count(shownMessageId);
    const QString path = toQString(
        askNow ? orvel()->getOriginalImagePath(shownConversationId, shownMessageId,
                                               shownConversationType)
               : orvel()->findOriginalImagePath(shownConversationId, shownMessageId,
                                                shownConversationType));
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
    if (askLater) {
        m_askTimer->start();
    } else if (askNow) {
        // Asked already: an ask still waiting for this picture would queue
        // its download a second time.
        m_askTimer->stop();
        m_asked = shownMessageId;
    }
}

void CPhotoBrowser::askForShown() {
    m_askTimer->stop();
    if (loadState() != 1 || shownMessageId.empty() || m_endsToCome.count(shownMessageId)) {
        return;
    }
    m_asked = shownMessageId;
    const QString path = toQString(
        orvel()->getOriginalImagePath(shownConversationId, shownMessageId, shownConversationType));
    if (pathExists(path)) {
        // On disk since it was looked for.
        setLoadState(0);
        showPicture(path);
    }
}

void CPhotoBrowser::dropAsked() {
    if (m_asked.empty() || m_asked == shownMessageId) {
        return;
    }
    if (orvel()->dropDownload(m_asked)) {
        m_endsToCome.insert(m_asked);
    }
    m_asked.clear();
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
        // Quick steps pass pictures over: none of them is fetched on the way.
        const bool passing = m_sinceShown.isValid() && m_sinceShown.elapsed() < m_askTimer->interval();
        present(&found, passing);
    }
}

void CPhotoBrowser::onTransferProgress(const UnicodeString& transferId, int percent) {
    // Only while waiting: an upload of an own picture shares the message's id.
    if (loadState() == 1 && transferId == shownMessageId) {
        setProgress(percent);
    }
}

void CPhotoBrowser::onServerBack() {
    if (loadState() == 2 && !shownMessageId.empty() && !m_unusable.count(shownMessageId) &&
        !m_endsToCome.count(shownMessageId)) {
        reloadMessage(shownMessageId);
    }
}

void CPhotoBrowser::onTransferFinished(const UnicodeString& transferId, int code) {
    const bool stopped = m_endsToCome.erase(transferId) > 0;
    if (loadState() != 1 || transferId != shownMessageId) {
        return;
    }
    const bool whole = code == 200 || code == 206;
    if (stopped && !whole) {
        // The end of the download stopped when the user stepped away:
        // asked anew, it resumes from what came.
        if (!m_askTimer->isActive()) {
            askForShown();
        }
        return;
    }
    if (whole) {
        reloadMessage(shownMessageId);
    } else {
        if (code == CQiroHttpTransfer::PictureFailed) {
            m_unusable.insert(shownMessageId);
        }
        setLoadState(2);
    }
}
