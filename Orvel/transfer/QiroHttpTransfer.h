#pragma once
// The client of the company's HTTP file service on the resource server: an
// upload with resume (upload state, registration, one multipart data
// request), a download by file id or by URL with pictures decoded and saved
// again in the format their name says. One object runs one transfer at a time;
// every transfer call blocks until the transfer has ended and returns a code:
// 200/206 success, 99 upload failed, -1 picture not decodable or savable,
// 0 download broke off (or was cancelled), 21 local file error, else an HTTP
// status.
#include <QtGlobal>
#include <atomic>
#include <string>
#include <utility>

#include "HttpClient.h"
#include "UnicodeString.h"

// The owner of a transfer; every operation may be left as it is.
class IQiroHttpTransfer {
public:
    // The picture size the server reports for an uploaded file (0, 0: none).
    virtual void onUploadResult(const UnicodeString& transferId, int width, int height) {}
    // 0 to 100.
    virtual void onProgress(const UnicodeString& transferId, int percent) {}
    // The server file id given to a newly registered upload.
    virtual void onFileId(const UnicodeString& transferId, const UnicodeString& fileId) {}
    virtual void onFinished(const UnicodeString& transferId, int code) {}
    // A download the user asked for waits for its server, which fails now
    // (held), or goes on once its server lets it (held false).
    virtual void onHeldBack(const UnicodeString& transferId, bool held) {}

protected:
    ~IQiroHttpTransfer() = default;
};

// Upload types of the service.
enum UploadType : int {
    UploadOffline = 0,
    UploadGroup = 1,
    UploadCloud = 2,
    UploadHead = 3,
    UploadLog = 4,
};

class CQiroHttpTransfer : public IHttpClient {
public:
    enum {
        UploadFailed = 99,
        PictureFailed = -1,
        DownloadBroken = 0,
        LocalFileError = 21,
    };

    CQiroHttpTransfer();
    ~CQiroHttpTransfer() override;
    CQiroHttpTransfer(const CQiroHttpTransfer&) = delete;
    CQiroHttpTransfer& operator=(const CQiroHttpTransfer&) = delete;

    // owner may be null (no reports). An empty fileId uploads a new file;
    // a known one resumes where the server stopped.
    int upload(IQiroHttpTransfer* owner, const UnicodeString& transferId,
               const UnicodeString& fileId, const UnicodeString& targetId,
               const UnicodeString& path, int type);
    // kind 0: nothing more in the query, 1: the full-size file ("&s=0"),
    // 2: the thumbnail ("&s=1").
    int download(IQiroHttpTransfer* owner, const UnicodeString& transferId,
                 const UnicodeString& fileId, const UnicodeString& path, int kind);
    // Only http and https addresses are fetched; any other ends at once with 0.
    int downloadUrl(IQiroHttpTransfer* owner, const UnicodeString& transferId,
                    const UnicodeString& url, const UnicodeString& path);

    // Ends the running transfer call (upload 99, download 0); a cancel that
    // comes before the next call ends that call. Any thread.
    void cancel();

    // The upload state: how many bytes of the file the server holds.
    bool queryUploadStatus(const UnicodeString& fileId, const std::string& digest, qint64& offset);
    // Registers the file; fileId receives the server's id, exists whether the
    // server already holds the whole file.
    bool registerUpload(const UnicodeString& targetId, const UnicodeString& path, int type,
                        UnicodeString& fileId, bool& exists);

    // "offline", "group", "cloud", "head", "log"; empty for any other code.
    static UnicodeString uploadTypeName(int code);

    // The Retry-After of the last download's answer (empty: none).
    const std::string& retryAfter() const { return m_http.retryAfter(); }

    // Told when a download's answer is in, before its body
    // (CHttpClient::setAnswerHandler).
    void setAnswerHandler(CHttpClient::AnswerHandler handler) {
        m_http.setAnswerHandler(std::move(handler));
    }
    // The same for the growth of a download's body (CHttpClient::setBodyHandler).
    void setBodyHandler(CHttpClient::BodyHandler handler) {
        m_http.setBodyHandler(std::move(handler));
    }
    // Test seam: the HTTP client's stall time-out (10 s by default).
    void setStallTimeout(int seconds) { m_http.setStallTimeout(seconds); }

    // The HTTP client's progress, resume offset included.
    void progress(qint64 total, qint64 done) override;

private:
    // The fetch and the picture re-save of both downloads.
    int fetch(const UnicodeString& url, const UnicodeString& path);
    // Judges the fetched picture and puts it in place at the target, in its
    // format (storeDownloadedPicture).
    int saveDecodedPicture(const UnicodeString& fetched, const UnicodeString& target);
    // A fetched GIF, stored as it came: put at the target unless its
    // structure is damaged (isDamagedPicture).
    int placeAsDelivered(const UnicodeString& fetched, const UnicodeString& target);
    // Ends the call: the cancel of this call is spent.
    int finish(int code);
    bool cancelled() const { return m_cancelled.load(); }

    IQiroHttpTransfer* m_owner = nullptr;
    UnicodeString m_transferId;
    CHttpClient m_http;
    std::atomic<bool> m_cancelled{false};
    // Picture size of the last registration answer.
    int m_width = 0;
    int m_height = 0;
};
