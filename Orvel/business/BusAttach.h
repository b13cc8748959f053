#pragma once
// Moves the files of the core: the contents of chat messages (images, files,
// the map picture of a position), shared group files and the user's head
// image. It queues transfers in its own transfer manager, turns a message's
// content into the right download, stores where a downloaded message file was
// put, and hands every report first to its owner (the message module) and
// then to the transfer bus for the windows. It talks to no server link.
#include <map>
#include <mutex>

#include "AttachInfo.h"
#include "LockedList.h"
#include "QiroHttpTransferMamager.h"

class CBusAttach final : public IQiroHttpTransfer {
public:
    // owner: told every report first; not owned, may be null.
    explicit CBusAttach(IQiroHttpTransfer* owner);
    // Cancels the running transfers and waits for them.
    ~CBusAttach();
    CBusAttach(const CBusAttach&) = delete;
    CBusAttach& operator=(const CBusAttach&) = delete;

    void upload(const UnicodeString& transferId, const UnicodeString& fileId,
                const UnicodeString& targetId, int type, const UnicodeString& path);
    void download(const UnicodeString& transferId, const UnicodeString& fileId,
                  const UnicodeString& path);
    void downloadUrl(const UnicodeString& transferId, const UnicodeString& url,
                     const UnicodeString& path);
    void cancel(const UnicodeString& transferId);
    // CQiroHttpTransferMamager::dropDownload.
    bool dropDownload(const UnicodeString& transferId);
    // 3 not queued, 2 waiting or running, 0 succeeded, 1 failed.
    int status(const UnicodeString& transferId);
    // Why the id's download failed (CQiroHttpTransferMamager::failure).
    CTransferFailure failure(const UnicodeString& transferId);

    // Starts the download of the message's content: an image (its thumbnail
    // with the flag, ids "thumbnail_" + message id), a position's map picture,
    // a file (to savePath, or a free name after its title, or its id, in the
    // user's file folder). Other contents start nothing. An image already at
    // its place (isPlacedDownload: the window's thread may call this) is
    // reported done at once. An image download that ends in a file that is
    // no usable picture (isUsableDownload, walked whole: empty, no picture,
    // cut or damaged in its middle) is reported failed, so that no window
    // fetches it again in a loop. A thumbnail the server served so is not
    // asked again in the same login: it is reported failed at once, until
    // forgetUnusable. A picture's download is tried again by itself after a
    // transient failure (CTransferRetry), and one that is on its way is not
    // queued again.
    void downloadAttachment(const CMessage& message, const UnicodeString& savePath, bool thumbnail);
    // The user opens the message's picture: its thumbnail, if it was served
    // unusable, is asked once more at its next ask.
    void forgetUnusable(const CMessage& message);

    // The static map picture of a position at the map service's address.
    static UnicodeString staticMapUrl(const UnicodeString& service, double longitude,
                                      double latitude);
    // folder + title, or the first free "(n)title"; empty when the title makes
    // no usable name or no free name is found.
    static UnicodeString freeFileName(const UnicodeString& folder, const UnicodeString& title);

    // Test seam: the stall time-out of this module's transfers.
    CQiroHttpTransferMamager& transferManager() { return m_manager; }

    void onUploadResult(const UnicodeString& transferId, int width, int height) override;
    void onProgress(const UnicodeString& transferId, int percent) override;
    void onFileId(const UnicodeString& transferId, const UnicodeString& fileId) override;
    void onFinished(const UnicodeString& transferId, int code) override;
    void onHeldBack(const UnicodeString& transferId, bool held) override;

private:
    struct PictureDownload {
        UnicodeString path;
        bool thumbnail = false;
        quint64 login = 0;  // live when it was queued (CLoginEpoch)
    };

    // Whether the thumbnail at that path was served unusable in the live login.
    bool servedUnusable(const UnicodeString& thumbnail);
    // After a thumbnail's download: remembers, or forgets, that the server's
    // file is no usable picture.
    void notePicture(const PictureDownload& picture, int code);
    // Tells the owner, then the transfer bus, that the transfer ended.
    void report(const UnicodeString& transferId, int code);

    CQiroHttpTransferMamager m_manager;
    IQiroHttpTransfer* m_owner = nullptr;
    CLockedList<CAttachInfo> m_pending;
    // Each image download running, by transfer id; and the thumbnails the
    // server served unusable, by path, with the login that found them so
    // (the memory of a login ends with it).
    std::mutex m_picturesLock;
    std::map<UnicodeString, PictureDownload> m_pictures;
    std::map<UnicodeString, quint64> m_unusableThumbnails;
};
