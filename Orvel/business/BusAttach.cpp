#include "BusAttach.h"

#include "BusinessReply.h"
#include "ConfigService.h"
#include "DataManager.h"
#include "FileComponent.h"
#include "LoginEpoch.h"
#include "StorageHealth.h"
#include "TransferObserverManager.h"
#include "Utility.h"
#include "PictureWalk.h"

namespace {

// How far the "(n)title" search goes before it gives up.
const int kMaxNameCounter = 9999;

bool isSuccess(int code) {
    return code == 200 || code == 206;
}

}  // namespace

CBusAttach::CBusAttach(IQiroHttpTransfer* owner) : m_owner(owner) {}

CBusAttach::~CBusAttach() {
    // The workers report to this object: they end before its members go.
    m_manager.stopTransfers();
}

void CBusAttach::upload(const UnicodeString& transferId, const UnicodeString& fileId,
                        const UnicodeString& targetId, int type, const UnicodeString& path) {
    m_manager.addUpload(this, transferId, fileId, targetId, type, path);
}

void CBusAttach::download(const UnicodeString& transferId, const UnicodeString& fileId,
                          const UnicodeString& path) {
    m_manager.addDownload(this, transferId, fileId, path);
}

void CBusAttach::downloadUrl(const UnicodeString& transferId, const UnicodeString& url,
                             const UnicodeString& path) {
    // Every download by address is a picture a row or the viewer waits for:
    // a server slow once or a dropped link does not leave it missing.
    m_manager.addDownloadUrl(this, transferId, url, path, true);
}

void CBusAttach::cancel(const UnicodeString& transferId) {
    m_manager.cancel(transferId);
}

bool CBusAttach::dropDownload(const UnicodeString& transferId) {
    return m_manager.dropDownload(transferId);
}

int CBusAttach::status(const UnicodeString& transferId) {
    return m_manager.status(transferId);
}

CTransferFailure CBusAttach::failure(const UnicodeString& transferId) {
    return m_manager.failure(transferId);
}

UnicodeString CBusAttach::staticMapUrl(const UnicodeString& service, double longitude,
                                       double latitude) {
    const UnicodeString centre = doubleToText(longitude) + L"," + doubleToText(latitude);
    return normalizeBaseUrl(service) + L"staticimage?width=256&height=128&center=" + centre +
           L"&zoom=16&markers=" + centre + L"&markerStyles=l,M";
}

UnicodeString CBusAttach::freeFileName(const UnicodeString& folder, const UnicodeString& title) {
    UnicodeString name = fileInFolder(folder, title);
    if (name.empty() || !fileExists(name)) {
        return name;
    }
    for (int counter = 1; counter <= kMaxNameCounter; ++counter) {
        name = fileInFolder(folder, L"(" + numberToText(counter) + L")" + title);
        if (!fileExists(name)) {
            return name;
        }
    }
    return UnicodeString();
}

void CBusAttach::downloadAttachment(const CMessage& message, const UnicodeString& savePath,
                                    bool thumbnail) {
    const CMsgAttachBase* content = message.attach;
    if (!content) {
        return;
    }
    CDataManager* data = CDataManager::instance();
    switch (content->msgType) {
        case MsgTypeImage: {
            const UnicodeString transferId = thumbnail ? L"thumbnail_" + message.id : message.id;
            const UnicodeString local = message.attachLocalPath(thumbnail);
            if (local.empty() || !data) {
                writeLog(UnicodeString(L"图片无法下载"), message.id);
                return;
            }
            if (m_manager.isUnderWay(transferId)) {
                // On its way already: asked again, it would be fetched twice.
                // Shown again, it goes before those waiting with it.
                m_manager.bringForward(transferId);
                return;
            }
            if (thumbnail && servedUnusable(local)) {
                // Fetched again it would be the same: every showing of its
                // chat would ask for it. Asked before the file is looked
                // at: what could not be shown stays at its place.
                report(transferId, CQiroHttpTransfer::PictureFailed);
                return;
            }
            // Possibly on the window's thread: a look at its header and end,
            // enough for what a transfer put there (never a damaged file).
            if (isPlacedDownload(local)) {
                onFinished(transferId, 200);
                return;
            }
            const UnicodeString url = data->resourceServerUrl(L"base/download.do", true) + L"&id=" +
                                      percentEncode(content->attachId) +
                                      (thumbnail ? L"&s=1" : L"&s=0");
            {
                std::lock_guard<std::mutex> guard(m_picturesLock);
                m_pictures[transferId] = PictureDownload{local, thumbnail, CLoginEpoch::current()};
            }
            downloadUrl(transferId, url, local);
            return;
        }
        case MsgTypePosition: {
            const auto* position = dynamic_cast<const CMsgPosition*>(content);
            const UnicodeString service =
                data ? data->config.settings.staticMapUrl : UnicodeString();
            const UnicodeString local = message.attachLocalPath(false);
            if (!position || service.empty() || local.empty() || m_manager.isUnderWay(message.id)) {
                return;
            }
            downloadUrl(message.id, staticMapUrl(service, position->lo, position->la), local);
            return;
        }
        case MsgTypeFile: {
            UnicodeString target = savePath;
            if (target.empty() && data) {
                const UnicodeString folder = data->config.userConfig.values().fileSavePath;
                target = freeFileName(folder, content->text);
                if (target.empty() && safeFileComponent(content->text).empty()) {
                    // A title that makes no name: the file is named by its id.
                    UnicodeString byId = content->attachId;
                    if (!content->attachExt.empty()) {
                        byId += L"." + content->attachExt;
                    }
                    target = freeFileName(folder, byId);
                }
            }
            if (target.empty()) {
                writeLog(UnicodeString(L"文件无法保存"), content->text);
                onFinished(message.id, CQiroHttpTransfer::LocalFileError);
                return;
            }
            auto* info = new CAttachInfo;
            info->id = message.id;
            info->path = target;
            info->message.copyFrom(message);
            {
                std::lock_guard<std::mutex> guard(m_pending.lock);
                m_pending.elements.push_back(info);
            }
            download(message.id, content->attachId, target);
            return;
        }
        default:
            return;
    }
}

void CBusAttach::onUploadResult(const UnicodeString& transferId, int width, int height) {
    if (m_owner) {
        m_owner->onUploadResult(transferId, width, height);
    }
}

void CBusAttach::onProgress(const UnicodeString& transferId, int percent) {
    if (m_owner) {
        m_owner->onProgress(transferId, percent);
    }
    if (CTransferObserverManager* bus = CTransferObserverManager::instance()) {
        bus->postProgress(transferId, percent);
    }
}

void CBusAttach::onFileId(const UnicodeString& transferId, const UnicodeString& fileId) {
    if (m_owner) {
        m_owner->onFileId(transferId, fileId);
    }
    if (CTransferObserverManager* bus = CTransferObserverManager::instance()) {
        bus->postText(transferId, fileId);
    }
}

void CBusAttach::forgetUnusable(const CMessage& message) {
    const UnicodeString thumbnail = message.attachLocalPath(true);
    std::lock_guard<std::mutex> guard(m_picturesLock);
    m_unusableThumbnails.erase(thumbnail);
}

bool CBusAttach::servedUnusable(const UnicodeString& thumbnail) {
    std::lock_guard<std::mutex> guard(m_picturesLock);
    const auto it = m_unusableThumbnails.find(thumbnail);
    return it != m_unusableThumbnails.end() && CLoginEpoch::isLive(it->second);
}

void CBusAttach::notePicture(const PictureDownload& picture, int code) {
    // A picture that could not be saved for the disk's sake is asked again:
    // the server's bytes were not at fault.
    const bool unusable = code == CQiroHttpTransfer::PictureFailed &&
                          !CStorageHealth::instance().failing(CStorageHealth::Files);
    std::lock_guard<std::mutex> guard(m_picturesLock);
    // What earlier logins found is theirs.
    for (auto it = m_unusableThumbnails.begin(); it != m_unusableThumbnails.end();) {
        it = CLoginEpoch::isLive(it->second) ? std::next(it) : m_unusableThumbnails.erase(it);
    }
    if (unusable) {
        m_unusableThumbnails[picture.path] = picture.login;
    } else if (isSuccess(code)) {
        m_unusableThumbnails.erase(picture.path);
    }
}

void CBusAttach::onFinished(const UnicodeString& transferId, int code) {
    PictureDownload picture;
    bool isPicture = false;
    {
        std::lock_guard<std::mutex> guard(m_picturesLock);
        const auto it = m_pictures.find(transferId);
        if (it != m_pictures.end()) {
            picture = it->second;
            isPicture = true;
            m_pictures.erase(it);
        }
    }
    // On the transfer's worker: the file is walked whole.
    if (isPicture && isSuccess(code) && !isUsableDownload(picture.path)) {
        // What the server holds is no picture (an empty file, say): fetched
        // again it would be the same, and a window that shows the picture
        // once it is done would ask for it again at once.
        writeLog(UnicodeString(L"下载的图片无法使用"), picture.path);
        code = CQiroHttpTransfer::PictureFailed;
    }
    if (isPicture && picture.thumbnail) {
        notePicture(picture, code);
    }
    if (isSuccess(code)) {
        CAttachInfo done;
        bool found = false;
        {
            std::lock_guard<std::mutex> guard(m_pending.lock);
            auto& items = m_pending.elements;
            for (auto it = items.begin(); it != items.end(); ++it) {
                if ((*it)->id == transferId) {
                    done.copyFrom(**it);
                    delete *it;
                    items.erase(it);
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            CDataManager* data = CDataManager::instance();
            if (data && !data->setMessageAttachPath(done.message.conversationId(), done.message.id,
                                                    done.path)) {
                tellNotKept(L"下载文件", L"文件已下载，但它的保存位置未能在本机记下");
            }
        }
    }
    report(transferId, code);
}

void CBusAttach::onHeldBack(const UnicodeString& transferId, bool held) {
    if (m_owner) {
        m_owner->onHeldBack(transferId, held);
    }
    if (CTransferObserverManager* bus = CTransferObserverManager::instance()) {
        bus->postHeldBack(transferId, held);
    }
}

void CBusAttach::report(const UnicodeString& transferId, int code) {
    if (m_owner) {
        m_owner->onFinished(transferId, code);
    }
    if (CTransferObserverManager* bus = CTransferObserverManager::instance()) {
        bus->postFinished(transferId, code);
    }
}
