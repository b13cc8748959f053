/*
 * Lists a group's shared files, brings in thumbnails for the pictures among them, and deletes
 * files on the server. A list answer posts the thumbnails already on disk, queues downloads for
 * the others and then posts the list itself. A finished download comes back through onFinished,
 * which finds its file in m_pending by the transfer id, here the file id. That list is shared with
 * the transfer workers and guarded by m_pendingLock. Deletion uses neither the bus request nor the
 * transfers: it is one direct HTTP call.
 */
#include "BusCloudFile.h"

#include <QImage>

#include <algorithm>

#include "BusinessReply.h"
#include "DataList.h"
#include "DataManager.h"
#include "FileComponent.h"
#include "HttpClient.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "Photo.h"
#include "PictureLoader.h"
#include "Protocol.h"
#include "Utility.h"
#include "PictureWalk.h"

namespace {

// One request lists the whole group.
constexpr int kListLimit = 1000;
// The largest thumbnail a picture message has.
constexpr int kThumbnailWidth = 256;
constexpr int kThumbnailHeight = 128;

}  // namespace

CBusCloudFile::CBusCloudFile() = default;

CBusCloudFile::~CBusCloudFile() {
    // Off the bus first: an answer handled after the transfers were stopped could queue new ones
    // that report here.
    leaveBus();
    // No download may report to a half-destroyed module.
    m_transfers.stopTransfers();
    // Taken only once the workers have ended: onFinished takes the same lock, so waiting for them
    // while holding it could hang.
    std::lock_guard<std::mutex> hold(m_pendingLock);
    m_pending.clear();
}

// Both the place a download is written to and the place onFinished reads from, so the two must
// agree: id "a1" with type "png" gives "a1.png" in the thumbnail folder. Empty without a data
// manager.
UnicodeString CBusCloudFile::thumbnailPath(const UnicodeString& fileId,
                                           const UnicodeString& fileType) {
    CDataManager* data = CDataManager::instance();
    if (!data) {
        return UnicodeString();
    }
    return fileInFolder(data->config.paths.imgThumbnailDir, fileId + L"." + fileType);
}

// The group id is read back from this request when the answer comes, so that the list event can
// name its group.
void CBusCloudFile::requestGroupFiles(const UnicodeString& groupId) {
    QJsonObject data;
    data.insert(QStringLiteral("groupId"), toQString(groupId));
    data.insert(QStringLiteral("start"), 0);
    data.insert(QStringLiteral("limit"), kListLimit);
    sendRequest(AT_listGroupFile, data);
}

bool CBusCloudFile::onResponse(QJsonObject answer) {
    if (actionOf(answer) == AT_listGroupFile) {
        onGroupFiles(answer);
    }
    return true;
}

void CBusCloudFile::postThumbnail(const UnicodeString& fileId, const UnicodeString& path) {
    // A thumbnail is at most 256 × 128; what the server stored there may be
    // any picture, so it is decoded no larger.
    CPhoto photo;
    photo.image =
        decodePicture(CPictureRequest{toQString(path), QSize(kThumbnailWidth, kThumbnailHeight),
                                      PictureFit::Inside, false})
            .image;
    // A file that does not decode posts nothing; its entry in the list is not affected.
    if (photo.image.isNull()) {
        return;
    }
    photo.id = fileId;
    photo.path = path;
    postUi(NT_GROUP_FILE_TRANSFER, NS_SUCCESS, fileId, UnicodeString(), &photo);
}

void CBusCloudFile::onGroupFiles(const QJsonObject& answer) {
    const QJsonObject request = pendingRequestOf(answer);
    const UnicodeString groupId = requestText(request, QStringLiteral("groupId"));
    const UnicodeString error = checkResponse(answer);
    if (!error.empty()) {
        postUi(NT_GROUP_FILE_LIST, NS_FAILURE, groupId, error);
        return;
    }
    CDataManager* data = CDataManager::instance();
    CDataList files;
    for (const QJsonValue& element : jsonArray(dataValue(answer, QStringLiteral("list")))) {
        CCloudFile file;
        parseCloudFileJson(jsonObject(element), file);
        const UnicodeString path = thumbnailPath(file.id, file.fileType);
        if (!path.empty() && isImageFile(path)) {
            if (isUsableDownload(path)) {
                // Held already: told before the list, without the network.
                postThumbnail(file.id, path);
            } else if (data && !m_transfers.isUnderWay(file.id)) {
                // Asked at every showing of the list: one still on its way
                // is not fetched twice.
                {
                    // One record a file: a retry waiting for later has its own.
                    std::lock_guard<std::mutex> hold(m_pendingLock);
                    // The record has to be in place before the transfer is queued: onFinished
                    // drops a report whose id it does not find. If a list is shown twice while a
                    // retry waits, the second showing overwrites the first record, so one finish
                    // leaves none behind.
                    const auto held = std::find_if(
                        m_pending.begin(), m_pending.end(),
                        [&file](const CCloudFile& other) { return other.id == file.id; });
                    if (held == m_pending.end()) {
                        m_pending.push_back(file);
                    } else {
                        *held = file;
                    }
                }
                const UnicodeString url = data->resourceServerUrl(L"base/download.do", true) +
                                          L"&id=" + percentEncode(file.id) + L"&s=1";
                // Called with the lock released. The last argument lets a transient failure be
                // tried again.
                m_transfers.addDownloadUrl(this, file.id, url, path, true);
            }
        }
        // Every element goes into the list, whether or not it is an image or its thumbnail has
        // arrived.
        files.upsert(file);
    }
    postUi(NT_GROUP_FILE_LIST, NS_SUCCESS, groupId, UnicodeString(), &files);
}

void CBusCloudFile::onFinished(const UnicodeString& transferId, int code) {
    CCloudFile file;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        auto it = m_pending.begin();
        while (it != m_pending.end() && it->id != transferId) {
            ++it;
        }
        if (transferId.empty() || it == m_pending.end()) {
            return;
        }
        // Copied before the erase, which ends the iterator; the file type is still needed to
        // rebuild the path. The record goes on failure too: a 404 removes it and posts nothing.
        file = *it;
        m_pending.erase(it);
    }
    if (code == 200 || code == 206) {
        postThumbnail(transferId, thumbnailPath(transferId, file.fileType));
    }
}

// Blocks the calling thread until the exchange ends, then posts the outcome under the file id. A
// thumbnail already on disk stays there.
void CBusCloudFile::deleteFile(const UnicodeString& fileId) {
    UnicodeString url;
    if (CDataManager* data = CDataManager::instance()) {
        url = data->resourceServerUrl(L"base/remove.do", true) + L"&id=" + percentEncode(fileId);
    }
    UnicodeString body;
    CHttpClient http;
    // The transport result is not looked at: no answer reads as an error.
    http.get(url, body);
    const UnicodeString error = errorText(parseJsonObject(body));
    if (error.empty()) {
        postUi(NT_GROUP_FILE_DELETED, NS_SUCCESS, fileId, UnicodeString());
    } else {
        postUi(NT_GROUP_FILE_DELETED, NS_FAILURE, fileId, error);
    }
}
