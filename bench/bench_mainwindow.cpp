// What a user feels after the login window, with the program's own start-up,
// windows and UI bus (its 100 ms tick included), offscreen, against the test
// server on loopback:
//
//  - From the login click on a saved account (the name filled from the
//    saved accounts, the password typed, the client's folders made by an
//    earlier login) to the main window shown and its conversation list
//    painted; beside it the same exchange by a scripted client (server list
//    over HTTP, "clientConfig", "encryptKey" and "login" on the message link)
//    followed by a bare list view shown and painted. The baseline is the
//    network work no client can skip plus the least a toolkit window costs,
//    so the ratio is what our core and windows add.
//  - The resident memory of a client process with the main window open, the
//    50,000-user organisation loaded (every level asked, as opening every
//    department does) and one chat open; beside it a bare widgets process
//    showing one window. Each is a process of its own, the server in this one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Orvel/Orvel.h"
#include "Orvel/core/ConfigService.h"
#include "Orvel/core/HttpClient.h"
#include "Orvel/core/NotifyTypes.h"
#include "Orvel/core/ServerList.h"
#include "Orvel/core/UIObservable.h"
#include "Orvel/core/Utility.h"
#include "Orvel/data/Department.h"
#include "Orvel/data/records/ConversationType.h"
#include "Orvel/data/Session.h"
#include "Startup.h"
#include "UI/Core/BaseListItemEx.h"
#include "UI/Core/BaseListWidget.h"
#include "UI/Core/MessageBox.h"
#include "UI/chat/MsgShowWin.h"
#include "UI/chat/MsgShowWinManager.h"
#include "UI/login/LoginWnd.h"
#include "UI/main/ConversationBox.h"
#include "UI/main/QiroMainWin.h"
#include "bench/LargeOrganisation.h"
#include "tests/peer/PeerLineClient.h"
#include "tests/peer/PeerServer.h"

extern char** environ;

namespace {

const QString kDemoName = QStringLiteral("demo");
const QString kDemoPassword = QStringLiteral("demo123");
const QString kChatPeer = QStringLiteral("u1002");

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Runs the event loop, as the program does, until done() holds; false on time-out.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(1);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
    loop.exec();
    return done();
}

// Sees the first paint of a widget of a class (or anything inside one).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const char* className) : m_className(className) {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    void reset() { painted = false; }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted && event->type() == QEvent::Paint) {
            for (QObject* o = watched; o; o = o->parent()) {
                if (o->inherits(m_className)) {
                    painted = true;
                    break;
                }
            }
        }
        return false;
    }

private:
    const char* m_className;
};

std::string g_self;
CPeerServer* g_peer = nullptr;

void useServer(quint16 httpPort) {
    orvel()->config()->globalConfig.setServer(L"127.0.0.1", httpPort);
}

// The login window of a returning user: the saved name, the password typed.
// Another account than the saved one is typed whole.
CLoginWnd* loginWindow(const QString& name, const QString& password) {
    auto* login = new CLoginWnd;
    if (login->userName() != name) {
        login->setUserName(name);
        login->setPassword(password);
    }
    if (login->password().isEmpty()) {
        login->setPassword(password);
    }
    return login;
}

// One login through the login window to the painted conversation list; the
// time from the click, or a negative figure when a step failed. loggedIn
// gets the part up to the login window's success.
double loginToPaintedList(PaintWatch& paints, std::unique_ptr<CQiroMainWin>& mainWin,
                          double* loggedIn = nullptr, const QString& name = kDemoName,
                          const QString& password = kDemoPassword) {
    std::unique_ptr<CLoginWnd> login(loginWindow(name, password));
    login->show();
    if (!runUntil([&] { return login->isVisible(); })) {
        return -1;
    }
    paints.reset();
    QElapsedTimer clock;
    clock.start();
    login->clickLogin();
    if (!runUntil([&] { return login->isLoginSucceeded(); })) {
        return -1;
    }
    if (loggedIn) {
        *loggedIn = double(clock.nsecsElapsed()) / 1e9;
    }
    login.reset();
    mainWin.reset(new CQiroMainWin);
    mainWin->showAndActive();
    if (!runUntil([&] { return paints.painted; })) {
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

bool logoutAndWait(std::unique_ptr<CQiroMainWin>& mainWin, CPeerServer* peer = nullptr) {
    if (mainWin) {
        mainWin->logout();
        mainWin.reset();
    }
    orvel()->logout();
    CPeerServer* server = peer ? peer : g_peer;
    return runUntil([server] { return server->connectionCount() == 0; });
}

void BM_LoginToMainWindowPainted(benchmark::State& state) {
    useServer(g_peer->httpPort());
    PaintWatch paints("CConversationBox");
    std::unique_ptr<CQiroMainWin> mainWin;
    // The first login makes the user's folders and saves the account.
    if (loginToPaintedList(paints, mainWin) < 0 || !logoutAndWait(mainWin)) {
        state.SkipWithError("the first login did not reach the main window");
        return;
    }
    double loginSeconds = 0;
    for (auto _ : state) {
        double loggedIn = 0;
        const double seconds = loginToPaintedList(paints, mainWin, &loggedIn);
        loginSeconds += loggedIn;
        if (seconds < 0) {
            state.SkipWithError("no main window with a painted conversation list");
            break;
        }
        state.SetIterationTime(seconds);
        if (!logoutAndWait(mainWin)) {
            state.SkipWithError("logout did not end the link");
            break;
        }
    }
    // The part of the figure up to the login window's success.
    state.counters["login_ms"] =
        benchmark::Counter(loginSeconds * 1e3 / double(state.iterations()));
}

void BM_ScriptedLoginAndBareWindow(benchmark::State& state) {
    const UnicodeString url = L"http://127.0.0.1:" + numberToText(g_peer->httpPort()) +
                              L"/base/ask.do?param=" + percentEncode(CServerList::requestText());
    QStringList rows;
    for (int i = 0; i < 20; ++i) {
        rows << QStringLiteral("会话 %1").arg(i);
    }
    for (auto _ : state) {
        PaintWatch paints("QListView");
        QElapsedTimer clock;
        clock.start();
        CHttpClient http;
        UnicodeString answer;
        CPeerLineClient client;
        const bool ok =
            http.get(url, answer) == 0 && !answer.empty() && client.connectTo(g_peer->linkPort()) &&
            client.handshake() &&
            client.login(kDemoName, kDemoPassword).value(QStringLiteral("code")).toString() ==
                QLatin1String("0000");
        QStringListModel model(rows);
        QListView view;
        view.setModel(&model);
        view.resize(280, 600);
        view.show();
        const bool painted = runUntil([&] { return paints.painted; });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        client.close();
        if (!ok || !painted || !runUntil([] { return g_peer->connectionCount() == 0; })) {
            state.SkipWithError("the scripted login or the bare window failed");
            break;
        }
    }
}

// ---- Memory ----

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// Prints the resident kilobytes once the windows have done what they still
// had to do, and ends the process without its teardown.
[[noreturn]] void printResidentAfterASecond() {
    bool settled = false;
    QTimer::singleShot(1000, [&] { settled = true; });
    runUntil([&] { return settled; });
    std::printf("%ld\n", residentKb());
    std::fflush(stdout);
    ::_exit(0);
}

// Runs a child and reads the number it prints; -1 when it failed.
long runChild(const std::vector<std::string>& args) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    // Read while the child runs: the server answers it from this process's
    // threads, which need no help from this one.
    for (ssize_t n; started && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, size_t(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_mainwindow: %s ended with status %d\n", args[1].c_str(),
                     status);
        return -1;
    }
    const long value = std::atol(text.c_str());
    if (value <= 0) {
        std::fprintf(stderr, "bench_mainwindow: %s printed \"%s\"\n", args[1].c_str(),
                     text.c_str());
    }
    return value;
}

// The test server's demo data; empty when it cannot be read.
QJsonObject demoData() {
    QFile demo(CPeerServer::defaultDataPath());
    if (!demo.open(QIODevice::ReadOnly)) {
        return QJsonObject();
    }
    return QJsonDocument::fromJson(demo.readAll()).object();
}

// Writes data for the test server; the path, or empty when that failed.
QString writeData(const QString& path, const QJsonObject& root) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0) {
        return QString();
    }
    return path;
}

// The demo data with an organisation of 50,000 more users under the
// company: 40 departments of 49 sub-departments, 25 users in each.
QString writeLargeData(const QString& folder) {
    QJsonObject root = demoData();
    if (root.isEmpty()) {
        return QString();
    }
    const QString corp =
        root.value(QStringLiteral("company")).toObject().value(QStringLiteral("corpId")).toString();
    QJsonArray departments = root.value(QStringLiteral("departments")).toArray();
    QJsonArray users = root.value(QStringLiteral("users")).toArray();
    int number = 0;
    auto addDepartment = [&](const QString& id, const QString& parent, int sn) {
        departments.append(QJsonObject{{QStringLiteral("departmentId"), id},
                                       {QStringLiteral("name"), QStringLiteral("部门 ") + id},
                                       {QStringLiteral("parentId"), parent},
                                       {QStringLiteral("sn"), QString::number(sn)}});
        for (int i = 0; i < largeorg::kUsersPerDepartment; ++i) {
            const QString userId = QStringLiteral("big%1").arg(++number);
            users.append(QJsonObject{
                {QStringLiteral("userId"), userId},
                {QStringLiteral("name"), QStringLiteral("员工%1").arg(number)},
                {QStringLiteral("sex"), number % 2},
                {QStringLiteral("mobile"), QStringLiteral("139%1").arg(number, 8, 10, QChar('0'))},
                {QStringLiteral("email"), userId + QStringLiteral("@big.example")},
                {QStringLiteral("signature"), QStringLiteral("认真工作")},
                {QStringLiteral("posts"),
                 QJsonArray{QJsonObject{{QStringLiteral("departmentId"), id},
                                        {QStringLiteral("position"), QStringLiteral("工程师")}}}}});
        }
    };
    for (int t = 0; t < largeorg::kTopDepartments; ++t) {
        const QString top = QStringLiteral("big-%1").arg(t);
        addDepartment(top, corp, 100 + t);
        for (int s = 0; s < largeorg::kSubDepartments; ++s) {
            addDepartment(QStringLiteral("big-%1-%2").arg(t).arg(s), top, s);
        }
    }
    root.insert(QStringLiteral("departments"), departments);
    root.insert(QStringLiteral("users"), users);
    return writeData(folder + QStringLiteral("/large.json"), root);
}

// Asks every level of the organisation as its answers come, as opening every
// department of the address book would.
class OrganisationWalker : public CUIObservable {
public:
    void update(NOTIFY_TYPE type, NOTIFY_STATUS status, UnicodeString, UnicodeString,
                CDataBase* data) override {
        auto* department = dynamic_cast<CDepartment*>(data);
        if (type != NT_ORGANIZATION_LOADED || status != NS_SUCCESS || !department) {
            return;
        }
        loaded.insert(department->id);
        for (const CDepartment& child : department->children) {
            if (asked.insert(child.id).second) {
                CDepartment out;
                orvel()->getDepartment(out, child.id, true);
            }
        }
    }
    std::set<UnicodeString> asked;
    std::set<UnicodeString> loaded;
};

// The client process of the memory row: prints its resident kilobytes.
int runMemoryClient(int argc, char** argv) {
    QApplication app(argc, argv);
    qInstallMessageHandler(dropMessages);
    initApplication(app);
    CMessageBox::setAnswerer(
        [](const QString&, const QString&, QWidget*, bool, bool) { return true; });
    useServer(quint16(std::atoi(argv[2])));
    OrganisationWalker walker;
    PaintWatch paints("CConversationBox");
    std::unique_ptr<CQiroMainWin> mainWin;
    if (loginToPaintedList(paints, mainWin) < 0) {
        return 2;
    }
    const std::size_t all = largeorg::kDepartments + 1;
    if (!runUntil([&] { return walker.loaded.size() >= all; }, 300000)) {
        return 3;
    }
    mainWin->openSession(kChatPeer, ConversationUser, false);
    auto chatShown = [] {
        CMsgShowWinManager* chats = CMsgShowWinManager::instance();
        CMsgShowWin* chat = chats ? chats->findWin(kChatPeer) : nullptr;
        return chat && chat->isVisible();
    };
    if (!runUntil(chatShown)) {
        return 4;
    }
    printResidentAfterASecond();
}

int runBareWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 300);
    window.show();
    printResidentAfterASecond();
}

void reportMemory(benchmark::State& state, const std::vector<std::string>& args) {
    long kb = -1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        kb = runChild(args);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (kb <= 0) {
            state.SkipWithError("the measured process failed");
            return;
        }
    }
    state.counters["rss_MB"] = double(kb) / 1024.0;
}

void BM_MemoryMainWindowOrganisationChat(benchmark::State& state) {
    QTemporaryDir folder;
    const QString data = writeLargeData(folder.path());
    CPeerServer peer;
    if (data.isEmpty() || !peer.start(data)) {
        state.SkipWithError("no test server with the large organisation");
        return;
    }
    reportMemory(state, {g_self, "--memory-client", std::to_string(peer.httpPort())});
}

void BM_MemoryBareWidgetsWindow(benchmark::State& state) {
    reportMemory(state, {g_self, "--memory-bare"});
}

// ---- A burst of pushed messages ----
//
// `test` is logged in with the main window shown while senders on the message
// link send it 10,000 numbered one-to-one texts in bursts of 20 (20 requests,
// then their 20 answers); the test server accepts each, pushes it to `test`'s
// client and answers the sender. Our rate is the 10,000 over the time from
// the first request to the conversation list showing every message (each
// conversation's row with its final unread count); the server's accept rate
// is the 10,000 over the time from the first request to the last answer, in
// the same burst. A client that keeps up ends within a tick of its UI bus of
// the server. Meanwhile a 1 ms timer of the GUI thread notes the longest time
// the event loop was away (beside it the longest in one idle second of the
// same window before the burst).

constexpr int kBurstMessages = 10000;
constexpr int kSendBurst = 20;
const QString kTestName = QStringLiteral("test");
const QString kTestPassword = QStringLiteral("test123");
const QString kTestUserId = QStringLiteral("u1002");
const QString kBurstPassword = QStringLiteral("burst123");

QString burstSenderLogin(int i) {
    return QStringLiteral("burst%1").arg(i + 1);
}

// The demo data with one account of its own per sender beyond `demo`.
QString writeBurstData(const QString& folder, int senders) {
    QJsonObject root = demoData();
    if (root.isEmpty()) {
        return QString();
    }
    QJsonArray users = root.value(QStringLiteral("users")).toArray();
    QJsonArray accounts = root.value(QStringLiteral("accounts")).toArray();
    for (int i = 0; i < senders; ++i) {
        const QString id = burstSenderLogin(i);
        users.append(QJsonObject{{QStringLiteral("userId"), id},
                                 {QStringLiteral("name"), QStringLiteral("同事%1").arg(i + 1)}});
        accounts.append(QJsonObject{{QStringLiteral("loginId"), id},
                                    {QStringLiteral("password"), kBurstPassword},
                                    {QStringLiteral("userId"), id}});
    }
    root.insert(QStringLiteral("users"), users);
    root.insert(QStringLiteral("accounts"), accounts);
    return writeData(folder + QStringLiteral("/burst.json"), root);
}

// Which sender sends burst number b, and how many texts each one sends.
int senderOfBurst(int burst, int senders) {
    return burst % senders;
}

std::vector<int> textsPerSender(int senders) {
    std::vector<int> counts(std::size_t(senders), 0);
    for (int sent = 0, burst = 0; sent < kBurstMessages; sent += kSendBurst, ++burst) {
        counts[std::size_t(senderOfBurst(burst, senders))] +=
            std::min(kSendBurst, kBurstMessages - sent);
    }
    return counts;
}

// The senders, scripted sessions of the message link on a thread of their
// own (the client measured has the GUI thread): they log in, wait for the
// start, send the burst and note when the server answered its last text.
class BurstSenders {
public:
    BurstSenders(quint16 port, QStringList logins, QStringList passwords,
                 const QElapsedTimer& clock)
        : m_port(port),
          m_logins(std::move(logins)),
          m_passwords(std::move(passwords)),
          m_clock(clock),
          m_loggedIn(m_ready.get_future().share()) {
        m_thread = std::thread([this] { run(); });
    }
    ~BurstSenders() { finish(); }
    // Whether the senders' logins are over, and whether all succeeded.
    bool loggedInKnown() const {
        return m_loggedIn.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    bool loggedIn() const { return m_loggedIn.get(); }
    void release() {
        if (!m_released) {
            m_released = true;
            m_go.set_value();
        }
    }
    // Nanoseconds of the clock at the last answer; negative when a text failed.
    qint64 finish() {
        release();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_acceptedNs;
    }

private:
    void run() {
        std::vector<std::unique_ptr<CPeerLineClient>> clients;
        bool loggedIn = true;
        for (int i = 0; i < m_logins.size() && loggedIn; ++i) {
            auto client = std::make_unique<CPeerLineClient>(60000);
            loggedIn = client->connectTo(m_port) && client->handshake() &&
                       client->login(m_logins[i], m_passwords[i])
                               .value(QStringLiteral("code"))
                               .toString() == QLatin1String("0000");
            clients.push_back(std::move(client));
        }
        m_ready.set_value(loggedIn);
        m_go.get_future().wait();
        if (!loggedIn) {
            return;
        }
        const int senders = int(clients.size());
        for (int sent = 0, burst = 0; sent < kBurstMessages; sent += kSendBurst, ++burst) {
            CPeerLineClient& client = *clients[std::size_t(senderOfBurst(burst, senders))];
            const int count = std::min(kSendBurst, kBurstMessages - sent);
            for (int i = 0; i < count; ++i) {
                const QJsonObject data{
                    {QStringLiteral("targetId"), kTestUserId},
                    {QStringLiteral("type"), QStringLiteral("user")},
                    {QStringLiteral("msgType"), 2},
                    {QStringLiteral("message"),
                     QJsonObject{
                         {QStringLiteral("txt"),
                          QStringLiteral("第%1条：下午的会议改到三点。").arg(sent + i + 1)}}}};
                if (!client.send(CPeerLineClient::makeRequest(QStringLiteral("message"), data))) {
                    return;
                }
            }
            for (int answered = 0; answered < count;) {
                QJsonObject message;
                if (!client.readMessage(&message)) {
                    return;
                }
                if (message.value(QStringLiteral("action")).toString() ==
                        QLatin1String("response") &&
                    message.value(QStringLiteral("type")).toString() == QLatin1String("message")) {
                    if (message.value(QStringLiteral("code")).toString() != QLatin1String("0000")) {
                        return;
                    }
                    ++answered;
                }
            }
        }
        m_acceptedNs = m_clock.nsecsElapsed();
    }

    quint16 m_port;
    QStringList m_logins;
    QStringList m_passwords;
    const QElapsedTimer& m_clock;
    std::thread m_thread;
    std::promise<bool> m_ready;
    std::shared_future<bool> m_loggedIn;
    std::promise<void> m_go;
    bool m_released = false;
    qint64 m_acceptedNs = -1;
};

// The longest time the GUI thread's event loop was away: the gaps between the
// ticks of a 1 ms timer, less the millisecond.
class LoopWatch : public QObject {
public:
    LoopWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs - 1000000);
            m_lastNs = now;
        });
        m_clock.start();
        m_lastNs = m_clock.nsecsElapsed();
        m_timer.start(1);
    }
    double longestMs() const { return double(std::max<qint64>(m_longestNs, 0)) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

int unreadOnRow(CConversationBox* box, const QString& id) {
    CBaseListItemEx* row = box ? box->listWidget()->findRow(id) : nullptr;
    return row ? row->unreadCount() : -1;
}

void burstToWindows(benchmark::State& state, int senders) {
    QTemporaryDir folder;
    const QString data = writeBurstData(folder.path(), senders);
    CPeerServer peer;
    if (data.isEmpty() || !peer.start(data)) {
        state.SkipWithError("no test server with the senders' accounts");
        return;
    }
    useServer(peer.httpPort());
    PaintWatch paints("CConversationBox");
    std::unique_ptr<CQiroMainWin> mainWin;
    if (loginToPaintedList(paints, mainWin, nullptr, kTestName, kTestPassword) < 0 ||
        !runUntil([&] { return peer.waitForRequest(QStringLiteral("ready"), 0); })) {
        state.SkipWithError("test did not log in to the main window");
        return;
    }
    auto* box = mainWin->findChild<CConversationBox*>();
    QStringList logins, passwords, ids;
    if (senders == 1) {
        logins << kDemoName;
        passwords << kDemoPassword;
        ids << QStringLiteral("u1001");
    } else {
        for (int i = 0; i < senders; ++i) {
            logins << burstSenderLogin(i);
            passwords << kBurstPassword;
            ids << burstSenderLogin(i);
        }
    }
    const std::vector<int> counts = textsPerSender(senders);
    double clientPerSecond = 0, serverPerSecond = 0, guiLongestMs = 0, idleLongestMs = 0;
    for (auto _ : state) {
        std::vector<int> expected;
        for (int i = 0; i < senders; ++i) {
            CSession entry;
            const int before = orvel()->getSession(toUnicode(ids[i]), entry) ? entry.unread : 0;
            expected.push_back(before + counts[std::size_t(i)]);
        }
        QElapsedTimer clock;
        BurstSenders sending(peer.linkPort(), logins, passwords, clock);
        // The window keeps running while the senders log in.
        if (!runUntil([&] { return sending.loggedInKnown(); }, 60000) || !sending.loggedIn()) {
            state.SkipWithError("the senders did not log in");
            break;
        }
        {
            // The window at rest, once the senders' presence has been shown.
            bool rested = false;
            QTimer::singleShot(500, [&] { rested = true; });
            runUntil([&] { return rested; });
            LoopWatch idle;
            bool done = false;
            QTimer::singleShot(1000, [&] { done = true; });
            runUntil([&] { return done; });
            idleLongestMs = std::max(idleLongestMs, idle.longestMs());
        }
        auto allListed = [&] {
            for (int i = 0; i < senders; ++i) {
                if (unreadOnRow(box, ids[i]) != expected[std::size_t(i)]) {
                    return false;
                }
            }
            return true;
        };
        LoopWatch watch;
        clock.start();
        sending.release();
        const bool listed = runUntil(allListed, 600000);
        const qint64 clientNs = clock.nsecsElapsed();
        guiLongestMs = std::max(guiLongestMs, watch.longestMs());
        const qint64 acceptedNs = sending.finish();
        if (!listed || acceptedNs <= 0) {
            state.SkipWithError("texts lost on the road");
            break;
        }
        state.SetIterationTime(double(clientNs) / 1e9);
        clientPerSecond = kBurstMessages / (double(clientNs) / 1e9);
        serverPerSecond = kBurstMessages / (double(acceptedNs) / 1e9);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurstMessages);
    state.counters["client_per_s"] = clientPerSecond;
    state.counters["server_per_s"] = serverPerSecond;
    state.counters["gui_longest_ms"] = guiLongestMs;
    state.counters["gui_idle_longest_ms"] = idleLongestMs;
    logoutAndWait(mainWin, &peer);
    useServer(g_peer->httpPort());
}

void BM_BurstToWindows(benchmark::State& state) {
    burstToWindows(state, int(state.range(0)));
}

}  // namespace

BENCHMARK(BM_LoginToMainWindowPainted)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_ScriptedLoginAndBareWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_MemoryMainWindowOrganisationChat)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_MemoryBareWidgetsWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_BurstToWindows)
    ->ArgName("senders")
    ->Arg(1)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    // As the program's main does first: local time read from the zone file
    // once, not at every conversion.
    pinLocalTimeZone();
    // Every process on folders of its own (a child's inside its parent's),
    // offscreen; _exit skips the teardown, so the folder goes first.
    static QTemporaryDir root;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const QString folder = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, folder.toLocal8Bit());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && std::strcmp(argv[1], "--memory-client") == 0) {
        return runMemoryClient(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--memory-bare") == 0) {
        return runBareWindow(argc, argv);
    }
    char path[4096] = {0};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    g_self = length > 0 ? std::string(path, size_t(length)) : std::string(argv[0]);

    QApplication app(argc, argv);
    qInstallMessageHandler(dropMessages);
    initApplication(app);
    CMessageBox::setAnswerer(
        [](const QString&, const QString&, QWidget*, bool, bool) { return true; });
    CPeerServer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "bench_mainwindow: the test server did not start\n");
        return 1;
    }
    g_peer = &peer;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    orvel()->logout();
    g_peer = nullptr;
    root.remove();
    ::_exit(0);
}
