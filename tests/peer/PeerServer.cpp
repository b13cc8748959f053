/*
 * Joins the parts of the test server and carries calls between three kinds of threads: the
 * owner's, the HTTP library's and the message link's. start() loads the data and opens the file
 * store, then HTTP, then the link; stop() cuts off the relay's pushes before it ends HTTP and the
 * link. Calls that touch the link go through inLink(), which runs them on its thread and waits for
 * them. Script settings go straight into the script object that the link and HTTP share. What
 * arrives is gathered in the log, which the wait functions search.
 */
#include "PeerServer.h"

#include "PeerData.h"
#include "PeerFileStore.h"
#include "PeerHttp.h"
#include "PeerLink.h"
#include "PeerMessages.h"
#include "PeerRelay.h"
#include "PeerServices.h"
#include "PeerSocial.h"
#include "PeerTickets.h"

#include <QThread>

#include <future>
#include <memory>
#include <utility>

namespace {

// Joining the link thread never takes long; the bound keeps a stuck test from hanging.
constexpr unsigned long kJoinTimeoutMs = 10000;

// Tells the caller of inLink that its call is done with, once the last copy
// of the queued call goes: run, or dropped with its event.
class CallDone {
public:
    explicit CallDone(std::shared_ptr<std::promise<void>> done) : m_done(std::move(done)) {}
    // set_value() may be called once per promise. A second call throws, and from a destructor that
    // ends the program, so every copy of a queued call shares one CallDone.
    ~CallDone() { m_done->set_value(); }
    CallDone(const CallDone&) = delete;
    CallDone& operator=(const CallDone&) = delete;

private:
    std::shared_ptr<std::promise<void>> m_done;
};

}  // namespace

// The parts hold plain pointers to one another. Members are destroyed in reverse order of
// declaration, so m_http goes before the tickets, files, services and actions it uses; keep that
// order in the header.
CPeerServer::CPeerServer(QObject* parent)
    : QObject(parent),
      m_data(new CPeerData),
      m_tickets(new CPeerTickets),
      m_script(new CPeerScript),
      m_log(new CPeerLog),
      m_files(new CPeerFileStore) {
    m_actions.reset(new CPeerActions(m_data.get(), m_tickets.get(), m_script.get()));
    m_messages.reset(new CPeerMessages(m_data.get()));
    m_http.reset(new CPeerHttp(m_actions.get(), m_tickets.get(), m_files.get(), m_script.get(),
                               m_log.get(), m_data.get()));
    m_services.reset(new CPeerServices(m_data.get(), m_tickets.get(), m_files.get(), m_script.get(),
                                       m_log.get()));
    m_services->registerActions(*m_actions);
    // m_link is looked up when the callback runs, not here, where it is still null. With no link
    // running, inLink() makes the release do nothing.
    m_services->setHeldRelease([this] { inLink([this] { m_link->releaseHeld(); }); });
    m_http->setExtraRoutes([this](httplib::Server& server) { m_services->registerRoutes(server); });
    CPeerServices* services = m_services.get();
    // These hooks capture the services pointer itself. It stays valid for them because m_services
    // is declared before m_http and so outlives it.
    m_http->setFileHooks(CPeerFileHooks{
        [services](const CPeerFile& file) { services->fileUploaded(file); },
        [services](const QString& fileId, const QString& userId) {
            return services->removalRefusal(fileId, userId);
        },
        [services](const QString& userId) { return services->headPicture(userId); }});
    // The listener may run on any thread that logs, so it only queues the signal. The line is
    // captured by value, as the reference is good for the length of the listener's call only.
    m_log->setListener([this](const CPeerLine& line) {
        QMetaObject::invokeMethod(
            this,
            [this, line] { emit lineReceived(line.channel, line.type, line.userId, line.message); },
            Qt::QueuedConnection);
    });
}

CPeerServer::~CPeerServer() {
    stop();
    // Cleared after stop(), so lines logged during the shutdown still find a listener. It captures
    // this and must not outlive the object.
    m_log->setListener(nullptr);
}

QString CPeerServer::defaultDataPath() {
    return QStringLiteral(QIRO_PEER_DATA_DIR "/demo.json");
}

bool CPeerServer::start(const QString& dataPath, quint16 httpPort, quint16 linkPort) {
    // A second start leaves the running server as it is and only sets the error text.
    if (m_running) {
        m_error = QStringLiteral("already running");
        return false;
    }
    m_error.clear();
    // The store is not opened when the data fails to load, so m_error keeps the first reason.
    if (!m_data->load(dataPath, &m_error) || !m_files->open(&m_error)) {
        return false;
    }
    // After the data: the histories start from its messages, the friend
    // requests from its held ones.
    m_messages->registerActions(*m_actions);
    resetPeerSocial(m_data.get(), m_holdDataRequests);
    // HTTP comes before the link: when it gets no port, there is no thread to end yet.
    m_httpPort = m_http->start(httpPort, &m_error);
    if (m_httpPort == 0) {
        return false;
    }
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("qiro-peer-link"));
    // Created without a parent, since moveToThread() refuses an object that has one.
    m_link = new CPeerLink(m_actions.get(), m_tickets.get(), m_script.get(), m_log.get());
    m_link->moveToThread(m_thread);
    // The thread must run before the first inLink(): that waits for a queued call which only this
    // thread's event loop can carry out.
    m_thread->start();
    m_running = true;
    QString error;
    inLink([&] { m_linkPort = m_link->listen(linkPort, &error); });
    // Port 0 means that listening failed. stop() then takes HTTP down too and zeroes both ports,
    // so a failed start leaves nothing half running.
    if (m_linkPort == 0) {
        stop();
        m_error = error;
        return false;
    }
    // When port 0 was asked for, the real numbers are known only now that both sides listen.
    m_actions->setPorts(m_httpPort, m_linkPort);
    // The server's own pushes are written on the link's thread, after the
    // answer that is being sent there.
    CPeerLink* link = m_link;
    m_actions->relay()->setSink([link](qint64 connection, const QJsonObject& envelope) {
        QMetaObject::invokeMethod(
            link, [link, connection, envelope] { link->pushToConnection(connection, envelope); },
            Qt::QueuedConnection);
    });
    return true;
}

// Also called by the destructor and by a failed start(), so there may be no link. The sink goes
// first, so that the relay hands no new pushes to a link that is closing.
void CPeerServer::stop() {
    m_actions->relay()->setSink(nullptr);
    m_http->stop();
    if (m_link) {
        // An object can only be moved away by the thread it lives on, so the move home has to
        // happen inside the link's thread.
        QThread* home = thread();
        inLink([&] {
            m_link->shutdown();
            // Back to the owner's thread, so it can be deleted there once the link thread ends.
            m_link->moveToThread(home);
        });
        // quit() only asks the event loop to end; wait() is what joins the thread.
        m_thread->quit();
        m_thread->wait(kJoinTimeoutMs);
        delete m_link;
        m_link = nullptr;
        delete m_thread;
        m_thread = nullptr;
    }
    m_running = false;
    m_httpPort = 0;
    m_linkPort = 0;
}

// Returns once the call has run or was dropped. Without a link the call is skipped, and callers
// return the value they started with, such as 0 connections or an empty list.
void CPeerServer::inLink(const std::function<void()>& call) const {
    if (!m_link) {
        return;
    }
    // Already on the link's thread, as when a handler there comes back here: queueing and waiting
    // would block the very thread that has to run the call.
    if (QThread::currentThread() == m_link->thread()) {
        call();
        return;
    }
    // Queued, and waited for through state on the heap: a blocking
    // connection waits on a semaphore on this stack, which the toolkit's
    // release (within its core library) may still write to once this call
    // has returned and the stack holds something else. The promise is kept
    // until the call is done with, run or dropped unrun.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    auto whenDone = std::make_shared<CallDone>(std::move(done));
    // The call is captured by reference because this function does not return before the queued
    // copy is gone.
    QMetaObject::invokeMethod(
        m_link, [&call, whenDone] { call(); }, Qt::QueuedConnection);
    // Gives up this function's own share. While it were held, the promise could not be fulfilled
    // and the wait below would never end.
    whenDone.reset();
    finished.wait();
}

QJsonObject CPeerServer::demoData() const {
    return m_data->raw();
}

QString CPeerServer::issueTicket(const QString& userId) {
    return m_tickets->issue(userId);
}

QString CPeerServer::addFile(const QByteArray& content, const QString& fileName,
                             const QString& ownerId, const QString& type) {
    QString error;
    // Opens the store here as well, so that files can be added before start(). An empty id reports
    // failure.
    if (!m_files->open(&error)) {
        return QString();
    }
    return m_files->addFile(content, fileName, ownerId, type);
}

bool CPeerServer::replaceFile(const QString& fileId, const QByteArray& content) {
    return m_files->replaceContent(fileId, content);
}

QString CPeerServer::filePath(const QString& fileId) const {
    CPeerFile file;
    return m_files->find(fileId, &file) ? file.path : QString();
}

qint64 CPeerServer::heldBytes(const QString& fileId) const {
    return m_files->heldBytes(fileId);
}

CPeerTransfers* CPeerServer::transfers() const {
    return m_http->transfers();
}

CPeerRateLimit* CPeerServer::rateLimit() const {
    return m_http->rateLimit();
}

QString CPeerServer::pushTo(const QString& userId, const QString& action, const QJsonObject& data,
                            int* reached) {
    // The envelope is built here rather than on the link, so its id can be returned for
    // waitForAck() even when the push reached nobody.
    const QJsonObject envelope = CPeerActions::pushEnvelope(action, data);
    const int count = pushEnvelope(userId, envelope);
    if (reached) {
        *reached = count;
    }
    return envelope.value(QStringLiteral("id")).toString();
}

int CPeerServer::pushEnvelope(const QString& userId, const QJsonObject& envelope) {
    int reached = 0;
    inLink([&] { reached = m_link->push(userId, envelope); });
    return reached;
}

// Counts pushes, not connections: three data objects sent to a user with two sessions give 3, not
// 6.
int CPeerServer::pushBatch(const QString& userId, const QString& action,
                           const QList<QJsonObject>& datas) {
    int reached = 0;
    inLink([&] {
        for (const QJsonObject& data : datas) {
            if (m_link->push(userId, CPeerActions::pushEnvelope(action, data)) > 0) {
                ++reached;
            }
        }
    });
    return reached;
}

int CPeerServer::sendLine(const QString& userId, const QByteArray& payload) {
    int reached = 0;
    inLink([&] { reached = m_link->sendLine(userId, payload); });
    return reached;
}

int CPeerServer::kick(const QString& userId) {
    int reached = 0;
    pushTo(userId, QStringLiteral("kick"), QJsonObject(), &reached);
    // A kicked account is offline at once; its connections stay until dropped.
    m_actions->relay()->userKicked(userId);
    return reached;
}

int CPeerServer::dropConnection(const QString& userId) {
    int reached = 0;
    inLink([&] { reached = m_link->drop(userId); });
    return reached;
}

int CPeerServer::sendKeepAlive(const QString& userId) {
    int reached = 0;
    inLink([&] { reached = m_link->keepAlive(userId); });
    return reached;
}

void CPeerServer::setKeepAliveInterval(int ms) {
    // Stored first, because the link is told to apply the interval without being given it. With no
    // link running, the value just stays in the script.
    m_script->setKeepAliveInterval(ms);
    inLink([&] { m_link->applyKeepAliveInterval(); });
}

QStringList CPeerServer::onlineUsers() const {
    QStringList users;
    inLink([&] { users = m_link->onlineUsers(); });
    return users;
}

int CPeerServer::connectionCount() const {
    int count = 0;
    inLink([&] { count = m_link->connectionCount(); });
    return count;
}

void CPeerServer::silence(const QString& action, bool silent) {
    m_script->setSilent(action, silent);
}

void CPeerServer::delay(const QString& action, int ms) {
    m_script->setDelay(action, ms);
}

void CPeerServer::setHandler(const QString& action, const CPeerHandler& handler) {
    m_script->setHandler(action, handler);
}

int CPeerServer::heldRequests(const QString& actionOrPath) const {
    return m_script->heldCount(actionOrPath);
}

void CPeerServer::delayHttp(const QString& path, int ms) {
    m_script->setHttpDelay(path, ms);
}

void CPeerServer::cutNextUpload(qint64 bytes) {
    m_script->cutNextUpload(bytes);
}

void CPeerServer::cutNextDownload(qint64 bytes) {
    m_script->cutNextDownload(bytes);
}

void CPeerServer::cutDownloads(qint64 bytes) {
    m_script->cutDownloads(bytes);
}

void CPeerServer::failDownloads(CPeerDownloadFailure how, int answers) {
    m_script->failDownloads(how, answers);
}

void CPeerServer::pauseNextDownload(qint64 bytes) {
    // The hold is set before the pause is armed, so a download that reaches the pause at once
    // already finds it.
    m_script->setHeld(kDownloadMidway, true);
    m_script->pauseNextDownload(bytes);
}

void CPeerServer::hold(const QString& action, bool held) {
    m_script->setHeld(action, held);
    // The script is changed before the release; the other way round, the waiting answers would
    // still be found held.
    if (!held) {
        inLink([this] { m_link->releaseHeld(); });
        m_http->releaseHeld();
    }
}

void CPeerServer::holdHandling(const QString& action, bool held) {
    m_script->setHandlingHeld(action, held);
    if (!held) {
        inLink([this] { m_link->handleUnhandled(); });
    }
}

void CPeerServer::failKind(CPeerRequestKind kind, CPeerDownloadFailure how,
                           const QString& retryAfter) {
    m_script->setKindFailure(kind, how, retryAfter);
}

int CPeerServer::kindRequests(CPeerRequestKind kind) const {
    return m_script->kindRequests(kind);
}

void CPeerServer::clearScript() {
    // Cleared first, so that nothing is held any more when the link looks again. Unhandled
    // requests are then taken up before waiting answers are released, both in one turn of the
    // link's thread.
    m_script->clear();
    inLink([this] {
        m_link->handleUnhandled();
        m_link->releaseHeld();
    });
    m_http->releaseHeld();
}

QList<CPeerLine> CPeerServer::receivedLines() const {
    return m_log->lines();
}

int CPeerServer::receivedCount() const {
    return m_log->count();
}

bool CPeerServer::waitFor(const CPeerLog::Match& match, int timeoutMs, CPeerLine* found,
                          int fromIndex) const {
    // The log takes the start index before the result pointer, the reverse of this method's order.
    return m_log->waitFor(match, timeoutMs, fromIndex, found);
}

bool CPeerServer::waitForRequest(const QString& type, int timeoutMs, CPeerLine* found,
                                 int fromIndex) const {
    return waitFor(
        [type](const CPeerLine& line) {
            // Acknowledgements of pushes are lines too and are left out, so that only requests
            // match. Case is ignored: "listgroup" finds "listGroup".
            return line.action != QLatin1String("response") &&
                   line.type.compare(type, Qt::CaseInsensitive) == 0;
        },
        timeoutMs, found, fromIndex);
}

bool CPeerServer::waitForAck(const QString& pushId, int timeoutMs) const {
    return waitFor(
        [pushId](const CPeerLine& line) {
            // An acknowledgement carries the id of the push it answers, the one pushTo() returned.
            return line.channel == QLatin1String("socket") &&
                   line.action == QLatin1String("response") && line.id == pushId;
        },
        timeoutMs);
}

bool CPeerServer::waitForLogin(const QString& userId, int timeoutMs) const {
    return waitFor(
        [userId](const CPeerLine& line) {
            // The answer code is checked too, so a refused login does not end the wait.
            return line.channel == QLatin1String("socket") &&
                   line.type.compare(QLatin1String("login"), Qt::CaseInsensitive) == 0 &&
                   line.answerCode == QLatin1String("0000") && line.userId == userId;
        },
        timeoutMs);
}
