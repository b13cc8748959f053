#pragma once
// One HTTP exchange at a time over libcurl's easy interface: a GET returning the
// body as text, a multipart upload of a file from an offset, and a resumable
// download through "<target>.qirotemp". Every call blocks until the exchange
// ends; only http and https are spoken, also on redirects.
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "UnicodeString.h"

// Receives the progress of uploads and downloads: byte counts that include the
// resume offset.
class IHttpClient {
public:
    virtual void progress(qint64 total, qint64 done) {}
    virtual ~IHttpClient() = default;
};

class CHttpClient {
public:
    // Results of download besides the HTTP status.
    enum { DownloadFailed = 0, NoHandle = 2, LocalFileError = 21, UploadFileError = -1 };

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Not owned; null: no progress is reported.
    void setProgressSink(IHttpClient* sink);
    // Whole-exchange time-out of get, in seconds (20 by default).
    void setTimeout(int seconds);
    // An upload or download slower than 1 byte/s for this long is aborted (10 s by default),
    // and so is its connection when it is not up by then.
    void setStallTimeout(int seconds);
    // Ends a running upload or download at its next progress report; may be called
    // from another thread. Each call clears it when it starts.
    void cancel();
    // get and download: the exchange belongs to that login (CLoginEpoch). It
    // does not begin once the login has ended, and a running one ends at its
    // next progress report (within about a second), as cancelled (get:
    // libcurl's 42, download: 0); a download writes nothing more and does not
    // put its file in place. 0, the default, binds it to none.
    void bindToLogin(quint64 login);

    // 0 for a completed exchange whatever the HTTP status (body: the text up to its
    // first NUL), 2 without a transfer handle, else libcurl's code (body untouched).
    int get(const UnicodeString& url, UnicodeString& body);
    // Text parts in ascending order of their names, then the file from offset as the
    // part "stream". The HTTP status, -1 when the file cannot be opened, 2 without a
    // transfer handle, else libcurl's code. response: whatever the server sent.
    int upload(const UnicodeString& url, const std::map<std::string, std::string>& fields,
               const UnicodeString& path, qint64 offset, UnicodeString& response);
    // 200 or 206: the complete file lies at the target (with putInPlace off:
    // still at its temporary name, for the caller to take). 0: the transfer failed, the
    // bytes received were added to the temporary file (the next call resumes there).
    // A temporary file resumes only when it is proven part of the same file
    // (CPartialSource: the same address, If-Range with the first answer's
    // validator, a Content-Range that starts at its end and has its total);
    // else, and after a 200, the file is fetched anew.
    // 21: a local file error. 2: no transfer handle. Any other value: the HTTP status
    // of an answer that was not written anywhere. offset: the resume point.
    int download(const UnicodeString& url, const UnicodeString& path, qint64& offset,
                 bool putInPlace = true);
    // The Retry-After header of the last download's answer, as it came
    // (empty: none).
    const std::string& retryAfter() const { return m_retryAfter; }
    // The errno of the last download's local file error (21), 0 when none
    // or unknown: a full disk tells apart from a folder that cannot be written.
    int localErrorCode() const { return m_localErrorCode; }
    // Told once per download, on its thread, as soon as the server's answer
    // is in (its status and Retry-After): at the end of its headers, or for
    // the file itself (200, 206) with the body's first bytes, before the
    // rest of it: a long body does not hide that the server answers. Not
    // for an interim answer nor a redirect that is followed; not at all
    // when no answer came (a link dropped before the file's first byte).
    // Null: nobody is told.
    using AnswerHandler = std::function<void(int status, const std::string& retryAfter)>;
    void setAnswerHandler(AnswerHandler handler) { m_onAnswer = std::move(handler); }
    // Told on the download's thread each time its file's body grows past
    // what the file held when the exchange began, with the bytes this
    // exchange brought beyond it so far: a resume's start is not counted,
    // nor, when a server that ignores the range sends the whole file again,
    // the bytes the file already had. Null: nobody is told.
    using BodyHandler = std::function<void(qint64 bytes)>;
    void setBodyHandler(BodyHandler handler) { m_onBody = std::move(handler); }
    // The temporary file a download to path goes through: "<path>.qirotemp".
    static UnicodeString temporaryPathOf(const UnicodeString& path);

    // Removes the temporary file of a download to path and what identifies it.
    static void removePartial(const UnicodeString& path);

    // libcurl's process-wide set-up; done by the first client, may be called earlier.
    static void globalInit();

    // For the program's exit: while on, every running exchange of every
    // client ends at its next progress report (within about a second, get
    // included) and every new one ends at once, as cancelled: libcurl's code
    // 42 for get and upload, 0 for download.
    static void abortAll(bool on);
    static bool isAbortingAll();

    // The largest answer get and upload keep in memory (4 MiB); a longer one
    // ends the exchange with libcurl's write error and a log line. Downloads
    // go to their file and have no such bound.
    static constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

private:
    // libcurl's callbacks, defined beside the calls.
    friend struct HttpClientCallbacks;

    // Sets the progress direction, clears the cancel flag and the body.
    void beginExchange(bool downloadDirection);
    void applyCommonOptions(void* curl);
    UnicodeString takeBody();
    // Bound to a login that has ended.
    bool loginEnded() const;
    // Tells the answer handler, once per exchange.
    void tellAnswer(int status);
    // Logs an answer that went past kMaxBodyBytes.
    void reportOverlongBody(const UnicodeString& url) const;

    IHttpClient* m_sink = nullptr;
    std::string m_buffer;
    bool m_bodyTooLarge = false;
    int m_timeout = 20;
    int m_stallTimeout = 10;
    std::atomic<bool> m_cancelled{false};
    bool m_downloadDirection = true;
    qint64 m_resumeOffset = 0;
    quint64 m_login = 0;
    std::string m_retryAfter;
    int m_localErrorCode = 0;
    AnswerHandler m_onAnswer;
    BodyHandler m_onBody;
    // Of the answer whose headers come in: its status and a Location.
    int m_answerStatus = 0;
    bool m_answerMovesOn = false;
    bool m_answerTold = false;
    // What identifies the file it serves (a download's): its ETag,
    // Last-Modified, Content-Range and Content-Length (-1: none).
    std::string m_answerEtag;
    std::string m_answerModified;
    std::string m_answerRange;
    qint64 m_answerLength = -1;
};
