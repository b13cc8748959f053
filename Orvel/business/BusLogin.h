#pragma once
// The login module. It takes the "login" and "logout" commands, refuses a
// second login of the same account on this machine, finds the servers,
// connects the link, agrees the session key and sends "login"; an accepted
// answer switches the client to the user (folders, settings, conversation
// list, database), starts the first loads and tells the windows. After a
// successful login its worker watches the link once a second and logs in
// again (with the ticket) whenever the link is lost. It also carries out the
// server's "kick" and every forced logout. The windows learn everything
// through UI events 0 (login progress) and 1 (forced offline).
//
// Threads: login() and logout() run on the GUI thread, run() and
// connectServer() on the module's worker, the receiver operations on the
// business dispatcher. One lock (never held while waiting for a thread)
// keeps what they share consistent: the account, the flags, the ids of the
// "encryptKey" and "login" requests in flight and the count of link
// connections. An answer whose id is not the one in flight (an earlier
// attempt's, or one that arrives after a logout or a failure), and a
// connection report of a link the module has already given up, change
// nothing.
#include <QJsonObject>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "BusinessBase.h"
#include "LoginGuard.h"
#include "Thread.h"
#include "UnicodeString.h"

class CBusinessManager;
class CCommunication;
class CConfigService;
class CDataManager;

class CBusLogin : public CBusinessBase, public CThread {
public:
    // Connection states of loginState().
    enum LoginState { Connecting = 0, LoggedIn = 1, NotConnected = 2 };

    // Period of the reconnect monitor.
    static constexpr int kMonitorPeriodMs = 1000;

    // text1 of every failure event.
    static const wchar_t* const kFailedTitle;  // "登录失败"
    // Reasons (text2).
    static const wchar_t* const kServerListFailed;  // "登录失败，获取服务器信息错误!"
    static const wchar_t* const kConnectFailed;     // "连接服务器失败！"
    static const wchar_t* const kKeyFailed;         // "请求登录数据失败！"
    static const wchar_t* const kKicked;  // "您的帐号在已在其它地方登录被迫下线!"
    // The server named a user id that cannot be a folder of the data root.
    static const wchar_t* const kUnusableUserId;

    // registry: reaches the configuration, the client-configuration module,
    // the schema upgrader and the organisation and group modules.
    explicit CBusLogin(CBusinessManager* registry);
    ~CBusLogin() override;

    // The "login" command (GUI thread): refused at once (UI event 0, result
    // 0) when the account is logged in by another client on this machine;
    // otherwise starts the worker for one attempt and returns.
    void login(const UnicodeString& name, const UnicodeString& password);
    // The "logout" command (GUI thread): clears the login marker, forgets the
    // saved password, stops the link and the worker (waits for it) and resets
    // the session data. Sends nothing and posts nothing.
    void logout();
    // 2 not connected, 0 connecting, 1 logged in.
    int loginState() const;

    // "encryptKey" and "login" answers.
    bool onResponse(QJsonObject message) override;
    // "kick".
    bool onServerRequest(QJsonObject message) override;
    // 9 connected, 10 failed or lost, 11 another socket state.
    bool onConnectionState(int kind, QJsonObject message) override;

    // One connection attempt (worker): event 0 result 1, the server list, the
    // link asked to connect.
    void connectServer();
    // The link is up: "clientConfig", then "encryptKey", both plain.
    void onConnected();
    // Installs the answered key and sends "login".
    void onEncryptKey(const QJsonObject& answer);
    void sendLogin();
    // The eleven steps after an accepted answer; a refused one forces offline.
    void onLogin(const QJsonObject& answer);
    void onKick(const QJsonObject& push);
    // The attempt failed: no key, link stopped, state 2, event 0 result 0
    // unless the module was stopped. Reconnection (when on) goes on.
    void loginFailed(const UnicodeString& reason);
    // Stop, ticket emptied, events 0 and 1 with result 0. No retry.
    void forceOffline(const UnicodeString& reason);
    // No more reconnection, link stopped, worker ended (waits for it).
    void stop();

protected:
    // One attempt, or, once a login succeeded, the reconnect monitor.
    void run() override;

private:
    // All of these run with m_lock held.
    void loginFailedLocked(const UnicodeString& reason);
    void forceOfflineLocked(const UnicodeString& reason);
    void stopLocked();
    // Builds and queues "login"; remembers its id.
    void sendLoginLocked();
    // The steps after an accepted answer; false (with the reason) when the
    // user cannot be switched to.
    bool applyLoginLocked(const QJsonObject& data, UnicodeString& reason);

    CConfigService* config() const;
    static CCommunication* link();
    static CDataManager* dataManager();
    static void post(int type, int status, const UnicodeString& text1, const UnicodeString& text2);

    CBusinessManager* m_registry;

    // Fields of the module. The account is written and read under m_lock;
    // the flags are atomic because the facade reads state without it.
    UnicodeString loginName;
    UnicodeString loginPassword;
    std::atomic<int> state{NotConnected};
    std::atomic<bool> autoReconnect{false};
    std::atomic<bool> stopped{false};
    // Used from the GUI thread (login, logout) and the dispatcher (accepted
    // login); m_guardLock makes those uses one at a time.
    CLoginGuard guardSegment;
    std::mutex m_guardLock;

    std::mutex m_lock;
    // Ids of the requests in flight; empty when none is expected.
    UnicodeString m_encryptKeyRequestId;
    UnicodeString m_loginRequestId;
    // Link connections asked for, reports of their end seen, and the last
    // connection the module gave up itself (its later reports are only
    // bookkeeping). Every connection ends with exactly one "lost" report.
    int m_linkRunsStarted = 0;
    int m_linkRunsEnded = 0;
    int m_linkRunsAbandoned = 0;

    // Wakes the monitor at once when the module stops.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_wakeUp = false;
};
