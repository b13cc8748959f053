#include "HttpClient.h"

// The HTTP library is loaded at the first request (see CurlLoader.h).
#include "CurlLoader.h"
#include <QByteArray>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "LocalFile.h"
#include "LoginEpoch.h"
#include "PartialSource.h"
#include "StorageHealth.h"
#include "Utility.h"

namespace {

const char* const kAllowedProtocols = "http,https";
const long kMaxRedirects = 10;

std::atomic<bool> g_abortAll{false};

// Runs the exchange unless every exchange is being aborted.
CURLcode perform(CURL* curl) {
    return g_abortAll ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
}

// The file part of an upload: the open file read from its start offset on.
struct UploadSource {
    CLocalFile* file;
    qint64 start;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* arg) {
    auto* source = static_cast<UploadSource*>(arg);
    if (!source || !source->file || !source->file->isOpen()) {
        return CURL_READFUNC_ABORT;
    }
    const size_t got = source->file->read(buffer, size, count);
    if (got == 0 && std::ferror(source->file->handle())) {
        return CURL_READFUNC_ABORT;
    }
    return got;
}

// libcurl rewinds the part when it has to send it again (a redirect keeping POST).
int seekUpload(void* arg, curl_off_t offset, int origin) {
    auto* source = static_cast<UploadSource*>(arg);
    if (!source || origin != SEEK_SET) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    return source->file->seek(source->start + offset, SEEK_SET) == 0 ? CURL_SEEKFUNC_OK
                                                                     : CURL_SEEKFUNC_FAIL;
}

}  // namespace

// What the download's write callback needs: the body goes straight into the
// temporary file once the status says it belongs there.
struct HttpDownloadState {
    CHttpClient* client = nullptr;
    CURL* curl = nullptr;
    std::string address;
    std::string tempPath;
    // Bytes the temporary file held, and the resume point: those bytes
    // when they are proven part of the file asked for, else 0.
    qint64 held = 0;
    qint64 offset = 0;
    // What identifies the file the temporary file is part of.
    CPartialSource source;
    // A 206 that does not continue that file: nothing of it is kept.
    bool mismatch = false;
    CLocalFile file;
    bool decided = false;  // the status has been looked at
    bool keep = false;     // the body is written to the temporary file
    qint64 kept = 0;       // bytes of the body written so far
    // Bytes of the body the file held already (a whole file sent again for
    // a range starts it anew): they bring nothing new.
    qint64 known = 0;
    bool localError = false;
    // The first local failure: errno and the step, for the storage report.
    int errorCode = 0;
    const char* errorStep = nullptr;

    void fail(const char* step) {
        if (!errorStep) {
            errorCode = errno;
            errorStep = step;
        }
        localError = true;
    }
};

struct HttpClientCallbacks {
    // Whether the header line begins with the name (given in lower case).
    static bool headerNameIs(const char* data, const char* name, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            if (std::tolower(static_cast<unsigned char>(data[i])) != name[i]) {
                return false;
            }
        }
        return true;
    }

    // Keeps the Retry-After header of a download's answers (of the last one,
    // after redirects), bounded: a server's long header is no wait.
    static size_t readHeader(char* data, size_t size, size_t count, void* client) {
        auto* self = static_cast<CHttpClient*>(client);
        const size_t bytes = size * count;
        if (!self || !data) {
            return bytes;
        }
        static const char kName[] = "retry-after:";
        const size_t nameLength = sizeof(kName) - 1;
        static const char kLocation[] = "location:";
        const size_t locationLength = sizeof(kLocation) - 1;
        if (bytes >= 5 && std::strncmp(data, "HTTP/", 5) == 0) {
            self->m_retryAfter.clear();  // a new answer's headers
            self->m_answerMovesOn = false;
            self->m_answerEtag.clear();
            self->m_answerModified.clear();
            self->m_answerRange.clear();
            self->m_answerLength = -1;
            // "HTTP/1.1 200 OK": the three digits after the first space.
            const std::string line(data, std::min<size_t>(bytes, 64));
            const auto space = line.find(' ');
            self->m_answerStatus = 0;
            if (space != std::string::npos && line.size() >= space + 4) {
                for (size_t i = space + 1;
                     i < space + 4 && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
                    self->m_answerStatus = self->m_answerStatus * 10 + (line[i] - '0');
                }
            }
        } else if (bytes <= 2 && (data[0] == '\r' || data[0] == '\n')) {
            // The headers' end: an answer that is no file is in, whatever
            // its body. A file's is in with its first bytes (writeDownload):
            // a link dropped right after the headers is no answer.
            const int status = self->m_answerStatus;
            const bool interim = status < 200;
            const bool followed = status >= 300 && status <= 399 && self->m_answerMovesOn;
            if (!interim && !followed && status != 200 && status != 206) {
                self->tellAnswer(status);
            }
        } else if (bytes > locationLength && headerNameIs(data, kLocation, locationLength)) {
            self->m_answerMovesOn = true;
        } else if (identifyingHeader(self, data, bytes)) {
            // Kept for the temporary file's source.
        } else if (bytes > nameLength && bytes <= nameLength + 128) {
            if (headerNameIs(data, kName, nameLength)) {
                std::string value(data + nameLength, bytes - nameLength);
                const auto first = value.find_first_not_of(" \t\r\n");
                const auto last = value.find_last_not_of(" \t\r\n");
                self->m_retryAfter = first == std::string::npos
                                         ? std::string()
                                         : value.substr(first, last - first + 1);
            }
        }
        return bytes;
    }

    // The value of a header line that begins with the name (lower case),
    // trimmed; false for another header or a value past 512 bytes.
    static bool headerValue(const char* data, size_t bytes, const char* name, std::string& out) {
        const size_t length = std::strlen(name);
        if (bytes <= length || bytes > length + 512 || !headerNameIs(data, name, length)) {
            return false;
        }
        const std::string value(data + length, bytes - length);
        const auto first = value.find_first_not_of(" \t\r\n");
        const auto last = value.find_last_not_of(" \t\r\n");
        out = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        return true;
    }

    // ETag, Last-Modified, Content-Range and Content-Length of the answer.
    static bool identifyingHeader(CHttpClient* self, const char* data, size_t bytes) {
        std::string length;
        if (headerValue(data, bytes, "content-length:", length)) {
            bool ok = false;
            const qint64 value = QByteArray::fromStdString(length).toLongLong(&ok);
            self->m_answerLength = ok && value >= 0 ? value : -1;
            return true;
        }
        return headerValue(data, bytes, "etag:", self->m_answerEtag) ||
               headerValue(data, bytes, "last-modified:", self->m_answerModified) ||
               headerValue(data, bytes, "content-range:", self->m_answerRange);
    }

    // Whether a 206 continues the temporary file: it starts at the resume
    // point and, for a resume, has the total and validator of the file's
    // first answer (a server that ignored If-Range shows its change there).
    static bool continuesPartial(const HttpDownloadState& state) {
        const CHttpClient& client = *state.client;
        qint64 first = 0;
        qint64 total = -1;
        if (!CPartialSource::parseContentRange(client.m_answerRange, first, total) ||
            first != state.offset) {
            return false;
        }
        if (state.offset == 0) {
            return true;
        }
        if (state.source.total >= 0 && total != state.source.total) {
            return false;
        }
        return state.source.etag.empty() || client.m_answerEtag.empty() ||
               client.m_answerEtag == state.source.etag;
    }

    // The source of a file begun now: this answer's address, validator and total.
    static void noteSource(HttpDownloadState& state, long status) {
        const CHttpClient& client = *state.client;
        CPartialSource source;
        source.address = state.address;
        // A weak ETag ("W/...") cannot stand in If-Range.
        if (client.m_answerEtag.size() >= 2 && client.m_answerEtag.front() == '"') {
            source.etag = client.m_answerEtag;
        }
        source.modified = client.m_answerModified;
        qint64 first = 0;
        if (status == 200) {
            source.total = client.m_answerLength;
        } else if (!CPartialSource::parseContentRange(client.m_answerRange, first, source.total)) {
            source.total = -1;
        }
        // Not kept: the partial cannot be proven, and starts anew next time.
        source.write(state.tempPath);
        state.source = source;
    }

    // Collects the body of get and upload.
    static size_t collectBody(char* data, size_t size, size_t count, void* client) {
        auto* self = static_cast<CHttpClient*>(client);
        if (!self || !data) {
            return 0;
        }
        const size_t bytes = size * count;
        if (bytes > CHttpClient::kMaxBodyBytes - self->m_buffer.size()) {
            self->m_bodyTooLarge = true;
            return 0;
        }
        try {
            self->m_buffer.append(data, bytes);
        } catch (const std::bad_alloc&) {
            // The body so far stays; the transfer ends with a write error.
            return 0;
        }
        return bytes;
    }

    static int progress(void* client, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                        curl_off_t ulNow) {
        auto* self = static_cast<CHttpClient*>(client);
        if (!self || self->m_cancelled || g_abortAll || self->loginEnded()) {
            return 1;
        }
        const qint64 total = self->m_downloadDirection ? dlTotal : ulTotal;
        // Before a resumed download's answer its size is unknown (0): the
        // bytes held would read as the whole file, done.
        if (self->m_sink && (total > 0 || self->m_resumeOffset == 0)) {
            const qint64 now = self->m_downloadDirection ? dlNow : ulNow;
            self->m_sink->progress(total + self->m_resumeOffset, now + self->m_resumeOffset);
        }
        return 0;
    }

    // get reports no progress and cannot be cancelled; only the exit and the
    // end of the login it is bound to end it.
    static int abortOnly(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<CHttpClient*>(client);
        return g_abortAll || (self && self->loginEnded()) ? 1 : 0;
    }

    static size_t writeDownload(char* data, size_t size, size_t count, void* arg) {
        auto* state = static_cast<HttpDownloadState*>(arg);
        if (!state || !data) {
            return 0;
        }
        const size_t bytes = size * count;
        if (state->client->loginEnded()) {
            return 0;  // nothing more of an ended login reaches its folder
        }
        if (!state->decided) {
            state->decided = true;
            long status = 0;
            curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
            if (status == 206 || status == 200) {
                state->client->tellAnswer(int(status));
                if (status == 206 && !continuesPartial(*state)) {
                    state->mismatch = true;
                    return 0;
                }
                state->keep = true;
                // A 200 answer is the whole file: a file held is started anew.
                const bool restart = status == 200 && state->held > 0;
                if (restart) {
                    state->client->m_resumeOffset = 0;
                    state->known = state->offset;
                }
                if (status == 200 || state->offset == 0) {
                    noteSource(*state, status);
                }
                if (!state->file.open(state->tempPath, restart ? "w+b" : "a+b")) {
                    state->fail("open");
                    return 0;
                }
            }
        }
        if (!state->keep) {
            // The body of an error answer never reaches the file.
            return bytes;
        }
        if (state->file.write(data, 1, bytes) != bytes) {
            state->fail("write");
            return 0;
        }
        state->kept += qint64(bytes);
        if (state->client->m_onBody && state->kept > state->known) {
            state->client->m_onBody(state->kept - state->known);
        }
        return bytes;
    }
};

void CHttpClient::abortAll(bool on) {
    g_abortAll = on;
}

bool CHttpClient::isAbortingAll() {
    return g_abortAll;
}

void CHttpClient::globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's set-up is not thread-safe: it runs when the first client is made,
// on the thread that makes the clients at start-up, never on a worker thread
// (one that began it while the process was ending crashed in OpenSSL).
CHttpClient::CHttpClient() {
    globalInit();
}

CHttpClient::~CHttpClient() = default;

void CHttpClient::setProgressSink(IHttpClient* sink) {
    m_sink = sink;
}

void CHttpClient::setTimeout(int seconds) {
    m_timeout = seconds;
}

void CHttpClient::setStallTimeout(int seconds) {
    m_stallTimeout = seconds;
}

void CHttpClient::cancel() {
    m_cancelled = true;
}

void CHttpClient::bindToLogin(quint64 login) {
    m_login = login;
}

bool CHttpClient::loginEnded() const {
    return m_login != 0 && !CLoginEpoch::isLive(m_login);
}

void CHttpClient::applyCommonOptions(void* handle) {
    CURL* curl = static_cast<CURL*>(handle);
    // Worker threads: no signals for time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpClientCallbacks::collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
}

void CHttpClient::tellAnswer(int status) {
    if (!m_answerTold && m_onAnswer) {
        m_answerTold = true;
        m_onAnswer(status, m_retryAfter);
    }
}

void CHttpClient::beginExchange(bool downloadDirection) {
    m_downloadDirection = downloadDirection;
    // A cancel that came before the call has no effect on it.
    m_cancelled = false;
    m_bodyTooLarge = false;
    m_retryAfter.clear();
    m_localErrorCode = 0;
    m_answerStatus = 0;
    m_answerMovesOn = false;
    m_answerTold = false;
    std::string().swap(m_buffer);
}

void CHttpClient::reportOverlongBody(const UnicodeString& url) const {
    if (m_bodyTooLarge) {
        writeLog(L"HTTP应答过大", L"超过 " + numberToText(int(kMaxBodyBytes / (1024 * 1024))) +
                                      L" MiB，已放弃: " + logExcerpt(url));
    }
}

UnicodeString CHttpClient::takeBody() {
    const size_t nul = m_buffer.find('\0');
    const size_t length = nul == std::string::npos ? m_buffer.size() : nul;
    const UnicodeString text = toUnicode(QString::fromUtf8(m_buffer.data(), int(length)));
    std::string().swap(m_buffer);
    return text;
}

int CHttpClient::get(const UnicodeString& url, UnicodeString& body) {
    const std::string address = toUtf8(url);
    beginExchange(true);

    CURL* curl = curl_easy_init();
    if (!curl) {
        return NoHandle;
    }
    applyCommonOptions(curl);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(m_timeout));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(m_timeout));
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpClientCallbacks::abortOnly);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

    const CURLcode code = loginEnded() ? CURLE_ABORTED_BY_CALLBACK : perform(curl);
    if (code == CURLE_OK) {
        body = takeBody();
    }
    reportOverlongBody(url);
    curl_easy_cleanup(curl);
    std::string().swap(m_buffer);
    return int(code);
}

int CHttpClient::upload(const UnicodeString& url, const std::map<std::string, std::string>& fields,
                        const UnicodeString& path, qint64 offset, UnicodeString& response) {
    const std::string address = toUtf8(url);
    const std::string filePath = toUtf8(path);
    beginExchange(false);

    CURL* curl = curl_easy_init();
    if (!curl) {
        return NoHandle;
    }

    // Only reading is needed, so a read-only file uploads too; a folder is no file.
    CLocalFile file;
    if (!QFileInfo(toQString(path)).isFile() || !file.open(filePath, "rb")) {
        curl_easy_cleanup(curl);
        return UploadFileError;
    }
    file.seek(0, SEEK_END);
    const qint64 size = file.tell();
    const qint64 start = qBound<qint64>(0, offset, size);
    file.seek(start, SEEK_SET);
    m_resumeOffset = start;
    UploadSource source{&file, start};

    // An empty Expect header: the body goes out at once, without waiting for 100.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_mime* form = curl_mime_init(curl);
    for (const auto& field : fields) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, field.first.c_str());
        curl_mime_data(part, field.second.data(), field.second.size());
    }
    curl_mimepart* stream = curl_mime_addpart(form);
    curl_mime_name(stream, "stream");
    curl_mime_filename(stream, fileNameOfPath(filePath, true).c_str());
    curl_mime_data_cb(stream, curl_off_t(size - start), &readUpload, &seekUpload, nullptr, &source);
    curl_mime_type(stream, "application/octet-stream");

    applyCommonOptions(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpClientCallbacks::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A stalled upload is given up like a stalled download.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_stallTimeout));
    // A connection that never comes up moves no byte either (libcurl's own
    // limit is 300 s, and the head worker's whole queue waits behind it).
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(m_stallTimeout));

    CURLcode code = perform(curl);
    long status = 0;
    if (code == CURLE_OK) {
        code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_easy_cleanup(curl);
    curl_mime_free(form);
    curl_slist_free_all(headers);
    reportOverlongBody(url);
    response = m_bodyTooLarge ? UnicodeString() : takeBody();
    file.close();
    return code != CURLE_OK ? int(code) : int(status);
}

UnicodeString CHttpClient::temporaryPathOf(const UnicodeString& path) {
    return path + L".qirotemp";
}

void CHttpClient::removePartial(const UnicodeString& path) {
    const UnicodeString temporary = temporaryPathOf(path);
    removeFile(temporary);
    CPartialSource::remove(toUtf8(temporary));
}

int CHttpClient::download(const UnicodeString& url, const UnicodeString& path, qint64& offset,
                          bool putInPlace) {
    const std::string address = toUtf8(url);
    beginExchange(true);

    CURL* curl = curl_easy_init();
    if (!curl) {
        return NoHandle;
    }

    HttpDownloadState state;
    state.client = this;
    state.curl = curl;
    state.address = CPartialSource::addressOf(address);
    state.tempPath = toUtf8(temporaryPathOf(path));
    state.held =
        QFileInfo(QString::fromStdString(state.tempPath)).isFile() ? fileSize(state.tempPath) : 0;
    // Only a partial proven part of this file resumes; another is fetched
    // anew (and replaced once the file's answer is in).
    const bool resume = state.held > 0 && state.source.read(state.tempPath) &&
                        state.source.address == state.address && state.source.provable();
    state.offset = resume ? state.held : 0;
    offset = state.offset;
    m_resumeOffset = state.offset;

    applyCommonOptions(curl);
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpClientCallbacks::writeDownload);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpClientCallbacks::readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpClientCallbacks::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_stallTimeout));
    // A connection that never comes up moves no byte either (libcurl's own
    // limit is 300 s, and the head worker's whole queue waits behind it).
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(m_stallTimeout));
    // A plain range request rather than libcurl's resume, which refuses a 200
    // answer: a server that ignores the range still delivers the whole file.
    const std::string range = std::to_string(state.offset) + "-";
    curl_slist* headers = nullptr;
    if (state.offset > 0) {
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        // The rest only of the same file; a changed one comes whole (200).
        const std::string ifRange = state.source.ifRange();
        if (!ifRange.empty()) {
            headers = curl_slist_append(nullptr, ("If-Range: " + ifRange).c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        }
    }

    const CURLcode code = loginEnded() ? CURLE_ABORTED_BY_CALLBACK : perform(curl);
    long status = 0;
    if (code == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        status = 0;
    }
    bool completed = false;
    if (code != CURLE_OK) {
        // What arrived stays in the temporary file as the next resume point
        // (what the system took of a failed write is a prefix of the body).
        status = 0;
        if (!state.file.close()) {
            state.fail("close");
        }
    } else if (status == 200 || status == 206) {
        if (!state.file.isOpen() && !state.localError) {
            // An empty body still completes the file.
            const bool restart = status == 200 && state.held > 0;
            if (!state.file.open(state.tempPath, restart ? "w+b" : "a+b")) {
                state.fail("open");
            }
        }
        // The close writes out what is buffered: only a clean one makes the
        // file whole, else it stays under its temporary name.
        if (!state.file.close()) {
            state.fail("close");
        }
        if (!state.localError) {
            // Whole: no partial any more.
            CPartialSource::remove(state.tempPath);
            // The file is put in place inside a step of its login: once the
            // login has ended, the received file stays temporary, as after a
            // cancel.
            std::optional<CLoginEpoch::Step> step;
            if (m_login != 0) {
                step.emplace(m_login);
            }
            if (step && !*step) {
                status = 0;
            } else if (!putInPlace) {
                completed = true;
            } else {
                if (fileExists(path)) {
                    removeFile(path);
                }
                if (renameFile(fromUtf8(state.tempPath), path)) {
                    completed = true;
                } else {
                    state.fail("rename");
                }
            }
        }
    }
    const bool localError = state.localError;
    if (localError) {
        m_localErrorCode = state.errorCode;
        CStorageHealth::instance().failed(
            CStorageHealth::Files, QString::fromStdString(state.tempPath),
            QString::fromLatin1(state.errorStep) + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(state.errorCode)),
            state.errorCode, CStorageHealth::Writing,
            CStorageHealth::downloadTipFor(state.errorCode, toQString(path)));
    } else if (completed) {
        CStorageHealth::instance().succeeded(CStorageHealth::Files);
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (state.mismatch && !localError) {
        // The answer continues another file (changed on the server since
        // the partial began): the partial is dropped and the file fetched
        // anew, once (without a range no answer is judged so).
        removePartial(path);
        if (!QFileInfo::exists(QString::fromStdString(state.tempPath))) {
            return download(url, path, offset, putInPlace);
        }
    }
    if (status == 416 && state.offset > 0 && !localError) {
        // The range starts at or past the file's end: the temporary file is
        // no prefix of it (a whole file kept by a login that ended before it
        // was put in place, or a longer older one). Resuming from it would
        // fail at every attempt, so it starts again from nothing, once.
        removePartial(path);
        if (!QFileInfo::exists(QString::fromStdString(state.tempPath))) {
            return download(url, path, offset, putInPlace);
        }
    }
    if (status != 200 && status != 206) {
        writeLog(std::wstring(L"下载文件失败"), url);
        writeLog(std::wstring(L"下载路径"), path);
    }
    return localError ? LocalFileError : int(status);
}
