#include "BusLogin.h"

#include <QJsonValue>
#include <chrono>
#include <climits>
#include <vector>

#include "BusGroup.h"
#include "BusServerConfig.h"
#include "BusStructure.h"
#include "BusinessManager.h"
#include "Communication.h"
#include "ConfigService.h"
#include "DataManager.h"
#include "DbUpgrade.h"
#include "JsonMapper.h"
#include "JsonRead.h"
#include "LoginEpoch.h"
#include "LoginOptions.h"
#include "MessageQueue.h"
#include "NotifyTypes.h"
#include "Protocol.h"
#include "ServerInfo.h"
#include "ServerList.h"
#include "SqlConnection.h"
#include "StoreCompaction.h"
#include "StoreProbe.h"
#include "UIObserverManager.h"
#include "User.h"
#include "Utility.h"

const wchar_t* const CBusLogin::kFailedTitle = L"登录失败";
const wchar_t* const CBusLogin::kServerListFailed = L"登录失败，获取服务器信息错误!";
const wchar_t* const CBusLogin::kConnectFailed = L"连接服务器失败！";
const wchar_t* const CBusLogin::kKeyFailed = L"请求登录数据失败！";
const wchar_t* const CBusLogin::kKicked = L"您的帐号在已在其它地方登录被迫下线!";
const wchar_t* const CBusLogin::kUnusableUserId = L"服务器返回的用户编号无效，无法保存本地数据！";

namespace {

UnicodeString idOf(const QJsonObject& message) {
    return jsonText(message.value(QStringLiteral("id")));
}

// A JSON number as an int: 0 when absent or no number, fractions cut and
// larger numbers clamped to the range (jsonInt would read both as 0).
int numberOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    const double number = value.toDouble();
    if (number >= double(INT_MAX)) {
        return INT_MAX;
    }
    if (number <= double(INT_MIN)) {
        return INT_MIN;
    }
    return int(number);
}

}  // namespace

CBusLogin::CBusLogin(CBusinessManager* registry) : m_registry(registry) {}

CBusLogin::~CBusLogin() {
    // No delivery may reach the module while its members go.
    leaveBus();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        autoReconnect = false;
        stopped = true;
    }
    {
        std::lock_guard<std::mutex> wake(m_wakeLock);
        m_wakeUp = true;
    }
    m_wake.notify_all();
    CThread::stop();
}

// ---- Access to the rest of the core ----

CConfigService* CBusLogin::config() const {
    return m_registry ? m_registry->config() : nullptr;
}

CCommunication* CBusLogin::link() {
    return CCommunication::instance();
}

CDataManager* CBusLogin::dataManager() {
    return CDataManager::instance();
}

void CBusLogin::post(int type, int status, const UnicodeString& text1, const UnicodeString& text2) {
    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->post(NOTIFY_TYPE(type), NOTIFY_STATUS(status), text1, text2);
    }
}

int CBusLogin::loginState() const {
    return state.load();
}

// ---- Commands (GUI thread) ----

void CBusLogin::login(const UnicodeString& name, const UnicodeString& password) {
    CConfigService* settings = config();
    const UnicodeString host = settings ? settings->globalConfig.host() : UnicodeString();
    const int port = settings ? settings->globalConfig.port() : 0;
    UnicodeString held;
    {
        std::lock_guard<std::mutex> guard(m_guardLock);
        held = guardSegment.check(name, host, port);
    }
    if (!held.empty()) {
        post(NT_LOGIN, NS_FAILURE, kFailedTitle, CLoginGuard::refusalText(name));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        loginName = name;
        loginPassword = password;
        autoReconnect = false;
        stopped = false;
    }
    start();
}

void CBusLogin::logout() {
    {
        std::lock_guard<std::mutex> guard(m_guardLock);
        guardSegment.markLoggedOut();
    }
    // Nothing of the user's store runs on after the logout.
    CSqlConnection::stopMendUntilReopened();
    CStoreProbe::instance().stopWatching();
    CStoreCompaction::instance().stopWatching();
    UnicodeString name;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        name = loginName;
    }
    if (CConfigService* settings = config()) {
        settings->globalConfig.forgetPassword(name, UnicodeString());
    }
    stop();
    if (m_registry) {
        m_registry->dropPartialPictures(false);
    }
    if (CDataManager* data = dataManager()) {
        data->resetForLogout();
    }
}

// ---- Worker ----

void CBusLogin::run() {
    if (!autoReconnect) {
        connectServer();
        return;
    }
    {
        std::lock_guard<std::mutex> wake(m_wakeLock);
        m_wakeUp = false;
    }
    while (autoReconnect) {
        {
            std::unique_lock<std::mutex> wake(m_wakeLock);
            m_wake.wait_for(wake, std::chrono::milliseconds(kMonitorPeriodMs),
                            [this] { return m_wakeUp; });
            m_wakeUp = false;
        }
        if (isStopping() || !autoReconnect) {
            return;
        }
        if (state == NotConnected) {
            connectServer();
        }
    }
}

void CBusLogin::connectServer() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (stopped) {
            return;
        }
        state = Connecting;
        m_encryptKeyRequestId.clear();
        m_loginRequestId.clear();
    }
    post(NT_LOGIN, NS_STARTED, UnicodeString(), UnicodeString());

    CConfigService* settings = config();
    CServerInfo messageServer;
    CServerInfo resourceServer;
    CServerList servers;
    if (!settings || !servers.fetch(settings->globalConfig.host(), settings->globalConfig.port(),
                                    messageServer, resourceServer)) {
        loginFailed(kServerListFailed);
        return;
    }
    CCommunication* comm = link();
    if (comm) {
        comm->setServerAddress(messageServer.ip, messageServer.httpPort);
    }
    if (CDataManager* data = dataManager()) {
        data->setServers(messageServer, resourceServer);
    }

    std::lock_guard<std::mutex> lock(m_lock);
    // A logout or forced offline during the server list ends the attempt here;
    // no link will report its end, so the state falls back now.
    if (stopped || !comm) {
        state = NotConnected;
        return;
    }
    ++m_linkRunsStarted;
    comm->connectServer(messageServer.ip, messageServer.socketPort);
}

// ---- Link reports and answers (business dispatcher) ----

bool CBusLogin::onConnectionState(int kind, QJsonObject message) {
    (void)message;
    std::unique_lock<std::mutex> lock(m_lock);
    // Reports arrive in order, and every connection ends with one "lost"
    // report, so counting those tells which connection a report is about.
    const int run = m_linkRunsEnded + 1;
    if (kind == BNK_CONNECTION_LOST) {
        ++m_linkRunsEnded;
    }
    if (run != m_linkRunsStarted) {
        // A connection that a newer one has replaced.
        return true;
    }
    if (run <= m_linkRunsAbandoned) {
        // Given up already: its failure was reported then, or the module was
        // stopped, so no event. The link was asked to stop then; a report of
        // its connection queued before that starts nothing (asking again
        // costs nothing).
        if (kind == BNK_CONNECTED) {
            if (CCommunication* comm = link()) {
                comm->stop();
            }
        } else if (kind == BNK_CONNECTION_LOST && stopped) {
            // After a logout the state falls to 2 once the link has closed.
            state = NotConnected;
        }
        return true;
    }
    if (kind == BNK_CONNECTED) {
        lock.unlock();
        onConnected();
        return true;
    }
    if (kind == BNK_CONNECTION_LOST || kind == BNK_SOCKET_STATE) {
        loginFailedLocked(kConnectFailed);
    }
    return true;
}

void CBusLogin::onConnected() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (stopped || state != Connecting) {
        return;
    }
    if (CBusServerConfig* clientConfig = m_registry ? m_registry->busServerConfig() : nullptr) {
        clientConfig->requestClientConfig();
    }
    // No "data" at all: the server answers with the session key.
    const QJsonObject request = makeRequest(AT_encryptKey, AK_REQUEST);
    m_encryptKeyRequestId = idOf(request);
    if (CMessageQueue* queue = CMessageQueue::instance()) {
        queue->push(request);
    }
}

bool CBusLogin::onResponse(QJsonObject message) {
    switch (actionOf(message)) {
        case AT_encryptKey:
            onEncryptKey(message);
            break;
        case AT_login:
            onLogin(message);
            break;
        default:
            break;
    }
    return true;
}

void CBusLogin::onEncryptKey(const QJsonObject& answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    const UnicodeString id = idOf(answer);
    if (id.empty() || id != m_encryptKeyRequestId || stopped) {
        writeLog(L"encryptKey", L"忽略不属于当前登录的应答 " + id);
        return;
    }
    m_encryptKeyRequestId.clear();
    // Only the result code counts: "0000" without "data" installs an empty
    // key, and "login" then travels as plain JSON.
    if (!errorText(answer).empty()) {
        loginFailedLocked(kKeyFailed);
        return;
    }
    if (CCommunication* comm = link()) {
        comm->setKey(jsonText(dataValue(answer, QStringLiteral("key"))));
    }
    sendLoginLocked();
}

void CBusLogin::sendLogin() {
    std::lock_guard<std::mutex> lock(m_lock);
    sendLoginLocked();
}

void CBusLogin::sendLoginLocked() {
    if (stopped) {
        return;
    }
    CConfigService* settings = config();
    const UnicodeString ticket = dataManager() ? dataManager()->getTicket() : UnicodeString();
    QJsonObject data;
    if (settings) {
        const CDeviceInfo& device = settings->deviceInfo;
        data.insert(QStringLiteral("mac"), toQString(device.mac));
        if (!ticket.empty()) {
            // A reconnection: the ticket stands for the account.
            data.insert(QStringLiteral("ticket"), toQString(ticket));
        } else {
            data.insert(QStringLiteral("deviceName"), toQString(device.deviceName));
            data.insert(QStringLiteral("deviceType"), toQString(device.deviceType));
            data.insert(QStringLiteral("ip"), toQString(device.ip));
            data.insert(QStringLiteral("os"), toQString(device.os));
            data.insert(QStringLiteral("loginId"), toQString(loginName));
            data.insert(QStringLiteral("password"), toQString(loginPassword));
            data.insert(QStringLiteral("version"), toQString(device.version));
        }
    }
    m_loginRequestId = sendRequest(AT_login, data);
}

void CBusLogin::onLogin(const QJsonObject& answer) {
    bool forced = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const UnicodeString id = idOf(answer);
        if (id.empty() || id != m_loginRequestId || stopped) {
            writeLog(L"login", L"忽略不属于当前登录的应答 " + id);
            return;
        }
        m_loginRequestId.clear();
        UnicodeString reason = checkResponse(answer);
        if (reason.empty() &&
            applyLoginLocked(answer.value(QStringLiteral("data")).toObject(), reason)) {
            return;
        }
        forceOfflineLocked(reason);
        forced = true;
    }
    if (forced) {
        // Outside the lock: the worker may need it before it can end.
        CThread::stop();
    }
}

bool CBusLogin::applyLoginLocked(const QJsonObject& data, UnicodeString& reason) {
    CConfigService* settings = config();
    CDataManager* store = dataManager();
    if (!settings || !store) {
        reason = L"本地数据服务不可用！";
        return false;
    }

    // The user's id becomes a folder name: refuse it before anything is
    // written for it.
    CUser user;
    parseUserJson(data, user);
    if (!CAppPaths::isUsableUserId(user.id)) {
        writeLog(L"登录", L"用户编号不能作为文件夹名: " + user.id);
        reason = kUnusableUserId;
        return false;
    }

    {
        std::lock_guard<std::mutex> guard(m_guardLock);
        guardSegment.markLoggedIn();
    }
    // A reconnection goes on with the login it reconnects.
    const bool freshLogin = CLoginEpoch::current() == 0;
    const quint64 login = CLoginEpoch::begin();

    const UnicodeString ticket = jsonText(data.value(QStringLiteral("ticket")));
    store->setTicket(ticket);
    CLoginOptions options;
    options.friendMode = textToInt(jsonText(data.value(QStringLiteral("friendMode"))));
    options.groupMode = textToInt(jsonText(data.value(QStringLiteral("groupMode"))));
    options.maxLength = numberOf(data.value(QStringLiteral("maxLength")));
    options.appUrl = normalizeBaseUrl(jsonText(data.value(QStringLiteral("appUrl"))));
    store->setLoginOptions(options);

    if (!settings->switchUser(user.id)) {
        reason = kUnusableUserId;
        return false;
    }
    if (freshLogin && m_registry) {
        // What an earlier session left (one ended by a kill) is no use now.
        m_registry->dropPartialPictures(false);
    }
    store->sessions.load(settings->paths.userDir + L"sessions.db");
    store->store.close();
    // A database that cannot be opened is logged by the store; the login
    // goes on without it.
    store->store.open(settings->paths.dbFile);

    CDbUpgrade* upgrader = m_registry ? m_registry->dbUpgrade() : nullptr;
    if (upgrader && upgrader->upgrade(settings->userConfig.values().DBVersion)) {
        const UnicodeString version = settings->deviceInfo.version;
        settings->userConfig.update([&](CUserSettings& values) { values.DBVersion = version; });
    }

    store->setCurrentUser(user);
    // What the store refused of the user's and exists nowhere else is done
    // before anything is fetched.
    store->redoKeptWrites();
    // From now on the end of a refusal is noticed without a write of the
    // user's.
    CStoreProbe::instance().watch(login);
    // The room of free pages goes back off the login's path.
    CStoreCompaction::instance().watch(login);
    state = LoggedIn;

    settings->globalConfig.setAccountUid(loginName, user.id);
    if (CCommunication* comm = link()) {
        comm->setTicket(ticket, settings->deviceInfo.mac, login);
    }

    if (CBusStructure* structure = m_registry->busStructure()) {
        structure->requestOrganisation(user.entrances);
    }
    if (CBusGroup* groups = m_registry->busGroup()) {
        groups->requestGroupList(settings->userConfig.values().groupsMd5);
    }

    if (CUIObserverManager* ui = CUIObserverManager::instance()) {
        ui->post(NT_LOGIN, NS_SUCCESS, UnicodeString(), UnicodeString(), &user);
    }

    autoReconnect = true;
    stopped = false;
    // During a reconnection the monitor runs already and no second one starts.
    start();
    return true;
}

bool CBusLogin::onServerRequest(QJsonObject message) {
    if (actionOf(message) == AT_kick) {
        onKick(message);
    }
    return true;
}

void CBusLogin::onKick(const QJsonObject& push) {
    (void)push;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (stopped) {
            // Logged out or forced offline already.
            return;
        }
        forceOfflineLocked(kKicked);
    }
    CThread::stop();
}

// ---- Failures and stopping ----

void CBusLogin::loginFailed(const UnicodeString& reason) {
    std::lock_guard<std::mutex> lock(m_lock);
    loginFailedLocked(reason);
}

void CBusLogin::loginFailedLocked(const UnicodeString& reason) {
    m_encryptKeyRequestId.clear();
    m_loginRequestId.clear();
    // This connection is done with; its closing report tells nothing new.
    m_linkRunsAbandoned = m_linkRunsStarted;
    if (CCommunication* comm = link()) {
        comm->setKey(UnicodeString());
        comm->stop();
    }
    state = NotConnected;
    if (!stopped) {
        post(NT_LOGIN, NS_FAILURE, kFailedTitle, reason);
    }
}

void CBusLogin::forceOffline(const UnicodeString& reason) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        forceOfflineLocked(reason);
    }
    CThread::stop();
}

void CBusLogin::forceOfflineLocked(const UnicodeString& reason) {
    stopLocked();
    if (CDataManager* data = dataManager()) {
        data->setTicket(UnicodeString());
    }
    if (CCommunication* comm = link()) {
        comm->setKey(UnicodeString());
    }
    state = NotConnected;
    post(NT_LOGIN, NS_FAILURE, kFailedTitle, reason);
    post(NT_FORCED_OFFLINE, NS_FAILURE, kFailedTitle, reason);
}

void CBusLogin::stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        stopLocked();
    }
    CThread::stop();
}

void CBusLogin::stopLocked() {
    autoReconnect = false;
    stopped = true;
    // What the login still does (its sync, pushes and answers already
    // received, its HTTP exchanges) changes nothing from here on.
    CLoginEpoch::end();
    m_encryptKeyRequestId.clear();
    m_loginRequestId.clear();
    m_linkRunsAbandoned = m_linkRunsStarted;
    if (CCommunication* comm = link()) {
        comm->stop();
    }
    {
        std::lock_guard<std::mutex> wake(m_wakeLock);
        m_wakeUp = true;
    }
    m_wake.notify_all();
}
