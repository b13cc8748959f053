#include "PeerHttp.h"

#include "PeerActions.h"
#include "PeerCipher.h"
#include "PeerData.h"
#include "PeerFileStore.h"
#include "PeerLog.h"
#include "PeerRateLimit.h"
#include "PeerScript.h"
#include "PeerTickets.h"
#include "PeerTransfers.h"

#include <httplib.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const char kJsonType[] = "application/json;charset=UTF-8";
const char kBinaryType[] = "application/octet-stream";

// Reads of a file being served are made in pieces of this size.
constexpr qint64 kChunk = 64 * 1024;
// The most pixels of a picture the server decodes to make a thumbnail.
constexpr qint64 kMaxThumbnailSource = 36LL * 1000 * 1000;

// A missing parameter comes back as an empty string, so callers cannot tell it from one sent
// empty.
QString param(const httplib::Request& req, const char* key) {
    return QString::fromStdString(req.get_param_value(key));
}

QJsonObject paramsJson(const httplib::Request& req) {
    return httpParamsJson(req);
}

// Data goes in only beside "0000": data passed with another code is dropped, and a success without
// data still carries an empty "data" object.
QJsonObject result(const QString& code, const QString& msg,
                   const QJsonObject& data = QJsonObject()) {
    QJsonObject o{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
    if (code == QLatin1String("0000")) {
        o.insert(QStringLiteral("data"), data);
    }
    return o;
}

// What a request hears when its ticket names no logged-in user.
QString loginExpiredText() {
    return QStringLiteral("登录已失效，请重新登录");
}

// The same text as a finished answer. uploadData() uses the bare text instead, since it collects
// its errors as strings and builds the answer at the end.
QJsonObject loginExpired() {
    return result(QStringLiteral("0001"), loginExpiredText());
}

void sendJson(httplib::Response& res, const QJsonObject& body) {
    sendHttpJson(res, body);
}

}  // namespace

// Every value becomes a string. Of a repeated key the first value is kept, as get_param_value()
// does, so the log shows what the handler worked with: "a=1&a=2" gives {"a":"1"}.
QJsonObject httpParamsJson(const httplib::Request& req) {
    QJsonObject o;
    for (const auto& p : req.params) {
        const QString key = QString::fromStdString(p.first);
        if (!o.contains(key)) {
            o.insert(key, QString::fromStdString(p.second));
        }
    }
    return o;
}

// Leaves the HTTP status alone: a refusal such as "0001" travels in the body of a 200 answer.
void sendHttpJson(httplib::Response& res, const QJsonObject& body) {
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), kJsonType);
}

// A null image makes save() fail and leaves the returned bytes empty.
QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The raw line is the request target, path and query, so a posted body shows up only through
// message. Action and id are taken from the top level of message and stay empty when they are
// missing or not strings: an id sent as the number 7 is logged as empty.
void recordHttpRequest(CPeerLog* log, const QString& type, const httplib::Request& req,
                       const QJsonObject& message, const QString& userId, const QString& answerCode,
                       bool readable) {
    CPeerLine line;
    line.channel = QStringLiteral("http");
    line.type = type;
    line.raw = QByteArray::fromStdString(req.target);
    line.message = message;
    line.userId = userId;
    line.readable = readable;
    line.action = message.value(QStringLiteral("action")).toString();
    line.id = message.value(QStringLiteral("id")).toString();
    line.answerCode = answerCode;
    log->append(line);
}

struct CPeerHttp::Impl {
    // Borrowed pointers: nothing here deletes them, so the objects have to outlive the running
    // server, whose workers use them.
    CPeerActions* actions = nullptr;
    CPeerTickets* tickets = nullptr;
    CPeerFileStore* files = nullptr;
    CPeerScript* script = nullptr;
    CPeerLog* log = nullptr;
    CPeerData* data = nullptr;
    CPeerTransfers transfers;
    CPeerRateLimit rateLimit;
    // Replaced by every start(), which is why the routes are registered anew each time.
    std::unique_ptr<httplib::Server> server;
    std::function<void(httplib::Server&)> extraRoutes;
    CPeerFileHooks hooks;
    std::thread thread;
    // Guards stopping. Waiters check their condition under this mutex, so whoever changes what
    // they wait for has to take it before notifying, or a wake-up can fall between the check and
    // the wait.
    std::mutex stopMutex;
    std::condition_variable stopCondition;
    bool stopping = false;
    // Touched by start() and stop() without a lock, so both belong on one thread.
    bool running = false;

    void routes();
    void delayFor(const QString& path);
    // Holds the worker while the action is held, counted as held under its name.
    void holdFor(const QString& action);
    // Holds the worker as long as moving bytes over path takes at its rate.
    void pace(const QString& path, qint64 bytes);
    void record(const QString& type, const httplib::Request& req, const QJsonObject& message,
                const QString& userId, const QString& answerCode, bool readable = true);
    QString ticketUser(const httplib::Request& req) const;
    // Logs the request with the answer's code, then sends the answer.
    void sendAnswer(const QString& type, const httplib::Request& req, httplib::Response& res,
                    const QJsonObject& message, const QString& userId, const QJsonObject& answer,
                    bool readable = true);

    void askDo(const httplib::Request& req, httplib::Response& res);
    void uploadStatus(const httplib::Request& req, httplib::Response& res);
    void uploadAdd(const httplib::Request& req, httplib::Response& res);
    void uploadData(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);
    void download(const httplib::Request& req, httplib::Response& res);
    // Fails the answer of a download (path; key: the file and its size) as
    // the script's failDownloads says; false when it is to be served.
    bool failAnswer(const httplib::Request& req, httplib::Response& res, const QString& path,
                    const QString& key, const QString& userId);
    void head(const httplib::Request& req, httplib::Response& res);
    void removeFile(const httplib::Request& req, httplib::Response& res);
};

CPeerHttp::CPeerHttp(CPeerActions* actions, CPeerTickets* tickets, CPeerFileStore* files,
                     CPeerScript* script, CPeerLog* log, CPeerData* data)
    : d(new Impl) {
    d->actions = actions;
    d->tickets = tickets;
    d->files = files;
    d->script = script;
    d->log = log;
    d->data = data;
}

// Has to come before Impl is destroyed: the workers use its members, and destroying a std::thread
// that is still joinable ends the process.
CPeerHttp::~CPeerHttp() {
    stop();
}

// Port 0 picks a free port. Returns the port bound, or 0 with a text in *error, which must not be
// null.
quint16 CPeerHttp::start(quint16 port, QString* error) {
    // A second start would assign over a joinable std::thread, which ends the process, and would
    // replace the server its thread is using.
    if (d->running) {
        *error = QStringLiteral("the HTTP server is already running");
        return 0;
    }
    // A fresh server for every start, so a stopped peer can be started again.
    d->server.reset(new httplib::Server);
    // Registered before the port is bound, so the first client to connect already finds the
    // handlers.
    d->routes();
    int bound = 0;
    if (port == 0) {
        bound = d->server->bind_to_any_port("127.0.0.1");
    } else if (d->server->bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    // bound is still 0 when the asked port could not be taken, and negative when no free port was
    // found. running is still false here, so start() can be tried again.
    if (bound <= 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port);
        return 0;
    }
    // cpp-httplib writes without MSG_NOSIGNAL: a client that hangs up while an
    // answer goes out (a broken upload, a cancelled download) must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    {
        // Clears what an earlier stop() left behind; otherwise every delay, hold and pace of this
        // run would end at once.
        std::lock_guard<std::mutex> lock(d->stopMutex);
        d->stopping = false;
    }
    // Set before the loop is known to run, because the failure path below calls stop(), which
    // returns without joining the thread while running is false.
    d->running = true;
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
    // cpp-httplib's stop() does nothing until its loop has begun; waiting for it
    // here keeps a quick start and stop from leaving the loop running for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!d->server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!d->server->is_running()) {
        stop();
        *error = QStringLiteral("the HTTP server did not start");
        return 0;
    }
    return static_cast<quint16>(bound);
}

// Takes effect at the next start(), when routes() hands over the new server; a server already
// listening does not get these routes.
void CPeerHttp::setExtraRoutes(std::function<void(httplib::Server&)> routes) {
    d->extraRoutes = std::move(routes);
}

// Workers read the hooks without a lock, so set them while the server is stopped. A hook left
// empty is skipped.
void CPeerHttp::setFileHooks(CPeerFileHooks hooks) {
    d->hooks = std::move(hooks);
}

// The order matters. The listening call returns only when its workers have finished, so sleeping
// workers must be woken before the join, or it would wait for holds that have no time limit.
// Calling this on a stopped server does nothing, which lets the destructor call it again.
void CPeerHttp::stop() {
    if (!d->running) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopCondition.notify_all();
    // A hold in failRequestOfKind() waits inside the script, where stopCondition cannot reach it,
    // so the script is told separately.
    d->script->endStalls();
    d->server->stop();
    if (d->thread.joinable()) {
        d->thread.join();
    }
    // Reset after the join, so a new start() cannot replace the server while a worker still uses
    // the old one.
    d->running = false;
}

// Owned by Impl and kept across stop() and start(), so the pointer stays good as long as this
// CPeerHttp exists.
CPeerTransfers* CPeerHttp::transfers() const {
    return &d->transfers;
}

CPeerRateLimit* CPeerHttp::rateLimit() const {
    return &d->rateLimit;
}

// Delays are looked up by the path without its leading slash: the route "/base/ask.do" has the key
// "base/ask.do".
void CPeerHttp::Impl::delayFor(const QString& path) {
    const int ms = script->httpDelayOf(path);
    if (ms <= 0) {
        return;
    }
    // Counted before the wait and taken back after it, so a test can see that a request has
    // arrived and is waiting.
    script->noteHeld(path, 1);
    {
        // Cut short when the server stops, so a test never waits on a delayed answer.
        std::unique_lock<std::mutex> lock(stopMutex);
        // The condition looks at stopping alone, so releaseHeld() may wake this wait but does not
        // shorten the delay.
        stopCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
    script->noteHeld(path, -1);
}

// Only wakes the waiters; each one checks its own condition again. Change the script first and
// call this afterwards, or they go straight back to waiting.
void CPeerHttp::releaseHeld() {
    // Taken so that a worker between its check and its wait cannot miss it.
    std::lock_guard<std::mutex> lock(d->stopMutex);
    d->stopCondition.notify_all();
}

void CPeerHttp::Impl::holdFor(const QString& action) {
    if (!script->isHeld(action)) {
        return;
    }
    script->noteHeld(action, 1);
    {
        // Cut short when the server stops, like a delay.
        std::unique_lock<std::mutex> lock(stopMutex);
        // Has no time limit: the hold ends when the script no longer holds the action and someone
        // notifies, or when the server stops. Notifications meant for other waiters do no harm, as
        // the condition is checked again.
        stopCondition.wait(lock, [&] { return stopping || !script->isHeld(action); });
    }
    script->noteHeld(action, -1);
}

// Unlike delayFor() this does not count the request as held; uploadData() does that itself for its
// whole run.
void CPeerHttp::Impl::pace(const QString& path, qint64 bytes) {
    const int ms = rateLimit.delayMs(path, bytes);
    if (ms <= 0) {
        return;
    }
    std::unique_lock<std::mutex> lock(stopMutex);
    stopCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

void CPeerHttp::Impl::record(const QString& type, const httplib::Request& req,
                             const QJsonObject& message, const QString& userId,
                             const QString& answerCode, bool readable) {
    recordHttpRequest(log, type, req, message, userId, answerCode, readable);
}

// The handlers take an empty result to mean that nobody is logged in.
QString CPeerHttp::Impl::ticketUser(const httplib::Request& req) const {
    return tickets->userOf(param(req, "ticket"));
}

void CPeerHttp::Impl::sendAnswer(const QString& type, const httplib::Request& req,
                                 httplib::Response& res, const QJsonObject& message,
                                 const QString& userId, const QJsonObject& answer, bool readable) {
    record(type, req, message, userId, answer.value(QStringLiteral("code")).toString(), readable);
    // The library writes res after the handler has returned, so the log line exists before the
    // client can read the answer.
    sendJson(res, answer);
}

// The handlers capture this, so Impl must stay alive until stop() has joined the thread.
void CPeerHttp::Impl::routes() {
    server->Get("/base/ask.do",
                [this](const httplib::Request& req, httplib::Response& res) { askDo(req, res); });
    server->Get(
        "/base/upload/status.do",
        [this](const httplib::Request& req, httplib::Response& res) { uploadStatus(req, res); });
    server->Get("/base/upload/add.do", [this](const httplib::Request& req, httplib::Response& res) {
        uploadAdd(req, res);
    });
    // The form with a ContentReader hands over the body piece by piece. With a plain handler the
    // library would collect the whole body first, and a broken upload would leave nothing to
    // resume from.
    server->Post("/base/upload/breakpoint.do",
                 [this](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { uploadData(req, res, reader); });
    server->Get("/base/download.do", [this](const httplib::Request& req, httplib::Response& res) {
        download(req, res);
    });
    server->Get("/base/head.do",
                [this](const httplib::Request& req, httplib::Response& res) { head(req, res); });
    server->Get("/base/remove.do", [this](const httplib::Request& req, httplib::Response& res) {
        removeFile(req, res);
    });
    transfers.setUp(*server);
    // Added last: cpp-httplib takes the first route that matches, so an extra route cannot replace
    // one registered above with the same method and pattern.
    if (extraRoutes) {
        extraRoutes(*server);
    }
}

// Answers one JSON message from the "param" parameter. Without a ticket the message is read as
// plain text and handled with an empty user id; with one, the ticket must name a user, and a link
// key, if there is one, must decrypt the message.
void CPeerHttp::Impl::askDo(const httplib::Request& req, httplib::Response& res) {
    delayFor(QStringLiteral("base/ask.do"));
    // This local hides the helper param() for the rest of the function, hence the direct
    // get_param_value() calls.
    const QByteArray param = QByteArray::fromStdString(req.get_param_value("param"));
    const QString ticket = QString::fromStdString(req.get_param_value("ticket"));
    QString userId;
    QByteArray json = param;
    if (!ticket.isEmpty()) {
        userId = tickets->userOf(ticket);
        if (userId.isEmpty()) {
            sendAnswer(QStringLiteral("base/ask.do"), req, res, paramsJson(req), QString(),
                       loginExpired());
            return;
        }
        // The request channel is encrypted with the key of the user's link, as
        // long as that link has one; before the key exchange it is plain.
        // A wrong key passes the padding check about once in 256 tries and
        // yields bytes that are no JSON: that is a failed decryption too.
        const QByteArray key = tickets->keyOf(ticket);
        if (!key.isEmpty() && (!CPeerCipher::decryptLine(param, key, &json) ||
                               !QJsonDocument::fromJson(json).isObject())) {
            // There is no readable message to log, so the query parameters stand in for it and the
            // line is marked unreadable.
            sendAnswer(QStringLiteral("base/ask.do"), req, res, paramsJson(req), userId,
                       result(QStringLiteral("0001"), QStringLiteral("无法解密")), false);
            return;
        }
    }
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    // Covers the plain messages too, which skip the check above. Valid JSON that is not an object,
    // such as [1], is refused as well.
    if (!doc.isObject()) {
        sendAnswer(QStringLiteral("base/ask.do"), req, res, paramsJson(req), userId,
                   result(QStringLiteral("0001"), QStringLiteral("请求参数错误")), false);
        return;
    }
    CPeerRequest request;
    request.channel = QStringLiteral("http");
    request.userId = userId;
    request.message = doc.object();
    const CPeerReply reply = actions->handle(request);
    const QString type = request.message.value(QStringLiteral("type")).toString();
    // The action has already been carried out when the hold begins; just its answer and log line
    // are late. The hold goes by the message's "type", while download() and head() are held by
    // path.
    holdFor(type);
    record(type, req, request.message, userId,
           reply.answer.value(QStringLiteral("code")).toString());
    // An action without an answer gives an empty body instead of "{}", and is logged with an empty
    // code.
    if (reply.answer.isEmpty()) {
        res.set_content(std::string(), kJsonType);
    } else {
        sendJson(res, reply.answer);
    }
}

// Tells the client where to resume. An unknown id or a different md5 gives progress 0, which means
// starting over; an md5 missing on either side counts as a match, and letter case is ignored. With
// 300 bytes held under "ab", asking with "AB" gives 300 and with "cd" gives 0.
void CPeerHttp::Impl::uploadStatus(const httplib::Request& req, httplib::Response& res) {
    const QString path = QStringLiteral("base/upload/status.do");
    delayFor(path);
    const QString userId = ticketUser(req);
    QJsonObject answer;
    if (userId.isEmpty()) {
        answer = loginExpired();
    } else {
        const QString id = param(req, "id");
        const QString md5 = param(req, "md5");
        CPeerFile file;
        qint64 progress = 0;
        if (files->find(id, &file) && (md5.isEmpty() || file.md5.isEmpty() ||
                                       file.md5.compare(md5, Qt::CaseInsensitive) == 0)) {
            progress = files->heldBytes(id);
        }
        // JSON numbers are doubles here; byte counts stay exact up to 2^53.
        answer = result(QStringLiteral("0000"), QString(),
                        QJsonObject{{QStringLiteral("progress"), double(progress)}});
    }
    sendAnswer(path, req, res, paramsJson(req), userId, answer);
}

// Announces an upload. If a complete file with the same md5 and length is held, the answer says so
// with its id; otherwise a new file is registered for uploadData() to fill.
void CPeerHttp::Impl::uploadAdd(const httplib::Request& req, httplib::Response& res) {
    const QString path = QStringLiteral("base/upload/add.do");
    delayFor(path);
    const QString userId = ticketUser(req);
    QJsonObject answer;
    bool lengthOk = false;
    // A missing or non-numeric length leaves lengthOk false. Zero is accepted. An expired login is
    // reported ahead of a bad length.
    const qint64 length = param(req, "length").toLongLong(&lengthOk);
    if (userId.isEmpty()) {
        answer = loginExpired();
    } else if (!lengthOk || length < 0) {
        answer = result(QStringLiteral("0001"), QStringLiteral("文件长度错误"));
    } else {
        const QString md5 = param(req, "md5");
        CPeerFile file;
        bool exists = files->findComplete(md5, length, &file);
        if (!exists) {
            file = files->registerFile(md5, length, param(req, "fileName"), param(req, "fileType"),
                                       param(req, "type"), param(req, "targetId"), userId);
        }
        // A newly registered file has no bytes to measure yet; its picture size comes with the
        // answer of uploadData().
        const QSize size = exists ? CPeerFileStore::imageSize(file.path) : QSize(0, 0);
        // No bytes need to arrive for a file already held, so its hook is called here; for the
        // others uploadData() calls it once the file is complete.
        if (exists && hooks.uploaded) {
            // The held file may have come from another user under another name. The hook gets a
            // copy with this request's name, type, target and user, while id, path and content
            // stay those of the held file.
            CPeerFile uploaded = file;
            uploaded.fileName = param(req, "fileName");
            uploaded.fileType = param(req, "fileType");
            uploaded.type = param(req, "type");
            uploaded.targetId = param(req, "targetId");
            uploaded.ownerId = userId;
            hooks.uploaded(uploaded);
        }
        answer = result(QStringLiteral("0000"), QString(),
                        QJsonObject{{QStringLiteral("id"), file.id},
                                    {QStringLiteral("exists"), exists},
                                    {QStringLiteral("width"), size.width()},
                                    {QStringLiteral("height"), size.height()}});
    }
    sendAnswer(path, req, res, paramsJson(req), userId, answer);
}

void CPeerHttp::Impl::uploadData(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
    const QString path = QStringLiteral("base/upload/breakpoint.do");
    delayFor(path);
    // Held from here until answered: the data may be paced.
    script->noteHeld(path, 1);
    // A shared_ptr runs its deleter even for a null pointer, so the count is taken back on every
    // way out of this function.
    const std::shared_ptr<void> held(nullptr, [this, path](void*) { script->noteHeld(path, -1); });
    if (!req.is_multipart_form_data()) {
        sendAnswer(path, req, res, QJsonObject(), QString(),
                   result(QStringLiteral("0001"), QStringLiteral("请求格式错误")));
        return;
    }
    // The text parts ("id", "mac", "start", "ticket") come before the file part
    // "stream", whose bytes are written as they arrive: whatever gets here before
    // the connection breaks stays held, and the next request resumes after it.
    std::map<std::string, std::string> fields;
    CPeerUpload seen;
    std::string current;
    QString fileId;
    QString userId;
    QString error;
    bool writing = false;
    qint64 received = 0;
    // A negative value means no cut. Taken after the format check, so a request that is not
    // multipart does not use it up.
    const qint64 cut = script->takeUploadCut();
    // The first callback gets the header of each part, the second its bytes in pieces. Returning
    // false from either ends the reading and makes complete false.
    const bool complete = reader(
        [&](const httplib::MultipartFormData& part) {
            current = part.name;
            seen.partNames << QString::fromStdString(part.name);
            if (current != "stream") {
                // A repeated text part starts afresh, so the last one counts; an empty part still
                // gets its entry.
                fields[current].clear();
                return true;
            }
            // A second "stream" part would begin another write while the first is still open.
            if (writing) {
                error = QStringLiteral("请求格式错误");
                return false;
            }
            seen.streamFileName = QString::fromStdString(part.filename);
            userId = tickets->userOf(QString::fromStdString(fields["ticket"]));
            if (userId.isEmpty()) {
                error = loginExpiredText();
                return false;
            }
            fileId = QString::fromStdString(fields["id"]);
            bool ok = false;
            // Only fields that came before this part are known here. A "start" sent after it, or
            // not at all, reads as empty text and is refused.
            const qint64 start = QString::fromStdString(fields["start"]).toLongLong(&ok);
            if (!ok) {
                error = QStringLiteral("续传位置错误");
                return false;
            }
            // beginWrite() fills error when it refuses. writing stays true for the rest of the
            // request and decides whether endWrite() is owed.
            writing = files->beginWrite(fileId, start, &error);
            return writing;
        },
        [&](const char* bytes, size_t size) {
            if (current != "stream") {
                // Text parts are a few bytes; anything huge is not a field of ours.
                std::string& field = fields[current];
                // The sum is checked before appending, so a field may reach 4096 bytes exactly:
                // 4000 held plus 96 passes, plus 97 is refused.
                if (field.size() + size > 4096) {
                    error = QStringLiteral("请求格式错误");
                    return false;
                }
                field.append(bytes, size);
                return true;
            }
            qint64 take = static_cast<qint64>(size);
            // Keeps the bytes up to the cut and then breaks off. With cut 1000, 900 received and a
            // piece of 300, 100 bytes are still stored and error ends the reading below. A stream
            // of exactly 1000 bytes is not broken, since the sum must exceed the cut.
            if (cut >= 0 && received + take > cut) {
                take = cut - received;
                error = QStringLiteral("上传中断");
            }
            if (take > 0 && !files->append(fileId, bytes, take)) {
                error = QStringLiteral("文件写入失败");
                return false;
            }
            // Waits after storing, so bytes already received are kept if the connection breaks
            // meanwhile. While this waits nothing more is read, which slows the client down.
            pace(path, take);
            received += take;
            return error.isEmpty();
        });
    // Runs after a broken upload or a failed write too, since each successful beginWrite() must be
    // closed before the file is looked at below.
    if (writing) {
        files->endWrite(fileId);
    }
    // Reading through [] adds an empty "start" if none was sent, which then shows in the logged
    // message as well.
    seen.start = QString::fromStdString(fields["start"]);
    seen.streamBytes = received;
    transfers.recordUpload(seen);
    QJsonObject answer;
    // complete without error is not enough and neither is the reverse: a connection that broke by
    // itself leaves error empty, and the general text for an interrupted upload is used.
    if (!complete || !error.isEmpty()) {
        answer =
            result(QStringLiteral("0001"), error.isEmpty() ? QStringLiteral("上传中断") : error);
    } else if (!writing) {
        answer = result(QStringLiteral("0001"), QStringLiteral("没有文件数据"));
    } else if (!files->isComplete(fileId)) {
        // The request ended properly but the file still lacks bytes. They can follow in another
        // request, starting at the progress uploadStatus() reports.
        answer = result(QStringLiteral("0001"), QStringLiteral("文件不完整"));
    } else {
        CPeerFile file;
        files->find(fileId, &file);
        const QSize size = CPeerFileStore::imageSize(file.path);
        if (hooks.uploaded) {
            hooks.uploaded(file);
        }
        answer = result(QStringLiteral("0000"), QString(),
                        QJsonObject{{QStringLiteral("id"), fileId},
                                    {QStringLiteral("width"), size.width()},
                                    {QStringLiteral("height"), size.height()}});
    }
    // A multipart request has its fields in the body, so the logged message is put together from
    // them. "received" counts the stream bytes of this request, not of the whole file.
    QJsonObject message;
    for (const auto& f : fields) {
        message.insert(QString::fromStdString(f.first), QString::fromStdString(f.second));
    }
    message.insert(QStringLiteral("received"), double(received));
    sendAnswer(path, req, res, message, userId, answer);
}

// Checks come in a fixed order: login, file, scripted failures, thumbnail, version, range. The
// body itself is sent by a provider that the library calls after this function has returned.
void CPeerHttp::Impl::download(const httplib::Request& req, httplib::Response& res) {
    const QString path = QStringLiteral("base/download.do");
    // Ends when the answer is dropped, or when the provider hands out the last byte.
    const auto running = std::make_shared<CPeerTransfers::Running>(transfers);
    // The order of the two conditions matters: a request without a range does not take the setting
    // meant for one with a range.
    if (!req.ranges.empty() && transfers.takeAnswerRangeWhole()) {
        // Plays a server that ignores the range: 200 with the whole file.
        const_cast<httplib::Request&>(req).ranges.clear();
    }
    delayFor(path);
    holdFor(path);
    const QString userId = ticketUser(req);
    const QString id = param(req, "id");
    CPeerFile file;
    int status = 200;
    if (userId.isEmpty()) {
        status = 403;
    } else if (!files->find(id, &file) || !files->isComplete(id)) {
        status = 404;
    }
    if (status != 200) {
        res.status = status;
        record(path, req, paramsJson(req), userId, QString::number(status));
        return;
    }
    const QString scale = param(req, "s");
    // No "s" is the file itself, "1" a thumbnail (with a kind of its own for files of type
    // "group"), and any other value, such as "2", a picture.
    const CPeerRequestKind kind = scale.isEmpty()               ? CPeerRequestKind::File
                                  : scale != QLatin1String("1") ? CPeerRequestKind::Picture
                                  : file.type == QLatin1String("group")
                                      ? CPeerRequestKind::GroupFileThumbnail
                                      : CPeerRequestKind::Thumbnail;
    QString failedAs;
    // Failures by kind come first. A request failed here does not reach failAnswer(), so it does
    // not take a failure planned for its file.
    if (failRequestOfKind(script, kind, res, &failedAs)) {
        record(path, req, paramsJson(req), userId, failedAs);
        return;
    }
    // The key joins id and scale, so the sizes of one file fail independently: "17|1" is the
    // thumbnail of file 17 and "17|" the file itself.
    if (failAnswer(req, res, path, id + QLatin1Char('|') + scale, userId)) {
        return;
    }
    // "s=1" asks for the thumbnail; a picture is scaled to fit 256 x 128, anything
    // else is served as it is: also a picture too large to decode here, as a
    // server that cannot make its thumbnail serves the original.
    if (param(req, "s") == QLatin1String("1")) {
        // size() can usually be read from the picture's header, so a huge picture is turned away
        // before its pixels are decoded. The product is made in 64 bits: 6000 x 6000 is just
        // within the limit, while 50000 x 50000 would overflow an int.
        QImageReader reader(file.path);
        const QSize announced = reader.size();
        const bool decodable =
            announced.isValid() &&
            qint64(announced.width()) * announced.height() <= kMaxThumbnailSource;
        QImage image = decodable ? reader.read() : QImage();
        if (!image.isNull()) {
            // Smaller pictures are not enlarged. The proportions are kept: 1024 x 256 becomes 256
            // x 64, and 512 x 512 becomes 128 x 128.
            if (image.width() > 256 || image.height() > 128) {
                image = image.scaled(256, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            const QByteArray png = pngBytes(image);
            res.set_content(png.toStdString(), "image/png");
            // A thumbnail made here ends the request, so the validators, cuts, pauses and pacing
            // below do not apply to it.
            record(path, req, paramsJson(req), userId, QStringLiteral("200"));
            return;
        }
    }
    if (transfers.sendsValidators()) {
        // The file's version is its validator: a range is served only of
        // the version If-Range names, else the whole file comes.
        const std::string etag =
            "\"" + file.id.toStdString() + "." + std::to_string(file.version) + "\"";
        res.set_header("ETag", etag);
        // The library cuts the body by req.ranges after the handler returns, so clearing them
        // gives a 200 with the whole file. A client holding part of "17.2" while the file is at
        // "17.3" thus does not join two versions.
        if (req.has_header("If-Range") && req.get_header_value("If-Range") != etag) {
            const_cast<httplib::Request&>(req).ranges.clear();
        }
    }
    // A spliced resume: the answer is the file without `skip` bytes after
    // the range's start.
    const qint64 skip = req.ranges.empty() ? 0 : transfers.takeRangeSkip();
    // Only the first range counts. A suffix range such as "bytes=-500" has -1 as its first value
    // and is taken as 0 here.
    const qint64 rangeStart =
        req.ranges.empty() ? 0 : std::max<qint64>(req.ranges.front().first, 0);
    // With length 1000, skip 200 and a range from 300, the answer claims 800 bytes and the
    // provider reads file bytes 500 to 999 for positions 300 to 799. The lower bound keeps the
    // size from falling below the start: a range from 900 gives 900, hence a 416.
    const qint64 size = std::max<qint64>(file.length - skip, rangeStart);
    if (!req.ranges.empty() && req.ranges.front().first >= 0 && req.ranges.front().first >= size) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        record(path, req, paramsJson(req), userId, QStringLiteral("416"));
        return;
    }
    // A cut taken for this request goes before the one set for downloads in general; negative
    // means none.
    qint64 cut = script->takeDownloadCut();
    if (cut < 0) {
        cut = script->downloadsCut();
    }
    const auto pause = std::make_shared<qint64>(script->takeDownloadPause());
    auto source = std::make_shared<QFile>(file.path);
    // Shared because the provider outlives this function and std::function needs copyable
    // captures. It counts the bytes of this answer, not the position in the file: with a cut of
    // 100, a range from 300 breaks at 400.
    auto sent = std::make_shared<qint64>(0);
    if (!source->open(QIODevice::ReadOnly)) {
        res.status = 404;
        record(path, req, paramsJson(req), userId, QStringLiteral("404"));
        return;
    }
    // cpp-httplib cuts the body to the asked range and answers 206 with it.
    res.set_content_provider(
        static_cast<size_t>(size), kBinaryType,
        [this, path, source, sent, cut, skip, pause, running](size_t offset, size_t length,
                                                              httplib::DataSink& sink) {
            // length is all that remains, so one call sends at most 64 KiB and the library calls
            // again for the rest.
            qint64 take = std::min<qint64>(static_cast<qint64>(length), kChunk);
            if (cut >= 0) {
                // The scripted break: after `cut` bytes the connection is dropped.
                take = std::min(take, cut - *sent);
                // Returning false closes the connection short of the announced length. A cut of 0
                // breaks it before the first byte.
                if (take <= 0) {
                    return false;
                }
            }
            // With a pause at 100000 the pieces are 65536 and 34464 bytes; the next call finds
            // sent at the mark, clears the pause so that it happens once, and waits before sending
            // on.
            if (*pause >= 0) {
                // The scripted pause: after `pause` bytes the body waits.
                if (*sent >= *pause) {
                    *pause = -1;
                    holdFor(kDownloadMidway);
                } else {
                    take = std::min(take, *pause - *sent);
                }
            }
            if (!source->seek(static_cast<qint64>(offset) + skip)) {
                return false;
            }
            const QByteArray bytes = source->read(take);
            // Happens on a read error or when the file on disk is shorter than its recorded
            // length; the connection is then dropped.
            if (bytes.isEmpty()) {
                return false;
            }
            *sent += bytes.size();
            pace(path, bytes.size());
            // `length` is what is left of the answer (or of its range).
            if (static_cast<size_t>(bytes.size()) == length) {
                // Ended before the last write, so a client that has the whole body does not find
                // its download still counted as running.
                running->end();
            }
            return sink.write(bytes.constData(), static_cast<size_t>(bytes.size()));
        });
    // Logged before the body is sent: 200 or 206 here does not say that the body arrived, and a
    // cut download has the same line.
    record(path, req, paramsJson(req), userId, QString::number(req.ranges.empty() ? 200 : 206));
}

bool CPeerHttp::Impl::failAnswer(const httplib::Request& req, httplib::Response& res,
                                 const QString& path, const QString& key, const QString& userId) {
    int number = 0;
    const CPeerDownloadFailure how = script->takeDownloadFailure(key, &number);
    {
        // A held answer of the same download waits for this request.
        std::lock_guard<std::mutex> lock(stopMutex);
        // Every request that gets this far wakes the waiters, and each compares the count of its
        // own key. This request's failure was taken above, so a waiter sees the new count.
        stopCondition.notify_all();
    }
    // The connection goes before the first byte of the body.
    const auto drop = [&res] {
        // Announces one byte and then refuses to provide it, so the client gets the headers and a
        // closed connection.
        res.set_content_provider(1, kBinaryType,
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
    };
    switch (how) {
        case CPeerDownloadFailure::Hold:
            // Recorded as it comes: the next request, which ends the hold, may
            // be answered whole before this thread runs again.
            record(path, req, paramsJson(req), userId, QStringLiteral("held"));
            script->noteHeld(kDownloadStalled, 1);
            {
                std::unique_lock<std::mutex> lock(stopMutex);
                // Waits while the count for this key is still the one this request got. If it was
                // number 1, the next request for the same key makes the count differ, and this one
                // is dropped.
                stopCondition.wait(
                    lock, [&] { return stopping || script->downloadRequests(key) != number; });
            }
            script->noteHeld(kDownloadStalled, -1);
            drop();
            return true;
        case CPeerDownloadFailure::Drop:
            drop();
            record(path, req, paramsJson(req), userId, QStringLiteral("dropped"));
            return true;
        case CPeerDownloadFailure::Busy:
            res.status = 503;
            record(path, req, paramsJson(req), userId, QStringLiteral("503"));
            return true;
        case CPeerDownloadFailure::Forbidden:
            res.status = 403;
            record(path, req, paramsJson(req), userId, QStringLiteral("403"));
            return true;
        case CPeerDownloadFailure::None:
            break;
    }
    return false;
}

// Shared by downloads and heads, and without access to the log: the caller records answerCode,
// which is left untouched when the result is false.
bool failRequestOfKind(CPeerScript* script, CPeerRequestKind kind, httplib::Response& res,
                       QString* answerCode) {
    QString retryAfter;
    int switches = 0;
    const CPeerDownloadFailure how = script->takeKindFailure(kind, &retryAfter, &switches);
    // The connection goes before the first byte of the body.
    const auto drop = [&res] {
        res.set_content_provider(1, kBinaryType,
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
    };
    switch (how) {
        case CPeerDownloadFailure::Hold:
            script->noteHeld(kDownloadStalled, 1);
            // Waits in the script itself. "held" is therefore logged by the caller after the hold
            // is over, whereas failAnswer() logs it as the hold begins.
            script->holdWhileStalled(kind, switches);
            script->noteHeld(kDownloadStalled, -1);
            drop();
            *answerCode = QStringLiteral("held");
            return true;
        case CPeerDownloadFailure::Drop:
            drop();
            *answerCode = QStringLiteral("dropped");
            return true;
        case CPeerDownloadFailure::Busy:
            res.status = 503;
            // Without a text for it the header is left out, and the client has to choose its own
            // waiting time.
            if (!retryAfter.isEmpty()) {
                res.set_header("Retry-After", retryAfter.toStdString());
            }
            *answerCode = QStringLiteral("503");
            return true;
        case CPeerDownloadFailure::Forbidden:
            res.status = 403;
            *answerCode = QStringLiteral("403");
            return true;
        case CPeerDownloadFailure::None:
            break;
    }
    return false;
}

// Scripted failures are looked at only once there is a picture to send, so a 403 or 404 does not
// use one up.
void CPeerHttp::Impl::head(const httplib::Request& req, httplib::Response& res) {
    const QString path = QStringLiteral("base/head.do");
    delayFor(path);
    holdFor(path);
    const QString userId = ticketUser(req);
    const QString target = param(req, "userId");
    const QByteArray picture = userId.isEmpty() || !hooks.head ? QByteArray() : hooks.head(target);
    if (userId.isEmpty()) {
        res.status = 403;
    } else if (picture.isEmpty()) {
        res.status = 404;
    } else if (QString failedAs;
               failRequestOfKind(script, CPeerRequestKind::Head, res, &failedAs)) {
        // failRequestOfKind() does not log, so it is done here; failAnswer() below has already
        // logged when it returns true.
        record(path, req, paramsJson(req), userId, failedAs);
        return;
    } else if (failAnswer(req, res, path, QStringLiteral("head|") + target, userId)) {
        return;
    } else {
        res.set_content(picture.toStdString(), "image/png");
    }
    // The status is -1 until someone sets it, and the library sends that as 200, so the log says
    // 200 too.
    record(path, req, paramsJson(req), userId,
           QString::number(res.status == -1 ? 200 : res.status));
}

void CPeerHttp::Impl::removeFile(const httplib::Request& req, httplib::Response& res) {
    const QString path = QStringLiteral("base/remove.do");
    delayFor(path);
    const QString userId = ticketUser(req);
    QJsonObject answer;
    // Asked before the removal, so a refused file stays in place. Without the hook nothing is
    // refused; an expired login leaves the text empty and is answered first below.
    const QString refusal = userId.isEmpty() || !hooks.removalRefusal
                                ? QString()
                                : hooks.removalRefusal(param(req, "id"), userId);
    if (userId.isEmpty()) {
        answer = loginExpired();
    } else if (!refusal.isEmpty()) {
        answer = result(QStringLiteral("0403"), refusal);
    } else if (!files->remove(param(req, "id"))) {
        // remove() also reports an id the store does not have, so removing the same file twice
        // gets "0001" the second time.
        answer = result(QStringLiteral("0001"), QStringLiteral("文件不存在"));
    } else {
        answer = result(QStringLiteral("0000"), QString());
    }
    sendAnswer(path, req, res, paramsJson(req), userId, answer);
}
