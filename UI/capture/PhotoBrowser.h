#pragma once
// The chat's picture viewer: shows the full-size picture of an image message,
// downloads it first when it is not on disk, shows the download's percentage
// and steps to the previous or next image message of the conversation.
#include <QElapsedTimer>
#include <set>

#include "Orvel/core/UnicodeString.h"
#include "Orvel/transfer/TransferObserver.h"
#include "PhotoViewWin.h"

class CMessage;
class QTimer;

class CPhotoBrowser : public CPhotoViewWin, public CTransferObserver {
    Q_OBJECT
public:
    explicit CPhotoBrowser(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Stops the download this window still waits for.
    ~CPhotoBrowser() override;

    // Takes over the message's conversation, then shows its picture once the
    // loader decoded it, or waits for its download ("0%"), or fails
    // ("图片加载失败") when the message is not stored or its file is not a
    // picture this window shows. A picture
    // whose download this window found unusable is not asked for again: the
    // next window asks.
    void showImageMessage(CMessage* message);
    // Reads the message again from the store and shows it; nothing when it
    // is gone.
    void reloadMessage(const UnicodeString& messageId);
    UnicodeString currentMessageId() const { return shownMessageId; }
    int conversationType() const { return shownConversationType; }
    UnicodeString conversationId() const { return shownConversationId; }

    void onTransferProgress(const UnicodeString& transferId, int percent) override;
    void onTransferFinished(const UnicodeString& transferId, int code) override;
    // A picture shown as failed while its server failed is asked for again.
    void onServerBack() override;

    // A step that comes sooner than this after the picture before was shown
    // is passed over on the way: its picture, when not on disk, is asked for
    // only once the user has stayed this long on it.
    static const int kSettleMs = 200;
    // Tests on a slow build: a longer settling time (0: kSettleMs again),
    // for browsers made from then on.
    static void setSettleMsForTests(int ms);

public slots:
    void next();
    void previous();

private:
    void step(bool older);
    void present(CMessage* message, bool askLater);
    // Starts the download of the shown picture while it is awaited, unless
    // a download of it this window stopped has not ended yet: its end asks.
    void askForShown();
    // Stops the download asked for a picture no longer shown: one still
    // waiting for a worker never starts, a running one is cancelled (what
    // came stays in its temporary file for the next ask to resume from).
    void dropAsked();

    int shownConversationType = 4;
    UnicodeString shownMessageId;
    UnicodeString shownConversationId;
    // Messages whose download ended in no usable picture while this window
    // was open.
    std::set<UnicodeString> m_unusable;
    // The picture whose download this window asked for last.
    UnicodeString m_asked;
    // Downloads this window stopped whose end has not come yet.
    std::set<UnicodeString> m_endsToCome;
    QTimer* m_askTimer = nullptr;
    // Since the last picture was shown.
    QElapsedTimer m_sinceShown;
};
