/*
 * Holds the server address, the autostart flag and the saved accounts in memory and mirrors them
 * in a JSON settings file. load fills the fields and remembers the path; saveLocked writes them
 * all back. Public operations on this state take m_mutex, and saveLocked and removeAccountLocked
 * count on the caller holding it. Passwords are encrypted on the way to the file and decrypted on
 * the way in with the key set at that moment, so a file written under another key needs
 * setPasswordKey before load.
 */
#include "GlobalConfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "JsonRead.h"
#include "SettingsFile.h"
#include "TextCipher.h"
#include "Utility.h"
#include "platform/Autostart.h"

namespace {

const char kLineEnd[] = "\r\n";

// The file holds remembered passwords: it is created for its owner only, and
// an older file made with wider rights is narrowed before it is written again
// (the new contents take the mode of the file they replace). True when the
// file was made here, empty.
bool restrictToOwner(const UnicodeString& path) {
    const QByteArray native = QFile::encodeName(toQString(path));
    // O_EXCL makes the open fail on an existing file, so a valid descriptor means that this call
    // created it.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    QFile::setPermissions(toQString(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return fd >= 0;
}

}  // namespace

const std::string& CGlobalConfig::builtInPasswordKey() {
    static const std::string key = "Qiro@SavedPassword#2024";
    return key;
}

CGlobalConfig::CGlobalConfig()
    : m_host(L"127.0.0.1"), m_port(8080), m_passwordKey(builtInPasswordKey()) {}

CGlobalConfig::~CGlobalConfig() = default;

// A password "abc" is encrypted as "abc\r\n"; an empty one is stored as empty text, without
// encryption.
UnicodeString CGlobalConfig::protectPassword(const UnicodeString& password,
                                             const std::string& key) {
    if (password.empty())
        return UnicodeString();
    return fromUtf8(desEncrypt(toUtf8(password) + kLineEnd, key));
}

UnicodeString CGlobalConfig::revealPassword(const UnicodeString& stored, const std::string& key) {
    std::string bytes = toUtf8(stored);
    if (!bytes.empty())
        bytes = desDecrypt(bytes, key);
    // Cuts from the first line end on, so "abc\r\n" gives "abc" again; a text without one is kept
    // whole.
    const std::string::size_type end = bytes.find(kLineEnd);
    if (end != std::string::npos)
        bytes.erase(end);
    return fromUtf8(bytes);
}

// Accounts of an earlier load are dropped even when the new file gives none. Host and port keep
// their present values when the file's host is empty or its port is 0.
void CGlobalConfig::load(const UnicodeString& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accounts.clear();
    m_filePath = path;

    const QJsonObject root = readSettingsFile(path);

    const UnicodeString host = jsonText(root.value(QStringLiteral("host")));
    if (!host.empty())
        m_host = host;
    const int port = jsonInt(root.value(QStringLiteral("port")));
    if (port != 0)
        m_port = port;
    const QJsonValue autoStart = root.value(QStringLiteral("autoStart"));
    if (!autoStart.isNull())
        m_autoStart = jsonFlag(autoStart);

    const QJsonValue users = root.value(QStringLiteral("users"));
    if (users.isNull())
        return;
    for (const QJsonValue& element : users.toArray()) {
        const QJsonObject user = element.toObject();
        CSavedAccount account;
        account.name = jsonText(user.value(QStringLiteral("n")));
        account.password = revealPassword(jsonText(user.value(QStringLiteral("p"))), m_passwordKey);
        account.autoLogin = jsonFlag(user.value(QStringLiteral("auto")));
        account.uid = jsonText(user.value(QStringLiteral("uid")));
        m_accounts.push_back(account);
    }
}

bool CGlobalConfig::save() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return saveLocked();
}

bool CGlobalConfig::saveLocked() const {
    if (m_filePath.empty())
        return true;
    // Nor its mode changed: a file that could not be read is left as it is.
    if (isHeldSettingsFile(toQString(m_filePath)))
        return false;
    QJsonObject root;
    root.insert(QStringLiteral("host"), toQString(m_host));
    root.insert(QStringLiteral("port"), m_port);
    root.insert(QStringLiteral("autoStart"), m_autoStart);
    QJsonArray users;
    for (const CSavedAccount& account : m_accounts) {
        QJsonObject user;
        user.insert(QStringLiteral("n"), toQString(account.name));
        user.insert(QStringLiteral("p"),
                    toQString(protectPassword(account.password, m_passwordKey)));
        user.insert(QStringLiteral("auto"), account.autoLogin);
        user.insert(QStringLiteral("uid"), toQString(account.uid));
        users.append(user);
    }
    root.insert(QStringLiteral("users"), users);
    const bool made = restrictToOwner(m_filePath);
    if (writeTextFileIfChanged(m_filePath, jsonToText(root)))
        return true;
    // No empty file stays for the next start to read as damaged.
    if (made)
        removeFile(m_filePath);
    return false;
}

// Removes the first match only. addAccount calls it before inserting, so that a known name is
// replaced and not listed twice.
void CGlobalConfig::removeAccountLocked(const UnicodeString& name) {
    for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it) {
        if (it->name == name) {
            m_accounts.erase(it);
            return;
        }
    }
}

// Puts the account first, so the latest added leads the list. The password is kept only with
// autoLogin; without it an earlier saved one is gone too, because the old entry, uid included, has
// been removed.
void CGlobalConfig::addAccount(const UnicodeString& name, const UnicodeString& password,
                               bool autoLogin) {
    std::lock_guard<std::mutex> lock(m_mutex);
    removeAccountLocked(name);
    CSavedAccount account;
    account.name = name;
    account.password = autoLogin ? password : UnicodeString();
    account.autoLogin = autoLogin;
    m_accounts.insert(m_accounts.begin(), account);
    saveLocked();
}

// Changes memory only; the file keeps the account until a later save.
void CGlobalConfig::removeAccount(const UnicodeString& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    removeAccountLocked(name);
}

void CGlobalConfig::setAccountUid(const UnicodeString& name, const UnicodeString& uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Goes on after a match, as a loaded file may hold the same name twice.
    for (CSavedAccount& account : m_accounts) {
        if (account.name == name)
            account.uid = uid;
    }
    saveLocked();
}

// The given password replaces the saved one, and an empty one is stored as empty text. The entry
// and its uid stay, with autoLogin switched off.
void CGlobalConfig::forgetPassword(const UnicodeString& name, const UnicodeString& password) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (CSavedAccount& account : m_accounts) {
        if (account.name == name) {
            account.password = password;
            account.autoLogin = false;
        }
    }
    saveLocked();
}

bool CGlobalConfig::setAutoStart(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString name = autostart::currentAppName();
    // The system entry is changed first and m_autoStart follows only on success, so the setting
    // does not claim a change that failed.
    const bool changed =
        on ? autostart::enable(name, autostart::currentExecutable()) : autostart::disable(name);
    if (!changed)
        return false;
    m_autoStart = on;
    saveLocked();
    return true;
}

void CGlobalConfig::clearAccounts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accounts.clear();
}

bool CGlobalConfig::setServer(const UnicodeString& host, int port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_host = host;
    m_port = port;
    return saveLocked();
}

// Does not save at once, but a later save writes these values like any others. Called before load,
// they stand in for a host or port the file lacks.
void CGlobalConfig::setServerDefaults(const UnicodeString& host, int port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_host = host;
    m_port = port;
}

// Accounts already loaded keep their password text; the next save encrypts them under the new key.
void CGlobalConfig::setPasswordKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_passwordKey = key;
}

UnicodeString CGlobalConfig::host() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_host;
}

int CGlobalConfig::port() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port;
}

bool CGlobalConfig::autoStart() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_autoStart;
}

// Gives a copy made under the lock, so the caller may walk it while other threads change the
// accounts.
std::vector<CSavedAccount> CGlobalConfig::accounts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accounts;
}

UnicodeString CGlobalConfig::filePath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filePath;
}
