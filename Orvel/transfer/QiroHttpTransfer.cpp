#include "QiroHttpTransfer.h"

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <map>

#include "Md5.h"
#include "PictureDecoders.h"
#include "PictureLoader.h"
#include "Utility.h"
#include "PictureWalk.h"
#include "DataManager.h"

namespace {

// The JSON answer's "data" when "code" is "0000" and "data" is an object.
bool answerData(const UnicodeString& answer, QJsonObject& data) {
    const QJsonObject object = parseJsonObject(answer);
    const QJsonValue code = object.value(QStringLiteral("code"));
    const QJsonValue value = object.value(QStringLiteral("data"));
    if (!code.isString() || code.toString() != QLatin1String("0000") || !value.isObject()) {
        return false;
    }
    data = value.toObject();
    return true;
}

int intOf(const QJsonObject& data, const char* key) {
    return data.value(QLatin1String(key)).toInt(0);
}

UnicodeString fileServiceUrl(const wchar_t* path) {
    CDataManager* manager = CDataManager::instance();
    return manager ? manager->resourceServerUrl(path, true) : UnicodeString();
}

bool isSuccess(int code) {
    return code == 200 || code == 206;
}

}  // namespace

CQiroHttpTransfer::CQiroHttpTransfer() {
    m_http.setProgressSink(this);
}

CQiroHttpTransfer::~CQiroHttpTransfer() {
    cancel();
}

UnicodeString CQiroHttpTransfer::uploadTypeName(int code) {
    switch (code) {
        case UploadOffline:
            return L"offline";
        case UploadGroup:
            return L"group";
        case UploadCloud:
            return L"cloud";
        case UploadHead:
            return L"head";
        case UploadLog:
            return L"log";
        default:
            return UnicodeString();
    }
}

void CQiroHttpTransfer::cancel() {
    m_cancelled = true;
    m_http.cancel();
}

int CQiroHttpTransfer::finish(int code) {
    m_cancelled = false;
    return code;
}

void CQiroHttpTransfer::progress(qint64 total, qint64 done) {
    if (cancelled()) {
        // The HTTP client clears its own flag when an exchange starts, so a
        // cancel that came before that is passed on here; the exchange then
        // stops at its next report.
        m_http.cancel();
        return;
    }
    const int percent = total > 0 ? int(done * 100 / total) : 0;
    if (m_owner) {
        m_owner->onProgress(m_transferId, percent);
    }
}

bool CQiroHttpTransfer::queryUploadStatus(const UnicodeString& fileId, const std::string& digest,
                                          qint64& offset) {
    const UnicodeString url = fileServiceUrl(L"base/upload/status.do") + L"&id=" +
                              percentEncode(fileId) + L"&md5=" + fromUtf8(percentEncode(digest));
    UnicodeString answer;
    if (m_http.get(url, answer) != 0) {
        return false;
    }
    QJsonObject data;
    if (!answerData(answer, data)) {
        return false;
    }
    offset = qint64(data.value(QStringLiteral("progress")).toDouble(0));
    return true;
}

bool CQiroHttpTransfer::registerUpload(const UnicodeString& targetId, const UnicodeString& path,
                                       int type, UnicodeString& fileId, bool& exists) {
    const std::string digest = CMd5::fileDigest(toUtf8(path));
    writeLog(UnicodeString(L"md555"), fromUtf8(digest));
    const UnicodeString url =
        fileServiceUrl(L"base/upload/add.do") + L"&md5=" + fromUtf8(percentEncode(digest)) +
        L"&length=" + int64ToText(fileSize(path)) + L"&fileName=" +
        percentEncode(fileNameOfPath(path, true)) + L"&fileType=" +
        percentEncode(fileExtension(path)) + L"&type=" + percentEncode(uploadTypeName(type)) +
        L"&targetId=" + percentEncode(targetId);
    UnicodeString answer;
    const int code = m_http.get(url, answer);
    writeLog(maskSecrets(url) + L"\r\n返回", answer);
    QJsonObject data;
    if (code != 0 || !answerData(answer, data)) {
        return false;
    }
    const QJsonValue id = data.value(QStringLiteral("id"));
    fileId = id.isString() ? toUnicode(id.toString()) : UnicodeString();
    exists = data.value(QStringLiteral("exists")).toBool(false);
    m_width = intOf(data, "width");
    m_height = intOf(data, "height");
    return true;
}

int CQiroHttpTransfer::upload(IQiroHttpTransfer* owner, const UnicodeString& transferId,
                              const UnicodeString& fileId, const UnicodeString& targetId,
                              const UnicodeString& path, int type) {
    m_owner = owner;
    m_transferId = transferId;
    UnicodeString id = fileId;
    qint64 offset = 0;

    if (!id.empty() && !cancelled()) {
        qint64 held = 0;
        if (queryUploadStatus(id, CMd5::fileDigest(toUtf8(path)), held)) {
            offset = held;
        }
    }
    if (cancelled()) {
        return finish(UploadFailed);
    }
    if (offset <= 0) {
        offset = 0;
        bool exists = false;
        if (!registerUpload(targetId, path, type, id, exists) || cancelled()) {
            return finish(UploadFailed);
        }
        if (m_owner) {
            m_owner->onUploadResult(m_transferId, m_width, m_height);
            m_owner->onFileId(m_transferId, id);
        }
        if (exists) {
            return finish(200);
        }
    }

    CDataManager* manager = CDataManager::instance();
    const UnicodeString url =
        manager ? manager->resourceServerUrl(L"base/upload/breakpoint.do", false) : UnicodeString();
    writeLog(UnicodeString(L"id"), id);
    writeLog(UnicodeString(L"url"), url);
    // The text parts go out in the byte order of their names: id, mac, start, ticket.
    std::map<std::string, std::string> fields;
    fields["id"] = toUtf8(id);
    fields["mac"] = manager ? toUtf8(manager->config.deviceInfo.mac) : std::string();
    fields["start"] = std::to_string(offset);
    fields["ticket"] = manager ? toUtf8(manager->getTicket()) : std::string();
    UnicodeString answer;
    const int status = m_http.upload(url, fields, path, offset, answer);
    writeLog(UnicodeString(L"strCode"), answer);

    QJsonObject data;
    if (cancelled() || !answerData(answer, data)) {
        return finish(UploadFailed);
    }
    if (m_owner) {
        m_owner->onUploadResult(m_transferId, intOf(data, "width"), intOf(data, "height"));
    }
    return finish(status);
}

int CQiroHttpTransfer::download(IQiroHttpTransfer* owner, const UnicodeString& transferId,
                                const UnicodeString& fileId, const UnicodeString& path, int kind) {
    m_owner = owner;
    m_transferId = transferId;
    UnicodeString url = fileServiceUrl(L"base/download.do") + L"&id=" + percentEncode(fileId);
    if (kind == 1) {
        url += L"&s=0";
    } else if (kind == 2) {
        url += L"&s=1";
    }
    return finish(fetch(url, path));
}

int CQiroHttpTransfer::downloadUrl(IQiroHttpTransfer* owner, const UnicodeString& transferId,
                                   const UnicodeString& url, const UnicodeString& path) {
    m_owner = owner;
    m_transferId = transferId;
    if (!isWebAddress(url)) {
        writeLog(UnicodeString(L"下载地址无效"), url);
        return finish(DownloadBroken);
    }
    return finish(fetch(url, path));
}

int CQiroHttpTransfer::fetch(const UnicodeString& url, const UnicodeString& path) {
    if (cancelled()) {
        return DownloadBroken;
    }
    // A picture is fetched into the target's temporary file (a.png into
    // a.png.qirotemp), resumed from there as any download, and only reaches
    // the target once the whole of it has been walked for damage: decoded
    // and saved again, or a GIF stored as it came.
    const bool picture = isImageFile(path);
    const bool gif = isGifFile(path);
    const UnicodeString fetched = picture || gif ? CHttpClient::temporaryPathOf(path) : path;
    qint64 offset = 0;
    int result = m_http.download(url, path, offset, !picture && !gif);
    if (cancelled() && !isSuccess(result)) {
        return DownloadBroken;
    }
    if (isSuccess(result) && (picture || gif)) {
        const int saved =
            picture ? saveDecodedPicture(fetched, path) : placeAsDelivered(fetched, path);
        if (saved != 0) {
            result = saved;
        }
    }
    return result;
}

int CQiroHttpTransfer::saveDecodedPicture(const UnicodeString& fetched,
                                          const UnicodeString& target) {
    // Judged by its structure, walked whole, before any decoder reads it: a
    // cut, spliced or hostile file is refused (a JPEG whose coded data lacks
    // some of its restarts would decode, garbled). Decoded (within the
    // budget) also when it is kept as it came: a picture no window could
    // show is no download.
    const bool damaged = isDamagedPicture(fetched);
    CPictureRequest request;
    request.path = toQString(fetched);
    const CDecodedPicture picture = damaged ? CDecodedPicture() : decodePicture(request);
    if (picture.isNull() && pictureDecodesStopped()) {
        // Stopped for the program's end, not judged: nothing reaches the
        // target, and the next view fetches the picture again.
        removeFile(fetched);
        return DownloadBroken;
    }
    if (damaged) {
        // Not fetched: nothing of it at the target, nor under the fetch's
        // name to resume from, so the next view fetches it again, whole.
        removeFile(target);
        removeFile(fetched);
        return PictureFailed;
    }
    if (picture.isNull()) {
        // Whole, but no picture this client shows: fetched again it would
        // be the same. What came stays, once, under its own name (it may
        // still be saved or opened elsewhere); never beside it under the
        // fetch's name.
        removeFile(target);
        if (!renameFile(fetched, target)) {
            removeFile(fetched);
        }
        return PictureFailed;
    }
    // The store replaces the target whole or leaves it as it was. After a
    // failure nothing stays at the target, so that no old or broken picture
    // is taken as this download and the next view fetches it again; the
    // fetched bytes go too, which a full disk needs back.
    const bool saved = storeDownloadedPicture(picture.image, picture.format, fetched, target);
    if (!saved) {
        removeFile(target);
    }
    removeFile(fetched);
    return saved ? 0 : PictureFailed;
}

int CQiroHttpTransfer::placeAsDelivered(const UnicodeString& fetched, const UnicodeString& target) {
    if (isDamagedPicture(fetched)) {
        removeFile(target);
        removeFile(fetched);
        return PictureFailed;
    }
    removeFile(target);
    // A file that cannot be moved stays under the fetch's name, whole: the
    // next fetch starts again from nothing (its range lies past the end).
    return renameFile(fetched, target) ? 0 : LocalFileError;
}
